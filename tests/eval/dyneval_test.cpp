#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>
#include "evaltestutil.h"

using DynEval = EvalTest;

TEST_F(DynEval, AttackCurveMatchesItsList) {
  const int expected[64] = {-95, -95, -94, -93, -92, -90, -87, -84, -79, -73, -66, -58, -48, -37, -25, -13,
                            0, 14, 26, 38, 49, 59, 67, 74, 80, 85, 88, 91, 93, 94, 95, 96,
                            96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96,
                            96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96};
  for (int j = 0; j < 64; j++) EXPECT_EQ(attstr[j], expected[j]) << j;
}

TEST_F(DynEval, KnightProximityMatchesItsTable) {
  const int knight[11][11] = {
      {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0}, // dr = 5
      {0, 1, 2, 2, 2, 2, 2, 2, 2, 1, 0}, // dr = 4
      {1, 2, 2, 3, 3, 4, 3, 3, 2, 2, 1}, // dr = 3
      {1, 2, 3, 3, 3, 4, 3, 3, 3, 2, 1}, // dr = 2
      {1, 2, 3, 3, 4, 4, 4, 3, 3, 2, 1}, // dr = 1
      {1, 2, 4, 4, 4, 3, 4, 4, 4, 2, 1}, // dr = 0
      {1, 2, 3, 3, 4, 4, 4, 3, 3, 2, 1}, // dr = -1
      {1, 2, 3, 3, 3, 4, 3, 3, 3, 2, 1}, // dr = -2
      {1, 2, 2, 3, 3, 4, 3, 3, 2, 2, 1}, // dr = -3
      {0, 1, 2, 2, 2, 2, 2, 2, 2, 1, 0}, // dr = -4
      {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0}, // dr = -5
  };
  for (int dr = -8; dr <= 7; dr++)
    for (int df = -8; df <= 7; df++) {
      int want = (std::abs(dr) <= 5 && std::abs(df) <= 5) ? knight[5 - dr][df + 5] : 0;
      EXPECT_EQ(attackTable[KNIGHT][dr + 8][df + 8], want) << dr << " " << df;
    }
}

TEST_F(DynEval, SlidingAndKingProximityFollowTheirMeasures) {
  auto at = [](int kind, int dr, int df) { return attackTable[kind][dr + 8][df + 8]; };
  EXPECT_EQ(at(ROOK, 0, 1), 4);   // R = 0
  EXPECT_EQ(at(ROOK, 1, 1), 3);   // R = 2
  EXPECT_EQ(at(ROOK, 0, 7), 0);   // R = 5
  EXPECT_EQ(at(BISHOP, 3, 3), 4); // Bm = 0
  EXPECT_EQ(at(BISHOP, 5, 5), 3); // Bm = 2
  EXPECT_EQ(at(BISHOP, 0, 1), 4); // Bm = 1
  EXPECT_EQ(at(QUEEN, 0, 1), 5);
  EXPECT_EQ(at(QUEEN, 7, 7), 0); // R = 19, Bm = 6
  EXPECT_EQ(at(PAWN, 2, 0), 4);
  EXPECT_EQ(at(KING, 3, -1), 2);
  for (int kind = 0; kind < 7; kind++) {
    EXPECT_EQ(at(kind, -8, 0), 0); // outside |d| <= 7 nothing
    EXPECT_EQ(at(kind, 0, -8), 0);
  }
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++) EXPECT_EQ(attackTable[0][i][j], 0);
}

// Every term cancels between the colours, the eight-pawn bonus too.
TEST_F(DynEval, StartPositionGivesZero) {
  setUpAndEval(startFen);
  EXPECT_EQ(dynEval(board), 0.0f);
  PawnTerms t = pawnTerms(board);
  EXPECT_EQ(t.score, 0);
  EXPECT_EQ(t.whiteShelter, 0);
  EXPECT_EQ(t.blackShelter, 0);
  EXPECT_EQ(attackSum(board, 1), attackSum(board, -1));
  EXPECT_EQ(dynEval(board), 0.0f); // from the caches
}

