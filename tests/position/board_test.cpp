// The board record, the placement primitives, the random generator and the
// key table.

#include <cinttypes>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "display/display.h"
#include "position_util.h"

using BoardTest = PositionTest;

// The move and the odd values written first matter: a field that already held its cleared value
// would pass even if clearBoard never touched it. Two tables are expected to survive the call,
// pieceSquare and checkMarks, so a caller who needs them changed must do that separately.
TEST_F(BoardTest, ClearBoardEmptiesEverythingButTheEvaluationTables) {
  play(mv("e2", "e4", MT_DOUBLE));
  board.repTable[5] = 77;
  board.castling = 15;
  board.halfmoveClock = 9;
  board.pieceSquare[pieceIdx(QUEEN)][3] = 1.5f;
  board.checkMarks[pieceIdx(KNIGHT)][40] = 123;

  clearBoard(board);

  // The 192 words form 12 rows of 16, with the playing squares in rows 2 to 9 and columns 2 to 9.
  // Word 34 is row 2, column 2, which is a1. Border words hold lo 1 and hi -1, so they can't be
  // mistaken for an empty square, which holds 0 in both.
  for (int w = 0; w < 192; w++) {
    const int row = w / 16, col = w % 16;
    const bool onBoard = row >= 2 && row < 10 && col >= 2 && col < 10;
    EXPECT_EQ(board.squares[w].lo, onBoard ? 0 : 1) << w;
    EXPECT_EQ(board.squares[w].hi, onBoard ? 0 : -1) << w;
  }
  for (const PieceList &l : board.pieceList) EXPECT_EQ(l.count, 0);
  for (uint64_t k : board.keys) EXPECT_EQ(k, 0u);
  for (uint64_t slot : board.repTable) EXPECT_EQ(slot, 0u);
  // Both stack pointers must return to the first record, otherwise the earlier e2e4 could still be
  // undone on an empty board.
  EXPECT_EQ(board.undoTop, board.undoStack.data());
  EXPECT_EQ(board.gameTop, board.undoStack.data());
  EXPECT_EQ(board.pieceMaterial, 0);
  EXPECT_EQ(board.side, 1);
  EXPECT_EQ(board.castling, 0);
  EXPECT_EQ(board.epSquare, 0);
  EXPECT_EQ(board.halfmoveClock, 0);
  EXPECT_EQ(board.pieceSquare[pieceIdx(QUEEN)][3], 1.5f);
  EXPECT_EQ(board.checkMarks[pieceIdx(KNIGHT)][40], 123u);
  EXPECT_TRUE(boardIsOk(board));
}

TEST_F(BoardTest, StartPositionHasMaterial62AndConsistentRecord) {
  // Pawns count 0, so queens give 2 * 9 = 18 and rooks 4 * 5 = 20. The remaining 24 fits 3 for
  // each of the eight minor pieces.
  EXPECT_EQ(board.pieceMaterial, 62);
  EXPECT_TRUE(boardIsOk(board));
  EXPECT_EQ(board.pieceList[pieceIdx(KING)].count, 1);
  EXPECT_EQ(board.pieceList[pieceIdx(KING)].squares[0], sq("e1"));
  EXPECT_EQ(board.pieceList[pieceIdx(-KING)].squares[0], sq("e8"));
  EXPECT_EQ(board.pieceList[pieceIdx(PAWN)].count, 8);
  // The empty code has a list slot of its own because lists are indexed by piece code, but empty
  // squares are never entered in it.
  EXPECT_EQ(board.pieceList[pieceIdx(EMPTY)].count, 0);
}

// One primitive call on a small position, with its expected result.
struct PlacementCase {
  const char *name;
  int op; // 0 put, 1 clr, 2 move, 3 unmove
  // For an unmove, `a` is the square the piece stands on and `b` the square it goes back to. `b`
  // is null for put and clr.
  const char *a, *b;
  int piece;   // put: the piece; unmove: the restore code
  int result;  // returned code (unmove: ignored)
  int movedTo; // code expected on `b` (move, unmove) or `a` (put, clr) afterwards
};

