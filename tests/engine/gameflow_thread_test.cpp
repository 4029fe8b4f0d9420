// The search thread and the game flow in the test process itself: the test
// is the command thread, calls the commands and runs the game-flow step as
// the input loop does, and looks at the board whenever no search runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <mutex>

#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "thread_util.h"

namespace {

using vorektest::waitUntil;
using vorektest::Watchdog;

int depth() { return undoDepth(board); }

class GameflowThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vorektest::startSearchThreadOnce(); }

  void SetUp() override {
    haltSearch();
    flags.xboard = 1;
    flags.post = 0;
    // Other suites of the process reset the settings record.
    flags.nobook = 1;
    mode = MODE_PLAY;
    pondermode = 1;
    ASSERT_EQ(importEPD(startFen), 0);
    gameSide = board.side;
    // 40 moves in 2 seconds: searches of a few tens of milliseconds.
    ASSERT_EQ(setLevel("40", "0:02", "0"), 0);
  }

  void TearDown() override {
    haltSearch();
    mode = MODE_PLAY;
  }

  // The engine's reply to a user move in play mode, with pondering on:
  // returns once the ponder search runs.
  void replyAndPonder(const char *userMove) {
    inputMove(userMove);
    ASSERT_TRUE(waitUntil([] { return pondering.load() != 0; }, 10000));
    ASSERT_EQ(computerTurn.load(), 0);
  }
};

} // namespace

// Spins (no sleep) until the search thread reports the end of a search, so
// that what follows lands in the thread's last instructions before it parks.
bool spinUntilFinished(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (long i = 0; !searchFini; i++)
    if (i % 4096 == 0 && std::chrono::steady_clock::now() > deadline)
      return false;
  return true;
}

TEST_F(GameflowThread, StartRightAfterASearchEndsIsNeverLost) {
  Watchdog dog(60);
  // One legal move (Kxb2): every search is a single short iteration, so the
  // next start() often lands while the thread is still finishing.
  ASSERT_EQ(importEPD("7k/8/8/8/8/8/1q6/K7 w - -"), 0);
  mode = MODE_FORCE;
  start();
  for (int i = 0; i < 300; i++) {
    ASSERT_TRUE(spinUntilFinished(5000)) << "search " << i;
    // As the game-flow step does, but without waiting for the thread to park.
    searchFini = 0;
    start();
  }
  ASSERT_TRUE(spinUntilFinished(5000));
  // Parked a moment later, with no request left over.
  EXPECT_TRUE(waitUntil([] { return stopped() == 1; }, 1000, false));
}

TEST_F(GameflowThread, StopRightAfterStartEndsTheSearch) {
  Watchdog dog(60);
  mode = MODE_FORCE;
  t0 = 0;
  t1 = 0; // unlimited: only the stop can end these searches
  const UndoRecord *top = board.undoTop;
  for (int i = 0; i < 50; i++) {
    start();
    if (i % 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop();
    ASSERT_EQ(stopped(), 1) << i;
    ASSERT_EQ(searchFini.load(), 1) << i;
    searchFini = 0;
  }
  EXPECT_EQ(board.undoTop, top);
  EXPECT_TRUE(boardIsOk(board));
}

TEST_F(GameflowThread, PonderMissTakesThePredictedPositionOutOfTheRepetitionTable) {
  Watchdog dog(60);
  replyAndPonder("e2e4");
  Move predicted = ponderMoveOld;
  // A white move other than the predicted one.
  const char *miss = predicted.from == sqCode(0, 1) ? "h2h3" : "a2a3";
  inputMove(miss);
  EXPECT_EQ(pondering.load(), 0);
  EXPECT_EQ(computerTurn.load(), 1);
  stop();
  searchFini = 0;
  // e4, the engine's reply, the user's miss; nothing of the prediction.
  ASSERT_EQ(depth(), 3);
  EXPECT_EQ(board.gameTop, board.undoTop);
  EXPECT_EQ(board.side, -1);
  // The predicted position is gone from the repetition table: inserting it
  // again finds nothing.
  UndoRecord missRecord = *board.undoTop;
  board.side = -board.side;
  undoMove(board);
  doMove(board, predicted);
  board.side = -board.side;
  EXPECT_EQ(insertRep(board), 0);
  deleteRep(board);
  board.side = -board.side;
  undoMove(board);
  doMove(board, missRecord.move);
  board.side = -board.side;
  EXPECT_TRUE(boardIsOk(board));
}

TEST_F(GameflowThread, PonderHitLetsTheRunningSearchAnswer) {
  Watchdog dog(60);
  replyAndPonder("e2e4");
  Move predicted = ponderMoveOld;
  inputMove(moveToStr(predicted));
  // The hit touches nothing: no take-back, the same search goes on.
  EXPECT_EQ(pondering.load(), 0);
  EXPECT_EQ(computerTurn.load(), 1);
  EXPECT_EQ(stopped(), 0);
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 10000));
  unPonder();
  stop();
  // e4, reply, the predicted move, the engine's answer.
  ASSERT_EQ(depth(), 4);
  EXPECT_EQ(board.undoStack[3].move.from, predicted.from);
  EXPECT_EQ(board.undoStack[3].move.to, predicted.to);
  EXPECT_EQ(board.side, 1);
  EXPECT_EQ(board.gameTop, board.undoTop);
  EXPECT_TRUE(boardIsOk(board));
}

