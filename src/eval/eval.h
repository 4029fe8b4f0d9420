#pragma once
// Evaluation: the root-time piece-square tables, the cached node terms and the
// bare-kings draw.

#include "position/position.h"

// owned here
extern float mwght[256];
extern float ewght[256];

constexpr float drawValue = 0.0f;

void initEval();
int eval(Board &b);       // rebuilds pieceSquare and the running score
float dynEval(Board &b);  // White's point of view
int endgame(Board &b, float *value);