TEST_F(BoardTest, PlacementPrimitivesKeepListsKeysAndMaterialConsistent) {
  static const PlacementCase cases[] = {
      {"put on empty", 0, "d4", nullptr, QUEEN, 0, QUEEN},
      {"put replaces", 0, "d2", nullptr, -KNIGHT, PAWN, -KNIGHT},
      {"put replaces rook", 0, "a1", nullptr, BISHOP, ROOK, BISHOP},
      {"clear", 1, "b8", nullptr, 0, -KNIGHT, 0},
      {"move quiet", 2, "g1", "f3", 0, 0, KNIGHT},
      {"move captures", 2, "d1", "d7", 0, -PAWN, QUEEN},
      {"move rook off wing", 2, "h1", "h5", 0, 0, ROOK},
      {"unmove restores", 3, "d8", "d4", -BISHOP, 0, -QUEEN},
      {"unmove plain", 3, "e2", "e5", 0, 0, PAWN},
  };
  for (const PlacementCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the start position, so the cases don't build on each other and
    // can be reordered.
    ASSERT_EQ(importEPD(startFen), 0);
    const int materialBefore = board.pieceMaterial;
    // Both squares are read before the call because the primitive overwrites them, and the
    // material check below needs the old contents.
    const int before = pieceAt(board, sq(c.a));
    const int target = c.b ? pieceAt(board, sq(c.b)) : 0;
    int result = 0;
    switch (c.op) {
    case 0: result = putPiece(board, sq(c.a), c.piece); break;
    case 1: result = clrPiece(board, sq(c.a)); break;
    case 2: result = movePiece(board, sq(c.a), sq(c.b)); break;
    case 3: unmovePiece(board, sq(c.a), sq(c.b), c.piece); break;
    }
    EXPECT_TRUE(boardIsOk(board));
    if (c.op != 3) {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(pieceAt(board, sq(c.b ? c.b : c.a)), c.movedTo);
    // Material adds up both colours with positive values (a black queen is 9 too), so removing a
    // piece lowers the total whichever side owned it. An unmove adds back the value of the
    // restored piece.
    int materialDelta = 0;
    switch (c.op) {
    case 0: materialDelta = matlist[pieceIdx(c.piece)] - matlist[pieceIdx(before)]; break;
    case 1: materialDelta = -matlist[pieceIdx(before)]; break;
    case 2: materialDelta = -matlist[pieceIdx(target)]; break;
    case 3:
      materialDelta = matlist[pieceIdx(c.piece)];
      EXPECT_EQ(pieceAt(board, sq(c.a)), c.piece);
      break;
    }
    EXPECT_EQ(board.pieceMaterial, materialBefore + materialDelta);
    // A replaced piece must also leave its own list. The search stops at `count` because slots
    // beyond it are not part of the list. A new case that puts the same piece code already on the
    // square would fail here.
    if (c.op == 0 && before != 0) {
      const PieceList &old = board.pieceList[pieceIdx(before)];
      EXPECT_EQ(std::count(old.squares.begin(), old.squares.begin() + old.count, sq(c.a)), 0);
    }
  }
}

// Twelve piece codes are put on the empty d5 and cleared again, and the snapshot must match after
// each round, so an error in one code can't be hidden by the next.
TEST_F(BoardTest, PlacingAndClearingRestoresAllKeysExactly) {
  const Snapshot before(board);
  for (int p = -6; p <= 6; p++) {
    if (p == 0) continue;
    putPiece(board, sq("d5"), p);
    EXPECT_NE(board.keys[0], before.keys[0]);
    clrPiece(board, sq("d5"));
    expectSame(before, Snapshot(board));
  }
  // Replacing and replacing back.
  EXPECT_EQ(putPiece(board, sq("e2"), QUEEN), PAWN);
  EXPECT_EQ(putPiece(board, sq("e2"), PAWN), QUEEN);
  // Just the keys are compared here. The e2 pawn comes back at the end of its list, so the list
  // order may differ from the start, while the keys must not depend on that order.
  for (int k = 0; k < 4; k++) EXPECT_EQ(board.keys[k], before.keys[k]);
}

// The cases fix which keys each piece enters. All enter keys[0]. Pawns add keys[1]; white pieces
// add keys[2] and black ones keys[3], except that the kings are swapped. A rook also enters
// keys[1] on files a, b, g and h of its own back rank: a white rook on a1 gives 0b0111, but on a2
// or a8 0b0101.
TEST_F(BoardTest, EachPieceKindChangesItsOwnKeys) {
  struct Case {
    int piece;
    const char *square;
    unsigned keysChanged; // bit k: keys[k]
  };
  static const Case cases[] = {
      {PAWN, "e2", 0b0011},
      {-PAWN, "c5", 0b0011},
      {KNIGHT, "f3", 0b0101},
      {-KNIGHT, "f6", 0b1001},
      {BISHOP, "c4", 0b0101},
      {-BISHOP, "b4", 0b1001},
      {QUEEN, "d1", 0b0101},
      {-QUEEN, "d8", 0b1001},
      {KING, "e1", 0b1001},
      {-KING, "e8", 0b0101},
      {ROOK, "a1", 0b0111},
      {ROOK, "b1", 0b0111},
      {ROOK, "g1", 0b0111},
      {ROOK, "h1", 0b0111},
      {ROOK, "a2", 0b0101},
      {ROOK, "c1", 0b0101},
      {ROOK, "a8", 0b0101},
      {-ROOK, "a8", 0b1011},
      {-ROOK, "h8", 0b1011},
      {-ROOK, "g8", 0b1011},
      {-ROOK, "b8", 0b1011},
      {-ROOK, "d8", 0b1001},
      {-ROOK, "a1", 0b1001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, pieceLetters[pieceIdx(c.piece)]) + c.square);
    // Clearing sets all four keys to 0, so after a single put a key that isn't 0 is one the piece
    // changed.
    clearBoard(board);
    putPiece(board, sq(c.square), c.piece);
    unsigned changed = 0;
    for (int k = 0; k < 4; k++)
      if (board.keys[k] != 0) changed |= 1u << k;
    EXPECT_EQ(changed, c.keysChanged);
  }
}

