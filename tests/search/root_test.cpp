// Root search: iterations, results, limits, stops, and the tactics suite.

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "../timing.h"
#include "display/display.h"
#include "search/nodeclock.h"
#include "search_util.h"

namespace {

constexpr const char *MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - -";
constexpr const char *MATE_IN_TWO = "7k/8/8/8/8/8/R7/1R4K1 w - -";
// White's only legal move is Kh2.
constexpr const char *ONE_LEGAL_MOVE = "6rk/8/8/8/8/8/8/7K w - -";
constexpr const char *MIDDLEGAME = "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - -";

double elapsedMs() { return static_cast<double>(searchTime() - stats.startTime.get()) / 1000.0; }

} // namespace

TEST_F(SearchTest, RootFindsMateInOneAndStops) {
  ASSERT_EQ(importEPD(MATE_IN_ONE), 0);
  searchm(16384);
  EXPECT_EQ(moveName(returnMove.get()), "a1a8");
  EXPECT_EQ(stats.bestScore, 512.0f); // shown as +M01
  EXPECT_LE(stats.ply, 3 * ONE_PLY) << "the mate ends the search";
}

TEST_F(SearchTest, RootFindsMateInTwo) {
  ASSERT_EQ(importEPD(MATE_IN_TWO), 0);
  searchm(16384);
  EXPECT_EQ(stats.bestScore, 511.0f); // +M02
  const std::string m = moveName(returnMove.get());
  EXPECT_TRUE(m == "a2a7" || m == "b1b7") << m;
}

TEST_F(SearchTest, OneLegalMoveIsSearchedForOneIteration) {
  ASSERT_EQ(importEPD(ONE_LEGAL_MOVE), 0);
  searchm(16384);
  EXPECT_EQ(moveName(returnMove.get()), "h1h2");
  EXPECT_EQ(stats.ply, 2 * ONE_PLY);
  EXPECT_EQ(stats.rootMoveCount, 1);
}

TEST_F(SearchTest, MaxDepthBelowTwoPliesLeavesReturnMoveEmpty) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  searchm(2 * ONE_PLY - 1);
  const Move m = returnMove.get();
  EXPECT_EQ(m.from, 0);
  EXPECT_EQ(m.to, 0);
  EXPECT_EQ(stats.ply, 2 * ONE_PLY - 1);
}

TEST_F(SearchTest, FixedDepthEndsAtItsLastIteration) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  searchm(4 * ONE_PLY);
  EXPECT_EQ(stats.ply / ONE_PLY, 4);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

TEST_F(SearchTest, NoLegalMoveAndIllegalPositionGiveNoMove) {
  for (const char *fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", "k7/2Q5/1K6/8/8/8/8/8 b - -"}) {
    ASSERT_EQ(importEPD(fen), 0);
    searchm(16384);
    const Move m = returnMove.get();
    EXPECT_TRUE(m.from == 0 && m.to == 0) << fen;
    EXPECT_EQ(stats.rootMoveCount, 0) << fen;
  }
  // The side not to move in check: importEPD refuses such a text, so the
  // position is made on the board directly (White's king attacked, Black to
  // move).
  ASSERT_EQ(importEPD("4k3/8/8/8/8/8/4r3/4K3 w - -"), 0);
  board.side = -1;
  searchm(16384);
  const Move m = returnMove.get();
  EXPECT_TRUE(m.from == 0 && m.to == 0);
}

TEST_F(SearchTest, RootSearchRestoresBoardSideAndRepetitionTable) {
  ASSERT_EQ(importEPD(benchPos[0]), 0);
  insertRep(board);
  play(findMove("d4f5"));
  insertRep(board);
  const Snapshot before(board);
  searchm(4 * ONE_PLY);
  expectSame(Snapshot(board), before);
  // Also after a stop by the hard limit in the middle of an iteration.
  t1 = 30000;
  searchm(16384);
  expectSame(Snapshot(board), before);
}

