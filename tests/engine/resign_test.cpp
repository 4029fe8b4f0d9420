// The resign rule's count: low scores of the engine's moves in a row.

#include <gtest/gtest.h>

#include "engine/engine.h"

TEST(ResignRule, CountsOnlyLowScoresOfConsecutiveOwnMoves) {
  resignMoves = 3;
  resignThreshold = 500;
  resetResignCount();
  // Plies two apart: the engine's moves. At the threshold is not below it.
  EXPECT_FALSE(resignDue(-6.0f, 10));
  EXPECT_FALSE(resignDue(-5.0f, 12));
  EXPECT_FALSE(resignDue(-6.0f, 14));
  EXPECT_FALSE(resignDue(-6.0f, 16));
  EXPECT_TRUE(resignDue(-9.0f, 18));
  // The count starts afresh after a resignation, a gap in the plies (a
  // take-back, another game) and a new game.
  EXPECT_FALSE(resignDue(-9.0f, 20));
  EXPECT_FALSE(resignDue(-9.0f, 22));
  EXPECT_FALSE(resignDue(-9.0f, 30));
  EXPECT_FALSE(resignDue(-9.0f, 32));
  resetResignCount();
  EXPECT_FALSE(resignDue(-9.0f, 34));
  EXPECT_FALSE(resignDue(-9.0f, 36));
  EXPECT_TRUE(resignDue(-9.0f, 38));
  // Off: never.
  resignMoves = 0;
  for (int ply = 0; ply < 20; ply += 2)
    EXPECT_FALSE(resignDue(-100.0f, ply));
  resignThreshold = DEFAULT_RESIGN_THRESHOLD;
}
