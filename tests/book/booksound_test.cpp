// The shipped book against the engine's own search: no book move may be
// valued far above what a shallow search of the position it leads to gives
// it, or the engine plays a move that loses material at once because a book
// line said so (it once played 1. e4 e5 2. Nf3 Nc6 3. Nxe5 at +3.20: the
// book went on from there only with 3... f5, a transposition into the
// Latvian Gambit, and bound to that move Black never took the knight). Nor
// may the best book move of a position lie far below what a search of the
// position finds, or the engine plays that move where it should leave the
// book.
//
// Every position of every line the book was built from (data/
// openings_coord.txt) is checked, reached through the moves of its line; the
// positions are split into shards that run as separate tests, so that ctest
// runs them side by side.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "book_helpers.h"
#include "display/display.h"
#include "hash/stats.h"
#include "search/search.h"

namespace {

constexpr int CHECK_PLIES = 6;
// A position that fails at 6 plies is searched again to the depth the book
// was valued with where a side leaves it (8): a gambit's compensation or a
// sacrifice is often beyond 6 plies (the Ruy Lopez Exchange's 6. h3 h5, the
// Slav's piece sacrifice 9... Bxe4 10. fxe4 Nxe4), and the deeper search
// judges it.
constexpr int CONFIRM_PLIES = 8;
// How far a book move's value may lie from the search's value of it, in
// pawns. The book's values come from deeper searches (10 plies at the ends
// of the lines, 8 where a side may leave the book), which differ from a
// 6-ply search by up to 1.4 pawns in the shipped book; a lost piece is more.
constexpr float MARGIN = 2.0f;
constexpr int SHARDS = 12;

// A position of the lines: the moves from the start that first reached it,
// the value its record gives the move into it (NaN: no record), and the best
// value of its own book moves (NaN: it has none).
struct LinePosition {
  std::vector<Move> line;
  float score;
  float bestMove;
};

float bestBookMove() {
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  float best = NAN;
  for (Move *m = list; m < end; m++)
    if (!(m->score <= best))
      best = m->score;
  return best;
}

std::string lineText(const std::vector<Move> &line) {
  std::string out;
  for (const Move &m : line)
    out += (out.empty() ? "" : " ") + booktest::moveText(m);
  return out;
}

// Every position of every line once (by its book key), the start position
// first; `records` counts those that have a record.
std::vector<LinePosition> linePositions(std::istream &in, size_t *records) {
  std::vector<LinePosition> out;
  std::set<uint64_t> seen;
  initBoard();
  out.push_back({{}, NAN, bestBookMove()});
  *records = 0;
  for (std::string text; std::getline(in, text);) {
    initBoard();
    std::istringstream words(text);
    std::vector<Move> line;
    for (std::string w; words >> w;) {
      const Move m = booktest::findMove(w.c_str());
      if (m.from == 0 && m.to == 0)
        break;
      doMove(board, m);
      const uint64_t k = bookKey(board);
      const int at = findBookRecord(k);
      board.side = -board.side;
      insertRep(board);
      line.push_back(m);
      if (seen.insert(k).second) {
        out.push_back({line, at >= 0 ? bookBuf[at].score : NAN, bestBookMove()});
        *records += at >= 0;
      }
    }
  }
  initBoard();
  return out;
}

// The value of the position the line leads to for the side to move there,
// by a search.
float searchedValue(const std::vector<Move> &line, int plies) {
  importEPD(startFen);
  for (const Move &m : line) {
    doMove(board, m);
    board.side = -board.side;
    insertRep(board);
  }
  searchm(plies * ONE_PLY);
  return stats.bestScore;
}

class ShippedBook : public booktest::StarterBookTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StarterBookTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // Searches by depth alone, without the book, quietly.
    flags.xboard = 1;
    flags.post = 0;
    flags.nobook = 1;
    t0 = t1 = 0;
  }
};

} // namespace

TEST_P(ShippedBook, BookMovesAgreeWithAShallowSearchSlow) {
  std::ifstream in(booktest::starterDir + "/openings_coord.txt");
  ASSERT_TRUE(in) << "no opening lines in data/";
  size_t records = 0;
  const std::vector<LinePosition> positions = linePositions(in, &records);
  // Every record is a position of some line.
  EXPECT_EQ(records, size_t(bookNum));
  int checked = 0;
  std::ostringstream high, low;
  for (size_t i = size_t(GetParam()); i < positions.size(); i += SHARDS) {
    const LinePosition &e = positions[i];
    if (std::isnan(e.score) && std::isnan(e.bestMove))
      continue;
    // For the side to move in the position; the move into it is worth the
    // negation to the side that made it.
    const auto fails = [&e](float searched) {
      return e.score > -searched + MARGIN || e.bestMove < searched - MARGIN;
    };
    float searched = searchedValue(e.line, CHECK_PLIES);
    checked++;
    if (fails(searched))
      searched = searchedValue(e.line, CONFIRM_PLIES);
    if (e.score > -searched + MARGIN)
      high << lineText(e.line) << ": book " << e.score << ", search " << -searched << "\n";
    if (e.bestMove < searched - MARGIN)
      low << lineText(e.line) << ": best book move " << e.bestMove << ", search " << searched << "\n";
  }
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(high.str().empty()) << "book moves valued more than " << MARGIN << " above a " << CONFIRM_PLIES
                                  << "-ply search of the position they lead to:\n"
                                  << high.str();
  EXPECT_TRUE(low.str().empty()) << "positions whose best book move is more than " << MARGIN << " below a "
                                 << CONFIRM_PLIES << "-ply search:\n"
                                 << low.str();
}

INSTANTIATE_TEST_SUITE_P(Shards, ShippedBook, ::testing::Range(0, SHARDS));
