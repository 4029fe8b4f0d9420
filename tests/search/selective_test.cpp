// The selective search: its root rules (the same answers as the full-width
// root where both must agree), the exchange evaluation, the table kept across
// searches, the switches, and its fixed signature.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "eval/tuned.h"
#include "search/nodeclock.h"
#include "search/params.h"
#include "search_util.h"

namespace {

constexpr const char *MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - -";
constexpr const char *MATE_IN_TWO = "7k/8/8/8/8/8/R7/1R4K1 w - -";
constexpr const char *ONE_LEGAL_MOVE = "6rk/8/8/8/8/8/8/7K w - -";
constexpr const char *MIDDLEGAME = "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - -";

class SelectiveTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    selectiveSearch = 1;
  }
  void TearDown() override { selectiveSearch = 0; }
};

// Lines "selective <depth in plies> <signature>" of the signature file.
std::map<int, uint64_t> recordedSelective() {
  std::ifstream in(std::string(VOREK_SOURCE_DIR) + "/tests/data/signature.txt");
  std::map<int, uint64_t> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    int depth = 0;
    uint64_t value = 0;
    if (words >> tag >> depth >> value && tag == "selective") out[depth] = value;
  }
  return out;
}

void expectSelectiveSignature(int depth) {
  resetSearchGlobals();
  const auto recorded = recordedSelective();
  const auto it = recorded.find(depth / ONE_PLY);
  ASSERT_NE(it, recorded.end()) << "no selective signature recorded for depth " << depth / ONE_PLY;
  const Snapshot before(board);
  EXPECT_EQ(selectiveSignature(depth), it->second) << "depth " << depth / ONE_PLY;
  expectSame(Snapshot(board), before);
  EXPECT_EQ(selectiveSearch, 0) << "the switch is put back";
}

} // namespace

TEST_F(SelectiveTest, RootFindsShortMatesAndStops) {
  ASSERT_EQ(importEPD(MATE_IN_ONE), 0);
  searchm(16384);
  EXPECT_EQ(moveName(returnMove.get()), "a1a8");
  EXPECT_EQ(stats.bestScore, 512.0f);
  EXPECT_LE(stats.ply, 3 * ONE_PLY) << "the mate ends the search";

  ASSERT_EQ(importEPD(MATE_IN_TWO), 0);
  searchm(16384);
  EXPECT_EQ(stats.bestScore, 511.0f);
  const std::string m = moveName(returnMove.get());
  EXPECT_TRUE(m == "a2a7" || m == "b1b7") << m;
}

TEST_F(SelectiveTest, OneLegalMoveNoLegalMoveAndIllegalPosition) {
  ASSERT_EQ(importEPD(ONE_LEGAL_MOVE), 0);
  searchm(16384);
  EXPECT_EQ(moveName(returnMove.get()), "h1h2");
  EXPECT_EQ(stats.ply, 2 * ONE_PLY);
  EXPECT_EQ(stats.rootMoveCount, 1);
  // Mated and stalemated: no move.
  for (const char *fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", "7k/5Q2/6K1/8/8/8/8/8 b - -"}) {
    ASSERT_EQ(importEPD(fen), 0) << fen;
    searchm(16384);
    EXPECT_TRUE(moveIsEmpty(returnMove.get())) << fen;
  }
}

TEST_F(SelectiveTest, SearchRestoresBoardAndLimitsHold) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  const Snapshot before(board);
  searchm(6 * ONE_PLY);
  expectSame(Snapshot(board), before);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
  EXPECT_EQ(stats.ply / ONE_PLY, 6) << "the last iteration completed";

  // A hard limit of 50 ms ends the search in time, with a legal move.
  t0 = 50000;
  t1 = 50000;
  const int64_t start = searchTime();
  searchm(16384);
  const double ms = static_cast<double>(searchTime() - start) / 1000.0;
  EXPECT_LT(ms, 50.0 + 1500.0) << "the hard limit, with room for a loaded machine";
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
  expectSame(Snapshot(board), before);

  // A limit passed before the first root move completes still answers.
  t1 = 1;
  mainSearch.clockCounter = CLOCK_POLL_NODES + 1;
  searchm(16384);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

TEST_F(SelectiveTest, NodeLimitEndsTheSearch) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  nodeLimit = 1000;
  searchm(16384);
  nodeLimit = 0;
  // The count is looked at every thousand nodes or so.
  EXPECT_LT(stats.moves.get() + stats.qMoves.get(), 20000u);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

