// The colour mirror: a position and its mirror (board flipped top to bottom,
// colours, side to move, castling rights and en-passant square exchanged) are
// the same position for the side to move, so every evaluation and every search
// of the two must agree exactly, whatever the caches hold.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "../eval/evaltestutil.h"
#include "eval/tuned.h"
#include "search_util.h"

namespace {

// The evaluations under test: a name and what switches the engine to it. A
// further evaluation is tested by adding its line here.
struct Evaluation {
  const char *name;
  void (*use)();
};
void PrintTo(const Evaluation &e, std::ostream *os) { *os << e.name; }
// The standard search always evaluates with the specified one; the switch
// picks the selective search's.
const Evaluation evaluations[] = {
    {"specified", [] { tunedEvaluation = 0; }},
    {"tuned", [] { tunedEvaluation = 1; }},
};

struct SearchMode {
  const char *name;
  char selective;
};
const SearchMode searchModes[] = {{"standard", 0}, {"selective", 1}};

// Openings, middlegames and endgames, with castling rights (all, some, one
// side's only), en-passant squares (one that can be taken), trapped rooks,
// passed and candidate pawns, eight pawns on one side only, and pawnless
// endings with equal and unequal material.
const char *const positions[] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq d6",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq -",
    "r1bqk2r/pp2bppp/2nppn2/8/3NP3/2N1B3/PPP1BPPP/R2QK2R w KQk -",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1KR1 b kq -",
    // Middlegames.
    "3q1rk1/p4pp1/2pb3p/3p4/6Pr/1PNQ4/P1PB1PP1/4RRK1 b - -",
    "4k3/p4prp/1p6/2b5/8/2Q3P1/P2R1PKP/4q3 w - -",
    "1R6/1brk2p1/4p2p/p1P1Pp2/P7/6P1/1P4P1/2R3K1 w - -",
    "r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2Q1RK1 w kq -",
    "r1b2rk1/ppbn1ppp/4p3/1QP4q/3P4/N4N2/5PPP/R1B2RK1 w - -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -",
    "3r1k2/1ppPR1n1/p2p1rP1/3P3p/4Rp1N/5K2/P1P2P2/8 w - -",
    // Endgames.
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -",
    "8/5pk1/6p1/1p6/1P6/6P1/5PK1/8 w - -",
    "8/2p5/1p1k4/pP6/P7/4K3/8/8 b - -",
    "8/1k6/8/1P6/8/8/6p1/K7 b - -",
    "4k3/pppppppp/8/8/8/8/PPPPPP2/4K3 w - -",
    "8/8/8/8/1pP5/8/8/4K2k b - c3",
    "8/8/4k3/8/8/2R5/4K3/6r1 w - -",
    "8/8/4k3/8/3r4/8/4K3/7Q b - -",
    "8/8/8/3k4/8/8/8/2B1KN2 w - -",
    "r3k2r/8/8/8/8/8/8/4K3 b kq -",
};

// The score of the position on the board for the side to move: the running
// score (the root's tables) and the dynamic part.
float nodeScore() { return (board.undoTop->move.score + dynEval(board)) * float(board.side); }

// Every legal line of `plies` moves from the position on the board, by the
// squares of its moves (mirrored when `mirrored`), with the score of the
// position at its end and at every node on the way.
void walk(int plies, bool mirrored, const std::string &line, std::map<std::string, float> &scores) {
  scores[line] = nodeScore();
  if (plies == 0) return;
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  for (Move *m = list; m < end; m++) {
    doMove(board, *m);
    if (!inCheck(board, board.side)) {
      auto sq = [&](int code) { return mirrored ? sqCode(fileOf(code), 7 - rankOf(code)) : code; };
      const std::string next = line + std::to_string(sq(m->from)) + "-" + std::to_string(sq(m->to)) + "/" +
                               std::to_string(m->type) + " ";
      board.side = -board.side;
      walk(plies - 1, mirrored, next, scores);
      board.side = -board.side;
    }
    undoMove(board);
  }
}

// Empty evaluation caches and main table, and the selective search's
// history and killers cleared: the state of a fresh start.
void freshTables() {
  for (HashTable *t : {&mainHash, &pawnHash, &whiteHash, &blackHash}) allocHash(*t, t->size);
  clearSelective();
}

// The piece lists of the position as set up by the last setUp.
std::array<PieceList, 13> setUpLists;

// Sets the position up; for a mirror, its piece lists are put in the order
// of the original's. The two FENs list their squares in different orders,
// and the order of a list is the order in which its moves are generated and
// searched: a search with a table takes other paths in another order (a
// stored result of one depth answers another, a null move fails another
// way), which is no colour asymmetry.
void setUp(const std::string &fen, bool mirrored) {
  ASSERT_EQ(importEPD(fen.c_str()), 0) << fen;
  if (!mirrored) {
    setUpLists = board.pieceList;
    return;
  }
  for (int p = -6; p <= 6; p++) {
    PieceList &l = board.pieceList[pieceIdx(p)];
    const PieceList &o = setUpLists[pieceIdx(-p)];
    ASSERT_EQ(l.count, o.count) << fen;
    for (int k = 0; k < o.count; k++) {
      l.squares[k] = sqCode(fileOf(o.squares[k]), 7 - rankOf(o.squares[k]));
      ASSERT_EQ(pieceAt(board, l.squares[k]), p) << fen;
      board.listSlot[sqIndex(l.squares[k])] = int8_t(k);
    }
  }
}

