// The search clock and the limits of the running search.

#include "position/timelimits.h"

#include <chrono>

std::atomic<uint64_t> t0{0};
std::atomic<uint64_t> t1{0};
std::atomic<uint64_t> clockReads{0};

int64_t searchTime() {
  clockReads.fetch_add(1, std::memory_order_relaxed);
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
