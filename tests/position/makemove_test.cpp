// doMove and undoMove for every move type, the fifty-move counter, castling
// rights, the repetition table and the undo stack's room.

#include <fstream>

#include "display/display.h"
#include "movegen/movegen.h"
#include "position_util.h"

using MakeMoveTest = PositionTest;

// One table row: a position, a move on it and what the board must look like afterwards. The type
// is a plain int, so codes without an MT_ name, such as 12 and -1, fit in the same table.
struct MoveCase {
  const char *fen;
  const char *from, *to;
  int type;
  const char *fenAfter; // with the side to move passed on
  // Signed piece code as the undo record keeps it: negative for a black piece, 0 for none. En
  // passant rows also expect 0, although a pawn leaves the board.
  int captured;
};

TEST_F(MakeMoveTest, DoAndUndoRestoreTheWholeRecordForEveryType) {
  // Rights can fall on both sides at once: a1xa8 from KQkq must leave Kk, since White's rook
  // leaves its corner and Black's is taken on its own.
  static const MoveCase cases[] = {
      // Ordinary moves and captures, and the types made like them.
      {startFen, "g1", "f3", MT_NORMAL, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq -", 0},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", "e4", "d5", MT_NORMAL,
       "rnbqkbnr/ppp1pppp/8/3P4/8/8/PPPP1PPP/RNBQKBNR b KQkq -", -PAWN},
      {startFen, "b1", "c3", MT_PLAIN, "rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR b KQkq -", 0},
      {startFen, "g1", "f3", 12, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq -", 0},
      {startFen, "g1", "f3", -1, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq -", 0},
      // Promotions, quiet and capturing, both colours.
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7", "b8", MT_PROMO_QUEEN, "1Q2k3/8/8/8/8/8/8/4K3 b - -", 0},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7", "b8", MT_PROMO_KNIGHT, "1N2k3/8/8/8/8/8/8/4K3 b - -", 0},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7", "b8", MT_PROMO_BISHOP, "1B2k3/8/8/8/8/8/8/4K3 b - -", 0},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7", "b8", MT_PROMO_ROOK, "1R2k3/8/8/8/8/8/8/4K3 b - -", 0},
      {"r3k3/1P6/8/8/8/8/8/4K3 w q -", "b7", "a8", MT_PROMO_QUEEN, "Q3k3/8/8/8/8/8/8/4K3 b - -", -ROOK},
      {"r3k3/1P6/8/8/8/8/8/4K3 w q -", "b7", "a8", MT_PROMO_KNIGHT, "N3k3/8/8/8/8/8/8/4K3 b - -", -ROOK},
      {"4k3/8/8/8/8/8/6p1/4K2R b K -", "g2", "h1", MT_PROMO_KNIGHT, "4k3/8/8/8/8/8/8/4K2n w - -", ROOK},
      {"4k3/8/8/8/8/8/6p1/4K2R b K -", "g2", "g1", MT_PROMO_QUEEN, "4k3/8/8/8/8/8/8/4K1qR w K -", 0},
      {"4k3/8/8/8/8/8/6p1/4KN2 b - -", "g2", "f1", MT_PROMO_ROOK, "4k3/8/8/8/8/8/8/4Kr2 w - -", KNIGHT},
      {"4k3/8/8/8/8/8/6p1/4KN2 b - -", "g2", "f1", MT_PROMO_BISHOP, "4k3/8/8/8/8/8/8/4Kb2 w - -", KNIGHT},
      // En passant.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5", "d6", MT_EP, "4k3/8/3P4/8/8/8/8/4K3 b - -", 0},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", "d4", "e3", MT_EP, "4k3/8/8/8/8/4p3/8/4K3 w - -", 0},
      // Castling.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1", "g1", MT_CASTLE_KING, "r3k2r/8/8/8/8/8/8/R4RK1 b kq -", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1", "c1", MT_CASTLE_QUEEN, "r3k2r/8/8/8/8/8/8/2KR3R b kq -", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8", "g8", MT_CASTLE_KING, "r4rk1/8/8/8/8/8/8/R3K2R w KQ -", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8", "c8", MT_CASTLE_QUEEN, "2kr3r/8/8/8/8/8/8/R3K2R w KQ -", 0},
      // Rook and king moves with rights, double steps.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1", "a5", MT_ROOK_RIGHTS, "r3k2r/8/8/R7/8/8/8/4K2R b Kkq -", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "h8", "h5", MT_ROOK_RIGHTS, "r3k3/8/8/7r/8/8/8/R3K2R w KQq -", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1", "a8", MT_ROOK_RIGHTS, "R3k2r/8/8/8/8/8/8/4K2R b Kk -", -ROOK},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1", "d1", MT_KING_RIGHTS, "r3k2r/8/8/8/8/8/8/R2K3R b kq -", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8", "f8", MT_KING_RIGHTS, "r4k1r/8/8/8/8/8/8/R3K2R w KQ -", 0},
      {startFen, "e2", "e4", MT_DOUBLE, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 0},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", "e7", "e5", MT_DOUBLE,
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6", 0},
      // A rook taken on its corner takes the right with it.
      {"r3k2r/8/8/8/8/8/1B6/R3K2R w KQkq -", "b2", "h8", MT_NORMAL, "r3k2B/8/8/8/8/8/8/R3K2R b KQq -", -ROOK},
      {"r3k2r/8/8/8/8/8/6b1/R3K2R b KQkq -", "g2", "h1", MT_NORMAL, "r3k2r/8/8/8/8/8/8/R3K2b w Qkq -", ROOK},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.from + c.to + " type " + std::to_string(c.type));
    setUpFen(c.fen);
    // A nonzero start makes every outcome visible: 18 after a quiet piece move, 0 after a reset,
    // and 17 again after the undo. It is set before the snapshot so that the comparison covers it.
    board.halfmoveClock = 17;
    const Snapshot before(board);
    // Built before doMove because mv reads the moving piece and the capture flag from the board as
    // it stands.
    const Move m = mv(c.from, c.to, c.type);

    doMove(board, m);
    EXPECT_TRUE(boardIsOk(board));
    // The record of the move just made is the one undoTop points to afterwards, so the stack grows
    // by exactly one.
    EXPECT_EQ(board.undoTop, before.undoTop + 1);
    EXPECT_EQ(board.undoTop->captured, c.captured);
    EXPECT_EQ(board.undoTop->move.from, m.from);
    EXPECT_EQ(board.undoTop->move.type, m.type);
    EXPECT_EQ(board.undoTop->prevCastling, before.castling);
    EXPECT_EQ(board.undoTop->prevEp, before.epSquare);
    EXPECT_EQ(board.side, before.side); // doMove leaves the side to its caller
    // fenAfter names the opponent as the side to move, so the turn is passed by hand before the
    // texts are compared.
    board.side = -board.side;
    EXPECT_EQ(fenOf(board), c.fenAfter);
    // En passant is covered by the pawn test, not by captured, which is 0 there. Promotions count
    // as well, because m.piece is still the pawn.
    const bool resets = c.captured != 0 || m.piece == PAWN || m.piece == -PAWN;
    EXPECT_EQ(board.halfmoveClock, resets ? 0 : 18);

    // undoMove gets the board as doMove left it, with the mover as side to move. The snapshot
    // compares the side too.
    board.side = -board.side;
    undoMove(board);
    EXPECT_TRUE(boardIsOk(board));
    expectSame(before, Snapshot(board));
  }
}