// A new game leaves nothing of the game before: the searches of another
// position left a table and history that made the selective search miss
// the mate of the second position (Qxg7+, mate in 5) at any depth to 17.
TEST_F(SelectiveTest, NewGameForgetsTheGameBefore) {
  const char *const mateInFive = "r3r1k1/pp1q1pp1/4b1p1/3p2B1/3Q1R2/8/PPP3PP/4R1K1 w - -";
  newGameSearch();
  ASSERT_EQ(importEPD(mateInFive), 0);
  searchm(9 * ONE_PLY);
  const uint64_t fresh = stats.positions.get() + stats.qPositions.get();
  ASSERT_EQ(importEPD("1r1r2k1/4pp1p/2p1b1p1/p3R3/RqBP4/4P3/1PQ2PPP/6K1 b - -"), 0);
  searchm(14 * ONE_PLY);
  newGameSearch();
  ASSERT_EQ(importEPD(mateInFive), 0);
  searchm(9 * ONE_PLY);
  EXPECT_EQ(stats.positions.get() + stats.qPositions.get(), fresh);
  newGameSearch();
  searchm(14 * ONE_PLY);
  EXPECT_EQ(moveName(returnMove.get()), "d4g7");
  EXPECT_GT(stats.bestScore, SCORE_MATE);
}

// What a search leaves in the history: every entry within the bound the
// saturating update keeps (16384; the continuation entries are 16-bit, so an
// update that overshoots would wrap), both continuation tables learnt, each
// entry halved by the next search's start and all of them cleared by a new
// game.
TEST_F(SelectiveTest, HistoryStaysBoundedAgesAndClears) {
  auto scan = [](auto &&visit) {
    for (auto &s : mainSearch.history)
      for (auto &f : s)
        for (int &h : f) visit(-1, h);
    for (int k = 0; k < 2; k++)
      for (auto &piece : mainSearch.continuation[k])
        for (ContinuationRow &row : piece)
          for (auto &r : row)
            for (int16_t &h : r) visit(k, int(h));
  };
  newGameSearch();
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  searchm(12 * ONE_PLY);
  int largest = 0, strong[2] = {0, 0};
  std::vector<int> before;
  scan([&](int k, int h) {
    largest = std::max(largest, std::abs(h));
    if (k >= 0 && std::abs(h) >= 4000) strong[k]++;
    before.push_back(h);
  });
  EXPECT_LE(largest, 16384);
  EXPECT_GT(largest, 8000) << "the entries saturate, they are not stuck near 0";
  EXPECT_GT(strong[0], 10) << "counter-move history learnt";
  EXPECT_GT(strong[1], 10) << "follow-up history learnt";

  newSelectiveSearch();
  size_t i = 0, wrong = 0;
  scan([&](int, int h) { wrong += h != (before[i++] >> 1); });
  EXPECT_EQ(wrong, 0u) << "halved at a new search";

  newGameSearch();
  size_t left = 0;
  scan([&](int, int h) { left += h != 0; });
  EXPECT_EQ(left, 0u) << "cleared at a new game";
}

