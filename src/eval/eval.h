#pragma once
// Evaluation: the root-time piece-square tables, the cached node terms and the
// bare-kings draw.

#include <atomic>
#include "position/position.h"

// owned here
extern float mwght[256];           // middle-game weight by pieceMaterial
extern float ewght[256];           // end-game weight by pieceMaterial
extern int attstr[64];             // attack sum -> attack score (1/64 pawn)
extern int attackTable[7][16][16]; // [kind][dr + 8][df + 8], piece minus enemy king
// Writes "eval.csv" at every eval (on by default). Tests and benchmarks switch
// it off so that they do not rewrite a file in the working directory.
extern std::atomic<char> evalDump;

// The evaluation's own counting weights (pawn 1), indexed by code + 6. Not the
// board's `matlist`, whose pawn weight is 0 and which drives pieceMaterial.
extern const int evalMatlist[13];

constexpr float drawValue = 0.0f;

void initEval();
int eval(Board &b);      // rebuilds pieceSquare and the running score
float dynEval(Board &b); // White's point of view
int endgame(Board &b, float *value);

// The evaluation dump (what eval writes to "eval.csv"), to any path; returns 0
// when the file could not be created.
int dumpEval(const Board &b, const char *path);

// Parts of dynEval, exposed for tests. Values in 1/64 pawn, White's view.
struct PawnTerms {
  int score;        // pawn structure S
  int whiteShelter; // Ws
  int blackShelter; // Bs
};
PawnTerms pawnTerms(const Board &b);
int attackSum(const Board &b, int side); // side's rooks, bishops, queens, knights vs the enemy king
void initAttackTables();                 // attstr and attackTable; part of initEval
