// Time control: the level command, the clock switch and the limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "position/position.h"
#include "search/search.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int64_t times[CLOCK_SLOTS] = {300000000, 1000000000000000, 300000000};
    const int32_t moves[CLOCK_SLOTS] = {40, 1, 40};
    for (int k = 0; k < CLOCK_SLOTS; k++) {
      initTime[k] = times[k];
      initMoves[k] = moves[k];
      incrementTime[k] = 0;
    }
    initTC();
    lastTC = static_cast<double>(searchTime());
    gameSide = 1;
    mode = MODE_PLAY;
    flags.xboard = 0; // messages land in responseBuffer
    responseBuffer[0] = '\0';
    t0 = 0;
    t1 = 0;
  }
  void TearDown() override {
    mode = MODE_FORCE;
    moveOverhead = DEFAULT_MOVE_OVERHEAD;
    clearSearchLimits();
  }

  // The level command through its handler; returns what the handler returns.
  static int level(const char *a, const char *b, const char *c) {
    char w0[32], w1[32], w2[32];
    char *words[4] = {nullptr, nullptr, nullptr, nullptr};
    int n = 0;
    for (auto [src, dst] : {std::pair{a, w0}, std::pair{b, w1}, std::pair{c, w2}}) {
      if (!src) break;
      std::snprintf(dst, 32, "%s", src);
      words[n++] = dst;
    }
    responseBuffer[0] = '\0';
    return cmdLevel(words);
  }
  static bool usagePrinted() {
    return std::strstr(responseBuffer, "usage: level <moves> <time> <increment>") != nullptr;
  }
  // The switch after `side` has moved: its clock stops, the other one runs.
  static void moveMadeBy(int side) {
    timeRunning = side;
    gameSide = -side;
    setTC();
  }
};

} // namespace

TEST_F(ClockTest, Level40In5MinutesGivesTheDocumentedLimits) {
  EXPECT_EQ(level("40", "5", "0"), 3);
  for (int k : {0, 2}) {
    EXPECT_EQ(initTime[k].load(), 300000000);
    EXPECT_EQ(initMoves[k].load(), 40);
    EXPECT_EQ(timeRemaining[k].load(), 300000000);
  }
  // The engine's first search (White's clock starts from full time).
  timeRunning = 0;
  gameSide = 1;
  lastTC = static_cast<double>(searchTime());
  setTC();
  EXPECT_EQ(timeRunning.load(), 1);
  // The clock less its reserve (the 30 ms move overhead and 2% of the clock)
  // and the overhead of the 40 moves to go, shared over 41 moves: 7.14 s,
  // half of it soft, twice it hard.
  EXPECT_EQ(t0.load(), 3570365u);
  EXPECT_EQ(t1.load(), 14281463u);
}

TEST_F(ClockTest, LevelWithMinutesAndSeconds) {
  EXPECT_EQ(level("40", "0:30", "0"), 3);
  EXPECT_EQ(initTime[2].load(), 30000000);
  EXPECT_EQ(level("40", "2:05", "0"), 3);
  EXPECT_EQ(initTime[0].load(), 125000000);
}

TEST_F(ClockTest, BadLevelAnswersTheUsageLineAndChangesNothing) {
  const char *bad[][3] = {
      {"40", "5", nullptr}, // a word missing
      {"-1", "5", "0"},     // negative move count
      {"x", "5", "0"},
      {"40", "five", "0"},
      {"40", "5:", "0"},
      {"40", "5:77", "0"},
      {"40", "99999999", "0"}, // absurd time
      {"40", "5", "zero"},
      {"40", "5", "-2"},
      {"40", "0", "0"}, // no time at all
  };
  for (const auto &words : bad) {
    SetUp();
    EXPECT_EQ(level(words[0], words[1], words[2]), -1) << words[0] << " " << words[1];
    EXPECT_TRUE(usagePrinted());
    EXPECT_EQ(initTime[2].load(), 300000000);
    EXPECT_EQ(initMoves[2].load(), 40);
    EXPECT_EQ(incrementTime[2].load(), 0);
  }
}

TEST_F(ClockTest, NewPeriodAfterTheFortiethMove) {
  ASSERT_EQ(level("40", "5", "0"), 3);
  for (int i = 0; i < 39; i++) moveMadeBy(1);
  EXPECT_EQ(movesRemaining[2].load(), 1);
  const int64_t before = timeRemaining[2].load();
  moveMadeBy(1);
  EXPECT_EQ(movesRemaining[2].load(), 40);
  EXPECT_GT(timeRemaining[2].load(), before + 299000000);
}

