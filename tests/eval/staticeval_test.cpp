#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include "display/display.h"
#include "evaltestutil.h"

using StaticEval = EvalTest;

TEST_F(StaticEval, PhaseWeightsFollowTheCurve) {
  for (int m = 0; m < 256; m++) EXPECT_NEAR(mwght[m] + ewght[m], 1.0f, 1e-6f) << m;
  EXPECT_EQ(mwght[30], 0.5f);
  for (int m = 0; m <= 23; m++) EXPECT_LT(mwght[m], 0.001f) << m;
  for (int m = 37; m < 256; m++) EXPECT_GT(mwght[m], 0.999f) << m;
  EXPECT_NEAR(mwght[27], 0.0789f, 1e-4f);
  EXPECT_NEAR(mwght[33], 0.9211f, 1e-4f);
}

TEST_F(StaticEval, StartPositionScoresZeroWithMirroredTables) {
  ASSERT_EQ(setUpAndEval(startFen), 0);
  EXPECT_EQ(running(), 0.0f);
  for (int kind = 1; kind <= 6; kind++)
    for (int r = 0; r < 8; r++)
      for (int f = 0; f < 8; f++) EXPECT_EQ(ps(kind, r, f), -ps(-kind, 7 - r, f)) << kind << " " << r << " " << f;
  // A few squares worked out by hand: base value, development, pawn storm
  // and the lines at the black king (full middle game: mw = 1).
  EXPECT_EQ(ps(KNIGHT, 0, 1), 2.75f - 6 / 64.0f - 0.25f); // b1: placement, undeveloped
  EXPECT_EQ(ps(PAWN, 1, 4), 0.875f + 2 / 64.0f - 0.25f);  // e2: unmoved centre pawn
  EXPECT_EQ(ps(PAWN, 3, 4), 0.875f + 5 / 64.0f + 0.375f); // e4: centre twice, storm once
  EXPECT_EQ(ps(ROOK, 0, 3), 5 + 3 / 64.0f + 0.0625f);     // d1: file ray halved after d2
  EXPECT_EQ(ps(QUEEN, 0, 3), 9 + 1 / 64.0f + 0.03125f);   // d1: half the rook's weight
  EXPECT_EQ(ps(ROOK, 0, 0), 5.0f);
  for (int p = -6; p <= 6; p++) // off-board squares and the empty code stay zero
    for (int i = 0; i < 128; i++)
      if ((i & 8) || p == 0) {
        EXPECT_EQ(board.pieceSquare[pieceIdx(p)][i], 0.0f);
      }
}

TEST_F(StaticEval, EveryValueIsAMultipleOf64th) {
  for (const char *fen : benchFens) {
    setUpAndEval(fen);
    for (int p = -6; p <= 6; p++)
      for (int i = 0; i < 128; i++) {
        float v = board.pieceSquare[pieceIdx(p)][i] * 64;
        EXPECT_EQ(v, std::rint(v)) << fen;
      }
    EXPECT_EQ(running() * 64, std::rint(running() * 64)) << fen;
  }
}

// The running score is the sum of the table values of the pieces; the
// material-difference shift is paid back so the root keeps its value.
TEST_F(StaticEval, RunningScoreIsTheSumOfTableValues) {
  for (const char *fen : benchFens) {
    setUpAndEval(fen);
    float sum = 0;
    int minorsAndMajors = 0, w = 0, bl = 0;
    for (int p = -6; p <= 6; p++) {
      const PieceList &l = board.pieceList[pieceIdx(p)];
      for (int k = 0; k < l.count; k++) sum += board.pieceSquare[pieceIdx(p)][sqIndex(l.squares[k])];
      int kind = std::abs(p);
      if (kind >= 1 && kind <= 4) minorsAndMajors += l.count;
      (p > 0 ? w : bl) += l.count * evalMatlist[pieceIdx(p)];
    }
    float t = std::fmax(-0.25f, std::fmin(0.25f, 0.125f * (w - bl)));
    EXPECT_EQ(running(), sum + t * minorsAndMajors) << fen;
  }
}

struct Insufficient {
  const char *fen;
  int result;
};