// Tactics at a fixed depth from the fresh state, chosen among those the
// search solves at 8 plies (a few deeper, since the colour-symmetry mend,
// the staged move picker, razoring's quiet checks, the continuation history
// and the singular extension) so that each of the faults it once let
// through loses at least two: pruning quiet moves in check (WAC.041 and
// WAC.049 only), a reduced move that beats alpha kept without its
// full-depth search, a store into the first slot that ignores the
// replacement rule (WAC.049, WAC.109 and WAC.120), table cut-offs at
// principal-variation nodes. A position with two best moves takes either.
TEST_F(SelectiveTest, SolvesTacticsAtAFixedDepth) {
  struct Tactic {
    const char *id, *fen, *move;
    int plies = 8;
  } const tactics[] = {
      {"WAC.022", "r1bqk2r/ppp1nppp/4p3/n5N1/2BPp3/P1P5/2P2PPP/R1BQK2R w KQkq -", "c4a2 g5f7", 10},
      {"WAC.030", "1r3r2/4q1kp/b1pp2p1/5p2/pPn1N3/6P1/P3PPBP/2QRR1K1 w - -", "e4d6"},
      {"WAC.033", "8/p1q2pkp/2Pr2p1/8/P3Q3/6P1/5P1P/2R3K1 w - -", "e4e5", 12},
      {"WAC.041", "1k6/5RP1/1P6/1K6/6r1/8/8/8 w - -", "b5a5 b5c5", 9},
      {"WAC.046", "r1bqr1k1/pp1nb1p1/4p2p/3p1p2/3P4/P1N1PNP1/1PQ2PP1/3RKB1R w K -", "c3b5", 11},
      {"WAC.049", "2b3k1/4rrpp/p2p4/2pP2RQ/1pP1Pp1N/1P3P1P/1q6/6RK w - -", "h5h7", 10},
      {"WAC.086", "8/p7/1ppk1n2/5ppp/P1PP4/2P1K1P1/5N1P/8 b - -", "f6g4"},
      {"WAC.100", "8/k1b5/P4p2/1Pp2p1p/K1P2P1P/8/3B4/8 w - -", "a4b3"},
      {"WAC.108", "r5k1/1q4pp/2p5/p1Q5/2P5/5R2/4RKPP/r7 w - -", "c5e5"},
      {"WAC.109", "rn2k1nr/pbp2ppp/3q4/1p2N3/2p5/QP6/PB1PPPPP/R3KB1R b KQkq -", "c4c3", 10},
      {"WAC.120", "r4rk1/1bn2qnp/3p1B1Q/p2P1pP1/1pp5/5N1P/PPB2P2/2KR3R w - -", "g5g6 h1g1", 9},
      {"WAC.130", "6k1/1pp3q1/5r2/1PPp4/3P1pP1/3Qn2P/3B4/4R1K1 b - -", "g7h6"},
      {"WAC.138", "r1bq3r/ppppR1p1/5n1k/3P4/6pP/3Q4/PP1N1PP1/5K1R w - -", "h4h5", 10},
      {"WAC.150", "r3r1k1/5p2/pQ1b2pB/1p6/4p3/6P1/Pq2BP1P/2R3K1 b - -", "e4e3", 12},
      {"WAC.151", "8/3b2kp/4p1p1/pr1n4/N1N4P/1P4P1/1K3P2/3R4 w - -", "a4c3"},
      {"WAC.176", "r1bq3r/ppp2pk1/3p1pp1/8/2BbPQ2/2NP2P1/PPP4P/R4R1K b - -", "h8h2", 13},
      {"WAC.178", "3r2k1/p1rn1p1p/1p2pp2/6q1/3PQNP1/5P2/P1P4R/R5K1 w - -", "f4e6"},
      {"WAC.195", "3r1rk1/1p3p2/p3pnnp/2p3p1/2P2q2/1P5P/PB2QPPN/3RR1K1 w - -", "g2g3", 10},
      {"WAC.220", "3rr1k1/ppp2ppp/8/5Q2/4n3/1B5R/PPP1qPP1/5RK1 b - -", "e2f1"},
      {"WAC.248", "5r1k/1p4pp/3q4/3Pp1R1/8/8/PP4PP/4Q1K1 b - -", "d6c5"},
      {"WAC.256", "3r1rk1/1pb1qp1p/2p3p1/p7/P2Np2R/1P5P/1BP2PP1/3Q1BK1 w - -", "d4f5"},
      {"WAC.262", "6k1/p1B1b2p/2b3r1/2p5/4p3/1PP1N1Pq/P2R1P2/3Q2K1 b - -", "g6h6", 11},
      {"WAC.280", "r1r2bk1/5p1p/pn4p1/N2b4/3Pp3/B3P3/2q1BPPP/RQ3RK1 b - -", "f8a3"},
      {"WAC.284", "3r3k/pp4pp/8/1P6/3N4/Pn2P1qb/1B1Q2B1/2R3K1 w - -", "d4f5"},
      {"WAC.288", "r1b2rk1/p4ppp/1p1Qp3/4P2N/1P6/8/P3qPPP/3R1RK1 w - -", "h5f6", 9},
  };
  // Judged with the specified evaluation: the table tells search faults, and
  // a refit of the tuned weights must not move it.
  tunedEvaluation = 0;
  for (const Tactic &t : tactics) {
    newGameSearch();
    ASSERT_EQ(importEPD(t.fen), 0) << t.id;
    searchm(t.plies * ONE_PLY);
    const std::string got = moveName(returnMove.get());
    EXPECT_NE(std::string(t.move).find(got), std::string::npos) << t.id << ": " << got;
  }
  tunedEvaluation = 1;
}