// A game's searches one after another give what each gives from a table
// that was really emptied: the generation count makes the purge free but
// must not change a single node.
TEST_F(SearchTest, SearchesAfterAGenerationPurgeMatchSearchesFromAnEmptiedTable) {
  const char *fens[] = {MIDDLEGAME, MATE_IN_TWO, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -",
                        MIDDLEGAME, "8/5k2/8/3K4/8/8/4P3/8 w - -"};
  std::vector<uint64_t> nodes[2];
  for (int emptied = 0; emptied < 2; emptied++) {
    for (int round = 0; round < 3; round++) {
      for (const char *fen : fens) {
        ASSERT_EQ(importEPD(fen), 0);
        // The evaluation caches start empty in both runs: the pawn cache's
        // shelter terms depend on more than its key, so what it holds
        // can change a search.
        for (HashTable *t : {&pawnHash, &whiteHash, &blackHash}) allocHash(*t, TEST_CACHE_BYTES);
        // The table as created holds zero bytes: what a full purge leaves
        // but for the replaceable flag, which the root search's purge sets.
        if (emptied) allocHash(mainHash, TEST_MAIN_BYTES);
        searchm(5 * ONE_PLY);
        nodes[emptied].push_back(stats.positions.get() + stats.qPositions.get());
      }
    }
  }
  EXPECT_EQ(nodes[0], nodes[1]);
}

TEST_F(SearchTest, HardLimitEndsTheSearchWithinTolerance) {
  // Stated tolerance: 60 ms beyond the hard limit, stretched under the
  // sanitizers, room for a loaded machine (the clock is looked at every 1024
  // nodes; the overshoot measured over the bench positions is 0.5 ms in
  // Release, 2.5 ms in Debug).
  for (const char *fen : {MIDDLEGAME, benchPos[3], benchPos[8]}) {
    ASSERT_EQ(importEPD(fen), 0);
    t0 = 0;
    t1 = 200000;
    searchm(16384);
    const double ms = elapsedMs();
    EXPECT_LT(ms, 200.0 + double(vorektest::slackMs(60))) << fen;
    EXPECT_GE(ms, 200.0) << fen << ": the search ended early at depth " << stats.ply / ONE_PLY;
    EXPECT_TRUE(isLegalRootMove(returnMove.get())) << fen;
  }
}

TEST_F(SearchTest, SoftLimitEndsTheSearchBetweenRootMoves) {
  // The soft limit is checked after each root move but the first or a new
  // best one, so the search runs past it by part of an iteration (over the
  // bench positions with t0 = 0.1 s: 70 ms on average, 0.7 s at worst in
  // Release). Stated tolerance: it ends before half the hard limit of 10 s.
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  t0 = 100000;
  t1 = 10000000;
  searchm(16384);
  const double ms = elapsedMs();
  EXPECT_GE(ms, 100.0);
  EXPECT_LT(ms, 5000.0);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

TEST_F(SearchTest, BreakMoveWithoutHardLimitStopsAtOnce) {
  // With t1 = 0 half the hard limit has always passed: the first iteration
  // that makes the solution the best move stops the search. Qxd5 wins the
  // queen, the one best move from the first iteration on; with no limit and
  // the full depth, only the solution rule ends this search.
  ASSERT_EQ(importEPD("4k3/8/8/3q4/8/8/3Q4/4K3 w - -"), 0);
  Move solution = findMove("d2d5");
  breakMove.set(solution);
  searchm(16384);
  const Move m = returnMove.get();
  EXPECT_EQ(m.from, solution.from);
  EXPECT_EQ(m.to, solution.to);
  EXPECT_GT(solutionTime.load(), 0u);
  EXPECT_LE(stats.ply, 4 * ONE_PLY);
}

TEST(SearchThread, StopFromTheCommandThreadLeavesBoardUnchanged) {
  resetSearchGlobals();
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  insertRep(board);
  const Snapshot before(board);
  clearStats();
  std::thread worker([] { searchm(16384); });
  // Stopped once the search is under way (it then has moves on the board).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stats.positions.get() < 10000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(stats.positions.get(), 10000u) << "the search did not get going";
  stopSearch = 1;
  worker.join();
  expectSame(Snapshot(board), before);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

TEST(SearchThread, StopBeforeTheFirstRootMoveStillGivesALegalMove) {
  // The stop request is repeated until the search returns, so the very first
  // root move is interrupted as well.
  resetSearchGlobals();
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done) stopSearch = 1;
  });
  searchm(16384);
  done = true;
  stopper.join();
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

