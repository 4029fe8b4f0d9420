// The `stat` report: its rows in order, the ratio rows that need a divisor,
// the figures of the statistics record and of the tables, one line in
// protocol mode.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "../search/search_util.h"

namespace {

// Checks the text of the `stat` report against figures planted in global state. The tests write
// numbers into the stats record and the four hash tables, then most of them call rows(), which
// runs statReport and cuts the text into a vector that find() and labelsOf() look into. Two tests
// go through sepParse instead, to see where the text ends up in protocol mode and in console mode.
// Because the figures are global, the set-up clears them before each test.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    allocTestTables();
    clearStats();
    // These counters are fields of the tables, apart from the stats record. Figures such as the
    // 6000 pawn hits planted further down must not reach the rows of a later test.
    for (HashTable *t : {&mainHash, &pawnHash, &whiteHash, &blackHash}) {
      t->hits = 0;
      t->probes = 0;
      t->stores = 0;
      t->fill = 0;
    }
    flags = Flags{};
  }
  void TearDown() override { flags = Flags{}; }

  // The report split into its rows: "stat <table>", the "<tr>...</tr>" rows
  // and "</table>\n".
  static std::vector<std::string> rows() {
    std::array<char, 4096> text;
    const int len = statReport(text.data(), static_cast<int>(text.size()));
    std::string s(text.data(), static_cast<size_t>(len));
    std::vector<std::string> out;
    const std::string head = "stat <table>";
    // A report with another start gives an empty vector, so a size check fails instead of rows
    // being compared at shifted positions.
    if (s.rfind(head, 0) != 0) return out;
    out.push_back(head);
    size_t at = head.size();
    // The 5 is the length of the closing row tag, which stays with its row. If a row starts at 12
    // and its closing tag at 17, the piece is 17 + 5 - 12 = 10 characters long and the next search
    // starts at 22.
    for (size_t end; (end = s.find("</tr>", at)) != std::string::npos; at = end + 5)
      out.push_back(s.substr(at, end + 5 - at));
    // With the head at index 0 and this tail at the end, the vector has two elements more than the
    // report has table rows, and table row i sits at index i.
    out.push_back(s.substr(at));
    return out;
  }

  // The match runs through the closing cell tag, so the whole first cell has to equal the label. A
  // missing row gives an empty string, which the tests use to check for absence.
  static std::string find(const std::vector<std::string> &r, const std::string &label) {
    for (const std::string &row : r)
      if (row.rfind("<tr><td>" + label + "</td>", 0) == 0) return row;
    return "";
  }
};

// The labels of the 38 rows, in order (the first and last rows have none).
const char *const LABELS[38] = {
    nullptr,
    "ply",
    "move #",
    "positions",
    "moves done",
    "quiescence positions/moves",
    "main TT probes",
    "main TT 1st level stores",
    "main TT 2nd level stores",
    "main TT stores & shift",
    "main TT fill",
    "main TT 1st level hits",
    "main TT 2nd level hits",
    "main TT hit ratio",
    "main TT return",
    "main TT alpha return",
    "main TT beta return",
    "main TT pre cut",
    "main TT best move",
    "pawn TT probes",
    "pawn TT stores",
    "pawn TT fill",
    "pawn TT hits",
    "pawn TT miss ratio",
    "piece TT probes",
    "piece TT stores",
    "piece TT fill",
    "piece TT hits",
    "piece TT miss ratio",
    "pawn extension",
    "mate extension",
    "check extension",
    "threat extension",
    "recapture extension",
    "null move cutoff",
    "of",
    "zugzwang detected",
    nullptr,
};

std::vector<std::string> labelsOf(const std::vector<std::string> &rows) {
  std::vector<std::string> out;
  for (const std::string &r : rows) {
    const size_t a = r.find("<tr><td>");
    if (a == std::string::npos) continue;
    // The 8 is the length of the opening row and cell tags. For the ply row the first closing cell
    // tag is at 11, so 11 - 0 - 8 = 3 characters are taken.
    out.push_back(r.substr(a + 8, r.find("</td>") - a - 8));
  }
  return out;
}

} // namespace