// A tactic the fixed-depth table held at 8 plies until the continuation
// history: there the search chose Qf1+ at 8 plies without seeing what it
// wins (a score near 0), and now it is found where its win is seen.
TEST_F(SelectiveTest, SolvesADeepTacticSlow) {
  tunedEvaluation = 0;
  newGameSearch();
  ASSERT_EQ(importEPD("8/6k1/5pp1/Q6p/5P2/6PK/P4q1P/8 b - -"), 0);
  searchm(17 * ONE_PLY);
  EXPECT_EQ(moveName(returnMove.get()), "f2f1");
  EXPECT_GT(stats.bestScore, 5.0f) << "the win seen";
  tunedEvaluation = 1;
}

// Forced mates the full-width search finds within a second or two, found
// within a node budget: razoring once left a side far behind to captures
// alone, and the mate-distance bounds were a move off, so that WAC.251 took
// 14 M nodes, WAC.283 6 M, and WAC.008 and WAC.168 were not found within
// 30 M. (WAC.283 has the room the staged picker's tree needs, about 11 M, so
// it holds against a loss only; WAC.168 took 15 to 25 M once the singular
// extensions and the continuation history both shaped the tree.) The root
// stops at the first mate, so a pass costs only the nodes to it.
TEST_F(SelectiveTest, FindsShortMatesWithinANodeBudgetSlow) {
  struct Mate {
    const char *id, *fen, *move;
    uint64_t nodes;
    const char *alsoMates = "";
  } const mates[] = {
      // Qf4 mates in six as well (toga2 agrees).
      {"WAC.251", "k7/p4p2/P1q1b1p1/3p3p/3Q4/7P/5PP1/1R4K1 w - -", "d4e5", 2000000, "d4f4"},
      {"WAC.283", "3q1rk1/4bp1p/1n2P2Q/3p1p2/6r1/Pp2R2N/1B4PP/7K w - -", "h3g5", 15000000},
      {"WAC.008", "r4q1k/p2bR1rp/2p2Q1N/5p2/5p2/2P5/PP3PPP/R5K1 w - -", "e7f7", 15000000},
      {"WAC.168", "r3k2r/pb1q1p2/8/2p1pP2/4p1p1/B1P1Q1P1/P1P3K1/R4R2 b kq -", "d7d2", 25000000},
  };
  // With the specified evaluation, as the tactics above.
  tunedEvaluation = 0;
  for (const Mate &t : mates) {
    newGameSearch();
    ASSERT_EQ(importEPD(t.fen), 0) << t.id;
    nodeLimit = t.nodes;
    searchm(64 * ONE_PLY);
    nodeLimit = 0;
    EXPECT_GT(stats.bestScore, SCORE_MATE) << t.id;
    const std::string played = moveName(returnMove.get());
    EXPECT_TRUE(played == t.move || played == t.alsoMates) << t.id << " played " << played;
  }
  tunedEvaluation = 1;
}

// A check answered by a capture that is mated next still has its quiet
// evasions: pruned, they made a lost capture look forced, and these two
// positions showed a mate in 6 and in 4 at depth 7 and 5 (neither has one).
TEST_F(SelectiveTest, ClaimsNoMateThatIsNotThere) {
  for (const char *fen : {"r1b4k/ppp2Bb1/6Pp/3pP3/1qnP1p1Q/8/PPP3P1/1K1R3R w - -",
                          "2r3kr/ppp2n1p/7B/5q1N/1bp5/2Pp4/PP2RPPP/R2Q2K1 w - -"}) {
    newGameSearch();
    ASSERT_EQ(importEPD(fen), 0) << fen;
    searchm(8 * ONE_PLY);
    EXPECT_LT(std::fabs(stats.bestScore), SCORE_MATE) << fen;
  }
}

