// The interface's protocol words in the test process itself, where the board,
// the clocks and the limits can be looked at: the test is the command thread
// and runs the game-flow step as the input loop does.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "thread_util.h"

namespace {

using vorektest::waitUntil;

int usedRepSlots() {
  int n = 0;
  for (uint64_t k : board.repTable)
    n += k != 0;
  return n;
}

// Console mode: every reply lands in responseBuffer, the last one kept.
std::string reply() { return responseBuffer; }

class XboardThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vorektest::startSearchThreadOnce(); }

  void SetUp() override {
    haltSearch();
    flags.xboard = 0;
    flags.post = 0;
    // Other suites of the process reset the settings record.
    flags.nobook = 1;
    mode = MODE_FORCE;
    pondermode = 0;
    clearSearchLimits();
    ASSERT_EQ(importEPD(startFen), 0);
    copyBoard();
    gameSide = board.side;
    ASSERT_EQ(setLevel("40", "0:02", "0"), 0);
    responseBuffer[0] = '\0';
  }

  void TearDown() override {
    haltSearch();
    clearSearchLimits();
    mode = MODE_PLAY;
    pondermode = 1;
    flags.xboard = 0;
  }
};

} // namespace

TEST_F(XboardThread, SetboardReadsTheHalfmoveClockAndConsumesTheMoveNumber) {
  sepParse("setboard 8/8/8/4k3/8/8/4K3/4R3 w - - 57 80 ping 3");
  EXPECT_EQ(board.halfmoveClock, 57);
  EXPECT_EQ(reply(), "pong 3\n");
  // Four fields: the clock starts at 0, and a word after them that is no
  // number is the next command.
  sepParse("setboard 8/8/8/4k3/8/8/4K3/4R3 w - - ping 4");
  EXPECT_EQ(board.halfmoveClock, 0);
  EXPECT_EQ(reply(), "pong 4\n");
  // A clock without move number, and an oversized one.
  sepParse("setboard 8/8/8/4k3/8/8/4K3/4R3 w - - 12 ping 5");
  EXPECT_EQ(board.halfmoveClock, 12);
  EXPECT_EQ(reply(), "pong 5\n");
  sepParse("setboard 8/8/8/4k3/8/8/4K3/4R3 w - - 99999999999999999999 7");
  EXPECT_EQ(board.halfmoveClock, 1000);
  // A refused position keeps the start position's clock, and the two
  // numbers are consumed all the same.
  responseBuffer[0] = '\0';
  sepParse("setboard 8/8/8/8/8/8/8/8 w - - 40 60");
  EXPECT_EQ(board.halfmoveClock, 0);
  EXPECT_EQ(reply(), "Illegal position");
}

TEST_F(XboardThread, FiftyMoveRuleSeesTheSetboardClock) {
  // King and rook against king: far ahead, unless the next quiet move is the
  // hundredth half-move without capture or pawn move.
  const char *fen = "8/8/8/4k3/8/8/4K3/4R3 w - -";
  float scores[2];
  const char *clocks[2] = {" 0 1", " 99 80"};
  for (int i = 0; i < 2; i++) {
    sepParse((std::string("setboard ") + fen + clocks[i]).c_str());
    t0 = 0;
    t1 = 0;
    searchm(4 * ONE_PLY);
    scores[i] = stats.bestScore;
  }
  EXPECT_GT(scores[0], 3.0f);
  EXPECT_EQ(scores[1], 0.0f);
}

TEST_F(XboardThread, StAndSdHoldUntilLevelOrNew) {
  sepParse("st 2 sd 4");
  EXPECT_EQ(fixedMoveTime.load(), 2000000u);
  EXPECT_EQ(searchDepthLimit.load(), 4 * ONE_PLY);
  // The clock switch of the engine's move gives the fixed time, less the
  // move overhead, as both limits.
  mode = MODE_PLAY;
  setTC();
  EXPECT_EQ(t0.load(), 2000000u - DEFAULT_MOVE_OVERHEAD);
  EXPECT_EQ(t1.load(), 2000000u - DEFAULT_MOVE_OVERHEAD);
  // In analysis no clock runs and the fixed time does not apply.
  mode = MODE_FORCE;
  setTC();
  EXPECT_GT(t1.load(), 1000000000u);

  sepParse("level 40 5 0");
  EXPECT_EQ(fixedMoveTime.load(), 0u);
  EXPECT_EQ(searchDepthLimit.load(), FULL_SEARCH_DEPTH);
  mode = MODE_PLAY;
  setTC();
  EXPECT_NE(t1.load(), 2000000u - DEFAULT_MOVE_OVERHEAD);

  sepParse("st 0.5 sd 1");
  EXPECT_EQ(fixedMoveTime.load(), 500000u);
  // The root search deepens from two plies: less would not search at all.
  EXPECT_EQ(searchDepthLimit.load(), 2 * ONE_PLY);
  sepParse("sd 500");
  EXPECT_EQ(searchDepthLimit.load(), FULL_SEARCH_DEPTH);
  sepParse("new");
  EXPECT_EQ(fixedMoveTime.load(), 0u);
  EXPECT_EQ(searchDepthLimit.load(), FULL_SEARCH_DEPTH);
}

