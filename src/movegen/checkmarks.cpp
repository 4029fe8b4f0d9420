// Check detection for moves: one walk around the king of the side that has
// just moved tells whether that king is attacked (the move is illegal) and
// marks, for each piece kind of the other side, the squares from which it
// would attack that king. The other side's next generation flags a move as
// giving check by comparing one mark with its stamp.

#include <cstring>

#include "movegen/movegen.h"
#include "movegen/scan.h"

using scan::lo;

namespace {

// Clears the mark tables of the five piece kinds of a colour (the kings'
// tables are never marked).
void clearMarks(Board &b, int colour) {
  for (int kind = ROOK; kind <= PAWN; kind++)
    std::memset(b.checkMarks[pieceIdx(kind * colour)], 0, sizeof b.checkMarks[0]);
}

// S is the colour that has just moved; its king is tested and the tables of
// the other colour E are marked with E's new stamp.
template <int S> int checkSig(Board &b) {
  constexpr int E = -S;
  unsigned &stamp = S > 0 ? b.blackCheckStamp : b.whiteCheckStamp;

  // A new stamp makes every earlier mark stale. Stamps are unsigned
  // and rise by 2; when one wraps, an old mark could equal a new stamp, so the
  // tables of that colour are cleared and the stamp starts again at 1.
  unsigned u = stamp + 2;
  if (u < stamp) {
    clearMarks(b, E);
    u = 1;
  }
  stamp = u;

  const PieceList &kl = b.pieceList[pieceIdx(KING * S)];
  if (kl.count == 0) return 0; // no king (FEN only): nothing to attack
  const int k = kl.squares[0];
  const SquareWord *sq = scan::squareBase(b);

  constexpr int EK = KING * E * 512, EQ = QUEEN * E * 512, ER = ROOK * E * 512;
  constexpr int EB = BISHOP * E * 512, EN = KNIGHT * E * 512, EP = PAWN * E * 512;
  unsigned *mR = scan::markBase(b, ROOK * E), *mB = scan::markBase(b, BISHOP * E);
  unsigned *mQ = scan::markBase(b, QUEEN * E), *mN = scan::markBase(b, KNIGHT * E);
  unsigned *mP = scan::markBase(b, PAWN * E);

  // Knights, in the order of kdirtab.
  for (int d : {132, 72, 124, 56, -132, -72, -124, -56}) {
    if (lo(sq, k + d) == EN) return 1;
    scan::at(mN, k + d) = u;
  }

  // Rank and file. The neighbour may hold the enemy king; every square
  // walked is marked up to and including the first one that is not empty.
  for (int d : {4, 64, -4, -64}) {
    int t = k + d;
    int v = lo(sq, t);
    if (v == EK || v == ER || v == EQ) return 1;
    scan::at(mR, t) = u;
    scan::at(mQ, t) = u;
    while (v == 0) {
      t += d;
      v = lo(sq, t);
      if (v == ER || v == EQ) return 1;
      scan::at(mR, t) = u;
      scan::at(mQ, t) = u;
    }
  }

  // The two diagonals toward the enemy, where an enemy pawn on
  // the neighbour attacks (above a white king, below a black one), then the
  // two others. The order follows White's walk and its mirror for Black.
  auto diagonal = [&](int d, bool pawnSide) {
    int t = k + d;
    int v = lo(sq, t);
    if (v == EK || v == EB || v == EQ || (pawnSide && v == EP)) return 1;
    if (pawnSide) scan::at(mP, t) = u;
    scan::at(mB, t) = u;
    scan::at(mQ, t) = u;
    while (v == 0) {
      t += d;
      v = lo(sq, t);
      if (v == EB || v == EQ) return 1;
      scan::at(mB, t) = u;
      scan::at(mQ, t) = u;
    }
    return 0;
  };
  constexpr int pd1 = S > 0 ? 68 : -60, pd2 = S > 0 ? 60 : -68;
  constexpr int od1 = S > 0 ? -60 : 68, od2 = S > 0 ? -68 : 60;
  if (diagonal(pd1, true) || diagonal(pd2, true)) return 1;
  if (diagonal(od1, false) || diagonal(od2, false)) return 1;
  return 0;
}

} // namespace

int inCheckSig(Board &b) { return b.side > 0 ? checkSig<1>(b) : checkSig<-1>(b); }

void resetCheckMarks(Board &b) {
  std::memset(b.checkMarks, 0, sizeof b.checkMarks);
  b.whiteCheckStamp = 1;
  b.blackCheckStamp = 1;
}