// The score of a fixed-depth root search of the position, side to move's view.
float rootScore(const std::string &fen, bool mirrored, int depth) {
  setUp(fen, mirrored);
  searchm(depth);
  return stats.bestScore.get();
}

class Mirror : public ::testing::TestWithParam<Evaluation> {
 protected:
  void SetUp() override {
    resetSearchGlobals();
    GetParam().use();
  }
  void TearDown() override { tunedEvaluation = 1; }
};

} // namespace

// The root tables of the mirror are the exact negatives, square by square,
// and so are its running score and its dynamic evaluation, computed afresh
// and read back from the caches.
TEST_P(Mirror, StaticAndDynamicEvaluationsAgree) {
  for (const char *fen : positions) {
    const std::string m = mirrorFen(fen);
    freshTables();
    ASSERT_EQ(importEPD(fen), 0) << fen;
    eval(board);
    float tables[13][128];
    std::memcpy(tables, board.pieceSquare, sizeof tables);
    const float running = board.undoTop->move.score;
    const PawnTerms terms = pawnTerms(board);
    const float dynamic = dynEval(board);
    EXPECT_EQ(dynEval(board), dynamic) << fen << ": from the caches";

    ASSERT_EQ(importEPD(m.c_str()), 0) << m;
    eval(board);
    for (int p = 1; p <= 6; p++)
      for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++) {
          EXPECT_EQ(board.pieceSquare[pieceIdx(-p)][16 * (7 - r) + f], -tables[pieceIdx(p)][16 * r + f])
              << fen << ": piece " << p << " on " << char('a' + f) << r + 1;
          EXPECT_EQ(board.pieceSquare[pieceIdx(p)][16 * (7 - r) + f], -tables[pieceIdx(-p)][16 * r + f])
              << fen << ": piece " << -p << " on " << char('a' + f) << r + 1;
        }
    EXPECT_EQ(board.undoTop->move.score, -running) << fen;
    const PawnTerms mt = pawnTerms(board);
    EXPECT_EQ(mt.score, -terms.score) << fen << ": pawn structure";
    EXPECT_EQ(mt.whiteShelter, -terms.blackShelter) << fen << ": shelters";
    EXPECT_EQ(mt.blackShelter, -terms.whiteShelter) << fen << ": shelters";
    EXPECT_EQ(dynEval(board), -dynamic) << fen;
  }
}

// Along every legal line of three plies the position and its mirror score
// alike at every node (the dynamic terms move with the pieces, the root's
// tables stay), with the caches filled by the other walk in between.
TEST_P(Mirror, EveryNodeWithinThreePliesAgrees) {
  freshTables();
  for (const char *fen : positions) {
    std::map<std::string, float> original, mirrored;
    ASSERT_EQ(importEPD(fen), 0) << fen;
    eval(board);
    resetCheckMarks(board);
    walk(3, false, "", original);
    const std::string m = mirrorFen(fen);
    ASSERT_EQ(importEPD(m.c_str()), 0) << m;
    eval(board);
    resetCheckMarks(board);
    walk(3, true, "", mirrored);
    ASSERT_EQ(original.size(), mirrored.size()) << fen;
    int differ = 0;
    for (const auto &[line, score] : original) {
      auto it = mirrored.find(line);
      ASSERT_NE(it, mirrored.end()) << fen << ": " << line;
      if (it->second != score && differ++ < 3)
        ADD_FAILURE() << fen << " after " << line << ": " << score << ", mirror " << it->second;
    }
    EXPECT_EQ(differ, 0) << fen;
  }
}

// A depth-4 search of each position and of its mirror gives the same score,
// from empty tables and with evaluation caches filled by searches of every
// other position first. (The selective search's own kept table and history
// are search memory by design and are cleared before each root; what must not
// matter is what the evaluation's caches hold.)
TEST_P(Mirror, DepthFourSearchesAgree) {
  constexpr int depth = 4 * ONE_PLY;
  for (const SearchMode &sm : searchModes) {
    selectiveSearch = sm.selective;
    std::vector<float> fresh;
    for (const char *fen : positions) {
      freshTables();
      const float s = rootScore(fen, false, depth);
      freshTables();
      EXPECT_EQ(rootScore(mirrorFen(fen), true, depth), s) << sm.name << " search, fresh tables: " << fen;
      fresh.push_back(s);
    }
    freshTables();
    size_t i = 0;
    for (const char *fen : positions) {
      for (const char *other : positions)
        if (other != fen) rootScore(mirrorFen(other), false, 2 * ONE_PLY);
      for (bool mirrored : {false, true}) {
        allocHash(mainHash, mainHash.size);
        clearSelective();
        const std::string f = mirrored ? mirrorFen(fen) : fen;
        EXPECT_EQ(rootScore(f, mirrored, depth), fresh[i]) << sm.name << " search, filled caches: " << f;
      }
      i++;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Evaluations, Mirror, ::testing::ValuesIn(evaluations),
                         [](const ::testing::TestParamInfo<Evaluation> &e) { return std::string(e.param.name); });