TEST_F(DynEval, NoPieceNearTheKingScoresTheCurveFloor) {
  setUpAndEval("7k/8/8/8/8/8/8/K7 w - -");
  EXPECT_EQ(attackSum(board, 1), 0);
  EXPECT_EQ(attstr[0], -95);
  EXPECT_EQ(attstr[16], 0);
}

TEST_F(DynEval, TwoBishopsAddAQuarterPawn) {
  // Bishops and the knight on the first rank, seven ranks from the black king:
  // no attack either way, so only the pair differs.
  setUpAndEval("7k/8/8/8/8/8/8/KB1B4 w - -");
  const float pair = dynEval(board);
  setUpAndEval("7k/8/8/8/8/8/8/KB1N4 w - -");
  const float single = dynEval(board);
  EXPECT_EQ(pair - single, 0.25f);
  setUpAndEval("1b1b3k/8/8/8/8/8/8/KB1B4 w - -"); // both pairs cancel
  const float both = dynEval(board);
  setUpAndEval("1b1n3k/8/8/8/8/8/8/KB1N4 w - -");
  EXPECT_EQ(both, dynEval(board));
}

TEST_F(DynEval, ShelterExamples) {
  struct Case {
    const char *fen;
    int whiteShelter, blackShelter;
  } cases[] = {
      // King g1 behind f2 g2 h2, no rights, pawns of both colours on the g-file.
      {"6k1/6p1/8/8/8/8/5PPP/6K1 w - -", 60, 60 - 40},
      // Still castling: the better wing counts, the king side only with its right.
      {"4k3/8/8/8/8/6P1/PP3P1P/4K2R w K -", -10, 60 + 40 + 20},
      {"4k3/8/8/8/8/6P1/PP3P1P/R3K3 w Q -", -20, 60 + 40 + 20},
      {"4k3/8/8/8/8/8/PPP3PP/4K2R w K -", 0, 60 + 40 + 20}, // K < Q: the queen side counts
      // A rook shut in on h1 by the king on g1 with a pawn on the h-file.
      {"6k1/8/8/8/8/8/6PP/6KR w - -", -32 - 60 - 20 + 80, 60 + 40},
      // Black, mirrored: rook h8 behind king g8 with h-pawn.
      {"6kr/6pp/8/8/8/8/8/6K1 w - -", -60 - 40, 32 + 60 + 20 - 80},
      // Castling rights for Black: counts on the 7th and 6th ranks.
      {"4k2r/5ppp/8/8/8/8/8/4K3 w k -", -60 - 40 - 20, 0},
  };
  for (const auto &c : cases) {
    setUpAndEval(c.fen);
    PawnTerms t = pawnTerms(board);
    EXPECT_EQ(t.whiteShelter, c.whiteShelter) << c.fen;
    EXPECT_EQ(t.blackShelter, c.blackShelter) << c.fen;
  }
}

TEST_F(DynEval, PawnStructureTerms) {
  struct Case {
    const char *fen;
    int score;
  } cases[] = {
      {"7k/8/8/4P3/8/8/8/K7 w - -", 54 - 16},         // passed, isolated on a half-open file
      {"7k/8/8/4P3/8/8/8/4K3 w - -", 54 - 16},        // king behind: not supporting
      {"7k/8/4K3/4P3/8/8/8/8 w - -", 54 - 16 + 16},   // king beside or ahead supports
      {"7k/8/8/3PP3/8/8/8/K7 w - -", 54 + 54 + 16},   // connected passers (second file)
      {"7k/8/8/8/8/4P3/4P3/K7 w - -", -12 - 16 + 24}, // doubled; the front pawn decides
      {"k7/8/8/8/4p3/8/8/7K w - -", -(54 - 16)},      // Black's passer on e4: d = 3
  };
  for (const auto &c : cases) {
    setUpAndEval(c.fen);
    EXPECT_EQ(pawnTerms(board).score, c.score) << c.fen;
  }
}