TEST_F(StaticEval, InsufficientMaterialLeavesTablesAndScoresZero) {
  const Insufficient cases[] = {
      {"8/8/8/4k3/8/8/8/4K3 w - -", 1},      // bare kings
      {"4k3/8/8/8/8/8/8/2B1K3 w - -", 1},    // bishop
      {"4k3/8/8/8/8/8/8/1N2K3 b - -", 1},    // knight
      {"1n2k3/8/8/8/8/8/8/1N2K3 w - -", 1},  // knight against knight
      {"2b1k3/8/8/8/8/8/8/1N2K3 w - -", 1},  // bishop against knight
      {"4kb2/8/8/8/8/8/8/2B1K3 w - -", 1},   // bishop against bishop
      {"4k3/8/8/8/8/8/PPP5/4K3 w - -", 0},   // three pawns: F = 3 without a minor
      {"4k3/8/8/8/8/8/8/1BB1K3 w - -", 0},   // two bishops
      {"1n2k3/p7/8/8/8/8/8/1N2K3 w - -", 0}, // minor against minor and pawn
      {"4k3/8/8/8/8/8/8/R3K3 w - -", 0},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(importEPD(c.fen), 0);
    for (auto &table : board.pieceSquare)
      for (float &v : table) v = 7.0f;
    board.undoTop->move.score = 3.0f;
    EXPECT_EQ(eval(board), c.result) << c.fen;
    if (c.result == 1) {
      EXPECT_EQ(running(), 0.0f) << c.fen;
      for (auto &table : board.pieceSquare)
        for (float v : table) ASSERT_EQ(v, 7.0f) << c.fen;
    } else {
      EXPECT_NE(ps(KING, 0, 4), 7.0f) << c.fen;
    }
  }
}

static float centreDistance(int r, int f) { return float(std::abs(7 - 2 * f) + std::abs(7 - 2 * r)); }

// Equal material: neither king is driven to the edge; both get the same
// centring table (a table that treated Black as the stronger side scored a
// position and its colour mirror apart).
TEST_F(StaticEval, RookAgainstRookCentresBothKingsAlike) {
  ASSERT_EQ(setUpAndEval("r3k3/8/8/8/8/8/8/R3K3 w - -"), 0);
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) {
      EXPECT_EQ(ps(KING, r, f), -centreDistance(r, f) / 128);
      EXPECT_EQ(ps(-KING, r, f), centreDistance(r, f) / 128);
    }
}

TEST_F(StaticEval, PawnlessAdvantageDrivesTheWeakerKingToTheEdge) {
  ASSERT_EQ(setUpAndEval("4k3/8/8/8/8/8/8/R3K3 w - -"), 0); // White stronger
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) {
      EXPECT_EQ(ps(-KING, r, f), 3 * centreDistance(r, f) / 128);
      EXPECT_EQ(ps(KING, r, f), -centreDistance(r, f) / 128);
    }
  ASSERT_EQ(setUpAndEval("4k3/8/8/8/8/8/8/4K2q w - -"), 0); // Black stronger
  EXPECT_EQ(ps(KING, 0, 0), -3 * 14 / 128.0f);
  EXPECT_EQ(ps(-KING, 0, 0), 14 / 128.0f);
}

TEST_F(StaticEval, BishopAndKnightMateDrivesToTheBishopsCorners) {
  // King moves from (r, f) to the nearer corner of the bishop's colour.
  auto toCorners = [](int r, int f, bool dark) {
    return dark ? std::min(std::max(f, r), std::max(7 - f, 7 - r)) : std::min(std::max(f, 7 - r), std::max(7 - f, r));
  };
  auto losing = [&](int r, int f, bool dark) {
    return std::rint(64 * (3 * centreDistance(r, f) + 48 * float(7 - toCorners(r, f, dark))) / 128) / 64;
  };
  // White bishop on b1, a light square: a8 and h1 are the mating corners.
  ASSERT_EQ(setUpAndEval("7k/8/8/8/8/8/8/KBN5 w - -"), 0);
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) {
      EXPECT_EQ(ps(-KING, r, f), losing(r, f, false)) << r << f;
      EXPECT_EQ(ps(KING, r, f), -centreDistance(r, f) / 128) << r << f;
    }
  EXPECT_GT(ps(-KING, 7, 0), ps(-KING, 0, 0)) << "a8 over the wrong corner a1";
  EXPECT_GT(ps(-KING, 0, 7), ps(-KING, 7, 7)) << "h1 over the wrong corner h8";
  // Out of the wrong corner, every step along an edge is worth more.
  for (int f = 1; f < 8; f++) EXPECT_GT(ps(-KING, 0, f), ps(-KING, 0, f - 1)) << f;
  for (int r = 1; r < 8; r++) EXPECT_GT(ps(-KING, r, 0), ps(-KING, r - 1, 0)) << r;

  // Black bishop on c8, a light square too; Black wins: the tables change sign.
  ASSERT_EQ(setUpAndEval("2bnk3/8/8/8/8/8/8/7K w - -"), 0);
  EXPECT_EQ(ps(KING, 0, 7), -losing(0, 7, false));
  EXPECT_LT(ps(KING, 0, 7), ps(KING, 0, 0)) << "h1 is where Black wants the white king";
  // A dark bishop (c1) turns it to a1 and h8.
  ASSERT_EQ(setUpAndEval("8/8/8/3k4/8/8/8/2B1KN2 w - -"), 0);
  EXPECT_EQ(ps(-KING, 0, 0), losing(0, 0, true));
  EXPECT_GT(ps(-KING, 0, 0), ps(-KING, 7, 0));
}

