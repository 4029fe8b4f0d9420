// What the searches tell the engine through searchReport, and what they ask
// of it: the same calls from the full-width and the selective root.

#include <vector>

#include "search/report.h"
#include "search_util.h"

namespace {

constexpr const char *MIDDLEGAME = "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - -";

// What one search reported, with the board as each call found it.
struct Recorded {
  int bookAsked = 0;
  Move book{};
  std::vector<uint64_t> lineKeys; // board.keys[0] at each thinking line
  std::vector<Move> lineBest;     // stats.bestMove at each thinking line
  int finals = 0;
  int finalBeforeLastLine = 0; // a thinking line came after the final one
  int searched = 0;
};
Recorded rec;

const SearchReport recorder{
    [](Move *out) {
      rec.bookAsked++;
      if (moveIsEmpty(rec.book)) return false;
      *out = rec.book;
      return true;
    },
    [] {
      rec.lineKeys.push_back(board.keys[0]);
      rec.lineBest.push_back(stats.bestMove.get());
      if (rec.finals) rec.finalBeforeLastLine++;
    },
    [] { rec.finals++; },
    [] { rec.searched++; },
};

class Report : public SearchTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    selectiveSearch = GetParam() ? 1 : 0;
    saved_ = searchReport;
    searchReport = recorder;
    rec = Recorded{};
  }
  void TearDown() override {
    searchReport = saved_;
    selectiveSearch = 0;
  }

 private:
  SearchReport saved_{};
};

} // namespace

TEST_P(Report, ThinkingLinesAtTheRootThenOneFinalLine) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  const uint64_t root = board.keys[0];
  searchm(6 * ONE_PLY);
  ASSERT_FALSE(rec.lineKeys.empty());
  for (uint64_t k : rec.lineKeys) EXPECT_EQ(k, root) << "a thinking line away from the root";
  // The last line names the move the search answers with.
  EXPECT_EQ(moveName(rec.lineBest.back()), moveName(returnMove.get()));
  EXPECT_EQ(rec.finals, 1);
  EXPECT_EQ(rec.finalBeforeLastLine, 0);
  // A search of this size looks at the clock more than once, each time with
  // the line for the monitor.
  EXPECT_GE(rec.searched, 2);
  EXPECT_EQ(rec.bookAsked, 0) << "the fixture turns the book off";
}

TEST_P(Report, TheBookIsAskedOnlyWhenOnAndNotInAnAnalysis) {
  struct Case {
    char nobook, analysis;
    int asked;
  };
  for (const Case c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{0, 1, 0}, Case{1, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "nobook " << int(c.nobook) << " analysis " << int(c.analysis));
    ASSERT_EQ(importEPD(MIDDLEGAME), 0);
    rec = Recorded{};
    flags.nobook = c.nobook;
    analysisSearch = c.analysis;
    searchm(3 * ONE_PLY);
    EXPECT_EQ(rec.bookAsked, c.asked);
    EXPECT_EQ(rec.finals, 1) << "no book move: the search runs and reports";
  }
  analysisSearch = 0;
}

TEST_P(Report, ABookMoveIsTheAnswerWithoutASearch) {
  ASSERT_EQ(importEPD(MIDDLEGAME), 0);
  rec.book = findMove("c4f7");
  ASSERT_FALSE(moveIsEmpty(rec.book));
  flags.nobook = 0;
  searchm(6 * ONE_PLY);
  EXPECT_EQ(rec.bookAsked, 1);
  EXPECT_EQ(moveName(returnMove.get()), "c4f7");
  EXPECT_EQ(stats.positions.get() + stats.qPositions.get(), 0u);
  EXPECT_TRUE(rec.lineKeys.empty());
  EXPECT_EQ(rec.finals, 0);
  EXPECT_EQ(rec.searched, 0);
}

INSTANTIATE_TEST_SUITE_P(BothSearches, Report, ::testing::Values(false, true),
                         [](const auto &param) { return param.param ? "Selective" : "FullWidth"; });