TEST_F(DynEval, EightPawnsCountForTheSideThatHasThem) {
  // Mirror images of each other score exact negatives, the eight-pawn bonus
  // included (it once went to White whichever side had the eight pawns).
  auto structureOf = [](const char *fen) {
    EvalTest::setUpAndEval(fen);
    return pawnTerms(board).score;
  };
  EXPECT_EQ(structureOf("4k3/8/8/8/8/8/PPPPPPPP/4K3 w - -"), 8 * 24 + 8); // eight passers, d = 6
  EXPECT_EQ(structureOf("4k3/pppppppp/8/8/8/8/8/4K3 w - -"), -8 * 24 - 8);
  EXPECT_EQ(structureOf("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -"), 0);
  EXPECT_EQ(structureOf("4k3/8/8/8/8/8/PPPPPPP1/4K3 w - -"), 7 * 24);
  EXPECT_EQ(structureOf("4k3/ppppppp1/8/8/8/8/8/4K3 w - -"), -7 * 24);
}

TEST_F(DynEval, CachesGiveTheComputedValue) {
  for (const char *fen : benchFens) {
    setUpAndEval(fen);
    const uint64_t pawnStores = pawnHash.stores, pawnHits = pawnHash.hits;
    const float cold = dynEval(board);
    EXPECT_EQ(pawnHash.stores, pawnStores + 1);
    const float warm = dynEval(board);
    EXPECT_EQ(pawnHash.hits, pawnHits + 1);
    EXPECT_EQ(cold, warm) << fen;
    // The same value by hand from the parts.
    PawnTerms t = pawnTerms(board);
    int aw = attstr[std::min(attackSum(board, 1), 63)], ab = -attstr[std::min(attackSum(board, -1), 63)];
    int pw = board.pieceList[pieceIdx(BISHOP)].count >= 2 ? 16 : 0;
    int pb = board.pieceList[pieceIdx(-BISHOP)].count >= 2 ? -16 : 0;
    long double mw = mwght[board.pieceMaterial];
    long double v = t.score + mw * (t.whiteShelter + t.blackShelter) + pw + pb +
                    (long double)((300 + t.blackShelter) * aw - (t.whiteShelter - 300) * ab) / 240;
    EXPECT_EQ(cold, float(std::rint(v) / 64)) << fen;
  }
}

// A pawnless position without corner rooks has pawn key 0, and a cache key
// may have a high half of 0, which an empty cache entry would match; it must
// be computed, not read as all zero.
TEST_F(DynEval, EmptyPawnEntryNeverAnswers) {
  bool hit;
  probePawn(0, hit);
  EXPECT_FALSE(hit);
  setUpAndEval("8/8/3k4/8/8/3K4/8/2Q5 w - -");
  ASSERT_EQ(board.keys[1], 0u);
  const uint64_t stores = pawnHash.stores;
  dynEval(board);
  EXPECT_EQ(pawnHash.stores, stores + 1);
  PawnEntry *e = probePawn(pawnCacheKey(board), hit);
  EXPECT_TRUE(hit);
  EXPECT_EQ(e->whiteShelter, -60 - 40 - 20);
}

