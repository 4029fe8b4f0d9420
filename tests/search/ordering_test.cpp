// Move ordering: the partial sort and the transposition-table move rules.

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "search_util.h"

namespace {

std::vector<Move> withScores(const std::vector<float> &scores) {
  std::vector<Move> list;
  for (size_t i = 0; i < scores.size(); i++) {
    Move m{};
    m.score = scores[i];
    m.from = static_cast<int>(i) * 4; // identifies the entry
    list.push_back(m);
  }
  return list;
}

std::vector<float> scoresOf(const std::vector<Move> &list) {
  std::vector<float> s;
  for (const Move &m : list) s.push_back(m.score);
  return s;
}

// The first k scores must be the k best in order, and the list a permutation.
void expectTopSorted(std::vector<Move> list, const std::vector<float> &original, int side, size_t k) {
  sort(list.data(), list.data() + list.size() - 1, side);
  std::vector<float> expected = original;
  if (side > 0)
    std::sort(expected.begin(), expected.end(), std::greater<float>());
  else
    std::sort(expected.begin(), expected.end());
  std::vector<float> got = scoresOf(list);
  const size_t n = std::min(k, got.size());
  for (size_t i = 0; i < n; i++) EXPECT_EQ(got[i], expected[i]) << "place " << i;
  std::vector<float> a = got, b = original;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "not a permutation";
  std::vector<int> froms;
  for (const Move &m : list) froms.push_back(m.from);
  std::sort(froms.begin(), froms.end());
  EXPECT_TRUE(std::adjacent_find(froms.begin(), froms.end()) == froms.end()) << "an entry was duplicated";
}

} // namespace

TEST(Sort, OneEntryAndTwoEqualEntriesStayAsTheyAre) {
  std::vector<Move> one = withScores({3.0f});
  sort(one.data(), one.data(), 1);
  EXPECT_EQ(one[0].from, 0);

  for (int side : {1, -1}) {
    std::vector<Move> two = withScores({1.5f, 1.5f});
    sort(two.data(), two.data() + 1, side);
    EXPECT_EQ(two[0].from, 0);
    EXPECT_EQ(two[1].from, 4);
  }
}

TEST(Sort, SetsMaxrToTheFifthEntry) {
  std::vector<Move> list = withScores({1, 2, 3, 4, 5, 6, 7});
  sort(list.data(), list.data() + 6, 1);
  EXPECT_EQ(maxr, list.data() + 4);
}

TEST(Sort, DescendingForWhiteAscendingForBlack) {
  const std::vector<float> scores = {0.5f, -2.0f, 3.25f, 1.0f, -0.75f, 2.0f};
  expectTopSorted(withScores(scores), scores, 1, scores.size());
  expectTopSorted(withScores(scores), scores, -1, scores.size());
}

TEST(Sort, FiveBestInOrderAmongManyEqualScores) {
  // Table of shapes that trip partition schemes: all equal, a few distinct
  // among equals, already sorted, reversed, and the best ones at the end.
  const std::vector<std::vector<float>> cases = {
      std::vector<float>(40, 1.0f),
      {1, 1, 1, 1, 1, 1, 1, 1, 9, 1, 1, 1, 8, 1, 1, 7, 1, 1, 1, 1, 6, 5, 1, 1},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 3},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
      {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
      {-1, -1, -1, -1, -1, -1, -1, 4, 4, 4, 4, 4, 4},
      {5, 5, 5, 5, 5, 5, 5, 5, -3, -3},
  };
  for (const auto &scores : cases) {
    expectTopSorted(withScores(scores), scores, 1, 5);
    expectTopSorted(withScores(scores), scores, -1, 5);
  }
}

TEST(Sort, FiveBestInOrderOnRandomLists) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; round++) {
    const int n = 1 + static_cast<int>(rng() % 80);
    std::vector<float> scores;
    for (int i = 0; i < n; i++) scores.push_back(static_cast<float>(static_cast<int>(rng() % 9)) * 0.25f);
    const int side = (round & 1) ? 1 : -1;
    expectTopSorted(withScores(scores), scores, side, 5);
  }
}

class HashMoveOrder : public SearchTest {};