TEST_F(ClockTest, ElapsedTimeIsChargedToTheSideThatMoved) {
  ASSERT_EQ(level("40", "5", "0"), 3);
  timeRunning = 1;
  lastTC = static_cast<double>(searchTime()) - 2000000.0; // White thought 2 s
  gameSide = -1;
  setTC();
  // The two seconds and the move overhead.
  EXPECT_NEAR(static_cast<double>(timeRemaining[2].load()), 298000000.0 - DEFAULT_MOVE_OVERHEAD, 50000.0);
  EXPECT_EQ(timeRemaining[0].load(), 300000000);
  EXPECT_EQ(timeRunning.load(), -1);
}

TEST_F(ClockTest, PauseInForceModeIsChargedToNoSide) {
  ASSERT_EQ(level("40", "5", "0"), 3);
  mode = MODE_FORCE;
  timeRunning = 0; // force stops all clocks
  setTC();
  lastTC = static_cast<double>(searchTime()) - 60000000.0; // a minute's pause
  mode = MODE_PLAY;
  setTC(); // go
  EXPECT_EQ(timeRemaining[0].load(), 300000000);
  EXPECT_EQ(timeRemaining[2].load(), 300000000);
}

TEST_F(ClockTest, NoClockSlotNeverGains) {
  mode = MODE_FORCE;
  const int64_t start = timeRemaining[NO_CLOCK].load();
  for (int i = 0; i < 10000; i++) setTC();
  EXPECT_LE(timeRemaining[NO_CLOCK].load(), start);
  EXPECT_GT(timeRemaining[NO_CLOCK].load(), start / 2);
  EXPECT_GT(t1.load(), 100000000000000u) << "no limit that could end a search";
}

TEST_F(ClockTest, IncrementIsCreditedAfterEachMoveAndFractional) {
  ASSERT_EQ(level("0", "0:10", "0.2"), 3);
  EXPECT_EQ(incrementTime[2].load(), 200000);
  timeRunning = 1;
  lastTC = static_cast<double>(searchTime());
  gameSide = -1;
  setTC();
  EXPECT_NEAR(static_cast<double>(timeRemaining[2].load()), 10200000.0 - DEFAULT_MOVE_OVERHEAD, 20000.0);
  EXPECT_EQ(movesRemaining[2].load(), 0) << "the whole game is one period";
}

TEST_F(ClockTest, WholeGamePeriodBudgetsThirtyMoves) {
  ASSERT_EQ(level("0", "0:10", "0.2"), 3);
  timeRunning = 0;
  gameSide = 1;
  lastTC = static_cast<double>(searchTime());
  setTC();
  // The clock less the reserve (overhead, three increments, 2%) over 31
  // moves: 9.17 s / 31; half of it soft and three quarters of the
  // increment less the overhead, twice it hard and the whole of that.
  EXPECT_NEAR(static_cast<double>(t0.load()), 9170000.0 / 62 + 0.75 * 170000.0, 2.0);
  EXPECT_NEAR(static_cast<double>(t1.load()), 9170000.0 / 15.5 + 170000.0, 2.0);
}

TEST_F(ClockTest, ClockAtOrBelowZeroStillGivesAPositiveLimit) {
  for (int64_t left : {int64_t{0}, int64_t{-5000000}, int64_t{1000}}) {
    timeRemaining[2] = left;
    timeRunning = 0;
    gameSide = 1;
    lastTC = static_cast<double>(searchTime());
    setTC();
    EXPECT_GT(t0.load(), 0u) << left;
    EXPECT_GT(t1.load(), 0u) << left;
    EXPECT_LE(t0.load(), t1.load());
    EXPECT_LE(t1.load(), 10000u) << "a small limit";
  }
}

TEST_F(ClockTest, HardLimitStaysBelowTheRemainingTime) {
  // The last move of a period: the plain formula gives the whole clock.
  ASSERT_EQ(level("40", "5", "0"), 3);
  for (int64_t left : {int64_t{1000000}, int64_t{300000}, int64_t{60000000}}) {
    movesRemaining[2] = 1;
    timeRemaining[2] = left;
    timeRunning = 0;
    gameSide = 1;
    lastTC = static_cast<double>(searchTime());
    setTC();
    // Whatever the moves to go, the hard limit leaves a quarter of the clock
    // and the move overhead.
    EXPECT_LE(static_cast<double>(t1.load()), 0.75 * static_cast<double>(left - DEFAULT_MOVE_OVERHEAD)) << left;
    EXPECT_LT(static_cast<int64_t>(t1.load()) + DEFAULT_MOVE_OVERHEAD, left) << left;
  }
}