TEST_F(XboardThread, BadStAndSdChangeNothing) {
  sepParse("st 3 sd 6");
  for (const char *line : {"st", "st 0", "st -1", "st 2x", "st nan", "st 1e300", "sd", "sd 0",
                           "sd -2", "sd 4.5"}) {
    SCOPED_TRACE(line);
    responseBuffer[0] = '\0';
    sepParse((std::string(line) + " ping 9").c_str());
    EXPECT_EQ(reply().rfind("usage: s", 0), 0u) << reply();
    EXPECT_EQ(fixedMoveTime.load(), 3000000u);
    EXPECT_EQ(searchDepthLimit.load(), 6 * ONE_PLY);
  }
  // A level with a usage error keeps them too.
  sepParse("level 40 5");
  EXPECT_EQ(fixedMoveTime.load(), 3000000u);
}

TEST_F(XboardThread, UndoAndRemoveTakeBackGameMovesAndTheirRepetitions) {
  const int before = usedRepSlots();
  for (const char *m : {"e2e4", "e7e5", "g1f3"})
    inputMove(m);
  ASSERT_EQ(undoDepth(board), 3);
  EXPECT_EQ(usedRepSlots(), before + 3);
  sepParse("undo");
  EXPECT_EQ(undoDepth(board), 2);
  EXPECT_EQ(board.side, 1);
  EXPECT_EQ(gameSide.load(), 1);
  EXPECT_EQ(usedRepSlots(), before + 2);
  EXPECT_EQ(board.gameTop, board.undoTop);
  // The move list is the one of the position now on the board.
  inputMove("g1f3");
  EXPECT_EQ(undoDepth(board), 3);
  sepParse("remove");
  EXPECT_EQ(undoDepth(board), 1);
  EXPECT_EQ(board.side, -1);
  EXPECT_EQ(usedRepSlots(), before + 1);
  // Fewer moves than asked for: nothing changes.
  responseBuffer[0] = '\0';
  sepParse("remove");
  EXPECT_EQ(undoDepth(board), 1);
  sepParse("undo undo undo");
  EXPECT_EQ(undoDepth(board), 0);
  EXPECT_EQ(usedRepSlots(), before);
  EXPECT_EQ(board.side, 1);
  EXPECT_STREQ(responseBuffer, "");
}

TEST_F(XboardThread, RemoveWhileThePonderSearchRunsTakesThePredictedMoveBackFirst) {
  mode = MODE_PLAY;
  pondermode = 1;
  const int before = usedRepSlots();
  inputMove("e2e4");
  // The engine's move, then its ponder search on the predicted reply.
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 10000));
  if (!pondering)
    GTEST_SKIP() << "no predicted reply to ponder on";
  sepParse("remove");
  EXPECT_EQ(pondering.load(), 0);
  EXPECT_EQ(stopped(), 1);
  EXPECT_EQ(undoDepth(board), 0);
  EXPECT_EQ(usedRepSlots(), before);
  EXPECT_EQ(board.side, 1);
}

TEST_F(XboardThread, ExitLeavesAnalysisAndUndoRestartsIt) {
  inputMove("e2e4");
  sepParse("analyze");
  EXPECT_EQ(stopped(), 0);
  sepParse(". undo .");
  // A new analysis of the start position runs.
  EXPECT_EQ(stopped(), 0);
  EXPECT_EQ(mode, MODE_ANALYZE);
  // Leaving analysis ends the search and keeps the program and the position.
  sepParse("exit");
  EXPECT_EQ(mode, MODE_FORCE);
  EXPECT_EQ(stopped(), 1);
  EXPECT_EQ(undoDepth(board), 0);
  EXPECT_EQ(board.side, 1);
}

