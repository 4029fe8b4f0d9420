#pragma once
// Clocks and time limits.

#include <atomic>
#include <cstdint>
#include "position/position.h"
#include "position/timelimits.h"
#include "search/control.h"

// All times in microseconds, from a monotonic clock. The clock arrays have
// three slots indexed by side + 1: 0 Black, 1 the no-clock slot (charged
// while no side's clock runs), 2 White. Everything here is atomic: the search
// thread reads the limits while the command thread sets them, and the monitor
// reads the clocks while the search thread may run its first clock switch.

constexpr int CLOCK_SLOTS = 3;
constexpr int NO_CLOCK = 1;
constexpr int64_t DEFAULT_MOVE_OVERHEAD = 30000;
constexpr int64_t MAX_MOVE_OVERHEAD = 5000000;

// owned here (with t0, t1 and searchTime of position/timelimits.h, gameSide
// and setTC of search/control.h)
extern std::atomic<int64_t> initTime[CLOCK_SLOTS];      // time added per period
extern std::atomic<int32_t> initMoves[CLOCK_SLOTS];     // moves per period, 0 = whole game
extern std::atomic<int64_t> incrementTime[CLOCK_SLOTS]; // credited after each move of the side
extern std::atomic<int64_t> timeRemaining[CLOCK_SLOTS];
extern std::atomic<int32_t> movesRemaining[CLOCK_SLOTS];
extern std::atomic<int32_t> timeRunning; // -1 Black, +1 White, 0 none
extern std::atomic<double> lastTC;       // clock reading at the last switch
// What a move costs besides its search: noticing the end, writing the move,
// the interface reading it and stopping its clock. The allocation keeps it
// back from every move; the configuration key `moveOverhead` (milliseconds)
// and the UCI option MoveOverhead set it.
extern std::atomic<int64_t> moveOverhead; // microseconds

void initTC(); // full clocks, no clock running
void setTimeout(double soft, double hard);
void setBreakMove(const Move &m);
// `level <moves> <time> <increment>`: the handler returns the number of
// words it consumed (3), or -1 after its usage line (the line is dropped).
int cmdLevel(char **args);
// The level settings themselves: 0 when all three words are valid (then
// applied and the clocks reset), 1 when the time control is left unchanged.
int setLevel(const char *moves, const char *time, const char *increment);