// epSquare holds the square the pawn landed on, not the one it passed: e2-e4 stores e4, while the
// FEN field says e3. A move that is no double step sets it to 0.
TEST_F(MakeMoveTest, DoubleStepSetsTheEnPassantPawnForOneMove) {
  play(mv("e2", "e4", MT_DOUBLE));
  EXPECT_EQ(board.epSquare, sq("e4"));
  play(mv("g8", "f6"));
  EXPECT_EQ(board.epSquare, 0);
  play(mv("d2", "d4", MT_DOUBLE));
  EXPECT_EQ(board.epSquare, sq("d4"));
  play(mv("c7", "c5", MT_DOUBLE));
  EXPECT_EQ(board.epSquare, sq("c5"));
  // Taking back restores the previous pawn.
  board.side = -board.side;
  undoMove(board);
  EXPECT_EQ(board.epSquare, sq("d4"));
}

// Only the moving rook's right may go, so three of the four remain. The turn is not passed here,
// since the rights are read straight after doMove.
TEST_F(MakeMoveTest, RookMoveClearsOnlyItsOwnCornersRight) {
  setUpFen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
  doMove(board, mv("a8", "a5", MT_ROOK_RIGHTS));
  EXPECT_EQ(board.castling, CASTLE_WQ | CASTLE_WK | CASTLE_BK);
  // A rook move from a8 of a side with no rights left (type 0) clears nothing.
  setUpFen("r3k2r/8/8/8/8/8/8/R3K2R b KQ -");
  doMove(board, mv("a8", "a5"));
  EXPECT_EQ(board.castling, CASTLE_WQ | CASTLE_WK);
}