TEST_F(BoardTest, RemovingFromAListKeepsTheOrderOfTheRest) {
  clearBoard(board);
  putPiece(board, sq("a3"), KNIGHT);
  putPiece(board, sq("b3"), KNIGHT);
  putPiece(board, sq("c3"), KNIGHT);
  clrPiece(board, sq("b3"));
  // The reference points into the board itself, so it also shows the result of the later movePiece
  // without being fetched again.
  const PieceList &l = board.pieceList[pieceIdx(KNIGHT)];
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(l.squares[0], sq("a3"));
  EXPECT_EQ(l.squares[1], sq("c3"));
  // A move replaces the square in place.
  movePiece(board, sq("a3"), sq("b5"));
  EXPECT_EQ(l.squares[0], sq("b5"));
  EXPECT_EQ(l.squares[1], sq("c3"));
}

TEST_F(BoardTest, SquareNumberingAndTables) {
  // A square code is rank * 64 + file * 4: e8 is 7 * 64 + 4 * 4 = 464.
  EXPECT_EQ(sq("a1"), 0);
  EXPECT_EQ(sq("e1"), 16);
  EXPECT_EQ(sq("h1"), 28);
  EXPECT_EQ(sq("a8"), 448);
  EXPECT_EQ(sq("e8"), 464);
  EXPECT_EQ(sq("h8"), 476);
  EXPECT_EQ(wordOf(sq("a1")), 34);
  // Lower-case letters stand for the negative, black codes and the blank in the middle for the
  // empty code.
  EXPECT_EQ(std::string(pieceLetters), "kpnqbr RBQNPK");
  EXPECT_EQ(matlist[pieceIdx(ROOK)], 5);
  EXPECT_EQ(matlist[pieceIdx(-QUEEN)], 9);
  EXPECT_EQ(matlist[pieceIdx(PAWN)], 0);
  EXPECT_EQ(pieceAt(board, sq("d8")), -QUEEN);
  // The high half holds the signed piece code times 512. The border value -1 is no multiple of
  // 512, so it matches no piece.
  EXPECT_EQ(board.squares[wordOf(sq("d8"))].hi, -QUEEN * 512);
}

// The 1998 generator from the 69069-seeded state must match an independent
// MT19937 (the standard library's) handed the same 624 words.
TEST(Random, MatchesStdMt19937FromTheSameState) {
  for (uint32_t seed : {1u, 4357u, 0xdeadbeefu}) {
    std::ostringstream state;
    uint32_t word = seed;
    // Word i is seed * 69069^i, cut to 32 bits by unsigned overflow. Seed 1 gives 1, 69069,
    // 475559465 and so on.
    for (int i = 0; i < 624; i++) {
      state << word << ' ';
      word *= 69069u;
    }
    // libstdc++ reads the position in the state after the 624 words; 624
    // means "regenerate first", as after sgenrand. Other libraries stop early.
    state << 624;
    std::mt19937 reference;
    std::istringstream in(state.str());
    in >> reference;
    ASSERT_FALSE(in.fail());
    sgenrand(seed);
    // The state is rebuilt after each 624 outputs, so 2000 outputs pass through four rebuilds, at
    // 0, 624, 1248 and 1872.
    for (int i = 0; i < 2000; i++) ASSERT_EQ(genrand(), reference()) << "seed " << seed << " output " << i;
  }
}

