#pragma once
// Search control: the command thread starts, stops and drops searches
// through these. The search thread and the game flow (engine/workthread.cpp,
// engine/clock.cpp) define them, and only the engine calls them: a lower
// floor that must know whether a search runs asks through a call the engine
// fills (searchIdle).

#include <atomic>
#include <cstdint>

extern std::atomic<char> searchFini;
extern std::atomic<char> computerTurn;
extern std::atomic<char> pondering;

// Command thread only. start() wakes the search thread (a search already asked
// for or running serves the request); stop() ends a running search and waits
// until the thread has parked; stopped() is 1 when no search runs.
void start();
void stop();
int stopped();
// Drops a running ponder search and takes the predicted move back. Every
// command that stops the search or replaces the position calls it first.
void unPonder();
// For commands that replace the game position (new, setboard, test, the book
// minimax) and for the end of the program: unPonder, clear computerTurn, stop
// the search and drop its result.
void haltSearch();
// stop() for a search whose result is dropped or whose position is no longer
// the game's: none of its thinking lines goes out after the call begins.
void abandonSearch();

// The game's side to move, which the clock switch starts. The command thread
// sets it whenever it changes the game position (a move made or taken back,
// new, setboard, white, black): the board's own `side` is flipped by a
// running search and cannot be read then.
extern std::atomic<int32_t> gameSide;
void setTC(); // the clock switch and the limits of the next search