TEST_F(Report, BeforeAnySearchTheRatioRowsAreMissing) {
  const std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 34u);
  EXPECT_EQ(r.front(), "stat <table>");
  EXPECT_EQ(r.back(), "</table>\n");
  std::vector<std::string> expected;
  // LABELS has the same indices as the full report. Leaving out the four ratio rows gives 36 - 4 =
  // 32 labels, or 34 elements with head and tail.
  for (int i = 1; i < 37; i++)
    if (i != 5 && i != 13 && i != 23 && i != 28) expected.push_back(LABELS[i]); // rows 6, 14, 24, 29
  EXPECT_EQ(labelsOf(r), expected);
  // The fill rows show 0 over the table sizes in units of 1024.
  EXPECT_EQ(find(r, "main TT fill"), "<tr><td>main TT fill</td><td>0/256</td></tr>");
  EXPECT_EQ(find(r, "pawn TT fill"), "<tr><td>pawn TT fill</td><td>0/16</td></tr>");
  EXPECT_EQ(find(r, "piece TT fill"), "<tr><td>piece TT fill</td><td>0/32</td><td>0/32</td></tr>");
  EXPECT_EQ(find(r, "ply"), "<tr><td>ply</td><td>0.00</td><td></td></tr>");
  // The move index is shown counting from one, the move count as it stands: index 0 of 0 moves
  // gives 1/0.
  EXPECT_EQ(find(r, "move #"), "<tr><td>move #</td><td>1/0</td></tr>");
  // startTime 0: E is the whole clock reading, the rates come out near 0.
  EXPECT_EQ(find(r, "positions"), "<tr><td>positions</td><td>0</td><td>0</td></tr>");
}

TEST_F(Report, PositionsInThousandsAndTheQuiescenceShare) {
  // The share is quiescence over the sum of both counts: 500000 / 1500000 = 33.33% for positions
  // and 100000 / 400000 = 25.00% for moves.
  stats.positions = 1000000;
  stats.qPositions = 500000;
  stats.moves = 300000;
  stats.qMoves = 100000;
  stats.startTime = searchTime() - 10000000; // a search 10 s old
  const std::vector<std::string> r = rows();
  EXPECT_EQ(find(r, "quiescence positions/moves"),
            "<tr><td>quiescence positions/moves</td><td>33.33%</td><td>25.00%</td></tr>");
  const std::string positions = find(r, "positions");
  ASSERT_EQ(positions.rfind("<tr><td>positions</td><td>1500</td><td>", 0), 0u) << positions;
  // 1.5 million positions in about 10 s: about 150 thousand a second.
  const double rate = std::stod(positions.substr(std::string("<tr><td>positions</td><td>1500</td><td>").size()));
  // The clock runs on between setting startTime and making the report. A tolerance of 2 accepts an
  // age of up to about 10.13 s, since 1500 / 148 = 10.13.
  EXPECT_NEAR(rate, 150.0, 2.0);
  const std::string moves = find(r, "moves done");
  EXPECT_EQ(moves.rfind("<tr><td>moves done</td><td>400</td><td>", 0), 0u) << moves;
}