// The replacement rule of the kept table: a deeper entry of this search
// stays when another position of its bucket is stored, an older one gives
// way first.
TEST_F(SelectiveTest, StoreKeepsTheDeeperEntryOfThisSearch) {
  newGameSearch();
  newSelectiveSearch();
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  const uint64_t home = board.keys[0];
  // Positions of one bucket: the same low word, another check word.
  auto at = [&](int n) { board.keys[0] = home ^ (uint64_t(n) << 40); };
  auto depthOf = [&](int n) {
    at(n);
    MainEntry e;
    return keptProbe(mainSearch, board, e) ? e.depth / ONE_PLY : -1;
  };
  const Move none{};
  auto store = [&](int n, int plies) {
    at(n);
    writeSelective(mainSearch, board, plies * ONE_PLY, 0.5f, 0.0f, 1.0f, &none, 0);
  };
  store(1, 8);
  store(2, 2);
  EXPECT_EQ(depthOf(1), 8);
  EXPECT_EQ(depthOf(2), 2);
  store(3, 1); // the shallower entry goes
  EXPECT_EQ(depthOf(1), 8);
  EXPECT_EQ(depthOf(2), -1);
  EXPECT_EQ(depthOf(3), 1);
  // A search later, the old deep entry goes before the current shallow one.
  newSelectiveSearch();
  store(4, 1);
  store(5, 1);
  EXPECT_EQ(depthOf(4), 1);
  EXPECT_EQ(depthOf(5), 1);
  EXPECT_EQ(depthOf(1), -1);
  board.keys[0] = home;
}

// A table move is a move of whatever position wrote the entry: one whose
// check word this position shares gives a move this position may not have
// (a piece that is not there, a blocked path, castling without the rights).
// The node takes it only if the position has it, before any generation, so
// it is never made here: the board comes back whole and the node stores
// a move of its own.
TEST_F(SelectiveTest, TableMoveOfAnotherPositionIsNeverPlayed) {
  const char *other = "r3k2r/pppq1ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPPQ1PPP/R3K2R w KQkq -";
  ASSERT_EQ(importEPD(other), 0);
  Move list[MAX_MOVES];
  const std::vector<Move> foreign(list, movegen(board, list));
  prepareNode(MIDDLEGAME);
  const std::vector<Move> own(list, movegen(board, list));
  auto listed = [&](const Move &m) {
    return std::any_of(own.begin(), own.end(), [&](const Move &o) { return sameMove(o, m); });
  };
  int tried = 0;
  for (const Move &f : foreign) {
    if (listed(f)) continue;
    prepareNode(MIDDLEGAME);
    newSelectiveSearch();
    const Snapshot before(board);
    writeSelective(mainSearch, board, ONE_PLY, 0.0f, -SCORE_INFINITE, SCORE_INFINITE, &f, 0);
    selectiveSearchNode(mainSearch, board, -SCORE_INFINITE, SCORE_INFINITE, 3 * ONE_PLY, 0, true, 1);
    expectSame(Snapshot(board), before);
    MainEntry e;
    ASSERT_TRUE(keptProbe(mainSearch, board, e));
    Move stored{};
    stored.from = entryFrom(e), stored.to = entryTo(e), stored.type = int8_t(entryType(e));
    EXPECT_TRUE(listed(stored)) << moveName(f) << " stored " << moveName(stored);
    tried++;
  }
  EXPECT_GT(tried, 20);
  // The node at ply 0 wrote the static score the root never writes.
  newGameSearch();
}

// WAC.055 is a mate in 5 whose first move, Qd4xg7+, is the only one that
// keeps the attack: the singular extension gives its line the ply that
// shows the mate at 11 plies, where without it the search needs 12 (14
// before the continuation history).
TEST_F(SelectiveTest, SingularExtensionShowsTheMateSooner) {
  const char *wac055 = "r3r1k1/pp1q1pp1/4b1p1/3p2B1/3Q1R2/8/PPP3PP/4R1K1 w - -";
  tunedEvaluation = 0;
  const int kept = selParams.singularMinPlies, on = 8;
  for (const int minPlies : {on, PLIES_OFF}) {
    selParams.singularMinPlies = minPlies;
    newGameSearch();
    ASSERT_EQ(importEPD(wac055), 0);
    searchm(11 * ONE_PLY);
    const bool mate = stats.bestScore > SCORE_MATE && moveName(returnMove.get()) == "d4g7";
    EXPECT_EQ(mate, minPlies == on) << "singular extensions from " << minPlies << " plies: " << stats.bestScore;
  }
  selParams.singularMinPlies = kept;
  tunedEvaluation = 1;
}

