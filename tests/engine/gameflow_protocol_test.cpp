// Game flow through the real binary, driven as an interface drives it: every
// move the engine sends is replayed and checked here, every wait is bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gameflow_util.h"

using gft::Lines;
using gft::Replay;
using gft::Thinking;
using vorektest::EngineProcess;

namespace {

constexpr int MOVE_TIMEOUT_MS = 20000;

// Where the output after the start-up of the test begins.
size_t afterHandshake;
// The engine reported `post` as a move: it has no thinking output to read.
bool postMissing;

// Start-up of every test: protocol mode, no book, thinking output on or off.
// (A setting command the engine lacks is reported before the mark.)
void handshake(EngineProcess &e, Lines &in, bool post = false) {
  ASSERT_TRUE(e.started());
  e.send(std::string("xboard\nnobook\n") + (post ? "post\n" : "") + "ping 1\n");
  std::string line;
  ASSERT_TRUE(in.until("pong 1", &line, MOVE_TIMEOUT_MS)) << e.output();
  afterHandshake = e.output().size();
  postMissing = e.output().find("illegal move: post") != std::string::npos;
}

#define HANDSHAKE_WITH_THINKING(e, in) \
  handshake(e, in, true);              \
  if (postMissing)                     \
  GTEST_SKIP() << "no thinking output (post) in this build"


// Synchronises with the engine: everything sent before has been read.
void sync(EngineProcess &e, Lines &in, int n) {
  std::string line;
  e.send("ping " + std::to_string(n) + "\n");
  ASSERT_TRUE(in.until("pong " + std::to_string(n), &line, MOVE_TIMEOUT_MS)) << e.output();
}

void quitCleanly(EngineProcess &e) {
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0) << e.output();
}

bool isMoveLine(const std::string &l) { return l.rfind("move ", 0) == 0; }

void expectNoComplaint(const EngineProcess &e) {
  std::string out = e.output().substr(afterHandshake);
  EXPECT_EQ(out.find("illegal move"), std::string::npos) << out;
  EXPECT_EQ(out.find("unknown command"), std::string::npos) << out;
}

} // namespace

TEST(GameflowProtocol, EnginePlaysBothColoursLegallyUnderLevel40In5Seconds) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("easy\nlevel 40 0:05 0\ngo\n");
  Replay game;
  std::string line;
  while (game.plies() < 64) {
    ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
    ASSERT_TRUE(game.play(gft::moveText(line))) << "ply " << game.plies() << ": " << line;
    if (game.legalMoves() == 0)
      break; // mated or stalemated: a complete game
    e.send("go\n");
  }
  // A mate before ply 60 is a complete game too (both sides are the engine,
  // so a lopsided position can arise under a 5-second clock).
  if (game.legalMoves() != 0) {
    EXPECT_GE(game.plies(), 60) << e.output();
  }
  expectNoComplaint(e);
  quitCleanly(e);
}

TEST(GameflowProtocol, ForceRecordsMovesAndGoPlaysForTheSideToMove) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("level 40 0:05 0\nforce\ne2e4\ne7e5\ng1f3\n");
  sync(e, in, 2);
  // Nothing is searched in force mode.
  EXPECT_EQ(e.output().find("\nmove "), std::string::npos) << e.output();
  e.send("go\n");
  std::string line;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  Replay game;
  ASSERT_TRUE(game.play("e2e4") && game.play("e7e5") && game.play("g1f3"));
  EXPECT_TRUE(game.play(gft::moveText(line))) << line; // a move for Black
  // Back in play mode the engine answers the next move by itself.
  std::string reply = game.anyMoveBut("");
  ASSERT_TRUE(game.play(reply));
  e.send(reply + "\n");
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  EXPECT_TRUE(game.play(gft::moveText(line))) << line;
  expectNoComplaint(e);
  quitCleanly(e);
}