// The pawn entry reads the king squares and the castling rights besides the
// pawns: positions that differ only in those get entries of their own, so a
// value never depends on which of them the cache saw first.
TEST_F(DynEval, PawnCacheIsKeyedByKingsAndCastlingRights) {
  const char *const fens[] = {
      "r3k2r/pppppppp/8/8/8/8/4PPPP/R3K2R w KQkq -", // shelter by the rights: 0
      "r3k2r/pppppppp/8/8/8/8/4PPPP/R3K2R w Qkq -",  // the king side's lost: -60
      "r3k2r/pppppppp/8/8/8/8/4PPPP/R3K2R w kq -",   // none: by the king's file
      "r3k2r/pppppppp/8/8/8/8/4PPPP/R4K1R w kq -",   // and a rook shut in
      "7k/8/8/4P3/4K3/8/8/8 w - -",                  // the passer's king: behind
      "7k/8/4K3/4P3/8/8/8/8 w - -",                  // beside
  };
  std::vector<float> cold;
  for (const char *fen : fens) {
    allocHash(pawnHash, pawnHash.size);
    setUpAndEval(fen);
    cold.push_back(dynEval(board));
  }
  EXPECT_NE(cold[0], cold[1]); // castling rights alone differ
  EXPECT_NE(cold[2], cold[3]); // the king square alone
  EXPECT_NE(cold[4], cold[5]);
  // Now each after all the others, in both orders.
  for (int pass = 0; pass < 2; pass++)
    for (size_t n = 0; n < std::size(fens); n++) {
      const size_t i = pass ? std::size(fens) - 1 - n : n;
      setUpAndEval(fens[i]);
      EXPECT_EQ(dynEval(board), cold[i]) << fens[i];
    }
}

// Pawn structures with candidate passers, passers beside their king, backward
// and doubled pawns: the colour mirror's structure score is the exact
// negative (Black's candidate rule once read its rank from White's side and
// tested its supporters one rank off).
TEST_F(DynEval, PawnStructureOfTheMirrorIsTheNegative) {
  const char *const fens[] = {
      "4k3/8/8/3p4/8/2P5/3P4/4K3 w - -",     // White candidate on its 3rd rank
      "4k3/3p4/2p5/8/3P4/8/8/4K3 w - -",     // and Black's
      "4k3/8/2P5/3p4/8/3P4/8/4K3 w - -",     // on the 6th
      "4k3/8/3p4/8/3P4/2p5/8/4K3 w - -",     // Black's on its 6th
      "4k3/8/1p6/pP6/P7/8/8/4K3 w - -",      // blocked, supported
      "8/5pk1/6p1/1p6/1P6/6P1/5PK1/8 w - -", // symmetric structure
      "k7/1pp5/1p6/8/5PP1/8/6P1/7K w - -",   // doubled against doubled
      "4k3/p1p5/1p6/1P6/8/8/P1P5/4K3 w - -", // backward
      "8/8/3k4/3p4/8/8/4P3/4K3 b - -",       // passers beside their kings
  };
  for (const char *fen : fens) {
    setUpAndEval(fen);
    const int s = pawnTerms(board).score;
    setUpAndEval(mirrorFen(fen));
    EXPECT_EQ(pawnTerms(board).score, -s) << fen;
  }
}

TEST_F(DynEval, ManyQueensUseTheLastCurveValue) {
  setUpAndEval("3k4/QQQQQQQQ/QQQQQQQ1/8/8/8/8/7K b - -"); // 15 queens, the list's limit
  EXPECT_GT(attackSum(board, 1), 63);
  dynEval(board);
  bool hit;
  PieceEntry *e = probePiece(whiteHash, board.keys[2], hit);
  EXPECT_TRUE(hit);
  EXPECT_EQ(e->attack, attstr[63]);
}

// Without pawns every dynamic term is a mirror pair.
TEST_F(DynEval, PawnlessColourMirrorGivesExactNegative) {
  for (const char *fen : {"4k3/8/8/8/8/8/8/R3K3 w - -", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",
                          "6k1/8/8/3q4/8/2N5/8/1BB1K3 b - -", "r1bqkbnr/8/8/8/8/8/8/RNBQKB1R w KQ -"}) {
    setUpAndEval(fen);
    const float v = dynEval(board);
    setUpAndEval(mirrorFen(fen));
    EXPECT_EQ(dynEval(board), -v) << fen;
  }
}
