// The selective search on several threads: the main table under concurrent
// probes and stores, a search on four threads (its answer, its summed node
// count, no helper left after it), the node limit over all threads, and one
// thread searching exactly as before. The suite's name matches the
// sanitizer stage's filter (ThreadSanitizer runs it).

#include <dirent.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "search/nodeclock.h"
#include "search_util.h"

namespace {

constexpr const char *MIDDLEGAME = "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - -";

// Threads of this process.
int threadCount() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

class SelectiveThreads : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    selectiveSearch = 1;
  }
  void TearDown() override {
    selectiveSearch = 0;
    searchThreads = 1;
    nodeLimit = 0;
  }
  // A fixed-depth selective search of `fen` on `threads` threads.
  void searchAt(const char *fen, int threads, int plies) {
    ASSERT_EQ(importEPD(fen), 0);
    searchThreads = threads;
    searchm(plies * ONE_PLY);
  }
};

} // namespace

// Writers store entries whose every field follows from the check word;
// readers of the same bucket must not see entries that mix two stores.
// Without the busy mark and the write count about one read in 200 was such a
// mix. With them a mix needs four stores into the entry while a reader is
// between its first and last load, which happens only when the system holds
// the reader back just then (a few times in a thousand runs of this test on
// a loaded machine, once each): the bound allows that, not the unguarded rate.
TEST_F(SelectiveThreads, TableCopiesRarelyMixTwoStores) {
  newSelectiveSearch();
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  const Board root = board;
  std::atomic<bool> go{false};
  std::atomic<long> torn{0}, seen{0};
  constexpr int ROUNDS = 20000;
  auto work = [&](int id) {
    Board b = root;
    b.undoTop = b.undoStack.data() + (root.undoTop - root.undoStack.data());
    auto own = std::make_unique<SearchThread>(); // too large for a thread's stack
    SearchThread &t = *own;
    t.id = id + 1; // a helper: counts nothing shared
    t.st = &t.own;
    while (!go) std::this_thread::yield();
    for (int i = 0; i < ROUNDS; i++) {
      // Four positions of one bucket: the low key word is kept.
      const uint64_t n = uint64_t(((i >> 1) + id) & 3) + 1;
      b.keys[0] = root.keys[0] ^ (n << 40);
      if ((i + id) % 2 == 0) {
        const int plies = int(n) * 2 + (id & 1);
        const Move m{0.0f, 1, 0, 0, 0, int(n) * 4, int(n + 8) * 4};
        writeSelective(t, b, plies * ONE_PLY, float(n), -SCORE_INFINITE, SCORE_INFINITE, &m, 0);
      } else {
        MainEntry e;
        if (!keptProbe(t, b, e)) continue;
        seen++;
        const int plies = e.depth / ONE_PLY;
        if (entryScore(e) != float(n) || (plies != int(n) * 2 && plies != int(n) * 2 + 1) ||
            entryFrom(e) != int(n) * 4 || entryTo(e) != int(n + 8) * 4)
          torn++;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back(work, i);
  go = true;
  for (std::thread &th : threads) th.join();
  EXPECT_GT(seen.load(), 0);
  EXPECT_LE(torn.load(), seen.load() / 5000) << "of " << seen.load() << " entries read";
}

// Four threads answer with a legal move at the depth asked, count the
// helpers' nodes in the total and leave no helper behind.
TEST_F(SelectiveThreads, FourThreadsAnswerCountAllNodesAndLeaveNoHelper) {
  // A first short search: a sanitizer's runtime starts a thread of its own
  // when the process first starts one.
  searchAt(MIDDLEGAME, 4, 3);
  const int before = threadCount();
  searchAt(MIDDLEGAME, 4, 9);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
  const uint64_t mainNodes = stats.moves.get() + stats.qMoves.get();
  EXPECT_GT(searchNodes(), mainNodes + mainNodes / 4) << "the helpers' nodes are summed";
  EXPECT_EQ(threadCount(), before) << "every helper is joined when the search ends";
  // A second search on the same threads reuses the helpers' records.
  searchAt(MIDDLEGAME, 4, 6);
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
  EXPECT_EQ(threadCount(), before);
}

// The node limit holds for all threads together: the total stops within
// what the threads search between two of the main thread's looks.
TEST_F(SelectiveThreads, NodeLimitCountsEveryThread) {
  constexpr uint64_t LIMIT = 300000;
  nodeLimit = LIMIT;
  searchAt(MIDDLEGAME, 4, 60);
  const uint64_t total = searchNodes();
  EXPECT_GE(total, LIMIT);
  // Each thread runs on for at most a look's worth of full-depth nodes and
  // their quiescence trees; a tenth of the limit is far beyond that.
  EXPECT_LE(total, LIMIT + LIMIT / 10);
  EXPECT_LT(stats.moves.get() + stats.qMoves.get(), LIMIT) << "the main thread alone stopped short";
  EXPECT_TRUE(isLegalRootMove(returnMove.get()));
}

// One thread is the search as it was: the same nodes after a search on four
// (the helpers change nothing the main thread keeps but the table, which a
// new game empties).
TEST_F(SelectiveThreads, OneThreadSearchesAsBefore) {
  newGameSearch();
  searchAt(MIDDLEGAME, 1, 7);
  const uint64_t alone = searchNodes();
  const Move best = returnMove.get();
  searchAt(MIDDLEGAME, 4, 7);
  newGameSearch();
  searchAt(MIDDLEGAME, 1, 7);
  EXPECT_EQ(searchNodes(), alone);
  EXPECT_TRUE(sameMove(returnMove.get(), best));
}

// The signature is a fixed figure: it searches on one thread whatever the
// count is set to, and leaves the count as it was.
TEST_F(SelectiveThreads, SignatureIsTheSameWithThreadsSet) {
  selectiveSearch = 0;
  const uint64_t alone = selectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST);
  searchThreads = 4;
  EXPECT_EQ(selectiveSignature(SELECTIVE_SIGNATURE_DEPTH_FAST), alone);
  EXPECT_EQ(searchThreads.load(), 4);
}