TEST(GameflowProtocol, AnalyzeShowsThinkingNeverAMoveAndSearchesAgainAfterEachMove) {
  EngineProcess e;
  Lines in(e);
  HANDSHAKE_WITH_THINKING(e, in);
  e.send("analyze\n");
  std::string line;
  std::vector<std::string> seen;
  Thinking t;
  // Thinking lines of the start position: White's line.
  ASSERT_TRUE(in.until(" 3 ", &line, MOVE_TIMEOUT_MS)) << e.output();
  ASSERT_TRUE(gft::parseThinking(line, &t)) << line;
  Replay game;
  Move m;
  EXPECT_TRUE(game.find(t.line.at(0), &m)) << line;

  const char *moves[] = {"e2e4", "e7e5", "g1f3"};
  for (const char *mv : moves) {
    ASSERT_TRUE(game.play(mv));
    in.skipAll();
    e.send(std::string(mv) + "\n");
    // A new search: its lines start again at a low depth and begin with a
    // move of the side now to move.
    bool fresh = false;
    for (int i = 0; i < 200 && !fresh; i++) {
      ASSERT_TRUE(in.next(&line, MOVE_TIMEOUT_MS)) << e.output();
      ASSERT_FALSE(isMoveLine(line)) << line;
      if (gft::parseThinking(line, &t) && !t.line.empty() && game.find(t.line[0], &m) && t.depth <= 3)
        fresh = true;
    }
    EXPECT_TRUE(fresh) << "no new search after " << mv << "\n"
                       << e.output();
  }
  // Let it think a while: still no move.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  sync(e, in, 3);
  EXPECT_EQ(e.output().find("\nmove "), std::string::npos) << e.output();
  expectNoComplaint(e);
  // quit during the analysis ends the program at once.
  auto before = std::chrono::steady_clock::now();
  quitCleanly(e);
  EXPECT_LT(std::chrono::steady_clock::now() - before, vorektest::slack(3000));
}

TEST(GameflowProtocol, AnalyzeWhileTimedSearchRunsStartsTheAnalysis) {
  EngineProcess e;
  Lines in(e);
  HANDSHAKE_WITH_THINKING(e, in);
  // 40 moves in 5 minutes: the engine's search would take seconds.
  e.send("level 40 5 0\ngo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Lines that arrive from here on were written after the timed search had
  // run for half a second.
  sync(e, in, 2);
  auto analyze = std::chrono::steady_clock::now();
  e.send("analyze\n");
  // A fresh search reports its first iterations, timed from its own start;
  // the timed search, running since half a second, cannot.
  std::string line;
  bool fresh = false;
  auto until = analyze + std::chrono::milliseconds(5000);
  while (std::chrono::steady_clock::now() < until) {
    if (!in.next(&line, 500))
      continue;
    ASSERT_FALSE(isMoveLine(line)) << e.output();
    Thinking t;
    double since = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - analyze).count();
    if (gft::parseThinking(line, &t) && t.depth <= 3 && t.centiseconds * 10 < since + 50)
      fresh = true;
  }
  EXPECT_TRUE(fresh) << e.output();
  quitCleanly(e);
}