// The clock runs 7, 8, 9, 0, 1, 0. Taking back the last capture must give 1 again, a value that
// cannot be worked out from the 0 and so has to be remembered with the move.
TEST_F(MakeMoveTest, HalfmoveClockCountsQuietPiecesMovesOnly) {
  board.halfmoveClock = 7;
  play(mv("g1", "f3"));
  EXPECT_EQ(board.halfmoveClock, 8);
  play(mv("b8", "c6"));
  EXPECT_EQ(board.halfmoveClock, 9);
  play(mv("e2", "e4", MT_DOUBLE));
  EXPECT_EQ(board.halfmoveClock, 0);
  play(mv("c6", "d4"));
  EXPECT_EQ(board.halfmoveClock, 1);
  play(mv("f3", "d4")); // knight takes knight
  EXPECT_EQ(board.halfmoveClock, 0);
  board.side = -board.side;
  undoMove(board);
  EXPECT_EQ(board.halfmoveClock, 1);
}

// Two orders of the same four knight moves end in one position, so all four keys must match. The
// first set is copied out because setting up the start position again overwrites the board's keys.
TEST_F(MakeMoveTest, TranspositionsReachTheSameKeys) {
  // The first two characters give the origin, and the pointer moved on by two gives the target.
  for (const char *m : {"g1f3", "g8f6", "b1c3", "b8c6"}) play(mv(std::string(m, 2).c_str(), m + 2));
  uint64_t keys[4];
  std::copy(board.keys, board.keys + 4, keys);
  setUpFen(startFen);
  for (const char *m : {"b1c3", "b8c6", "g1f3", "g8f6"}) play(mv(std::string(m, 2).c_str(), m + 2));
  for (int k = 0; k < 4; k++) EXPECT_EQ(board.keys[k], keys[k]);
}

// ---------------------------------------------------------------------------
// Repetition table

using RepetitionTest = PositionTest;

// Both inserts happen at the same undo record, so the delete frees the entry stored by the first
// one. At a deeper record the result differs, as the next tests show.
TEST_F(RepetitionTest, InsertTwiceFindsTheRepetitionAndDeleteFreesIt) {
  EXPECT_EQ(insertRep(board), 0);
  EXPECT_EQ(insertRep(board), 1);
  deleteRep(board);
  EXPECT_EQ(insertRep(board), 0);
}