// A game as the interface's clock sees it: the opponent answers at once,
// every search of the engine (White) runs to the given limit and every move
// costs the move overhead on top. Returns the lowest clock reading.
static int64_t playOut(int moves, bool toHardLimit) {
  int64_t lowest = timeRemaining[2].load();
  for (int i = 0; i < moves; i++) {
    // The opponent's move starts White's clock and gives its limits.
    timeRunning = -1;
    gameSide = 1;
    lastTC = static_cast<double>(searchTime());
    setTC();
    const double spent = static_cast<double>(toHardLimit ? t1.load() : t0.load());
    timeRunning = 1;
    gameSide = -1;
    lastTC = static_cast<double>(searchTime()) - spent;
    setTC();
    lowest = std::min(lowest, timeRemaining[2].load());
  }
  return lowest;
}

struct TimeControlCase {
  const char *name;
  const char *moves, *time, *increment;
  int gameMoves;    // moves played
  bool toHardLimit; // every search to its hard limit, else to its soft one
  int64_t lowestAtLeast;
};

// Sudden death with and without increment, a move count per period, in
// the worst case (every search at its hard limit) wherever an increment or
// a period end makes that survivable: the clock never falls, and with an
// increment the engine lives on it once the base time is spent.
const TimeControlCase timeControlCases[] = {
    // The reserve of three increments holds.
    {"10 s + 0.1, all hard", "0", "0:10", "0.1", 400, true, 300000},
    {"10 s + 0.1, all soft", "0", "0:10", "0.1", 400, false, 300000},
    {"1 min + 1, all hard", "0", "1", "1", 200, true, 3000000},
    {"5 s + 0.05, all hard", "0", "0:05", "0.05", 400, true, 150000},
    // An increment below the overhead: the rest of the overhead is kept back.
    {"5 s + 0.02, all soft", "0", "0:05", "0.02", 80, false, 1000000},
    {"10 s sudden death, all soft", "0", "0:10", "0", 80, false, 1000000},
    // Every period ends with its reserve left.
    {"40 in 5 min, all hard", "40", "5", "0", 120, true, 300000},
    {"40 in 10 s, all hard", "40", "0:10", "0", 120, true, 50000},
};

TEST_F(ClockTest, AllocationNeverLosesOnTime) {
  for (const TimeControlCase &c : timeControlCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(level(c.moves, c.time, c.increment), 3);
    EXPECT_GE(playOut(c.gameMoves, c.toHardLimit), c.lowestAtLeast);
  }
}

TEST_F(ClockTest, LowBaseTimeSpendsMostlyTheIncrement) {
  ASSERT_EQ(level("0", "0:10", "0.1"), 3);
  timeRemaining[2] = 400000; // 0.4 s left, below the reserve
  timeRunning = 0;
  gameSide = 1;
  lastTC = static_cast<double>(searchTime());
  setTC();
  // Nearly all of the hard limit is the increment less the overhead: the
  // clock stays where it is even when the search runs to it.
  EXPECT_GT(t1.load(), 60000u);
  EXPECT_LE(t1.load(), 100000u - DEFAULT_MOVE_OVERHEAD + 10000u);
  EXPECT_GT(t0.load(), 40000u);
}

TEST_F(ClockTest, FixedTimeUsesAllButTheOverhead) {
  for (int64_t overhead : {int64_t{0}, DEFAULT_MOVE_OVERHEAD, int64_t{200000}}) {
    moveOverhead = overhead;
    fixedMoveTime = 1000000;
    timeRunning = 0;
    gameSide = 1;
    setTC();
    EXPECT_EQ(static_cast<int64_t>(t1.load()), 1000000 - overhead);
    EXPECT_EQ(t0.load(), t1.load());
  }
  // A time below the overhead still searches a little.
  fixedMoveTime = 10000;
  moveOverhead = 30000;
  setTC();
  EXPECT_GT(t1.load(), 0u);
}

TEST_F(ClockTest, SwitchUsesTheGameSideNotTheBoard) {
  ASSERT_EQ(level("40", "5", "0"), 3);
  board.side = -1; // as a running search may have left it at this instant
  gameSide = 1;
  timeRunning = 0;
  setTC();
  EXPECT_EQ(timeRunning.load(), 1);
  board.side = 1;
}

TEST_F(ClockTest, SetTimeoutAndBreakMove) {
  setTimeout(1500000.7, 3000000.2);
  EXPECT_EQ(t0.load(), 1500000u);
  EXPECT_EQ(t1.load(), 3000000u);
  setTimeout(-5.0, 0.0);
  EXPECT_EQ(t0.load(), 0u);
  EXPECT_EQ(t1.load(), 0u);
  Move m{};
  m.from = 52;
  m.to = 116;
  setBreakMove(m);
  EXPECT_EQ(breakMove.get().from, 52);
  EXPECT_EQ(breakMove.get().to, 116);
  breakMove.set(Move{});
}

TEST(SearchTime, IsMonotonicMicroseconds) {
  const int64_t a = searchTime();
  const int64_t b = searchTime();
  EXPECT_GE(b, a);
}
