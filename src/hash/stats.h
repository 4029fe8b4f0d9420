#pragma once
// Statistics record: the search counters, read by the report and the monitor.
// The hash tables count their traffic with the same counter types.
// The search thread writes these while the command thread reads them for the
// report and the monitor: every member is a relaxed atomic. A counter bump is
// a plain load and store (one writer), never a locked read-modify-write.

#include <atomic>
#include <cstdint>
#include "position/position.h"

template <class T>
struct Relaxed {
  std::atomic<T> value{};
  Relaxed &operator=(T v) {
    value.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return value.load(std::memory_order_relaxed); }
  T get() const { return value.load(std::memory_order_relaxed); }
  void set(T v) { value.store(v, std::memory_order_relaxed); }
};

template <class T>
struct BasicCounter : Relaxed<T> {
  using Relaxed<T>::operator=;
  void inc() { this->value.store(this->value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  void add(T n) { this->value.store(this->value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  BasicCounter &operator++() {
    inc();
    return *this;
  }
  void operator++(int) { inc(); }
  BasicCounter &operator+=(T n) {
    add(n);
    return *this;
  }
};
using Counter = BasicCounter<uint64_t>;

// A move entry written by one thread and read whole by another: a sequence
// count around two atomic words, so a reader never sees half of two moves.
struct SharedMove {
  std::atomic<uint32_t> seq{0};
  std::atomic<uint64_t> word[2]{};
  void set(const Move &m);
  Move get() const;
  SharedMove &operator=(const Move &m) {
    set(m);
    return *this;
  }
  operator Move() const { return get(); }
};

// Members in the order of the record; the unused gaps of its original layout
// are left out (it is never written to a file).
struct Stats {
  Relaxed<int32_t> ply; // nominal depth of the iteration, 1/256 ply
  Relaxed<int32_t> rootMoveIndex;
  Relaxed<int32_t> rootMoveCount;
  Counter moves;      // reset
  Counter qMoves;     // reset
  Counter positions;  // reset
  Counter qPositions; // reset
  Counter picked;     // reset: moves a node's loop took from its ordering (selective search)
  Counter alphaCount; // reset
  Counter betaCount;  // reset
  Counter ttPreCut;
  Counter ttBestMove; // reset
  Counter ttReturn;
  Counter ttAlphaReturn;
  Counter ttBetaReturn;
  Counter ttHits2;
  Counter ttShift2;
  Counter ttStores2;
  Counter zugzwangs;
  Counter nullCutoffs;
  Counter nullTries;
  Relaxed<int64_t> startTime; // microseconds
  Relaxed<int64_t> preloadedTime;
  Counter threatExtensions;
  Counter checkExtensions;
  Counter recaptureExtensions;
  Counter mateExtensions;
  Counter pawnExtensions;
  SharedMove bestMove;
  Relaxed<float> bestScore;
  Relaxed<float> previousScore;
};

// owned here
extern Stats stats;

// Clears the counters marked "reset" (the root search calls it at its start).
void resetSearchStats();
// Zeroes the whole record, as at program start (for tests).
void clearStats();
