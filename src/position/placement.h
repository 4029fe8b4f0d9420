#pragma once
// Private to the position subsystem: the placement primitives as inline
// bodies, so make/unmake (makemove.cpp) runs them without calls. board.cpp
// exports the same bodies as putPiece, clrPiece, movePiece and unmovePiece.

#include <algorithm>
#include <cassert>

#include "position/position.h"

namespace placement {

// Forced: the compiler otherwise keeps one out-of-line copy per function.
#define PLACEMENT_INLINE inline __attribute__((always_inline))

// Toggling: keys[k] ^= hashKeys[piece][square][k]. Two or three toggles are
// folded into one update per key, with every table load done first (the
// keys and the table are both uint64_t, so interleaved stores would force
// reloads).
PLACEMENT_INLINE const uint64_t *entry(int piece, int sq) { return hashKeys[pieceIdx(piece)][sqIndex(sq)]; }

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

PLACEMENT_INLINE void toggle3(Board &b, int p1, int s1, int p2, int s2, int p3, int s3) {
  const uint64_t *h = entry(p1, s1), *g = entry(p2, s2), *f = entry(p3, s3);
  const uint64_t d0 = h[0] ^ g[0] ^ f[0], d1 = h[1] ^ g[1] ^ f[1];
  const uint64_t d2 = h[2] ^ g[2] ^ f[2], d3 = h[3] ^ g[3] ^ f[3];
  b.keys[0] ^= d0;
  b.keys[1] ^= d1;
  b.keys[2] ^= d2;
  b.keys[3] ^= d3;
}

PLACEMENT_INLINE void setWord(Board &b, int sq, int piece) {
  const auto v = int16_t(piece * 512);
  b.squares[wordOf(sq)] = SquareWord{v, v};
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
  const int q = pieceAt(b, sq);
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
  const int q = pieceAt(b, sq);
  listRemove(b, q, sq);
  toggle(b, q, sq);
  b.squares[wordOf(sq)] = SquareWord{0, 0};
  b.pieceMaterial -= matlist[pieceIdx(q)];
  return q;
}

PLACEMENT_INLINE int move(Board &b, int from, int to) {
  const int p = pieceAt(b, from);
  const int q = pieceAt(b, to);
  // The victim leaves its list first: its slot entry for `to` would
  // otherwise be overwritten by the mover's.
  if (q != 0) listRemove(b, q, to);
  listReplace(b, p, from, to);
  if (q != 0) {
    toggle3(b, p, from, p, to, q, to);
    b.pieceMaterial -= matlist[pieceIdx(q)];
  } else {
    toggle2(b, p, from, p, to);
  }
  b.squares[wordOf(from)] = SquareWord{0, 0};
  setWord(b, to, p);
  return q;
}

PLACEMENT_INLINE void unmove(Board &b, int at, int back, int restore) {
  const int p = pieceAt(b, at);
  listReplace(b, p, at, back);
  setWord(b, back, p);
  if (restore != 0) {
    listAppend(b, restore, at);
    toggle3(b, p, at, p, back, restore, at);
    setWord(b, at, restore);
    b.pieceMaterial += matlist[pieceIdx(restore)];
  } else {
    toggle2(b, p, at, p, back);
    b.squares[wordOf(at)] = SquareWord{0, 0};
  }
}

#undef PLACEMENT_INLINE

} // namespace placement
