#pragma once
// Protocol words of the interface (xboard).

#include <atomic>
#include <cstdint>
#include "position/position.h"

// Dispatcher handlers: each returns the number of words after its own that
// it consumed, or -1 after its usage line (the rest of the line is dropped).

// 64 plies in 1/256 ply: the depth of every search unless `sd` limits it.
constexpr int FULL_SEARCH_DEPTH = 16384;

// owned here
extern std::atomic<uint64_t> fixedMoveTime; // `st`, microseconds per move; 0 = the clocks decide
extern std::atomic<int> searchDepthLimit;   // `sd`, the search thread's root depth, 1/256 ply

// `new` and `level` end both limits.
void clearSearchLimits();
// The clock switch's time allocation when a fixed time per move is set: sets
// t0 and t1 from it and returns true; false (nothing changed) otherwise.
bool fixedTimeLimits();
int cmdExit(char **args); // leaves an analysis, else ends the program
int cmdUndo(char **args);
int cmdRemove(char **args);
int cmdResult(char **args); // consumes the rest of the line
int cmdSt(char **args);
int cmdSd(char **args);
int cmdLevelProtocol(char **args); // `level`, which also ends st and sd
int cmdTimeIgnored(char **args);   // `time`, `otim`: the engine keeps its own clocks
int cmdMoveNow(char **args);       // `?`
int cmdHint(char **args);
int cmdBk(char **args);
// Says once where the book was found, or where it was looked for in vain: a
// comment line under xboard ("# ..."), an info string under UCI.
void noteBookOnce(bool uci);
// The words of setboard after the four FEN fields: a halfmove clock (into
// the board unless the position was refused) and a move number, each only
// if it is a number; returns how many it consumed.
int setboardTail(char **args, int importFailed);
// protover's version number: 1 when the word after it is one, else 0.
int protocolVersionWords(char **args);
