#pragma once
// Shared by the tests that run the search thread in the test process itself:
// the test is the command thread and runs the game-flow step as the input
// loop does.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "position/position.h"
#include "search/search.h"
#include "../timing.h"

namespace vorektest {

// Ends the whole test process when a test hangs: a deadlock must fail, not
// wait for the ctest timeout.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : thread_([this, seconds] {
                                     std::unique_lock<std::mutex> lock(m_);
                                     if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                                       std::fprintf(stderr, "watchdog: the test hangs\n");
                                       _exit(3);
                                     }
                                   }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Polls cond for up to ms milliseconds, running the game-flow step between
// polls unless told not to.
template <class Cond>
bool waitUntil(Cond cond, int ms, bool runGameFlow = true) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (runGameFlow)
      gameFlow();
    if (cond())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// The tables, the start position and the parked search thread, once per test
// process; the fixtures set the flags and the mode they need in SetUp.
inline void startSearchThreadOnce() {
  static bool once = [] {
    initEval();
    initKeys();
    usePermanentHash = 0;
    allocHash(mainHash, 1 << 20);
    allocHash(pawnHash, 1 << 18);
    allocHash(whiteHash, 1 << 18);
    allocHash(blackHash, 1 << 18);
    flags.nobook = 1;
    flags.post = 0;
    importEPD(startFen);
    startWorkthread();
    // The first search after start-up resets the clocks; have it behind us.
    mode = MODE_FORCE;
    start();
    stop();
    searchFini = 0;
    return true;
  }();
  (void)once;
}

} // namespace vorektest
