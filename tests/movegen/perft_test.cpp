// Perft over the reference suite: every position gives exactly its published
// leaf counts. The default run goes as deep as a node budget per build type
// allows; the PerftLong run checks every deeper count.

#include <cstdio>
#include <cstring>

#include "movegen_util.h"

using namespace mgt;

namespace {

// Leaf counts up to this many run by default: about 34 million nodes over the
// suite in an optimised build, 3 million in a Debug or sanitizer build.
#ifdef NDEBUG
constexpr uint64_t PERFT_BUDGET = 2000000;
#else
constexpr uint64_t PERFT_BUDGET = 200000;
#endif

// One test per line of perft.epd. The lines are numbered here rather than
// read when the tests are listed, so that the list does not depend on where
// the listing finds the data; a line beyond the file is skipped, and a file
// longer than the slots fails SuiteFitsTheSlots.
constexpr int PERFT_SLOTS = 41;

std::string caseName(const ::testing::TestParamInfo<int> &info) { return "line" + std::to_string(info.param); }

class PerftSuite : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { initKeys(); }

  void run(bool deep) {
    const std::vector<PerftCase> suite = loadPerftSuite();
    ASSERT_FALSE(suite.empty()) << "perft.epd not found in " << dataDir();
    const int line = GetParam();
    const PerftCase *found = nullptr;
    for (const PerftCase &c : suite)
      if (c.line == line) found = &c;
    if (found == nullptr) GTEST_SKIP() << "perft.epd has no line " << line;
    const PerftCase &c = *found;
    ASSERT_FALSE(c.counts.empty());
    load(c.fen);
    char before[82], after[82];
    convert2EPD(board, before);
    const UndoRecord *top = board.undoTop;
    int ran = 0;
    for (size_t d = 0; d < c.counts.size(); d++) {
      if ((c.counts[d] > PERFT_BUDGET) != deep) continue;
      EXPECT_EQ(perft(board, int(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
      ran++;
    }
    convert2EPD(board, after);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(board.undoTop, top);
    if (!deep) {
      EXPECT_GT(ran, 0);
    }
  }
};

using PerftLong = PerftSuite;

} // namespace

TEST_P(PerftSuite, CountsWithinBudget) { run(false); }
TEST_P(PerftLong, DeepCounts) { run(true); }

INSTANTIATE_TEST_SUITE_P(Epd, PerftSuite, ::testing::Range(1, PERFT_SLOTS + 1), caseName);
INSTANTIATE_TEST_SUITE_P(Epd, PerftLong, ::testing::Range(1, PERFT_SLOTS + 1), caseName);

TEST(PerftSuiteFile, SuiteFitsTheSlots) {
  const std::vector<PerftCase> suite = loadPerftSuite();
  ASSERT_FALSE(suite.empty()) << "perft.epd not found in " << dataDir();
  EXPECT_LE(suite.back().line, PERFT_SLOTS) << "perft.epd grew: raise PERFT_SLOTS";
}

class Perft : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }
};

// Runs perftDivide into a temporary file and returns what it printed.
static std::string divide(int depth, int *result) {
  FILE *f = std::tmpfile();
  *result = perftDivide(board, depth, f);
  std::rewind(f);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  std::fclose(f);
  return text;
}

TEST_F(Perft, DivideListsRootMovesThenTotals) {
  load(startFen);
  int result = 0;
  const std::string text = divide(2, &result);
  EXPECT_EQ(result, 1);
  const std::string head = "g1h3: 20\ng1f3: 20\nb1c3: 20\nb1a3: 20\nh2h3: 20\nh2h4: 20\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("a2a4: 20\n\nNodes searched: 400\nTime: "), std::string::npos) << text;
  unsigned long long ms = 0, nps = 0;
  const size_t time = text.find("Time: ");
  ASSERT_NE(time, std::string::npos);
  EXPECT_EQ(std::sscanf(text.c_str() + time, "Time: %llu ms, %llu nps\n", &ms, &nps), 2) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(Perft, DivideWritesCastlingAsKingMoveAndPromotionLetters) {
  load("r3k2r/pP6/8/8/8/8/8/R3K2R w KQkq -");
  int result = 0;
  const std::string text = divide(1, &result);
  for (const char *line : {"e1c1: 1\n", "e1g1: 1\n", "b7a8q: 1\n", "b7a8r: 1\n", "b7a8n: 1\n", "b7a8b: 1\n",
                           "b7b8q: 1\n", "b7b8n: 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST_F(Perft, DivideLeavesTheBoardAsFound) {
  load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  char before[82], after[82];
  convert2EPD(board, before);
  const uint64_t key = board.keys[0];
  int result = 0;
  const std::string text = divide(3, &result);
  EXPECT_NE(text.find("\nNodes searched: 97862\n"), std::string::npos) << text;
  convert2EPD(board, after);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(board.keys[0], key);
}

namespace {
int stopCalls = 0, stopAfter = 0;
bool stopAtCall() { return ++stopCalls > stopAfter; }
} // namespace

// A count asks its stop question as it goes; a yes ends it at once with the
// root moves counted whole, the board as found.
TEST_F(Perft, StopsWhenAskedAndEstimatesItsTime) {
  load(startFen);
  const uint64_t key = board.keys[0];
  stopCalls = 0;
  stopAfter = 30;
  FILE *f = std::tmpfile();
  EXPECT_EQ(perftDivide(board, 6, f, stopAtCall), 2);
  std::rewind(f);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  std::fclose(f);
  EXPECT_EQ(stopCalls, stopAfter + 1);
  EXPECT_NE(text.find("\nperft stopped\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Nodes searched"), std::string::npos) << text;
  EXPECT_EQ(board.keys[0], key);
  EXPECT_EQ(undoDepth(board), 0);
  // Without a stop it counts as before.
  int result = 0;
  EXPECT_NE(divide(3, &result).find("Nodes searched: 8902\n"), std::string::npos);
  // The estimate: tiny for a shallow count, beyond any wait for a deep one,
  // and stopped like the count.
  EXPECT_LT(perftEstimate(board, 3), 1.0);
  EXPECT_GT(perftEstimate(board, 20), 1e12);
  stopCalls = 0;
  stopAfter = 0;
  EXPECT_EQ(perftEstimate(board, 20, stopAtCall), -1.0);
  EXPECT_EQ(board.keys[0], key);
  EXPECT_EQ(perftEstimate(board, PERFT_MAX_DEPTH + 1), 0.0);
}

TEST_F(Perft, RefusesDepthsItCannotRun) {
  load(startFen);
  for (int depth : {0, -1, -100, PERFT_MAX_DEPTH + 1, 100000}) {
    int result = 1;
    EXPECT_EQ(divide(depth, &result), "") << depth;
    EXPECT_EQ(result, 0) << depth;
  }
  EXPECT_EQ(perft(board, 0), 1u);
  EXPECT_EQ(perft(board, PERFT_MAX_DEPTH + 1), 0u);
  // A long game on the undo stack leaves less room than PERFT_MAX_DEPTH.
  for (int i = 0; i < UNDO_STACK_SIZE - 4; i++) {
    const char *m = (i / 2) % 2 == 0 ? (i % 2 ? "g8f6" : "g1f3") : (i % 2 ? "f6g8" : "f3g1");
    play(board, find(board, m));
  }
  EXPECT_EQ(perft(board, 3), 8902u);
  EXPECT_EQ(perft(board, 4), 0u);
  int result = 1;
  EXPECT_EQ(divide(4, &result), "");
  EXPECT_EQ(result, 0);
}