TEST_F(RepetitionTest, ARepeatedPositionIsSeenAfterFourPlies) {
  EXPECT_EQ(insertRep(board), 0);
  const char *moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  // Both knights go out and back, so only the fourth ply, i == 3, brings back the start position
  // with White to move.
  for (int i = 0; i < 4; i++) {
    play(mv(std::string(moves[i], 2).c_str(), moves[i] + 2));
    EXPECT_EQ(insertRep(board), i == 3 ? 1 : 0) << i;
  }
  // Taking the repetition back must not free the first occurrence.
  deleteRep(board);
  EXPECT_EQ(insertRep(board), 1);
  deleteRep(board);
  // Each step undoes a move first and then deletes the position reached, so the entries after
  // plies 3, 2 and 1 go in turn. The last step arrives at the start position, whose entry is kept.
  for (int i = 0; i < 4; i++) {
    board.side = -board.side;
    undoMove(board);
    if (i < 3) deleteRep(board);
  }
  // Only the start position is left in the table.
  int used = 0;
  // A zero slot is an empty one, so this counts the entries left.
  for (uint64_t slot : board.repTable) used += slot != 0;
  EXPECT_EQ(used, 1);
  EXPECT_EQ(insertRep(board), 1);
}

TEST_F(RepetitionTest, DeleteAfterAFailedInsertLeavesTheProbeChain) {
  // Two entries in one chain: a blocker in the first slot moves the position
  // to the next one.
  const int start = repStart(board);
  board.repTable[start] = 0x1234;
  EXPECT_EQ(insertRep(board), 0);
  // The mask wraps the index, so a chain that starts in the last slot goes on at slot 0.
  const int filled = (start + 1) & (REP_TABLE_SIZE - 1);
  EXPECT_EQ(board.repTable[filled], repKey(board));
  // A repetition at a deeper record stores nothing; its delete clears nothing.
  play(mv("g1", "f3"));
  // The knight is put back by hand instead of with undoMove, so the position repeats while undoTop
  // stays one record deeper.
  board.side = -board.side;
  putPiece(board, sq("g1"), KNIGHT);
  clrPiece(board, sq("f3"));
  EXPECT_EQ(insertRep(board), 1);
  deleteRep(board);
  // Both slots must survive. If the blocker were cleared, a later probe would meet an empty slot
  // before it reached the stored position.
  EXPECT_EQ(board.repTable[start], 0x1234u);
  EXPECT_EQ(board.repTable[filled], repKey(board));
}