// perft walks the board: the search that was using it stops first, and the
// count is of the game position, not of a ponder search's predicted move.
TEST_F(XboardThread, PerftStopsThePonderSearchAndCountsTheGamePosition) {
  mode = MODE_PLAY;
  pondermode = 1;
  inputMove("e2e4");
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 10000));
  if (!pondering)
    GTEST_SKIP() << "no predicted reply to ponder on";
  ::testing::internal::CaptureStdout();
  sepParse("perft 1");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pondering.load(), 0);
  EXPECT_EQ(stopped(), 1);
  EXPECT_EQ(undoDepth(board), 2);
  EXPECT_EQ(board.side, 1);
  // White's legal moves after 1.e4 and the engine's reply.
  std::array<Move, MAX_MOVES> list;
  Move *end = movegen(board, list.data());
  int legalMoves = 0;
  for (Move *m = list.data(); m < end; m++) {
    doMove(board, *m);
    legalMoves += !inCheck(board, board.side);
    undoMove(board);
  }
  EXPECT_NE(out.find("Nodes searched: " + std::to_string(legalMoves) + "\n"), std::string::npos) << out;
}

TEST_F(XboardThread, PerftDuringAnalysisCountsAndTheAnalysisGoesOn) {
  sepParse("analyze");
  ASSERT_EQ(stopped(), 0);
  ::testing::internal::CaptureStdout();
  sepParse("perft 2");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Nodes searched: 400\n"), std::string::npos) << out;
  EXPECT_EQ(mode, MODE_ANALYZE);
  EXPECT_EQ(stopped(), 0);
  // The board is the analysis's own until it stops.
  haltSearch();
  EXPECT_EQ(undoDepth(board), 0);
}

// The settings commands do not stop an analysis; the search thread reads the
// settings they change while it runs (ThreadSanitizer sees a plain field).
TEST_F(XboardThread, SettingsChangeWhileTheAnalysisRuns) {
  sepParse("analyze");
  ASSERT_EQ(stopped(), 0);
  for (int i = 0; i < 20; i++) {
    sepParse("post book debug 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sepParse("nopost nobook debug 0");
  }
  EXPECT_EQ(stopped(), 0);
  EXPECT_EQ(flags.post, 0);
  EXPECT_EQ(flags.nobook, 1);
  EXPECT_EQ(flags.debug, 0);
  EXPECT_EQ(mode, MODE_ANALYZE);
}

TEST_F(XboardThread, ResultEndsTheGameAndConsumesTheLine) {
  mode = MODE_PLAY;
  sepParse("st 30");
  inputMove("e2e4");
  ASSERT_EQ(computerTurn.load(), 1);
  sepParse("result 0-1 {Black resigns} e7e5");
  EXPECT_EQ(computerTurn.load(), 0);
  EXPECT_EQ(stopped(), 1);
  EXPECT_EQ(timeRunning.load(), 0);
  // Nothing is played, and the move on the line went with the comment.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gameFlow();
  EXPECT_EQ(undoDepth(board), 1);
  EXPECT_EQ(board.side, -1);
}

TEST_F(XboardThread, MoveNowPlaysTheSearchsBestMove) {
  mode = MODE_PLAY;
  sepParse("st 60");
  inputMove("e2e4");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto t = std::chrono::steady_clock::now();
  sepParse("?");
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - t, vorektest::slack(2000));
  EXPECT_EQ(undoDepth(board), 2);
  // Nothing to cut short now: ? does nothing.
  sepParse("?");
  EXPECT_EQ(undoDepth(board), 2);
}

TEST_F(XboardThread, NewLeavesForceAndAnalysisForPlay) {
  for (const char *previous : {"force", "analyze"}) {
    SCOPED_TRACE(previous);
    sepParse(previous);
    sepParse("new");
    EXPECT_EQ(mode, MODE_PLAY);
    EXPECT_EQ(stopped(), 1);
    EXPECT_EQ(computerTurn.load(), 0);
    EXPECT_EQ(board.side, 1);
  }
}

TEST_F(XboardThread, HintNamesThePredictedReplyOnlyForTheEnginesLastMove) {
  mode = MODE_PLAY;
  sepParse("st 0.2");
  inputMove("e2e4");
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 10000));
  const Move predicted = ponderMove.get();
  if (moveIsEmpty(predicted))
    GTEST_SKIP() << "no predicted reply";
  responseBuffer[0] = '\0';
  sepParse("hint");
  EXPECT_EQ(reply(), std::string("Hint: ") + moveToStr(predicted) + "\n");
  // Once another move is on the board the prediction is no hint any more.
  mode = MODE_FORCE;
  sepParse("undo");
  responseBuffer[0] = '\0';
  sepParse("hint");
  EXPECT_STREQ(responseBuffer, "");
}
