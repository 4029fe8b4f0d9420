// Temporary stand-in until the evaluation lands: material only.
#include "eval/eval.h"

// Gives each piece code one flat signed value across the board, then sums these over the piece
// lists into White's running score; dynEval adds nothing.
float mwght[256];
float ewght[256];

void initEval() {}

int eval(Board &b) {
  static const float value[7] = {0, 5, 3, 9, 3, 1, 0};
  float total = 0;
  // An index with bit 8 set lies past the h-file and holds zero; elsewhere code -3 gets -9.
  for (int p = -6; p <= 6; p++)
    for (int i = 0; i < 128; i++)
      b.pieceSquare[pieceIdx(p)][i] = (i & 8) ? 0.0f : (p > 0 ? value[p] : p < 0 ? -value[-p] : 0.0f);
  for (int p = -6; p <= 6; p++)
    for (int k = 0; k < b.pieceList[pieceIdx(p)].count; k++)
      total += b.pieceSquare[pieceIdx(p)][sqIndex(b.pieceList[pieceIdx(p)].squares[k])];
  b.undoTop->move.score = total;
  return 0;
}

float dynEval(Board &) { return 0.0f; }

int endgame(Board &, float *) { return 0; }
