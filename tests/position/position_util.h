#pragma once
// Shared helpers of the position tests: a fixture that resets the globals, a
// move builder, and a snapshot of the whole board record for round trips.

#include <gtest/gtest.h>

#include "display/display.h"
#include "../data_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "position/position.h"

// Square code of a name like "e4".
inline int sq(const char *name) { return sqCode(name[0] - 'a', name[1] - '1'); }

// A move of the piece standing on `from`, as the generators would fill it.
inline Move mv(const char *from, const char *to, int type = MT_NORMAL) {
  Move m{};
  m.from = sq(from);
  m.to = sq(to);
  m.piece = int8_t(pieceAt(board, m.from));
  m.capture = uint8_t(pieceAt(board, m.to) != 0 || type == MT_EP);
  m.type = int8_t(type);
  return m;
}

// Makes a move for the side to move and passes the turn, as game play does.
inline void play(const Move &m) {
  doMove(board, m);
  board.side = -board.side;
}

inline std::string fenOf(const Board &b) {
  char buffer[82];
  convert2EPD(b, buffer);
  return buffer;
}

// Everything make/unmake must restore; piece lists compared as multisets.
struct Snapshot {
  std::array<SquareWord, 192> squares;
  std::array<std::vector<int>, 13> lists;
  uint64_t keys[4];
  int pieceMaterial, epSquare, castling, side, halfmoveClock;
  const UndoRecord *undoTop;
  std::array<uint64_t, REP_TABLE_SIZE> repTable;

  explicit Snapshot(const Board &b)
      : squares(b.squares), pieceMaterial(b.pieceMaterial), epSquare(b.epSquare), castling(b.castling),
        side(b.side), halfmoveClock(b.halfmoveClock), undoTop(b.undoTop), repTable(b.repTable) {
    for (int i = 0; i < 13; i++) {
      const PieceList &l = b.pieceList[i];
      lists[i].assign(l.squares.begin(), l.squares.begin() + l.count);
      std::sort(lists[i].begin(), lists[i].end());
    }
    for (int k = 0; k < 4; k++) keys[k] = b.keys[k];
  }
};

inline void expectSame(const Snapshot &a, const Snapshot &b) {
  for (int w = 0; w < 192; w++) {
    EXPECT_EQ(a.squares[w].lo, b.squares[w].lo) << "word " << w;
    EXPECT_EQ(a.squares[w].hi, b.squares[w].hi) << "word " << w;
  }
  for (int i = 0; i < 13; i++) EXPECT_EQ(a.lists[i], b.lists[i]) << "list of code " << i - 6;
  for (int k = 0; k < 4; k++) EXPECT_EQ(a.keys[k], b.keys[k]) << "keys[" << k << "]";
  EXPECT_EQ(a.pieceMaterial, b.pieceMaterial);
  EXPECT_EQ(a.epSquare, b.epSquare);
  EXPECT_EQ(a.castling, b.castling);
  EXPECT_EQ(a.side, b.side);
  EXPECT_EQ(a.halfmoveClock, b.halfmoveClock);
  EXPECT_EQ(a.undoTop, b.undoTop);
  EXPECT_TRUE(a.repTable == b.repTable);
}

// Resets the globals the position code uses: evaluation tables, keys from the
// fixed seed, the start position.
class PositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initEval();
    initKeys();
    ASSERT_EQ(importEPD(startFen), 0);
  }
  // Sets up a position that must be accepted.
  static void setUpFen(const char *fen) { ASSERT_EQ(importEPD(fen), 0) << fen; }
};
