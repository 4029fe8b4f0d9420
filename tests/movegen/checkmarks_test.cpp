// Attack tests, the combined legality test and the check marks it leaves.

#include <climits>
#include <cstring>

#include "movegen_util.h"

using namespace mgt;

namespace {

class AttackDetection : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }
};

class CheckMarks : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }
};

unsigned mark(int piece, const char *square) { return board.checkMarks[pieceIdx(piece)][wordOf(sq(square))]; }

} // namespace

TEST_F(AttackDetection, SmallCases) {
  struct Case {
    const char *fen, *square;
    int white, black; // attackw, attackb
  } cases[] = {
      {"4k3/8/8/8/4P3/8/8/4K3 w - -", "d5", 1, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - -", "f5", 1, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - -", "e5", 0, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - -", "d3", 0, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - -", "f3", 0, 0},
      {"4k3/8/8/4p3/8/8/8/4K3 w - -", "d4", 0, 1},
      {"4k3/8/8/4p3/8/8/8/4K3 w - -", "f4", 0, 1},
      {"4k3/8/8/4p3/8/8/8/4K3 w - -", "d6", 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "e2", 1, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "e3", 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "g3", 0, 0},
      {"4k3/8/8/8/8/8/P7/R3K3 w - -", "a8", 0, 0}, // own pawn blocks
      {"4k3/8/8/8/8/8/p7/R3K3 w - -", "a8", 0, 0}, // enemy pawn blocks
      {"4k3/8/8/8/8/8/p7/R3K3 w - -", "a2", 1, 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - -", "a8", 1, 0},
      {"4k3/8/8/8/8/8/8/K6N w - -", "g3", 1, 0},
      {"4k3/8/8/8/8/8/8/K6N w - -", "f2", 1, 0},
      {"4k3/8/8/8/8/8/8/K6N w - -", "h3", 0, 0},
      {"4k3/8/8/8/8/8/3Q4/K1B5 w - -", "h6", 1, 0}, // the queen in front of the bishop counts
      {"4k3/8/8/8/8/8/3n4/K1B5 w - -", "h6", 0, 0}, // an enemy piece in front: nothing
      {"4k3/8/8/8/8/8/8/K2q4 w - -", "d8", 0, 1},
      {"4k3/8/8/8/8/8/8/K2q4 w - -", "h5", 0, 1},
      {"4k3/8/8/8/8/8/8/K2q4 w - -", "e3", 0, 0},
      {"4k3/8/8/8/8/6b1/8/K7 w - -", "b8", 0, 1},
      {"4k3/8/8/8/8/6b1/8/K7 w - -", "e1", 0, 1},
      {"4k3/8/8/8/8/6b1/8/K7 w - -", "f4", 0, 1},
      {"4k3/8/8/8/8/6b1/8/K7 w - -", "g4", 0, 0},
  };
  for (const Case &c : cases) {
    load(c.fen);
    const int s = sq(c.square);
    EXPECT_EQ(attackw(board, s), c.white) << c.fen << " " << c.square;
    EXPECT_EQ(attackb(board, s), c.black) << c.fen << " " << c.square;
  }
}

// Every square of every perft position and of its children, both colours,
// against a walk from every piece.
TEST_F(AttackDetection, AgreesWithReferenceEverywhere) {
  const std::vector<PerftCase> suite = loadPerftSuite();
  ASSERT_FALSE(suite.empty());
  auto verify = [](const std::string &where) {
    for (int r = 0; r < 8; r++)
      for (int f = 0; f < 8; f++) {
        const int s = sqCode(f, r);
        ASSERT_EQ(attackw(board, s), slowAttacked(board, s, 1)) << where << " " << sqName(s);
        ASSERT_EQ(attackb(board, s), slowAttacked(board, s, -1)) << where << " " << sqName(s);
      }
    const int wk = board.pieceList[pieceIdx(KING)].squares[0];
    const int bk = board.pieceList[pieceIdx(-KING)].squares[0];
    EXPECT_EQ(inCheck(board, 1), slowAttacked(board, wk, -1)) << where;
    EXPECT_EQ(inCheck(board, -1), slowAttacked(board, bk, 1)) << where;
  };
  for (const PerftCase &c : suite) {
    load(c.fen);
    verify(c.fen);
    for (const Move &m : generate(board)) {
      doMove(board, m);
      verify(c.fen + " " + coord(m));
      undoMove(board);
    }
  }
}

TEST_F(CheckMarks, LegalityOfTheMoveJustMade) {
  struct Case {
    const char *fen; // White to move = White has just moved; its king is tested
    int expected;
  } cases[] = {
      {"4k3/8/8/8/8/5n2/8/4K3 w - -", 1},  // knight
      {"4k3/8/8/b7/8/8/8/4K3 w - -", 1},   // bishop from afar
      {"4k3/8/8/b7/8/2P5/8/4K3 w - -", 0}, // blocked
      {"4k3/8/8/8/8/8/3p4/4K3 w - -", 1},  // pawn diagonally above
      {"4k3/8/8/8/8/4K3/3p4/8 w - -", 0},  // pawn diagonally below
      {"4k3/8/8/8/8/8/8/4K3 w - -", 0},
      {"4k3/4r3/8/8/8/8/8/4K3 w - -", 1},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", 0},
      {"4k3/8/8/8/8/8/8/q3K3 w - -", 1},
      {"4k3/8/8/8/8/8/5q2/4K3 w - -", 1}, // queen on the neighbour diagonal
      {"4k3/8/8/8/8/8/8/4K2r w - -", 1},
      {"4k3/8/8/8/8/8/8/4K1Nr w - -", 0},
      {"4k3/8/8/8/8/8/8/4K2b w - -", 0}, // bishop on a rank: no attack
      {"4K3/8/8/8/8/8/8/4k3 b - -", 0},
      {"4K3/8/8/8/8/4k3/3P4/8 b - -", 1}, // white pawn diagonally below a black king
      {"4K3/8/8/8/8/8/3P4/4k3 b - -", 0}, // and diagonally above it
      {"4K3/5P2/4k3/8/8/8/8/8 b - -", 0}, // a white pawn above the black king does not attack
  };
  for (const Case &c : cases) {
    load(c.fen);
    EXPECT_EQ(inCheckSig(board), c.expected) << c.fen;
    EXPECT_EQ(inCheckSig(board), inCheck(board, board.side)) << c.fen;
  }
  // Kings on neighbouring squares: illegal for whichever side has moved.
  clearBoard(board);
  resetCheckMarks(board);
  putPiece(board, sq("e4"), KING);
  putPiece(board, sq("e5"), -KING);
  board.side = 1;
  EXPECT_EQ(inCheckSig(board), 1);
  board.side = -1;
  EXPECT_EQ(inCheckSig(board), 1);
}

TEST_F(CheckMarks, AfterE4) {
  load(startFen);
  play(board, find(board, "e2e4"));
  board.side = 1; // White has just moved: test its king, mark Black's pieces
  ASSERT_EQ(inCheckSig(board), 0);
  board.side = -1;
  const unsigned u = board.blackCheckStamp;
  for (const char *s : {"f3", "g2", "d3", "c2"}) EXPECT_EQ(mark(-KNIGHT, s), u) << s;
  for (const char *s : {"f1", "d1", "e2", "e3", "e4"}) {
    EXPECT_EQ(mark(-ROOK, s), u) << s;
    EXPECT_EQ(mark(-QUEEN, s), u) << s;
  }
  EXPECT_NE(mark(-ROOK, "e5"), u);
  for (const char *s : {"f2", "d2"}) {
    EXPECT_EQ(mark(-BISHOP, s), u) << s;
    EXPECT_EQ(mark(-QUEEN, s), u) << s;
    EXPECT_EQ(mark(-PAWN, s), u) << s;
  }
  for (const char *s : {"g3", "c3", "e5", "e1", "d4"}) {
    EXPECT_NE(mark(-BISHOP, s), u) << s;
    EXPECT_NE(mark(-PAWN, s), u) << s;
  }
  EXPECT_NE(mark(-KING, "e2"), u);
  // No black move can reach a marked square here, so no flag is set.
  for (const Move &m : generate(board)) EXPECT_EQ(m.check, 0) << coord(m);
  // The flags a black knight on d3 or a black queen on e3 would get.
  Move list[MAX_MOVES];
  clrPiece(board, sq("g8"));
  putPiece(board, sq("b4"), -KNIGHT);
  putPiece(board, sq("h6"), -QUEEN);
  setSyntheticTables(board);
  int flagged = 0;
  for (Move *m = list, *end = movegen(board, list); m < end; m++) {
    const std::string text = coord(*m);
    const bool gives = text == "b4d3" || text == "b4c2" || text == "h6e3" || text == "h6d2";
    EXPECT_EQ(m->check, gives ? 1 : 0) << text;
    flagged += m->check;
  }
  EXPECT_EQ(flagged, 4);
}

TEST_F(CheckMarks, RookOnOpenFileGivesCheck) {
  load("7k/8/8/8/r7/8/8/4K3 b - -");
  prepareMarks(board);
  for (const Move &m : generate(board)) {
    if (m.piece != -ROOK) continue;
    EXPECT_EQ(m.check, fileOf(m.to) == 4 || rankOf(m.to) == 0 ? 1 : 0) << coord(m);
  }
  // Behind a blocker on the file: no flag.
  load("4k3/8/8/8/r7/8/4N3/4K3 b - -");
  prepareMarks(board);
  EXPECT_EQ(find(board, "a4e4").check, 0);
  EXPECT_EQ(find(board, "a4a1").check, 1);
}

TEST_F(CheckMarks, PromotionAndKingMovesNeverFlagged) {
  load("1k6/4P3/8/8/8/8/8/K7 w - -"); // e8=Q and e8=R would attack b8
  prepareMarks(board);
  for (const Move &m : generate(board)) EXPECT_EQ(m.check, 0) << coord(m);
  load("8/8/8/8/8/8/4p3/K4k2 b - -"); // d1, e1 promotions attack a1 along the rank
  prepareMarks(board);
  for (const Move &m : generate(board)) EXPECT_EQ(m.check, 0) << coord(m);
}

TEST_F(CheckMarks, MarksOfAnEarlierCallStopCounting) {
  load("4k3/8/8/8/8/8/8/R3K3 b - -");
  prepareMarks(board); // Black to move: its pieces' marks around the white king
  const unsigned first = board.blackCheckStamp;
  EXPECT_EQ(mark(-ROOK, "e2"), first);
  play(board, find(board, "e8d8"));
  play(board, find(board, "a1d1"));
  prepareMarks(board);
  EXPECT_EQ(board.blackCheckStamp, first + 2);
  EXPECT_EQ(mark(-ROOK, "d1"), board.blackCheckStamp);
  EXPECT_EQ(mark(-ROOK, "c1"), first) << "marked in the earlier call only";
  EXPECT_NE(mark(-ROOK, "c1"), board.blackCheckStamp);
}

// A record whose marks were never prepared (stamps and tables all zero, as
// the global board starts) flags no move as giving check.
TEST_F(CheckMarks, UnpreparedMarksFlagNothing) {
  load("4k3/8/8/8/8/8/8/R3K3 w - -");
  std::memset(board.checkMarks, 0, sizeof board.checkMarks);
  board.whiteCheckStamp = board.blackCheckStamp = 0;
  for (const Move &m : generate(board)) EXPECT_EQ(m.check, 0) << coord(m);
  for (const Move &m : captures(board)) EXPECT_EQ(m.check, 0) << coord(m);
  // The first call then marks with stamp 2 and the flags are real again.
  prepareMarks(board);
  EXPECT_EQ(board.whiteCheckStamp, 2u);
  EXPECT_EQ(find(board, "a1a8").check, 1);
  EXPECT_EQ(find(board, "a1a2").check, 0);
}

// Stamps are unsigned and rise by 2; at the wrap the tables of that colour are
// cleared, so a mark left with the value the stamp starts again at never counts.
TEST_F(CheckMarks, StampWrapClearsTables) {
  load("4k3/8/8/8/8/8/8/4K3 w - -");
  board.blackCheckStamp = UINT_MAX - 2; // two calls to the wrap
  board.checkMarks[pieceIdx(-ROOK)][wordOf(sq("a8"))] = 1;
  board.checkMarks[pieceIdx(-KNIGHT)][wordOf(sq("h8"))] = 1;
  const unsigned white = board.whiteCheckStamp;
  ASSERT_EQ(inCheckSig(board), 0);
  EXPECT_EQ(board.blackCheckStamp, UINT_MAX);
  ASSERT_EQ(inCheckSig(board), 0);
  EXPECT_EQ(board.blackCheckStamp, 1u);
  EXPECT_EQ(mark(-ROOK, "a8"), 0u);
  EXPECT_EQ(mark(-KNIGHT, "h8"), 0u);
  EXPECT_EQ(mark(-ROOK, "e2"), 1u) << "the new marks use the new stamp";
  EXPECT_EQ(mark(-KNIGHT, "f3"), 1u);
  EXPECT_EQ(board.whiteCheckStamp, white) << "White's stamp is not touched";
}

// The legality answer equals inCheck after every pseudo-legal move of the
// perft positions and their children.
TEST_F(CheckMarks, AgreesWithInCheck) {
  const std::vector<PerftCase> suite = loadPerftSuite();
  ASSERT_FALSE(suite.empty());
  int tested = 0;
  for (const PerftCase &c : suite) {
    load(c.fen);
    for (const Move &m : generate(board)) {
      doMove(board, m);
      const int illegal = inCheckSig(board);
      EXPECT_EQ(illegal, inCheck(board, board.side)) << c.fen << " " << coord(m);
      if (!illegal) {
        board.side = -board.side;
        for (const Move &r : generate(board)) {
          doMove(board, r);
          EXPECT_EQ(inCheckSig(board), inCheck(board, board.side)) << c.fen << " " << coord(m) << coord(r);
          undoMove(board);
          tested++;
        }
        board.side = -board.side;
      }
      undoMove(board);
    }
  }
  EXPECT_GT(tested, 15000);
}

// givesCheck against the reference walk over every pseudo-legal move of the
// perft positions; the board comes back as it was, down to the order of the
// piece lists, which taking back a capture or a promotion would change and
// with it the order of the next generation.
TEST_F(CheckMarks, GivesCheckAgreesAndLeavesTheListsInOrder) {
  const std::vector<PerftCase> suite = loadPerftSuite();
  ASSERT_FALSE(suite.empty());
  int checks = 0, captures = 0;
  for (const PerftCase &c : suite) {
    load(c.fen);
    const std::vector<Move> moves = generate(board);
    const auto lists = board.pieceList;
    const auto slots = board.listSlot;
    const auto squares = board.squares;
    for (const Move &m : moves) {
      doMove(board, m);
      const PieceList &k = board.pieceList[pieceIdx(-KING * board.side)];
      const bool expected = k.count > 0 && slowAttacked(board, k.squares[0], board.side);
      undoMove(board);
      board.pieceList = lists;
      board.listSlot = slots;
      EXPECT_EQ(givesCheck(board, m), expected ? 1 : 0) << c.fen << " " << coord(m);
      for (int i = 0; i < 13; i++) {
        ASSERT_EQ(board.pieceList[i].count, lists[i].count) << c.fen << " " << coord(m);
        for (int j = 0; j < lists[i].count; j++)
          ASSERT_EQ(board.pieceList[i].squares[j], lists[i].squares[j]) << c.fen << " " << coord(m);
      }
      ASSERT_TRUE(board.listSlot == slots) << c.fen << " " << coord(m);
      ASSERT_EQ(std::memcmp(board.squares.data(), squares.data(), sizeof squares), 0) << c.fen << " " << coord(m);
      checks += expected;
      captures += m.capture;
    }
  }
  EXPECT_GT(checks, 20);
  EXPECT_GT(captures, 40);
}
