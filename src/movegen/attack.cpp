// Attack tests: is a square attacked by White, by Black, is a king in check.
// The castling conditions, the quiescence search, the root search, the book
// minimax, the notation and the browser ask these.

#include "movegen/movegen.h"
#include "movegen/scan.h"

int attackw(const Board &b, int sq) { return scan::attacks<1>(scan::squareBase(b), sq); }

int attackb(const Board &b, int sq) { return scan::attacks<-1>(scan::squareBase(b), sq); }

int inCheck(const Board &b, int side) {
  // A position set up without that king (only a FEN can do it) has no king to
  // attack; reading a stale list entry instead would answer for a wrong square.
  if (side > 0) {
    const PieceList &k = b.pieceList[pieceIdx(KING)];
    return k.count > 0 ? attackb(b, k.squares[0]) : 0;
  }
  const PieceList &k = b.pieceList[pieceIdx(-KING)];
  return k.count > 0 ? attackw(b, k.squares[0]) : 0;
}