TEST_F(HashMoveOrder, StoredMoveComesToTheFrontWithItsType) {
  // White pawn on b7 can promote on b8 and capture on a8 and c8.
  prepareNode("r1n1k3/1P6/8/8/8/8/8/4K3 w - -");
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  sort(list, end - 1, board.side);

  MainEntry e{};
  e.from = static_cast<uint8_t>(sqIndex(sq("b7")));
  e.to = static_cast<uint8_t>(sqIndex(sq("b8")));
  e.typeBound = MT_PROMO_KNIGHT | (BOUND_EXACT << BOUND_SHIFT);
  e.depth = 512;
  const uint64_t used = stats.ttBestMove;
  orderHashMove(board, list, end, e);
  EXPECT_EQ(list[0].from, sq("b7"));
  EXPECT_EQ(list[0].to, sq("b8"));
  EXPECT_EQ(list[0].type, MT_PROMO_KNIGHT);
  EXPECT_EQ(stats.ttBestMove, used + 1);
}

TEST_F(HashMoveOrder, KnightPromotionDoesNotMatchAStoredQueenPromotion) {
  // Only the knight promotion exists in this list: the stored queen
  // promotion with the same squares must not bring it forward.
  prepareNode("r1n1k3/1P6/8/8/8/8/8/4K3 w - -");
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  // Drop every b7-b8 entry except the knight promotion, and put that last.
  Move *w = list;
  Move knight{};
  for (Move *m = list; m < end; m++) {
    const bool b8 = m->from == sq("b7") && m->to == sq("b8");
    if (b8 && m->type == MT_PROMO_KNIGHT) knight = *m;
    if (!b8) *w++ = *m;
  }
  *w++ = knight;
  end = w;
  MainEntry e{};
  e.from = static_cast<uint8_t>(sqIndex(sq("b7")));
  e.to = static_cast<uint8_t>(sqIndex(sq("b8")));
  e.typeBound = MT_PROMO_QUEEN | (BOUND_LOWER << BOUND_SHIFT);
  e.depth = 512;
  const Move first = list[0];
  orderHashMove(board, list, end, e);
  EXPECT_EQ(list[0].from, first.from);
  EXPECT_EQ(list[0].to, first.to);
  EXPECT_EQ((end - 1)->type, MT_PROMO_KNIGHT);
}

TEST_F(HashMoveOrder, QuiescenceEntryWithoutMovePutsQuietMovesFirst) {
  // White: Rd1 can take the queen on d8 (a capture sorts first), plus quiet
  // rook and king moves.
  prepareNode("3q3k/8/8/8/8/8/8/3R3K w - -");
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  sort(list, end - 1, board.side);
  ASSERT_NE(pieceAt(board, list[0].to), EMPTY) << "the capture sorts first";
  const long n = end - list;
  std::vector<Move> before(list, end);

  MainEntry e{}; // no move, depth 0
  e.typeBound = BOUND_UPPER << BOUND_SHIFT;
  orderHashMove(board, list, end, e);
  // The one capture changed places with the first quiet move.
  EXPECT_EQ(pieceAt(board, list[0].to), EMPTY);
  EXPECT_EQ(list[1].from, before[0].from);
  EXPECT_EQ(list[1].to, before[0].to);
  for (long i = 2; i < n; i++) EXPECT_EQ(list[i].to, before[i].to);
}

TEST_F(HashMoveOrder, FullWidthEntryWithoutMoveChangesNothing) {
  prepareNode("3q3k/8/8/8/8/8/8/3R3K w - -");
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  sort(list, end - 1, board.side);
  std::vector<Move> before(list, end);
  MainEntry e{};
  e.depth = 256; // a full-width entry that stored no move
  e.typeBound = BOUND_UPPER << BOUND_SHIFT;
  orderHashMove(board, list, end, e);
  for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(list[i].to, before[i].to);
}

TEST(HashMoveDepth, UsableUpToTwoPliesShallower) {
  EXPECT_TRUE(hashMoveUsable(1024 - 512, 1024));
  EXPECT_TRUE(hashMoveUsable(1024, 1024));
  EXPECT_FALSE(hashMoveUsable(1024 - 513, 1024));
  EXPECT_FALSE(hashMoveUsable(1024 - 768, 1024)); // three plies shallower
}