TEST(GameflowProtocol, NewAndSetboardDuringASearchDropItAndKeepThePosition) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("level 40 5 0\ngo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  e.send("new\n");
  sync(e, in, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(e.output().find("\nmove "), std::string::npos) << e.output();

  // An analysis, then a position that allows only king moves for White.
  e.send("analyze\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const char *fen = "7k/8/8/8/8/8/8/K7 w - -";
  e.send(std::string("setboard ") + fen + "\nforce\nKa1b2\n");
  sync(e, in, 3);
  expectNoComplaint(e);
  // Black to move now in the new position; the engine moves Black's king.
  e.send("level 40 0:05 0\ngo\n");
  std::string line;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  Replay game(fen);
  ASSERT_TRUE(game.play("a1b2"));
  EXPECT_TRUE(game.play(gft::moveText(line))) << line;
  quitCleanly(e);
}

TEST(GameflowProtocol, EasyStartsNoPonderSearchAfterTheMove) {
  EngineProcess e;
  Lines in(e);
  HANDSHAKE_WITH_THINKING(e, in);
  e.send("easy\nlevel 40 0:05 0\ne2e4\n");
  std::string line;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sync(e, in, 2);
  // Nothing was searched between the move and the pong.
  size_t at = e.output().rfind("\nmove ");
  std::string after = e.output().substr(e.output().find('\n', at + 1) + 1);
  EXPECT_EQ(after, "pong 2\n") << e.output();
  quitCleanly(e);
}

namespace {

// After a handshake with thinking output: plays 1. e4 against the pondering
// engine and returns its reply and the reply it predicts for White (the
// second move of its last line).
void ponderAfterE4(EngineProcess &e, Lines &in, Replay &game, std::string *predicted) {
  e.send("hard\nlevel 40 0:05 0\ne2e4\n");
  ASSERT_TRUE(game.play("e2e4"));
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS, &seen)) << e.output();
  Thinking last;
  for (const std::string &l : seen)
    gft::parseThinking(l, &last);
  ASSERT_GE(last.line.size(), 2u) << e.output();
  ASSERT_TRUE(game.play(gft::moveText(line))) << line;
  Move m;
  ASSERT_TRUE(game.find(last.line[1], &m)) << last.line[1];
  *predicted = Replay::coord(m);
  // The ponder search reports lines of its own.
  Thinking t;
  do {
    ASSERT_TRUE(in.next(&line, MOVE_TIMEOUT_MS)) << e.output();
  } while (!gft::parseThinking(line, &t));
}

} // namespace

TEST(GameflowProtocol, HardPondersAndAPonderHitGoesOnWithTheSameSearch) {
  EngineProcess e;
  Lines in(e);
  Replay game;
  std::string predicted;
  HANDSHAKE_WITH_THINKING(e, in);
  ponderAfterE4(e, in, game, &predicted);
  // The ponder search gets deep enough that a fresh search, which starts
  // again at depth 1, would show: wait for its line of depth 4, then take the
  // deepest line so far.
  std::string line;
  Thinking t;
  int depth = 0;
  while (depth < 4) {
    ASSERT_TRUE(in.next(&line, MOVE_TIMEOUT_MS)) << e.output();
    if (gft::parseThinking(line, &t))
      depth = std::max(depth, t.depth);
  }
  while (in.next(&line, 50))
    if (gft::parseThinking(line, &t))
      depth = std::max(depth, t.depth);
  ASSERT_GE(depth, 4);
  ASSERT_TRUE(game.play(predicted));
  e.send(predicted + "\n");
  std::vector<std::string> seen;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS, &seen)) << e.output();
  EXPECT_TRUE(game.play(gft::moveText(line))) << line;
  // No second search: the lines after the hit go on from the ponder depth.
  for (const std::string &l : seen) {
    if (gft::parseThinking(l, &t)) {
      EXPECT_GE(t.depth, depth) << e.output();
    }
  }
  expectNoComplaint(e);
  quitCleanly(e);
}

TEST(GameflowProtocol, HardPonderMissSearchesTheRealMove) {
  EngineProcess e;
  Lines in(e);
  Replay game;
  std::string predicted;
  HANDSHAKE_WITH_THINKING(e, in);
  ponderAfterE4(e, in, game, &predicted);
  std::string other = game.anyMoveBut(predicted);
  ASSERT_TRUE(game.play(other));
  in.skipAll();
  e.send(other + "\n");
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS, &seen)) << e.output();
  EXPECT_TRUE(game.play(gft::moveText(line))) << line;
  // A new search on the real move: it starts again from a low depth.
  Thinking t;
  bool restarted = false;
  for (const std::string &l : seen)
    restarted |= gft::parseThinking(l, &t) && t.depth <= 3;
  EXPECT_TRUE(restarted) << e.output();
  expectNoComplaint(e);
  quitCleanly(e);
}

