// The selective search: its root rules (the same answers as the full-width
// root where both must agree), the exchange evaluation, the table kept across
// searches, the switches, and its fixed signature.

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "search/nodeclock.h"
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
  clockCounter = CLOCK_POLL_NODES + 1;
  searchm(16384);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

TEST_F(SelectiveTest, TableIsKeptAcrossSearchesWithItsGeneration) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  searchm(7 * ONE_PLY);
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
  searchm(7 * ONE_PLY);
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
    const float v = selectiveQuiesce(board, -SCORE_INFINITE, SCORE_INFINITE);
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

TEST(SelectiveEndgame, BishopAndKnightMateInTimeSlow) {
  // The limit of the issue is 33 moves at 1 s a move; a fixed depth keeps
  // the game the same on every machine.
  int plies = 8;
  if (const char *d = std::getenv("VOREK_KBNK_PLIES")) plies = std::atoi(d);
  const bool selective = std::getenv("VOREK_KBNK_SELECTIVE") != nullptr;
  const int moves = kbnkMateMoves(plies, selective, 50);
  std::printf("KBNK: mate after %d moves at %d plies (%s)\n", moves, plies, selective ? "selective" : "full-width");
  EXPECT_GT(moves, 0);
  EXPECT_LE(moves, 33);
}
