// Endgame recognition: the positions whose value is known without a search.
// Only bare kings are recognised (a draw).
#include "eval/eval.h"

int endgame(Board &b, float *value) {
  int pieces = 0;
  for (int p = -5; p <= 5; p++)
    if (p != 0) pieces += b.pieceList[pieceIdx(p)].count;
  if (pieces != 0) return 0;
  *value = drawValue;
  return 1;
}
