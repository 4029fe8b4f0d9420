// The statistics record: search counters shared with the report and monitor.
#include <array>
#include <bit>
#include "hash/stats.h"

// Holds the one statistics record and passes its best move between threads under a sequence count:
// the writer makes the count odd, stores two words and makes it even again, while a reader retries
// until its copy falls within one even count.
Stats stats;

void SharedMove::set(const Move &m) {
  const auto w = std::bit_cast<std::array<uint64_t, 2>>(m);
  // Relies on a single writer: two at once could both take 4 to 6 and leave mixed words under an
  // even count.
  const uint32_t s = seq.load(std::memory_order_relaxed);
  seq.store(s + 1, std::memory_order_relaxed); // odd: a write is under way
  // Keeps the word stores behind the odd count; otherwise a reader could pair new words with the
  // old even count.
  std::atomic_thread_fence(std::memory_order_release);
  word[0].store(w[0], std::memory_order_relaxed);
  word[1].store(w[1], std::memory_order_relaxed);
  seq.store(s + 2, std::memory_order_release);
}

Move SharedMove::get() const {
  for (;;) {
    const uint32_t s1 = seq.load(std::memory_order_acquire);
    std::array<uint64_t, 2> w = {word[0].load(std::memory_order_relaxed), word[1].load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    const uint32_t s2 = seq.load(std::memory_order_relaxed);
    // Counts 4 and 6 mean a write finished in between, 5 and 5 that one is still under way; both
    // retry.
    if (s1 == s2 && !(s1 & 1)) return std::bit_cast<Move>(w);
  }
}

void resetSearchStats() {
  for (Counter *c : {&stats.moves, &stats.qMoves, &stats.positions, &stats.qPositions, &stats.picked, &stats.alphaCount,
                     &stats.betaCount, &stats.ttBestMove})
    *c = 0;
}

void clearStats() {
  stats.ply = 0, stats.rootMoveIndex = 0, stats.rootMoveCount = 0;
  for (Counter *c : {&stats.moves, &stats.qMoves, &stats.positions, &stats.qPositions, &stats.picked, &stats.alphaCount,
                     &stats.betaCount, &stats.ttPreCut, &stats.ttBestMove, &stats.ttReturn, &stats.ttAlphaReturn,
                     &stats.ttBetaReturn, &stats.ttHits2, &stats.ttShift2, &stats.ttStores2, &stats.zugzwangs,
                     &stats.nullCutoffs, &stats.nullTries, &stats.threatExtensions, &stats.checkExtensions,
                     &stats.recaptureExtensions, &stats.mateExtensions, &stats.pawnExtensions})
    *c = 0;
  stats.startTime = 0, stats.preloadedTime = 0;
  // Goes through set(), so the sequence count moves on instead of returning to zero.
  stats.bestMove = Move{};
  stats.bestScore = 0.0f, stats.previousScore = 0.0f;
}
