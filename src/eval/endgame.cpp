// Endgame recognition: the positions whose value is known without a search.
// Dead draws are recognised: bare kings, and pawnless positions in which no
// side has the material to force a mate (at most one minor piece each, or two
// knights against a bare king). Without this the search trades into them
// believing the extra piece wins.
#include "eval/eval.h"

int endgame(Board &b, float *value) {
  auto count = [&](int code) { return b.pieceList[pieceIdx(code)].count; };
  if (count(PAWN) + count(-PAWN) + count(ROOK) + count(-ROOK) + count(QUEEN) + count(-QUEEN) != 0)
    return 0;
  const int wn = count(KNIGHT), bn = count(-KNIGHT);
  const int wMinors = wn + count(BISHOP), bMinors = bn + count(-BISHOP);
  // A minor piece each (KBKN and the like) is a draw too: a mate there
  // needs the losing side's help, as with two knights.
  const bool dead = (wMinors <= 1 && bMinors <= 1) || (wMinors == 2 && wn == 2 && bMinors == 0) ||
                    (bMinors == 2 && bn == 2 && wMinors == 0);
  if (!dead) return 0;
  *value = drawValue;
  return 1;
}
