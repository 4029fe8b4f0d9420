#pragma once
// Shared by the node searches: the count of nodes since the last look at the
// clock, and the look itself. The quiescence searches count their nodes too,
// so that a large capture tree below one node cannot delay the look; only
// the full-depth nodes look and stop, through searchLimitReached, so that
// every limit holds in both searches alike.

// Nodes between two looks at the clock. A fixed count instead of one scaled
// by the processor clock: at the search's speed it is well under a
// millisecond, so a hard limit is overshot by a millisecond or two, while
// reading a monotonic clock costs a few tens of nanoseconds.
constexpr unsigned CLOCK_POLL_NODES = 1024;

// The full-width search's; only the thread running the search touches it.
// The selective search's main thread keeps its own in its SearchThread.
inline unsigned clockCounter = 0;

// The look itself, every CLOCK_POLL_NODES nodes: reports the searched line
// for the monitor (searchReport.searchedLine) and checks the hard time limit
// and the node limit; true (with stopSearch set) when one is reached. The
// counter runs without a limit too, but then neither is read.
bool pollSearchLimits();

// Counts a full-depth node; true when the search must stop.
inline bool searchLimitReached(unsigned &counter) {
  if (counter <= CLOCK_POLL_NODES) {
    counter++;
    return false;
  }
  counter = 0;
  return pollSearchLimits();
}
inline bool searchLimitReached() { return searchLimitReached(clockCounter); }
