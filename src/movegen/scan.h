#pragma once
// Internal to move generation: square reads by square code and the attack
// test, written once on the colour and inlined into the generators and the
// check detection. Other subsystems include movegen/movegen.h only.
//
// A square code is four times a square index, and a square word, a check mark
// and a piece-square value are all four bytes wide, so a square code is the
// byte offset of its entry in each of those tables. The helpers below use that
// instead of shifting the code back to an index on every read.

#include "position/position.h"

namespace scan {

static_assert(sizeof(SquareWord) == 4 && sizeof(float) == 4 && sizeof(unsigned) == 4,
              "square codes double as byte offsets into these tables");

template <class T> inline T &at(T *base, int code) {
  return *reinterpret_cast<T *>(reinterpret_cast<char *>(base) + code);
}
template <class T> inline const T &at(const T *base, int code) {
  return *reinterpret_cast<const T *>(reinterpret_cast<const char *>(base) + code);
}

// Square word of square code 0 (a1); border codes down to -136 stay inside.
inline const SquareWord *squareBase(const Board &b) { return b.squares.data() + wordOf(0); }

// Check-mark row of a piece code, positioned so that a square code indexes it.
inline unsigned *markBase(Board &b, int piece) { return b.checkMarks[pieceIdx(piece)] + wordOf(0); }
inline const unsigned *markBase(const Board &b, int piece) {
  return b.checkMarks[pieceIdx(piece)] + wordOf(0);
}

inline const float *psBase(const Board &b, int piece) { return b.pieceSquare[pieceIdx(piece)]; }

// The low half names the piece for both colours (code * 512, border +1).
inline int lo(const SquareWord *sq, int code) { return at(sq, code).lo; }

// The half a generator of colour S reads, with Black's negated so that both
// colours see 0 for empty, < 0 for an enemy piece and > 0 for their own piece
// or the border.
template <int S> inline int mine(const SquareWord *sq, int code) {
  if constexpr (S > 0)
    return at(sq, code).lo;
  else
    return -at(sq, code).hi;
}

// Is square code s attacked by colour S? Knights first (cheapest), then the
// rank and file rays, then the diagonals on which a pawn of S attacks
// (toward S's back rank), then the other two. What stands on s is not read.
template <int S> inline int attacks(const SquareWord *sq, int s) {
  constexpr int K = KING * S * 512, Q = QUEEN * S * 512, R = ROOK * S * 512;
  constexpr int B = BISHOP * S * 512, N = KNIGHT * S * 512, P = PAWN * S * 512;
  if (lo(sq, s + 132) == N || lo(sq, s + 72) == N || lo(sq, s + 124) == N || lo(sq, s + 56) == N ||
      lo(sq, s - 132) == N || lo(sq, s - 72) == N || lo(sq, s - 124) == N || lo(sq, s - 56) == N)
    return 1;

  // A ray: the neighbour may be `near` (king, and a pawn on its diagonals);
  // farther away only the two sliders of the line count.
  auto ray = [&](int d, int near1, int near2, int far1, int far2) {
    int t = s + d;
    int v = lo(sq, t);
    if (v == 0) {
      do {
        t += d;
        v = lo(sq, t);
      } while (v == 0);
      return v == far1 || v == far2;
    }
    return v == near1 || v == near2 || v == far1 || v == far2;
  };
  if (ray(4, K, K, R, Q) || ray(64, K, K, R, Q) || ray(-4, K, K, R, Q) || ray(-64, K, K, R, Q))
    return 1;
  // White pawns attack upward, so they stand below s (-60, -68); Black's above.
  constexpr int pd1 = S > 0 ? -60 : 68, pd2 = S > 0 ? -68 : 60;
  constexpr int od1 = S > 0 ? 68 : -60, od2 = S > 0 ? 60 : -68;
  if (ray(pd1, K, P, B, Q) || ray(pd2, K, P, B, Q)) return 1;
  if (ray(od1, K, K, B, Q) || ray(od2, K, K, B, Q)) return 1;
  return 0;
}

} // namespace scan