TEST_F(GameflowThread, PonderSearchThatEndedKeepsItsResultForTheHit) {
  Watchdog dog(60);
  // 1. Re8+ Rxe8 2. Rxe8 mate: the ponder search on Rxe8 finds the mate and
  // ends by itself.
  ASSERT_EQ(importEPD("3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - -"), 0);
  gameSide = board.side;
  cmdMove();
  ASSERT_TRUE(waitUntil([] { return ponderDone.load() != 0; }, 10000));
  EXPECT_EQ(pondering.load(), 1);
  EXPECT_EQ(stopped(), 1);
  inputMove(moveToStr(ponderMoveOld));
  // The kept mate is played at the next game-flow step.
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 1000));
  EXPECT_EQ(depth(), 3);
  EXPECT_TRUE(inCheck(board, board.side));
}

TEST_F(GameflowThread, PonderSearchStoppedByACommandIsSearchedAgainOnTheHit) {
  Watchdog dog(60);
  replyAndPonder("e2e4");
  // A command that only stops the search (a table resize): the predicted
  // move stays on the board, the cut search's move is not kept.
  stop();
  ASSERT_TRUE(waitUntil([] { return ponderDone.load() != 0; }, 1000));
  EXPECT_EQ(pondering.load(), 1);
  Move predicted = ponderMoveOld;
  inputMove(moveToStr(predicted));
  EXPECT_EQ(stopped(), 0); // a fresh timed search
  ASSERT_TRUE(waitUntil([] { return computerTurn.load() == 0; }, 10000));
  unPonder();
  stop();
  ASSERT_EQ(depth(), 4);
  EXPECT_EQ(board.undoStack[3].move.to, predicted.to);
  EXPECT_TRUE(boardIsOk(board));
}

namespace {

// The console thinking lines of the searches, collected from the search
// thread.
std::mutex postedMutex;
std::vector<std::string> posted;

void collectLine(const char *line) {
  std::lock_guard<std::mutex> lock(postedMutex);
  posted.push_back(line);
}

std::vector<std::string> takePosted() {
  std::lock_guard<std::mutex> lock(postedMutex);
  return std::exchange(posted, {});
}

} // namespace

TEST_F(GameflowThread, CommandsThatDropASearchCutItsLinesOff) {
  Watchdog dog(120);
  // A ponder search that has completed an iteration: stopped now, it would
  // end with its line. (The root search sets the depth to two plies when it
  // starts, three after the first iteration.)
  auto ponderSearched = [this] {
    replyAndPonder("e2e4");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([] { return stats.ply.get() >= 3 * ONE_PLY; }, 30000, false));
  };
  flags.xboard = 0;
  // Only the line a search prints when it ends: the one a command that
  // stops the search would let through.
  flags.postThreshold = UINT64_MAX;
  thinkingConsoleSink = collectLine;
  // force, take-backs, a new game or position, a ponder miss (the predicted
  // move of 1. e4 is never a3 or h3 both).
  for (const char *command : {"force", "remove", "undo", "new", "setboard 8/8/8/4k3/8/8/8/4K2R w K -",
                              "miss"}) {
    ASSERT_EQ(importEPD(startFen), 0);
    gameSide = board.side;
    mode = MODE_PLAY;
    ponderSearched();
    takePosted();
    if (std::strcmp(command, "miss") == 0)
      sepParse(ponderMoveOld.from == sqCode(0, 1) ? "h2h3" : "a2a3");
    else
      sepParse(command);
    std::vector<std::string> lines = takePosted();
    haltSearch();
    EXPECT_TRUE(lines.empty()) << command << ": " << lines.front();
    takePosted();
  }

  // A plain stop (move now, a table resize) ends the search with its line,
  // which starts with the predicted move, from the position the interface
  // shows: 1. e4, the engine's reply, then White's predicted move.
  ASSERT_EQ(importEPD(startFen), 0);
  gameSide = board.side;
  mode = MODE_PLAY;
  ponderSearched();
  takePosted();
  stop();
  std::vector<std::string> lines = takePosted();
  ASSERT_EQ(lines.size(), 1u);
  const std::string &l = lines[0];
  const size_t at = l.find(" 2. ");
  ASSERT_NE(at, std::string::npos) << l;
  const std::string first = l.substr(at + 4, l.find_first_of(" \n", at + 4) - at - 4);
  Move m;
  ASSERT_TRUE(str2move(first.c_str(), &m, mList, eList)) << l;
  EXPECT_TRUE(m.from == ponderMoveOld.from && m.to == ponderMoveOld.to) << l;

  thinkingConsoleSink = nullptr;
  flags.postThreshold = 0;
}