TEST_F(StaticEval, KingOnTheEdgeFileCountsAsNextFile) {
  auto tables = [](const char *fen) {
    EvalTest::setUpAndEval(fen);
    std::vector<float> t;
    for (int p : {1, 2, 3, 4, 5, -1, -2, -3, -4, -5})
      for (int i = 0; i < 128; i++) t.push_back(board.pieceSquare[pieceIdx(p)][i]);
    return t;
  };
  // The kings' own squares enter only through the king zone terms, which
  // need middle-game material to weigh anything.
  const char *f8 = "rrq2k2/pp3ppp/8/8/8/8/PP3PPP/1KQRR3 w - -", *g8 = "rrq3k1/pp3ppp/8/8/8/8/PP3PPP/1KQRR3 w - -",
             *h8 = "rrq4k/pp3ppp/8/8/8/8/PP3PPP/1KQRR3 w - -", *a1 = "rrq4k/pp3ppp/8/8/8/8/PP3PPP/K1QRR3 w - -";
  EXPECT_EQ(tables(g8), tables(h8));
  EXPECT_NE(tables(f8), tables(g8));
  EXPECT_EQ(tables(h8), tables(a1));
  EXPECT_NE(tables("rrq4k/pp3ppp/8/8/8/8/PP3PPP/2KQRR2 w - -"), tables(a1));
}

// Pairs of pawn-only positions (no middle-game weight, equal material
// difference) that differ in one pawn rule, compared on the d-file.
TEST_F(StaticEval, PawnFileTermsLandOnTheRightSquares) {
  auto file = [](const char *fen, int piece) {
    EvalTest::setUpAndEval(fen);
    std::vector<float> v;
    for (int r = 0; r < 8; r++) v.push_back(ps(piece, r, 3));
    return v;
  };
  // Isolated d4 on a file without black pawns: Black's rooks gain in front of it.
  auto isolated = file("4k3/8/8/8/3P4/8/8/4K3 w - -", -ROOK);
  auto supported = file("4k3/7p/8/8/3P4/2P5/8/4K3 w - -", -ROOK);
  for (int r = 0; r < 8; r++) EXPECT_EQ(isolated[r] - supported[r], r >= 4 ? -0.25f : 0.0f) << r;
  // Passed d4: White's rooks keep off the squares ahead and stand behind it;
  // Black's minor pieces gain as blockers.
  const char *passed = "4k3/7p/8/8/3P4/8/8/4K3 w - -", *held = "4k3/4p3/8/8/3P4/8/8/4K3 w - -";
  auto a = file(passed, ROOK), b = file(held, ROOK);
  for (int r = 0; r < 8; r++) EXPECT_EQ(a[r] - b[r], r >= 4 ? -0.25f : 0.25f) << r;
  a = file(passed, -BISHOP), b = file(held, -BISHOP);
  for (int r = 0; r < 8; r++) EXPECT_EQ(a[r] - b[r], r >= 4 ? -0.125f : 0.0f) << r;
  a = file(passed, -ROOK), b = file(held, -ROOK);
  for (int r = 0; r < 8; r++) EXPECT_EQ(a[r] - b[r], r <= 3 ? -0.25f : 0.0f) << r;
}

