// The selective search's helper threads. Each searches the same root as the
// main thread, with its own board, ordering tables and counters, and shares
// only the main table with the others: what one finds reaches the others
// through the entries it stores. The main thread alone decides the move,
// keeps the clock, prints and writes the permanent file. The helpers live
// for one search: started when the main thread has set up the root, joined
// when it has finished, so that no thread outlives a search.

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#include "hash/hash.h"
#include "search/selective.h"

std::atomic<int> searchThreads{1};
std::atomic<char> helpersStop{0};

namespace {

// A helper's own evaluation caches, smaller than the shared ones: a helper
// meets fewer positions per search than the main thread has met in a game.
constexpr uint32_t HELPER_PAWN_ENTRIES = 1u << 16;
constexpr uint32_t HELPER_PIECE_ENTRIES = 1u << 16;

struct Helper {
  SearchThread t;
  std::vector<uint8_t> pawnStore, whiteStore, blackStore;
  HashTable pawn, white, black;
  std::thread thread;
  explicit Helper(int id)
      : pawnStore(size_t(HELPER_PAWN_ENTRIES) * sizeof(PawnEntry)),
        whiteStore(size_t(HELPER_PIECE_ENTRIES) * sizeof(PieceEntry)),
        blackStore(size_t(HELPER_PIECE_ENTRIES) * sizeof(PieceEntry)),
        pawn(sizeof(PawnEntry), HELPER_PAWN_ENTRIES, HELPER_PAWN_ENTRIES - 1, pawnStore.data()),
        white(sizeof(PieceEntry), HELPER_PIECE_ENTRIES, HELPER_PIECE_ENTRIES - 1, whiteStore.data()),
        black(sizeof(PieceEntry), HELPER_PIECE_ENTRIES, HELPER_PIECE_ENTRIES - 1, blackStore.data()) {
    t.id = id;
    t.st = &t.own;
    t.noise = uint32_t(id) * 0x9e3779b9u;
    clearOrdering(t);
  }
};

// Created by the main search thread on first use and kept; a slot once set
// stays, so searchNodes (any thread) reads the first `counted` without a lock.
std::array<std::unique_ptr<Helper>, MAX_SEARCH_THREADS - 1> pool;
std::atomic<int> counted{0}; // helpers whose counts belong to the last search
int running = 0;             // helpers started and not yet joined

// The game board's copy, its pointers into the undo stack moved to the
// copy's own.
void copyRoot(Board &to, const Board &from) {
  to = from;
  auto rebase = [&](UndoRecord *p) { return p ? to.undoStack.data() + (p - from.undoStack.data()) : nullptr; };
  to.undoTop = rebase(from.undoTop);
  to.gameTop = rebase(from.gameTop);
  to.searchLimit = rebase(from.searchLimit);
}

void runHelper(Helper *h, int maxDepth) {
  evalCaches = EvalCaches{&h->pawn, &h->white, &h->black};
  selectiveHelperSearch(h->t, maxDepth);
}

} // namespace

void startHelpers(int maxDepth, const Move *list, int count) {
  const int n = std::clamp(searchThreads.load(std::memory_order_relaxed), 1, MAX_SEARCH_THREADS) - 1;
  counted.store(0, std::memory_order_release);
  helpersStop = 0;
  for (int i = 0; i < n; i++) {
    if (!pool[size_t(i)]) pool[size_t(i)] = std::make_unique<Helper>(i + 1);
    Helper &h = *pool[size_t(i)];
    copyRoot(h.t.board, board);
    std::memcpy(h.t.root, list, sizeof(Move) * size_t(count));
    h.t.rootCount = count;
    h.t.own.moves = 0;
    h.t.own.qMoves = 0;
    ageOrdering(h.t);
  }
  counted.store(n, std::memory_order_release);
  running = 0;
  for (int i = 0; i < n; i++) {
    try {
      pool[size_t(i)]->thread = std::thread(runHelper, pool[size_t(i)].get(), maxDepth);
    } catch (const std::system_error &) {
      break; // the system gives no more threads: search with those it gave
    }
    running++;
  }
}

void stopHelpers() {
  helpersStop = 1;
  for (int i = 0; i < running; i++) pool[size_t(i)]->thread.join();
  running = 0;
}

void retireHelperCounts() { counted.store(0, std::memory_order_release); }

uint64_t searchNodes() {
  uint64_t n = stats.moves.get() + stats.qMoves.get();
  const int k = counted.load(std::memory_order_acquire);
  for (int i = 0; i < k; i++) n += pool[size_t(i)]->t.own.moves.get() + pool[size_t(i)]->t.own.qMoves.get();
  return n;
}

void clearHelpers() {
  for (auto &h : pool) {
    if (!h) continue;
    clearOrdering(h->t);
    std::memset(h->pawnStore.data(), 0, h->pawnStore.size());
    std::memset(h->whiteStore.data(), 0, h->whiteStore.size());
    std::memset(h->blackStore.data(), 0, h->blackStore.size());
  }
}