TEST_F(RepetitionTest, SideCastlingAndEnPassantKeepPositionsApart) {
  EXPECT_EQ(insertRep(board), 0);
  // Side, castling and epSquare are written directly, which leaves board.keys unchanged. The
  // positions can only be told apart if the table mixes these fields in itself.
  board.side = -1; // as a null move would leave it
  EXPECT_EQ(insertRep(board), 0);
  board.side = 1;
  board.castling = CASTLE_WK | CASTLE_BK | CASTLE_BQ;
  EXPECT_EQ(insertRep(board), 0);
  // With all rights and White to move again this is the first position inserted, so it must be
  // found among the others.
  board.castling = 15;
  EXPECT_EQ(insertRep(board), 1);

  setUpFen("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
  EXPECT_EQ(insertRep(board), 0);
  board.epSquare = 0;
  EXPECT_EQ(insertRep(board), 0);
}

TEST_F(RepetitionTest, AFullTableStoresNothingAndStops) {
  // No slot is empty and none holds this position, so the probe has to end by itself after going
  // round. The delete that follows must not clear a slot the insert never filled.
  for (uint64_t &slot : board.repTable) slot = 0xabcdef;
  EXPECT_EQ(insertRep(board), 0);
  deleteRep(board);
  for (uint64_t slot : board.repTable) ASSERT_EQ(slot, 0xabcdefu);
}

TEST_F(RepetitionTest, StartingSlotFollowsTheKeyFormula) {
  // Only the low ten bits count. Of castling just the lowest bit survives the mask: 15 * 512 =
  // 7680 leaves 512, while 14 * 512 = 7168 leaves 0. A side of -1 flips all ten bits.
  const uint32_t expected = (uint32_t(board.side) ^ uint32_t(board.keys[0]) ^ uint32_t(board.epSquare) ^
                             uint32_t(board.castling * 512)) &
                            1023;
  EXPECT_EQ(repStart(board), int(expected));
  EXPECT_EQ(insertRep(board), 0);
  EXPECT_EQ(board.repTable[expected], repKey(board));
  EXPECT_NE(repKey(board), board.keys[0]);
}

// ---------------------------------------------------------------------------
// Undo stack room

TEST_F(MakeMoveTest, StackRoomIsReportedBeforeItRunsOut) {
  const Snapshot before(board);
  // The knights return to the start position every four plies, so the cycle can be played for as
  // long as the stack has room. Indexing by made keeps the cycle in step across both loops.
  const char *moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  int made = 0;
  while (!gameStackFull(board)) {
    const char *m = moves[made % 4];
    play(mv(std::string(m, 2).c_str(), m + 2));
    made++;
  }
  EXPECT_EQ(made, GAME_PLY_LIMIT);
  // The first record belongs to the starting position, so the stack holds UNDO_STACK_SIZE - 1
  // moves. A game at its limit must still leave a full search depth of records.
  EXPECT_GE(UNDO_STACK_SIZE - 1 - made, SEARCH_PLY_LIMIT);
  while (!undoStackFull(board)) {
    const char *m = moves[made % 4];
    play(mv(std::string(m, 2).c_str(), m + 2));
    made++;
  }
  EXPECT_EQ(made, UNDO_STACK_SIZE - 1);
  // undoTop is now on the last element, and one more doMove would step past the end.
  EXPECT_EQ(board.undoTop, &board.undoStack.back());
  for (; made > 0; made--) {
    board.side = -board.side;
    undoMove(board);
  }
  expectSame(before, Snapshot(board));
}

// ---------------------------------------------------------------------------
// Every generated move of the perft suite, two plies deep

namespace {

// Makes and unmakes every generated move down to the given depth and returns how many it made.
// Moves that leave the mover's king in check are counted too, but only legal ones are followed
// further.
int roundTripTree(int depth) {
  Move list[MAX_MOVES];
  const Move *end = movegen(board, list);
  int checked = 0;
  for (const Move *m = list; m < end; m++) {
    // Compared only after the whole subtree has been unwound, so damage left by a deeper ply shows
    // here as well.
    const Snapshot before(board);
    doMove(board, *m);
    EXPECT_TRUE(boardIsOk(board));
    // Asked before the turn is passed, while the mover is still the side to move.
    const bool legal = !inCheckSig(board);
    if (legal && depth > 1) {
      board.side = -board.side;
      checked += roundTripTree(depth - 1);
      board.side = -board.side;
    }
    undoMove(board);
    expectSame(before, Snapshot(board));
    // Stops at the first broken move. The outer level then sees the failure too and adds its own
    // move, so the messages spell out the line from its last move back.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after " << int(m->type) << " " << m->from << "-" << m->to << " in " << fenOf(board);
      return checked;
    }
    checked++;
  }
  return checked;
}

} // namespace

TEST_F(MakeMoveTest, EveryGeneratedMoveOfThePerftSuiteRoundTrips) {
  std::ifstream in(dataDir() + "/perft.epd");
  ASSERT_TRUE(in);
  std::string line;
  int positions = 0, moves = 0;
  // One failing position ends the run, which keeps the output readable.
  while (std::getline(in, line) && !HasFailure()) {
    if (line.empty()) continue;
    ASSERT_EQ(importEPD(line.c_str()), 0) << line;
    SCOPED_TRACE(line);
    moves += roundTripTree(2);
    positions++;
  }
  // The fixed totals catch what round trips cannot: a shortened data file or a generator that
  // drops moves would otherwise pass.
  EXPECT_EQ(positions, 41);
  EXPECT_EQ(moves, 18187); // moves at plies 1 and 2 of the legal tree
}