TEST(GameflowProtocol, PonderSearchEndedBeforeTheHitStillAnswers) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  // 1. Re8+ Rxe8 (the only reply) 2. Rxe8 mate: the ponder search on Rxe8
  // finds the mate and ends long before the reply arrives.
  const char *fen = "3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - -";
  e.send(std::string("hard\nlevel 40 5 0\nsetboard ") + fen + "\ngo\n");
  std::string line;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  Replay game(fen);
  ASSERT_TRUE(game.play(gft::moveText(line))) << line;
  ASSERT_EQ(game.legalMoves(), 1);
  std::string reply = game.anyMoveBut("");
  ASSERT_TRUE(game.play(reply));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  e.send(reply + "\n");
  ASSERT_TRUE(in.until("move ", &line, 3000)) << e.output();
  EXPECT_TRUE(game.play(gft::moveText(line))) << line;
  EXPECT_EQ(game.legalMoves(), 0);
  quitCleanly(e);
}

TEST(GameflowProtocol, GoWithoutLegalMoveAnswersGameHasEnded) {
  const char *fens[] = {
      "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -", // mated
      "7k/5Q2/6K1/8/8/8/8/8 b - -",                                // stalemated
  };
  for (const char *fen : fens) {
    EngineProcess e;
    Lines in(e);
    handshake(e, in);
    e.send(std::string("setboard ") + fen + "\ngo\n");
    std::string line;
    EXPECT_TRUE(in.until("game has ended.", &line, MOVE_TIMEOUT_MS)) << fen << "\n"
                                                                     << e.output();
    sync(e, in, 2);
    EXPECT_EQ(e.output().find("\nmove "), std::string::npos) << e.output();
    quitCleanly(e);
  }
}

TEST(GameflowProtocol, PingAnswersWithin100MillisecondsWhileASearchRuns) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("level 40 5 0\ngo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<long> ms;
  for (int i = 10; i < 15; i++) {
    in.skipAll();
    auto sent = std::chrono::steady_clock::now();
    e.send("ping " + std::to_string(i) + "\n");
    std::string line;
    ASSERT_TRUE(in.until("pong " + std::to_string(i), &line, 2000)) << e.output();
    ms.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - sent)
                                       .count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The search was still running.
  EXPECT_EQ(e.output().find("\nmove "), std::string::npos) << e.output();
  std::sort(ms.begin(), ms.end());
  // The median, so that one unlucky scheduling on a loaded machine does not
  // decide; every answer is well within a second all the same (both bounds
  // stretched under the sanitizers).
  EXPECT_LT(ms[2], vorektest::slackMs(100));
  EXPECT_LT(ms[4], vorektest::slackMs(1000));
  quitCleanly(e);
}

TEST(GameflowProtocol, CommandsInAnyOrderNeverHangAndKeepThePosition) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("level 40 0:05 0\ngo\ngo\nforce\ngo\nforce\nnew\nhard\ne2e4\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  e.send("setboard 4k3/8/8/8/8/8/4P3/4K3 w - -\nanalyze\ne2e4\nforce\nanalyze\nwhite\nblack\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The earlier batches may already have been answered with a move (the
  // engine is quick to reply to 1. e4): the pong marks where the last batch
  // begins in the output, so only its move is judged.
  e.send("ping 77\nforce\nnew\ngo\nnew\nforce\ne2e4\ne7e5\nhard\ngo\n");
  std::string line;
  ASSERT_TRUE(in.until("pong 77", &line, MOVE_TIMEOUT_MS)) << e.output();
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  // The last line of commands decides the position: 1. e4 e5, White to move.
  Replay game;
  ASSERT_TRUE(game.play("e2e4") && game.play("e7e5"));
  EXPECT_TRUE(game.play(gft::moveText(line))) << e.output();
  sync(e, in, 2);
  quitCleanly(e);
}

TEST(GameflowProtocol, MoveLeavingTheOwnKingAttackedIsRefused) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  // The bishop on e2 is pinned by the rook on e7.
  e.send("force\nsetboard 4k3/4r3/8/8/8/8/4B3/4K3 w - -\nBe2d3\nKe1f1\n");
  sync(e, in, 2);
  EXPECT_NE(e.output().find("illegal move: Be2d3\n"), std::string::npos) << e.output();
  EXPECT_EQ(e.output().find("illegal move: Ke1f1"), std::string::npos) << e.output();
  // With the king off the e-file the bishop is free again, and Black may
  // take it.
  e.send("Re7xe2\n");
  sync(e, in, 3);
  EXPECT_EQ(e.output().find("illegal move: Re7xe2"), std::string::npos) << e.output();
  quitCleanly(e);
}

