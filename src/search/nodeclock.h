#pragma once
// Shared by the two node searches: the count of nodes since the last look at
// the clock. The quiescence search counts its nodes too, so that a large
// capture tree below one full-width node cannot delay the look at the clock;
// only the full-width search reads the clock and stops.

// Nodes between two looks at the clock. A fixed count instead of one scaled
// by the processor clock: at the search's speed it is well under a
// millisecond, so a hard limit is overshot by a millisecond or two, while
// reading a monotonic clock costs a few tens of nanoseconds.
constexpr unsigned CLOCK_POLL_NODES = 1024;

// Only the thread running the search touches it.
inline unsigned clockCounter = 0;