TEST(Random, Genrand64IsLowWordFirst) {
  sgenrand(1);
  // Declarators are evaluated left to right, so `lo` is the first draw. Both are 64 bits wide,
  // which keeps the shift by 32 from losing bits.
  const uint64_t lo = genrand(), hi = genrand();
  sgenrand(1);
  EXPECT_EQ(genrand64(), lo | hi << 32);
}

// Reference values computed by an independent implementation.
class KeysFile : public PositionTest {
 protected:
  std::map<std::string, std::string> lines; // text before ':' -> after
  std::string text;                         // the whole file

  void SetUp() override {
    PositionTest::SetUp();
    std::ifstream in(dataDir() + "/keys.txt");
    ASSERT_TRUE(in) << dataDir() + "/keys.txt";
    std::string line;
    while (std::getline(in, line)) {
      // The raw text is kept before the filter below, since the single-entry test searches it by
      // label rather than through the map.
      text += line + "\n";
      const auto colon = line.find(':');
      if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
      // The first colon splits the line, and a repeated label keeps its last value.
      lines[line.substr(0, colon)] = line.substr(colon + 1);
    }
  }
  // Parses "keys[0]=... keys[1]=..." into four numbers.
  static std::array<uint64_t, 4> parseKeys(const std::string &text) {
    std::array<uint64_t, 4> k{};
    EXPECT_EQ(sscanf(text.c_str(), " keys[0]=%" SCNx64 " keys[1]=%" SCNx64 " keys[2]=%" SCNx64 " keys[3]=%" SCNx64,
                     &k[0], &k[1], &k[2], &k[3]),
              4)
        << text;
    return k;
  }
  static void expectKeys(const std::string &text) {
    const auto expected = parseKeys(text);
    for (int k = 0; k < 4; k++) EXPECT_EQ(board.keys[k], expected[k]) << "keys[" << k << "]";
  }
};

TEST_F(KeysFile, FirstOutputsOfTheGenerator) {
  const auto it = lines.find("genrand after sgenrand(1), first four outputs");
  ASSERT_NE(it, lines.end());
  std::istringstream in(it->second);
  sgenrand(1);
  for (int i = 0; i < 4; i++) {
    uint32_t expected = 0;
    in >> expected;
    EXPECT_EQ(genrand(), expected);
  }
}

TEST_F(KeysFile, PositionKeysAreBitExact) {
  // Indexing the map with a missing label would insert an empty text, so the labels are checked
  // first.
  ASSERT_TRUE(lines.count("start position") && lines.count("after 1. e4") && lines.count("after 1. e4 c5"));
  expectKeys(lines["start position"]);
  play(mv("e2", "e4", MT_DOUBLE));
  expectKeys(lines["after 1. e4"]);
  play(mv("c7", "c5", MT_DOUBLE));
  expectKeys(lines["after 1. e4 c5"]);
  // The same position set up from text has the same keys.
  ASSERT_EQ(importEPD("rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6"), 0);
  // Giving c6 as the en-passant field must lead to the same keys as playing c7c5, though no white
  // pawn can capture there.
  expectKeys(lines["after 1. e4 c5"]);
}

TEST_F(KeysFile, SingleTableEntries) {
  // A missing label is reported and yields 0, since a lambda that returns a value can't use the
  // fatal ASSERT checks.
  auto valueAfter = [&](const std::string &label) {
    const auto at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    uint64_t v = 0;
    if (at != std::string::npos) sscanf(text.c_str() + at + label.size(), " = %" SCNx64, &v);
    return v;
  };
  EXPECT_EQ(hashKeys[pieceIdx(PAWN)][sqIndex(sq("e2"))][0], valueAfter("entry (white pawn, e2, 0)"));
  EXPECT_EQ(hashKeys[pieceIdx(ROOK)][sqIndex(sq("a1"))][1], valueAfter("entry (white rook, a1, 1)"));
  EXPECT_EQ(hashKeys[pieceIdx(-KING)][sqIndex(sq("e8"))][2], valueAfter("entry (black king, e8, 2)"));
}

// Indices run 16 to a rank, so bit 8 marks the eight columns past the h-file: 7 is h1, while 8 to
// 15 lie off the board. A zero entry leaves a key unchanged when it is combined in.
TEST_F(BoardTest, KeyTableIsZeroOffTheBoardAndForEmpty) {
  for (int p = -6; p <= 6; p++)
    for (int i = 0; i < 128; i++)
      for (int k = 0; k < 4; k++)
        if (p == 0 || (i & 8)) {
          ASSERT_EQ(hashKeys[pieceIdx(p)][i][k], 0u) << p << " " << i << " " << k;
        }
}