TEST_F(Report, AllThirtyEightRowsInOrderWithTheirFigures) {
  // The ply figure is kept in units of 1/256: 1280 / 256 = 5.00.
  stats.ply = 1280;
  stats.rootMoveIndex = 4;
  stats.rootMoveCount = 30;
  stats.positions = 2000;
  stats.moves = 1000;
  mainHash.probes = 40000;
  mainHash.stores = 7000;
  // Hits of both levels count towards the ratio: (12000 + 8000) / 40000 = 50%.
  mainHash.hits = 12000;
  // Fill is divided by 1024 and cut, not rounded: 5000 / 1024 = 4.88 shows as 4.
  mainHash.fill = 5000;
  stats.ttHits2 = 8000;
  // The two counts lie on either side of the rounding step: 3.499 thousand shows as 3, 3.5
  // thousand as 4.
  stats.ttStores2 = 3499;
  stats.ttShift2 = 3500;
  stats.ttReturn = 1000, stats.ttAlphaReturn = 2000, stats.ttBetaReturn = 3000;
  stats.ttPreCut = 4000, stats.ttBestMove = 5000;
  pawnHash.probes = 8000;
  pawnHash.stores = 2000;
  pawnHash.hits = 6000;
  // The hits of both piece tables stay 0, so the expected miss ratios come from stores over
  // probes: 100 / 1000 = 10% and 1000 / 2000 = 50%.
  whiteHash.probes = 1000, whiteHash.stores = 100;
  blackHash.probes = 2000, blackHash.stores = 1000;
  stats.checkExtensions = 9000;
  stats.nullCutoffs = 11000, stats.nullTries = 20000, stats.zugzwangs = 1500;
  const std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 38u);
  // The range leaves out the null first and last entries, from which no std::string may be built.
  std::vector<std::string> expected(LABELS + 1, LABELS + 37);
  EXPECT_EQ(labelsOf(r), expected);
  // The index counts as in rows() and LABELS. Rows 3 and 4, whose second figure depends on the
  // clock, have no entry here.
  struct Row {
    int index;
    const char *text;
  } table[] = {
      {1, "<tr><td>ply</td><td>5.00</td><td></td></tr>"},
      {2, "<tr><td>move #</td><td>5/30</td></tr>"},
      {5, "<tr><td>quiescence positions/moves</td><td>0.00%</td><td>0.00%</td></tr>"},
      {6, "<tr><td>main TT probes</td><td>40</td></tr>"},
      {7, "<tr><td>main TT 1st level stores</td><td>7</td></tr>"},
      {8, "<tr><td>main TT 2nd level stores</td><td>3</td></tr>"},
      {9, "<tr><td>main TT stores & shift</td><td>4</td></tr>"}, // 3.5 rounds to even
      {10, "<tr><td>main TT fill</td><td>4/256</td></tr>"},
      {11, "<tr><td>main TT 1st level hits</td><td>12</td></tr>"},
      {12, "<tr><td>main TT 2nd level hits</td><td>8</td></tr>"},
      {13, "<tr><td>main TT hit ratio</td><td>50%</td></tr>"},
      {14, "<tr><td>main TT return</td><td>1</td></tr>"},
      {15, "<tr><td>main TT alpha return</td><td>2</td></tr>"},
      {16, "<tr><td>main TT beta return</td><td>3</td></tr>"},
      {17, "<tr><td>main TT pre cut</td><td>4</td></tr>"},
      {18, "<tr><td>main TT best move</td><td>5</td></tr>"},
      {19, "<tr><td>pawn TT probes</td><td>8</td></tr>"},
      {20, "<tr><td>pawn TT stores</td><td>2</td></tr>"},
      {22, "<tr><td>pawn TT hits</td><td>6</td></tr>"},
      {23, "<tr><td>pawn TT miss ratio</td><td>25%</td></tr>"},
      {24, "<tr><td>piece TT probes</td><td>1</td><td>2</td></tr>"},
      {26, "<tr><td>piece TT fill</td><td>0/32</td><td>0/32</td></tr>"},
      {28, "<tr><td>piece TT miss ratio</td><td>10%</td><td>50%</td></tr>"},
      {29, "<tr><td>pawn extension</td><td>0</td></tr>"},
      {30, "<tr><td>mate extension</td><td>0</td></tr>"},
      {31, "<tr><td>check extension</td><td>9</td></tr>"},
      {32, "<tr><td>threat extension</td><td>0</td></tr>"},
      {33, "<tr><td>recapture extension</td><td>0</td></tr>"},
      {34, "<tr><td>null move cutoff</td><td>11</td></tr>"},
      {35, "<tr><td>of</td><td>20</td></tr>"},
      {36, "<tr><td>zugzwang detected</td><td>2</td></tr>"},
  };
  for (const Row &row : table) EXPECT_EQ(r[static_cast<size_t>(row.index)], row.text);
}

TEST_F(Report, PieceMissRatioNeedsBothCachesProbed) {
  whiteHash.probes = 1000;
  EXPECT_EQ(find(rows(), "piece TT miss ratio"), "");
  blackHash.probes = 1000;
  EXPECT_NE(find(rows(), "piece TT miss ratio"), "");
}

TEST_F(Report, ProtocolModeGivesOneLine) {
  flags.xboard = 1;
  stats.positions = 10;
  ::testing::internal::CaptureStdout();
  sepParse("stat");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("stat <table><tr><td>ply</td>", 0), 0u) << out;
  // The closing table tag and its newline are 9 characters. On shorter output the unsigned
  // subtraction below would wrap.
  ASSERT_GE(out.size(), 9u);
  EXPECT_EQ(out.substr(out.size() - 9), "</table>\n");
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(Report, ConsoleModeKeepsTheReportsStartInTheMessageRow) {
  sepParse("stat");
  // Only the start can be compared, because the message row holds at most 255 characters and the
  // report is longer.
  EXPECT_EQ(std::string(responseBuffer).rfind("stat <table><tr><td>ply</td><td>0.00</td>", 0), 0u) << responseBuffer;
}
