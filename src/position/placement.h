#pragma once
// Private to the position subsystem: the placement primitives as inline
// bodies, so make/unmake (makemove.cpp) runs them without calls. board.cpp
// exports the same bodies as putPiece, clrPiece, movePiece and unmovePiece.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

#include "position/position.h"

namespace placement {

// Forced: the compiler otherwise keeps one out-of-line copy per function.
#define PLACEMENT_INLINE inline __attribute__((always_inline))

// Toggling: keys[k] ^= hashKeys[piece][square][k]. Two toggles are folded
// into one update per key, with every table load done first (the keys and
// the table are both uint64_t, so interleaved stores would force reloads).
//
// A square code is four times the square index and a key entry is 32 bytes,
// so an entry lies code * 8 bytes into its piece's row: no shift back to the
// index. Square words (4 bytes) are addressed the same way, by the code as a
// byte offset from a1's word.
PLACEMENT_INLINE const uint64_t *entry(int piece, int sq) {
  static_assert(sizeof hashKeys[0][0] == 32);
  return reinterpret_cast<const uint64_t *>(reinterpret_cast<const char *>(hashKeys[pieceIdx(piece)]) + ptrdiff_t(sq) * 8);
}

PLACEMENT_INLINE SquareWord &word(Board &b, int sq) {
  return *reinterpret_cast<SquareWord *>(reinterpret_cast<char *>(b.squares.data() + wordOf(0)) + sq);
}

// An occupied square's word holds the same p * 512 in both halves, so the
// whole word shifted right by 25 is the code, with no 16-bit sign extension.
PLACEMENT_INLINE int code(Board &b, int sq) { return std::bit_cast<int32_t>(word(b, sq)) >> 25; }

PLACEMENT_INLINE void toggle(Board &b, int piece, int sq) {
  const uint64_t *h = entry(piece, sq);
  const uint64_t d0 = h[0], d1 = h[1], d2 = h[2], d3 = h[3];
  b.keys[0] ^= d0;
  b.keys[1] ^= d1;
  b.keys[2] ^= d2;
  b.keys[3] ^= d3;
}

PLACEMENT_INLINE void toggle2(Board &b, int p1, int s1, int p2, int s2) {
  const uint64_t *h = entry(p1, s1), *g = entry(p2, s2);
  const uint64_t d0 = h[0] ^ g[0], d1 = h[1] ^ g[1], d2 = h[2] ^ g[2], d3 = h[3] ^ g[3];
  b.keys[0] ^= d0;
  b.keys[1] ^= d1;
  b.keys[2] ^= d2;
  b.keys[3] ^= d3;
}

PLACEMENT_INLINE void setWord(Board &b, int sq, int piece) {
  const auto v = int16_t(piece * 512);
  word(b, sq) = SquareWord{v, v};
}

PLACEMENT_INLINE void listAppend(Board &b, int piece, int sq) {
  PieceList &l = b.pieceList[pieceIdx(piece)];
  // Only a malformed position could list a sixteenth piece; importEPD refuses
  // those, and promotions cannot exceed 15 of a code with at most 16 men.
  assert(l.count < 15);
  b.listSlot[sqIndex(sq)] = int8_t(l.count);
  l.squares[l.count++] = sq;
}

// Keeps the order of the remaining squares.
PLACEMENT_INLINE void listRemove(Board &b, int piece, int sq) {
  PieceList &l = b.pieceList[pieceIdx(piece)];
  int i = b.listSlot[sqIndex(sq)];
  assert(i < l.count && l.squares[i] == sq);
  for (l.count--; i < l.count; i++) {
    l.squares[i] = l.squares[i + 1];
    b.listSlot[sqIndex(l.squares[i])] = int8_t(i);
  }
}

PLACEMENT_INLINE void listReplace(Board &b, int piece, int oldSq, int newSq) {
  PieceList &l = b.pieceList[pieceIdx(piece)];
  // The slot index makes the hottest step of make/unmake a direct store
  // instead of a walk over the list.
  const int i = b.listSlot[sqIndex(oldSq)];
  assert(i < l.count && l.squares[i] == oldSq);
  l.squares[i] = newSq;
  b.listSlot[sqIndex(newSq)] = int8_t(i);
}

PLACEMENT_INLINE int put(Board &b, int sq, int piece) {
  const int q = code(b, sq);
  if (q == 0) {
    listAppend(b, piece, sq);
    toggle(b, piece, sq);
    b.pieceMaterial += matlist[pieceIdx(piece)];
  } else {
    listRemove(b, q, sq);
    listAppend(b, piece, sq);
    toggle2(b, q, sq, piece, sq);
    b.pieceMaterial += matlist[pieceIdx(piece)] - matlist[pieceIdx(q)];
  }
  setWord(b, sq, piece);
  return q;
}

PLACEMENT_INLINE int clr(Board &b, int sq) {
  const int q = code(b, sq);
  listRemove(b, q, sq);
  toggle(b, q, sq);
  word(b, sq) = SquareWord{0, 0};
  b.pieceMaterial -= matlist[pieceIdx(q)];
  return q;
}

// movePiece onto an empty square.
PLACEMENT_INLINE void moveQuiet(Board &b, int from, int to) {
  const int p = code(b, from);
  toggle2(b, p, from, p, to);
  listReplace(b, p, from, to);
  // The mover's word is p * 512 in both halves wherever it stands.
  word(b, to) = word(b, from);
  word(b, from) = SquareWord{0, 0};
}

// The taking of a victim on `to`, apart from the mover's part. It runs before
// the mover's list entry is replaced: the victim's slot entry for `to` would
// otherwise be overwritten by the mover's. Toggling the victim apart from the
// mover is the same exclusive or as toggling all three at once.
PLACEMENT_INLINE void take(Board &b, int q, int to) {
  listRemove(b, q, to);
  toggle(b, q, to);
  b.pieceMaterial -= matlist[pieceIdx(q)];
}

PLACEMENT_INLINE int move(Board &b, int from, int to) {
  const int q = code(b, to);
  if (q != 0) take(b, q, to);
  moveQuiet(b, from, to);
  return q;
}

// unmovePiece without its key toggles: undoMove puts back the keys doMove
// saved instead.
PLACEMENT_INLINE void unmoveSquares(Board &b, int at, int back, int restore) {
  const int p = code(b, at);
  listReplace(b, p, at, back);
  word(b, back) = word(b, at);
  word(b, at) = SquareWord{0, 0};
  if (restore != 0) {
    listAppend(b, restore, at);
    setWord(b, at, restore);
    b.pieceMaterial += matlist[pieceIdx(restore)];
  }
}

// unmovePiece without a piece to restore.
PLACEMENT_INLINE void unmoveQuiet(Board &b, int at, int back) {
  const int p = code(b, at);
  toggle2(b, p, at, p, back);
  listReplace(b, p, at, back);
  word(b, back) = word(b, at);
  word(b, at) = SquareWord{0, 0};
}

PLACEMENT_INLINE void unmove(Board &b, int at, int back, int restore) {
  unmoveQuiet(b, at, back);
  if (restore != 0) {
    listAppend(b, restore, at);
    toggle(b, restore, at);
    setWord(b, at, restore);
    b.pieceMaterial += matlist[pieceIdx(restore)];
  }
}

#undef PLACEMENT_INLINE

} // namespace placement
