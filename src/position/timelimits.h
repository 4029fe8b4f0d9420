#pragma once
// The search clock and the limits of the running search, read by the
// searches, the permanent hash's flush and the thinking output. Defined here
// (position/timelimits.cpp); the clocks (engine/clock.cpp) set the limits at
// every clock switch.

#include <atomic>
#include <cstdint>

int64_t searchTime();                    // monotonic microseconds
extern std::atomic<uint64_t> t0;         // soft limit from stats.startTime, 0 = none
extern std::atomic<uint64_t> t1;         // hard limit from stats.startTime, 0 = none
extern std::atomic<uint64_t> clockReads; // calls of searchTime, for diagnostics