// The singular extension's search of a node without its table move: the
// move is left out (here it is the only good one, or the only legal one),
// the table's entry, which still holds the node's result with that move,
// neither cuts the node (stored deeper) nor is overwritten (stored
// shallower), and no move left is a fail low, not a mate or a stalemate
// stored for a position that has a move.
TEST_F(SelectiveTest, SearchWithoutTheTableMoveLeavesItOut) {
  struct Case {
    const char *fen, *move;
    float stored, beta;
    int storedPlies;
  } const cases[] = {
      {"k7/pp6/8/3q4/8/8/PP6/K2Q4 w - -", "d1d5", 9.0f, 8.5f, 20},
      {"k7/pp6/8/3q4/8/8/PP6/K2Q4 w - -", "d1d5", 9.0f, 8.5f, 2},
      {ONE_LEGAL_MOVE, "h1h2", -4.0f, -4.5f, 20},
      {ONE_LEGAL_MOVE, "h1h2", -4.0f, -4.5f, 2},
  };
  for (const Case &c : cases) {
    newGameSearch();
    prepareNode(c.fen);
    newSelectiveSearch();
    Move list[MAX_MOVES];
    Move *const end = movegen(board, list);
    const Move *m = std::find_if(list, end, [&](const Move &x) { return moveName(x) == c.move; });
    ASSERT_NE(m, end) << c.fen;
    const Move tableMove = *m;
    writeSelective(mainSearch, board, c.storedPlies * ONE_PLY, c.stored, -SCORE_INFINITE, SCORE_INFINITE, &tableMove, 0);
    MainEntry before, after;
    ASSERT_TRUE(keptProbe(mainSearch, board, before));
    const Snapshot position(board);
    const float v =
        selectiveSearchNode(mainSearch, board, c.beta - SCORE_WINDOW, c.beta, 4 * ONE_PLY, 1, false, 1, &tableMove);
    expectSame(Snapshot(board), position);
    EXPECT_LT(v, c.beta) << c.fen << " " << c.storedPlies;
    EXPECT_GT(v, -SCORE_MATE) << c.fen << " " << c.storedPlies;
    ASSERT_TRUE(keptProbe(mainSearch, board, after));
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.fen << " " << c.storedPlies;
  }
  newGameSearch();
}

TEST_F(SelectiveTest, TableIsKeptAcrossSearchesWithItsGeneration) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  searchm(8 * ONE_PLY);
  const uint64_t first = stats.positions.get() + stats.qPositions.get();
  const uint8_t generation = mainGeneration;
  auto entriesOf = [](uint8_t g) {
    uint32_t n = 0;
    const auto *e = reinterpret_cast<const MainEntry *>(mainHash.base);
    for (uint32_t i = 0; i < mainHash.entries; i++)
      if (e[i].check != 0 && !entryReplaceable(e[i]) && e[i].generation == g) n++;
    return n;
  };
  const uint32_t stored = entriesOf(generation);
  EXPECT_GT(stored, 1000u);
  // The second search of the same position finds the first one's work.
  searchm(8 * ONE_PLY);
  const uint64_t second = stats.positions.get() + stats.qPositions.get();
  EXPECT_EQ(mainGeneration, uint8_t(generation + 1));
  EXPECT_LT(second, first) << first << " then " << second;

  // Older entries stay where no newer result replaced them.
  EXPECT_GT(entriesOf(generation), 0u);

  // The full-width search still empties the table before it searches (a
  // bucket of an earlier generation reads as empty to it): after a two-ply
  // search only its own entries are left in use.
  auto inUse = [](bool older) {
    uint32_t n = 0;
    const auto *e = reinterpret_cast<const MainEntry *>(mainHash.base);
    for (uint32_t i = 0; i < mainHash.entries; i++)
      if (!bucketIsStale(&e[i & ~1u]) && e[i].check != 0 && !entryReplaceable(e[i]) &&
          (!older || e[i].generation != mainGeneration))
        n++;
    return n;
  };
  selectiveSearch = 0;
  searchm(2 * ONE_PLY);
  EXPECT_GT(inUse(false), 0u);
  EXPECT_EQ(inUse(true), 0u);
}