TEST_F(GameflowThread, MoveDuringAnalysisLeavesNoStaleResultBehind) {
  Watchdog dog(60);
  cmdAnalyze();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  inputMove("e2e4");
  // The analysis of the new position runs; the game-flow step finds nothing
  // to do and so never waits for it.
  auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; i++) {
    gameFlow();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, vorektest::slack(2000));
  EXPECT_EQ(stopped(), 0);
  cmdForce();
  EXPECT_EQ(stopped(), 1);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(board.side, -1);
}

TEST_F(GameflowThread, MoveDuringAutoSearchDropsTheAbortedMove) {
  Watchdog dog(60);
  ASSERT_EQ(setLevel("40", "0:20", "0"), 0);
  cmdAuto(); // searches a move for White
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  inputMove("d2d4"); // the user plays White's move instead
  // The search for Black ends and its move is played; nothing follows it.
  ASSERT_TRUE(waitUntil([] { return stopped() && !searchFini; }, 15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gameFlow();
  // d4 and the engine's answer for Black: the aborted White move was not
  // played on top.
  EXPECT_EQ(depth(), 2);
  EXPECT_EQ(board.side, 1);
  EXPECT_LT(board.undoStack[2].move.piece, 0);
}

TEST_F(GameflowThread, ConsoleEchoesTheAcceptedMove) {
  mode = MODE_FORCE;
  flags.xboard = 0;
  inputMove("e2e4");
  EXPECT_STREQ(responseBuffer, "\nmove e2e4 accepted\n");
  inputMove("e2e4"); // White's move again, with Black to move
  EXPECT_STREQ(responseBuffer, "\nillegal move: e2e4\n");
  flags.xboard = 1;
  EXPECT_EQ(depth(), 1);
}

TEST_F(GameflowThread, FullUndoStackRefusesGameMoves) {
  mode = MODE_FORCE;
  flags.xboard = 0;
  const char *shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  int made = 0;
  for (int i = 0; i < UNDO_STACK_SIZE; i++) {
    int before = depth();
    inputMove(shuffle[i % 4]);
    if (depth() == before)
      break;
    made++;
  }
  EXPECT_EQ(made, GAME_PLY_LIMIT);
  EXPECT_NE(std::strstr(responseBuffer, "illegal move (game too long)"), nullptr) << responseBuffer;
  // The engine refuses to move beyond it as well, and the record is intact.
  flags.xboard = 1;
  EXPECT_TRUE(boardIsOk(board));
}

TEST_F(GameflowThread, WhiteAndBlackRefreshTheGamePosition) {
  mode = MODE_FORCE;
  inputMove("e2e4");
  ASSERT_NE(board.epSquare, 0);
  cmdWhite();
  EXPECT_EQ(board.side, 1);
  EXPECT_EQ(board.epSquare, 0);
  EXPECT_EQ(gameSide.load(), 1);
  // The list holds White's moves now.
  for (Move *m = mList; m < eList; m++)
    EXPECT_GT(m->piece, 0);
  cmdBlack();
  EXPECT_EQ(board.side, -1);
  for (Move *m = mList; m < eList; m++)
    EXPECT_LT(m->piece, 0);
}

TEST(GameflowRefresh, CopyBoardRenewsTheMoveListAndTheGamePosition) {
  initEval();
  initKeys();
  ASSERT_EQ(importEPD(startFen), 0);
  Move m;
  ASSERT_EQ(str2move("e2e4", &m, mList, eList), 1);
  doMove(board, m);
  board.side = -board.side;
  Board before = board;
  copyBoard();
  EXPECT_EQ(board.gameTop, board.undoTop);
  EXPECT_EQ(selNode, 0);
  EXPECT_EQ(eList - mList, 20);
  for (Move *p = mList; p < eList; p++)
    EXPECT_LT(p->piece, 0);
  // White's moves are not read any more.
  EXPECT_EQ(str2move("d2d4", &m, mList, eList), 0);
  EXPECT_EQ(std::memcmp(visibleBoard.data(), board.squares.data(), sizeof visibleBoard), 0);
  // Apart from the tables and the running score, the record is unchanged.
  EXPECT_EQ(std::memcmp(before.squares.data(), board.squares.data(), sizeof board.squares), 0);
  EXPECT_TRUE(before.repTable == board.repTable);
  EXPECT_EQ(before.undoTop, board.undoTop);
  EXPECT_EQ(before.side, board.side);
  EXPECT_EQ(before.epSquare, board.epSquare);
  EXPECT_EQ(before.castling, board.castling);
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(before.keys[k], board.keys[k]);
}
