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
// The full list in two halves, for a search that may stop before it needs
// the second: every capture (en passant and capturing under-promotions too)
// and queen promotion, then every other move. Together they hold the entries
// of movegen, each as movegen writes it and in movegen's relative order, at
// most last - first each.
Move *movegenNoisy(Board &b, Move *first, Move *last);
Move *movegenQuiet(Board &b, Move *first, Move *last);
// The entries of movegen that the piece of the side to move on square code
// `from` makes (none if there is no such piece): at most 27.
Move *movegenFrom(Board &b, int from, Move *first);
// The entry of movegen with these squares and type, as movegen writes it
// (score and check flag included), without generating the whole list: false
// when the position has no such pseudo-legal move. A move taken from the
// table or from another position is made only after this test.
bool generatedMove(Board &b, int from, int to, int type, Move *out);

// Leaf count of a full make/unmake tree walk to `depth` plies (legal moves only).
// Depth 0 counts 1; a depth above PERFT_MAX_DEPTH, or one the undo stack has
// no room for, counts 0.
uint64_t perft(Board &b, int depth);

// Clears every check-mark table and sets both stamps to 1, so that no mark of
// an earlier position or search counts (the root search, position set-up).
void resetCheckMarks(Board &b);

// A count that may run long asks this now and then (every few thousand
// leaves); true stops it.
using PerftStop = bool (*)();

// The `perft <depth>` command: one line "<move>: <count>" per legal root move
// (coordinate form, castling as the king's move), an empty line, then
// "Nodes searched: <total>" and "Time: <ms> ms, <nodes per second> nps".
// Returns 0 and prints nothing when the depth is below 1, above
// PERFT_MAX_DEPTH or beyond the room left on the undo stack (the caller
// answers "usage: perft <depth>"); 2 when `stop` said so, after the lines of
// the root moves counted whole and "perft stopped"; 1 otherwise. The board is
// left as found.
constexpr int PERFT_MAX_DEPTH = SEARCH_PLY_LIMIT;
int perftDivide(Board &b, int depth, FILE *out, PerftStop stop = nullptr);

// Seconds perftDivide may take at `depth`: shallower counts are timed until
// one takes PERFT_PROBE_SECONDS, and the last is multiplied by its growth
// over the one before once per ply still missing. -1 when `stop` said so;
// 0 for a depth perftDivide refuses. The board is left as found.
constexpr double PERFT_PROBE_SECONDS = 0.02;
double perftEstimate(Board &b, int depth, PerftStop stop = nullptr);

// The legal-move finder: the move of first..end with the type and squares of
// `m` (any move when `m` is nullptr) that does not leave the mover's king
// attacked; nullptr when there is none. Each candidate is made and taken back
// on `b`, whose `side` is the mover's; no search may be running on it.
const Move *findLegalIn(Board &b, const Move *first, const Move *end, const Move *m);
// The same over a list generated afresh for the position on `b`: 1 with the
// move in *out, its check flag exact (givesCheck), else 0.
int findLegalMove(Board &b, const Move *m, Move *out);

// Whether `m`, a move generated for the position on `b`, attacks the opponent's
// king once made: the move is made and taken back, so discovered checks,
// promotions, castling and en passant count. The generator's flag knows only
// direct checks, and only when the marks were prepared for this very
// position; a move text shown to anyone ('+') takes this answer instead.
// No search may be running on `b`.
int givesCheck(Board &b, const Move &m);
// givesCheck for every entry of first..end, written into its check flag.
void setExactChecks(Board &b, Move *first, Move *end);

// The game by rule for the side to move on `b` (no search may run on it):
// mated, stalemated, or a draw that can be claimed (the fifty-move rule,
// threefold repetition, kings with at most one minor piece or with bishops
// all on one colour of squares), in this order; else it goes on.
enum GameEnd { GAME_GOES_ON,
               GAME_MATED,
               GAME_STALEMATE,
               GAME_FIFTY_MOVES,
               GAME_REPETITION,
               GAME_NO_MATERIAL };
GameEnd gameEndByRule(Board &b);
// How often the position on `b` has stood in the game, this time included
// (same placement, side to move, castling rights and en-passant square).
int repetitionCount(const Board &b);
bool insufficientMaterial(const Board &b);
