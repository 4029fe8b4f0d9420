#include <gtest/gtest.h>
#include <thread>
#include "engine/engine.h"

TEST(Stats, ResetClearsOnlyThePerSearchCounters) {
  clearStats();
  for (Counter *c : {&stats.moves, &stats.qMoves, &stats.positions, &stats.qPositions, &stats.alphaCount,
                     &stats.betaCount, &stats.ttBestMove, &stats.ttPreCut, &stats.ttHits2, &stats.nullTries,
                     &stats.checkExtensions})
    c->inc();
  stats.nullTries.add(2);
  ++stats.nullTries;
  stats.nullTries += 1;
  resetSearchStats();
  for (Counter *c : {&stats.moves, &stats.qMoves, &stats.positions, &stats.qPositions, &stats.alphaCount,
                     &stats.betaCount, &stats.ttBestMove})
    EXPECT_EQ(*c, 0u);
  EXPECT_EQ(stats.ttPreCut, 1u);
  EXPECT_EQ(stats.ttHits2, 1u);
  EXPECT_EQ(stats.nullTries, 5u);
  EXPECT_EQ(stats.checkExtensions, 1u);
  clearStats();
  EXPECT_EQ(stats.nullTries, 0u);
}

TEST(Stats, BestMoveReadsBackWhole) {
  Move m{};
  m.score = -1.25f, m.piece = -4, m.check = 1, m.capture = 1, m.type = MT_PROMO_QUEEN, m.from = 100, m.to = 36;
  stats.bestMove = m;
  Move r = stats.bestMove;
  EXPECT_EQ(r.score, m.score);
  EXPECT_EQ(r.piece, m.piece);
  EXPECT_EQ(r.check, m.check);
  EXPECT_EQ(r.capture, m.capture);
  EXPECT_EQ(r.type, m.type);
  EXPECT_EQ(r.from, m.from);
  EXPECT_EQ(r.to, m.to);
}

// The search thread writes while the command thread reads: no torn move, no
// data race (this test also runs under ThreadSanitizer).
TEST(Stats, ThreadReaderSeesConsistentSnapshots) {
  clearStats();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 20000; i++) {
      stats.positions.inc();
      Move m{};
      m.from = i, m.to = -i, m.score = float(i);
      stats.bestMove = m;
      stats.bestScore = float(i);
      stats.ply = i;
    }
    done = true;
  });
  // A failed check ends the reading, but the writer is joined all the same:
  // a std::thread left running at the end of the test would end the program.
  uint64_t last = 0;
  bool consistent = true;
  while (!done && consistent) {
    Move m = stats.bestMove;
    uint64_t n = stats.positions;
    consistent = m.to == -m.from && m.score == float(m.from) && n >= last;
    EXPECT_TRUE(consistent) << "move " << m.from << "/" << m.to << " score " << m.score << ", count "
                            << n << " after " << last;
    last = n;
  }
  writer.join();
  EXPECT_EQ(stats.positions, 20000u);
  EXPECT_EQ(stats.ply, 20000);
}