TEST_F(StaticEval, ColourMirrorGivesExactNegative) {
  std::vector<std::string> fens(benchFens.begin(), benchFens.end());
  for (const char *extra : {"4k3/8/8/8/8/8/8/R3K3 w - -", "8/5k2/8/8/2B5/8/1KP5/8 b - -",
                            "7k/1P6/8/8/8/8/6p1/K7 w - -", "k7/8/8/8/8/8/8/QQQQKQQQ b - -",
                            "r3k2r/p7/8/8/8/8/P7/R3K2R w KQkq -",
                            "7K/8/8/8/8/8/P7/k7 w - -", // zone rays starting off the board
                            "4k3/8/8/3pP3/8/8/8/4K3 w - d6"})
    fens.emplace_back(extra);
  for (const std::string &fen : fens) {
    const std::string m = mirrorFen(fen);
    ASSERT_EQ(setUpAndEval(fen), 0) << fen;
    const float score = running();
    float tables[13][128];
    std::copy(&board.pieceSquare[0][0], &board.pieceSquare[0][0] + 13 * 128, &tables[0][0]);
    ASSERT_EQ(setUpAndEval(m), 0) << m;
    EXPECT_EQ(running(), -score) << fen;
    for (int p = -6; p <= 6; p++)
      for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++)
          ASSERT_EQ(board.pieceSquare[pieceIdx(-p)][16 * (7 - r) + f], -tables[pieceIdx(p)][16 * r + f])
              << fen << " piece " << p << " square " << r << f;
  }
}

static int countLines(const std::string &path, bool &eightValues) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  eightValues = true;
  while (std::getline(in, line)) {
    n++;
    std::istringstream ls(line);
    float v;
    int k = 0;
    while (ls >> v) k++;
    eightValues &= k == 8 && line.find("  ") == std::string::npos;
  }
  return n;
}

TEST_F(StaticEval, DumpWritesNinetySixLinesOfEightValues) {
  char dir[] = "/tmp/vorek-evaldump-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/dump.csv";
  setUpAndEval(startFen);
  ASSERT_EQ(dumpEval(board, path.c_str()), 1);
  bool eight;
  EXPECT_EQ(countLines(path, eight), 96);
  EXPECT_TRUE(eight);
  std::ifstream in(path);
  std::string first;
  std::getline(in, first); // black king, rank 8
  char expect[128];
  std::snprintf(expect, sizeof expect, "%f %f %f %f %f %f %f %f", ps(-KING, 7, 0), ps(-KING, 7, 1), ps(-KING, 7, 2),
                ps(-KING, 7, 3), ps(-KING, 7, 4), ps(-KING, 7, 5), ps(-KING, 7, 6), ps(-KING, 7, 7));
  EXPECT_EQ(first, expect);
  std::remove(path.c_str());

  // eval itself writes "eval.csv" into the working directory, and skips it
  // silently when the file cannot be created (here: a directory of that name).
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  evalDump = 1;
  EXPECT_EQ(eval(board), 0);
  EXPECT_EQ(countLines("eval.csv", eight), 96);
  std::remove("eval.csv");
  ASSERT_EQ(mkdir("eval.csv", 0700), 0);
  EXPECT_EQ(eval(board), 0);
  EXPECT_EQ(running(), 0.0f);
  evalDump = 0;
  rmdir("eval.csv");
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir);
}

TEST(Endgame, DeadDrawsAreRecognised) {
  struct Case {
    const char *fen;
    int known;
  } cases[] = {{"8/8/8/4k3/8/8/8/4K3 w - -", 1},
               {"8/8/8/4k3/8/8/4P3/4K3 w - -", 0},
               // No pawn, at most one minor piece each: no side can force a mate.
               {"8/8/8/4k3/8/8/8/3NK3 b - -", 1},
               {"8/8/8/4k3/8/8/8/3bK3 w - -", 1},
               {"8/8/8/4k3/8/2n5/8/3BK3 w - -", 1},
               {"8/8/8/4k3/8/8/8/2NNK3 w - -", 1},
               {"8/8/8/4k3/8/8/8/2nnK3 w - -", 1},
               // Enough to win, or a side with more than a lone minor.
               {"8/8/8/4k3/8/8/8/2BNK3 w - -", 0},
               {"8/8/8/4k3/8/8/8/2BBK3 w - -", 0},
               {"8/8/8/4k3/8/2n5/8/2NNK3 w - -", 0},
               {"8/8/8/4k3/8/8/8/3RK3 w - -", 0},
               {"8/8/8/4k3/8/8/8/3qK3 w - -", 0},
               {"8/8/8/4k3/8/8/4p3/3NK3 w - -", 0}};
  evalDump = 0;
  for (const auto &c : cases) {
    ASSERT_EQ(importEPD(c.fen), 0);
    float v = 9.0f;
    EXPECT_EQ(endgame(board, &v), c.known) << c.fen;
    EXPECT_EQ(v, c.known ? drawValue : 9.0f) << c.fen;
  }
}
