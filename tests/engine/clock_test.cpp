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
  void TearDown() override { mode = MODE_FORCE; }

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
  EXPECT_EQ(t0.load(), 3658536u);
  EXPECT_EQ(t1.load(), 14634146u);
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
      {"x", "5", "0"},      {"40", "five", "0"}, {"40", "5:", "0"}, {"40", "5:77", "0"},
      {"40", "99999999", "0"}, // absurd time
      {"40", "5", "zero"},  {"40", "5", "-2"},   {"40", "0", "0"}, // no time at all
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
  EXPECT_NEAR(static_cast<double>(timeRemaining[2].load()), 298000000.0, 50000.0);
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
  EXPECT_NEAR(static_cast<double>(timeRemaining[2].load()), 10200000.0, 20000.0);
  EXPECT_EQ(movesRemaining[2].load(), 0) << "the whole game is one period";
}

TEST_F(ClockTest, WholeGamePeriodBudgetsThirtyMoves) {
  ASSERT_EQ(level("0", "0:10", "0.2"), 3);
  timeRunning = 0;
  gameSide = 1;
  lastTC = static_cast<double>(searchTime());
  setTC();
  // 0.5 * 10 s / 31 plus three quarters of the increment.
  EXPECT_NEAR(static_cast<double>(t0.load()), 161290.0 + 150000.0, 2.0);
  EXPECT_NEAR(static_cast<double>(t1.load()), 645161.0 + 200000.0, 2.0);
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
    // The reserve: 150 ms and 5% of the clock, at most half of it.
    const int64_t reserve = std::min<int64_t>(left / 2, 150000 + left / 20);
    EXPECT_LE(static_cast<int64_t>(t1.load()), left - reserve) << left;
  }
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