TEST_F(SelectiveTest, ExchangesAreCountedThroughXRays) {
  struct Case {
    const char *fen;
    const char *move;
    int gain;
  } cases[] = {
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", 100},           // free pawn
      {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - -", "e4d5", 0},           // pawn for pawn
      {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - -", "d2d5", 100 - 975},   // the queen is lost
      {"4k3/3r4/8/3p4/8/8/3R4/3RK3 w - -", "d2d5", 100},        // x-ray rook behind
      {"3rk3/3r4/8/3p4/8/8/3R4/3RK3 w - -", "d2d5", 100 - 500}, // two defenders
      {"4k3/8/8/3n4/8/5B2/8/4K3 w - -", "f3d5", 325},           // bishop takes a knight
      {"4k3/8/4p3/3n4/8/5B2/8/4K3 w - -", "f3d5", 0},           // and is taken back
  };
  for (const Case &c : cases) {
    prepareNode(c.fen);
    const Move m = findMove(c.move);
    ASSERT_FALSE(moveIsEmpty(m)) << c.fen;
    EXPECT_EQ(staticExchange(board, m), c.gain) << c.fen << " " << c.move;
  }
}

TEST_F(SelectiveTest, QuiescenceInCheckSearchesEvasions) {
  // Standing pat in check would score these positions by material alone.
  struct Case {
    const char *fen;
    bool mated;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", true},    // back-rank mate: a rook up for White, yet lost for Black
      {"6k1/5ppp/8/8/8/8/5PPP/r5K1 w - -", true}, // the same for White
      {"R5k1/r4ppp/8/8/8/8/8/6K1 b - -", false},  // ...Rxa8 answers the check
      {"4k3/8/8/8/8/3n4/8/R3K2R w KQ -", false},  // a knight's check, the king steps aside
  };
  for (const Case &c : cases) {
    prepareNode(c.fen);
    const float v = selectiveQuiesce(mainSearch, board, -SCORE_INFINITE, SCORE_INFINITE);
    if (c.mated) EXPECT_EQ(v, -SCORE_INFINITE) << c.fen;
    else EXPECT_GT(v, -SCORE_MATE) << c.fen;
  }
}

TEST_F(SelectiveTest, BothSearchesKeepOutOfADeadDraw) {
  // ...Rxg2+ Kxg2 leaves a knight against a bare king: a draw.
  for (int selective : {0, 1}) {
    resetSearchGlobals();
    selectiveSearch = static_cast<char>(selective);
    ASSERT_EQ(importEPD("8/6k1/8/8/4n1r1/8/6RK/8 b - -"), 0);
    searchm(6 * ONE_PLY);
    // The rook is pinned: every line trades into a dead draw, which was
    // once scored as a knight up.
    EXPECT_LT(std::fabs(stats.bestScore), 0.25f) << (selective ? "selective" : "full-width");
  }
}

TEST_F(SelectiveTest, BothSearchesCountAMateOnTheFiftiethMove) {
  // The clock at 99: the mating move reaches 100, and the mate stands; with
  // no mate every move draws, the checking one included. The black pawn keeps the selective search from
  // handing the rook ending over to the full-width one.
  struct Case {
    const char *fen;
    const char *move; // nullptr: any move, a draw
    float score;
  } cases[] = {
      {"7k/8/6K1/8/8/8/8/R7 w - -", "a1a8", 512.0f},
      {"7k/1p6/6K1/8/8/8/8/R7 w - -", "a1a8", 512.0f},
      {"7k/1p6/8/8/8/8/8/R5K1 w - -", nullptr, 0.0f}, // Ra8+ Kg7
  };
  for (int selective : {0, 1})
    for (const Case &c : cases) {
      const char *which = selective ? "selective" : "full-width";
      resetSearchGlobals();
      selectiveSearch = static_cast<char>(selective);
      ASSERT_EQ(importEPD(c.fen), 0) << c.fen;
      board.halfmoveClock = 99; // a set-up text's clock is read by setboard, not here
      searchm(6 * ONE_PLY);
      EXPECT_TRUE(isLegalRootMove(returnMove.get())) << which << " " << c.fen;
      if (c.move) {
        EXPECT_EQ(moveName(returnMove.get()), c.move) << which << " " << c.fen;
      }
      EXPECT_EQ(stats.bestScore, c.score) << which << " " << c.fen;
    }
}

TEST(SelectiveSwitch, CommandAndOptionSetTheSwitch) {
  resetSearchGlobals();
  sepParse("selective on");
  EXPECT_EQ(selectiveSearch, 1);
  sepParse("selective off");
  EXPECT_EQ(selectiveSearch, 0);
  sepParse("option Selective search=1");
  EXPECT_EQ(selectiveSearch, 1);
  sepParse("option Selective search=0");
  EXPECT_EQ(selectiveSearch, 0);
  // Other names and values leave it.
  for (const char *line : {"option Selective=1", "option Selective search=2", "option Selective search",
                           "option selective search=1", "selective 1"}) {
    sepParse(line);
    EXPECT_EQ(selectiveSearch, 0) << line;
  }
}

TEST(SelectiveSignature, MatchesTheRecordedNumber) { expectSelectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST); }

TEST(SelectiveSignature, CommandDepthMatchesTheRecordedNumberSlow) {
  expectSelectiveSignature(SELECTIVE_SIGNATURE_DEPTH);
}

namespace {

// Plays both sides of 8/8/8/3k4/8/8/8/2B1KN2 w with a fixed-depth search
// each move, the game positions entered for repetitions as the game flow
// enters them. Returns White's moves until Black is mated, or 0 when Black
// still has a move after `limit` White moves.
int kbnkMateMoves(int plies, bool selective, int limit) {
  resetSearchGlobals();
  selectiveSearch = selective ? 1 : 0;
  EXPECT_EQ(importEPD("8/8/8/3k4/8/8/8/2B1KN2 w - - 0 1"), 0);
  insertRep(board);
  for (int ply = 0; ply < 2 * limit; ply++) {
    searchm(plies * ONE_PLY);
    const Move m = returnMove.get();
    if (moveIsEmpty(m)) {
      // No move: Black is mated (a stalemate or a White failure counts 0).
      const bool mated = board.side < 0 && inCheck(board, board.side);
      return mated ? (ply + 1) / 2 : 0;
    }
    doMove(board, m);
    board.side = -board.side;
    insertRep(board);
  }
  return 0;
}

} // namespace

// With the selective switch on (VOREK_KBNK_SELECTIVE) the game is played as
// a user gets it: the selective search hands these positions to the
// full-width one, so the name claims no search of its own.
TEST(Endgame, BishopAndKnightMateInTimeSlow) {
  // The limit of the issue is 33 moves at 1 s a move; a fixed depth keeps
  // the game the same on every machine.
  int plies = 8;
  if (const char *d = std::getenv("VOREK_KBNK_PLIES")) plies = std::atoi(d);
  const bool selective = std::getenv("VOREK_KBNK_SELECTIVE") != nullptr;
  const int moves = kbnkMateMoves(plies, selective, 50);
  std::printf("KBNK: mate after %d moves at %d plies (%s)\n", moves, plies,
              selective ? "switch on, handed over" : "full-width");
  EXPECT_GT(moves, 0);
  EXPECT_LE(moves, 33);
}

TEST(SelectiveSwitch, HandsTheBishopAndKnightMateToTheFullWidthSearch) {
  resetSearchGlobals();
  ASSERT_EQ(importEPD("8/8/8/3k4/8/8/8/2B1KN2 w - - 0 1"), 0);
  EXPECT_TRUE(selectiveHandsOver(board));
  ASSERT_EQ(importEPD("8/8/8/3k4/8/8/4P3/2B1KN2 w - - 0 1"), 0);
  EXPECT_FALSE(selectiveHandsOver(board)) << "a pawn keeps the selective search";
}

// The numbers of the selective search are set at run time: a change shows
// in the search (the reduction table follows its divisor), and the default
// gives the recorded search back.
TEST(SelectiveParams, SetAtRunTimeWithoutRebuilding) {
  resetSearchGlobals();
  EXPECT_FALSE(setSelectiveParam("noSuchNumber", 1));
  EXPECT_FALSE(setSelectiveParam("nullBasePlies", 2.5)) << "a whole number";
  EXPECT_FALSE(setSelectiveParam("lmrDivisor", 0)) << "out of its range";
  EXPECT_EQ(selParams.lmrDivisor, 1.8);
  const uint64_t recorded = selectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST);
  ASSERT_TRUE(setSelectiveParam("lmrDivisor", 2.25));
  EXPECT_NE(selectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST), recorded);
  ASSERT_TRUE(setSelectiveParam("lmrDivisor", 1.8));
  ASSERT_TRUE(setSelectiveParam("futilityMargin2", 1.25));
  EXPECT_NE(selectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST), recorded);
  ASSERT_TRUE(setSelectiveParam("futilityMargin2", 1.75));
  EXPECT_EQ(selectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST), recorded);
}