TEST_F(SearchTest, HardLimitBeforeTheFirstRootMoveStillGivesALegalMove) {
  // The node count is just past a clock look, so the first node of the first
  // root move reads the clock and finds the 1 us limit passed.
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  t1 = 1;
  clockCounter = CLOCK_POLL_NODES + 1;
  searchm(16384);
  EXPECT_EQ(stats.ply, 2 * ONE_PLY);
  EXPECT_EQ(stats.bestScore, -SCORE_INFINITE) << "no root move completed";
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

// ---- Win at Chess -----------------------------------------------------------

namespace {

struct Solved {
  int tried = 0;
  int solved = 0;
  std::vector<std::string> report;
};

// Searches the first `count` positions of the suite for `micros` each; a
// position counts as solved when the move played is one of its bm moves.
Solved runWac(int count, uint64_t micros) {
  std::ifstream in(dataDir() + "/wac.epd");
  Solved r;
  std::string line;
  while (r.tried < count && std::getline(in, line)) {
    const size_t bmAt = line.find(" bm ");
    if (bmAt == std::string::npos) continue;
    const size_t bmEnd = line.find(';', bmAt);
    const std::string fen = line.substr(0, bmAt);
    std::istringstream bms(line.substr(bmAt + 4, bmEnd - bmAt - 4));
    const size_t idAt = line.find("id \"");
    const std::string id = idAt == std::string::npos ? "?" : line.substr(idAt + 4, line.find('"', idAt + 4) - idAt - 4);
    resetSearchGlobals();
    if (importEPD(fen.c_str()) != 0) continue;
    std::vector<Move> solutions;
    std::string bm;
    while (bms >> bm) {
      const Move m = findMove(bm.c_str());
      if (m.from != 0 || m.to != 0) solutions.push_back(m);
    }
    t0 = micros;
    t1 = micros;
    searchm(16384);
    const Move played = returnMove.get();
    bool ok = false;
    for (const Move &s : solutions) ok = ok || (s.from == played.from && s.to == played.to && s.type == played.type);
    r.tried++;
    r.solved += ok;
    std::ostringstream note;
    note << id << " " << (ok ? "solved" : "missed") << " " << moveName(played) << " depth " << stats.ply / ONE_PLY;
    r.report.push_back(note.str());
  }
  return r;
}

} // namespace

TEST(SearchTactics, WinAtChessSubsetSlow) {
  // A safely met lower bound on a short run; the full figure (first 100
  // positions, a few seconds each) is a benchmark, run with
  // VOREK_WAC_COUNT / VOREK_WAC_MS.
  int count = 30;
  uint64_t ms = 500;
  if (const char *c = std::getenv("VOREK_WAC_COUNT")) count = std::atoi(c);
  if (const char *t = std::getenv("VOREK_WAC_MS")) ms = std::strtoull(t, nullptr, 10);
  const Solved r = runWac(count, ms * 1000);
  for (const std::string &s : r.report) std::printf("%s\n", s.c_str());
  std::printf("WAC: %d of %d solved at %llu ms\n", r.solved, r.tried, static_cast<unsigned long long>(ms));
  ASSERT_EQ(r.tried, count);
  if (std::getenv("VOREK_WAC_COUNT") == nullptr) {
    EXPECT_GE(r.solved, 24);
  }
}
