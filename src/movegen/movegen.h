#pragma once
// Move generation: attack tests, the full pseudo-legal generator with scores
// and gives-check flags, the capture generator, and the combined legality
// test that prepares the check marks.

#include "position/position.h"

int attackw(const Board &b, int sq);
int attackb(const Board &b, int sq);
int inCheck(const Board &b, int side);

// Legality of the move just made by `side`, plus the opponent's check marks.
int inCheckSig(Board &b);

// Both write at most MAX_MOVES entries and return the end of the list.
Move *movegen(Board &b, Move *first);
Move *movegenb(Board &b, Move *first);
Move *movegenq(Board &b, Move *first);

// Leaf count of a full make/unmake tree walk to `depth` plies (legal moves only).
uint64_t perft(Board &b, int depth);