TEST(GameflowProtocol, WhiteAndBlackReadMovesForTheNewSide) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("force\nblack\ne2e4\ne7e5\nwhite\nd2d4\n");
  sync(e, in, 2);
  EXPECT_NE(e.output().find("illegal move: e2e4\n"), std::string::npos) << e.output();
  EXPECT_EQ(e.output().find("illegal move: e7e5"), std::string::npos) << e.output();
  EXPECT_EQ(e.output().find("illegal move: d2d4"), std::string::npos) << e.output();
  // After 1... e5 and White to move (black gave the move to White): the
  // engine answers d4 for Black.
  e.send("level 40 0:05 0\ngo\n");
  std::string line;
  ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << e.output();
  Replay game("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
  ASSERT_TRUE(game.play("e7e5"));
  ASSERT_TRUE(game.play("d2d4"));
  EXPECT_TRUE(game.play(gft::moveText(line))) << line;
  quitCleanly(e);
}

TEST(GameflowProtocol, QuitWhileTheEngineThinksEndsAtOnce) {
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  e.send("level 40 5 0\nhard\ne2e4\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto before = std::chrono::steady_clock::now();
  quitCleanly(e);
  EXPECT_LT(std::chrono::steady_clock::now() - before, vorektest::slack(3000));
}

// The engine's move carries '+' exactly when it checks, whatever the search
// left in the check marks: a capture that does not reach the king, a mate by
// discovered check and a mate by promotion. A mate given with the move that
// reaches the fiftieth move stands (both searches), and the interface is told
// of the mate, not of a draw.
TEST(GameflowProtocol, EngineMoveTextMarksExactlyTheChecks) {
  struct Case {
    const char *setup, *move, *after;
  } cases[] = {
      {"setboard 4k3/8/2q5/8/3N4/8/8/4K3 w - -", "move Nd4xc6", nullptr},
      {"setboard R2B2k1/5ppp/8/8/8/8/8/K7 w - -", "move Bd8-", "1-0 {White mates}"},
      {"setboard 7k/4P1pp/8/8/8/8/8/K7 w - -", "move e7-e8", "1-0 {White mates}"},
      {"setboard 7k/8/6K1/8/8/8/8/R7 w - - 99 80", "move Ra1-a8+", "1-0 {White mates}"},
      {"selective on\nsetboard 7k/1p6/6K1/8/8/8/8/R7 w - - 99 80", "move Ra1-a8+", "1-0 {White mates}"},
  };
  EngineProcess e;
  Lines in(e);
  handshake(e, in);
  for (const Case &c : cases) {
    e.send(std::string("new\nforce\n") + c.setup + "\nsd 4\ngo\n");
    std::string line;
    ASSERT_TRUE(in.until("move ", &line, MOVE_TIMEOUT_MS)) << c.setup << "\n"
                                                           << e.output();
    EXPECT_EQ(line.rfind(c.move, 0), 0u) << c.setup << ": " << line;
    // A mate is a check; Nxc6 is none.
    EXPECT_EQ(line.back() == '+', c.after != nullptr) << c.setup << ": " << line;
    if (c.after) {
      std::string result;
      EXPECT_TRUE(in.until(c.after, &result, MOVE_TIMEOUT_MS)) << c.setup << "\n"
                                                               << e.output();
    }
    e.send("selective off\n");
  }
  expectNoComplaint(e);
  quitCleanly(e);
}
