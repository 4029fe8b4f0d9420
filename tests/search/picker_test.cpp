// The staged move picker: every pseudo-legal move exactly once, in its
// stages, a move of the tables only when the position has it, and check
// flags that hold after searches below the node.

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "../movegen/movegen_util.h"
#include "search/picker.h"
#include "search/selective.h"

using namespace mgt;

namespace {

class Picker : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }
};

bool sameEntry(const Move &a, const Move &b) { return std::memcmp(&a, &b, sizeof(Move)) == 0; }

int rank(PickKind k) { return int(k); }

struct Picked {
  Move move;
  PickKind kind;
  int key;
};

// Every move the picker gives. With `searchBelow`, each move is made and a
// reply to it too, with the marks of both prepared as a search below the
// node prepares them, before the next move is asked for. With `dropAt`, the
// quiet moves are dropped once that many quiet moves have been given.
std::vector<Picked> pickAll(const Move &table, const Move killers[2], const Move &counter, const QuietHistory &h,
                            bool searchBelow, int dropAt = -1, int *offered = nullptr) {
  prepareMarks(board);
  MovePicker picker(board, table, killers, counter, h);
  std::vector<Picked> out;
  int quiets = 0;
  while (const Move *m = picker.next()) {
    out.push_back({*m, picker.kind(), picker.key()});
    if (picker.kind() == PickKind::Quiet && ++quiets == dropAt) picker.dropQuiets();
    if (!searchBelow) continue;
    doMove(board, *m);
    const bool illegal = inCheckSig(board);
    board.side = -board.side;
    if (!illegal) {
      prepareMarks(board);
      const std::vector<Move> replies = generate(board);
      if (!replies.empty()) {
        doMove(board, replies.back());
        inCheckSig(board);
        board.side = -board.side;
        prepareMarks(board);
        board.side = -board.side;
        undoMove(board);
      }
    }
    board.side = -board.side;
    undoMove(board);
  }
  if (offered) *offered = picker.offered();
  return out;
}

} // namespace

// Over some 800 positions, with a history of random keys and candidates
// from this position and from others: the picker gives exactly movegen's
// entries, each once and byte for byte (check flags too, though searches
// below the node rewrote the marks in between), the table move first when
// the position has it, then the stages in order: captures that hold
// material by exchange by falling victim value, killers and the counter move
// (quiet here), quiet moves by falling key, losing captures.
TEST_F(Picker, GivesEveryMoveOnceInItsStages) {
  std::mt19937 rng(24);
  static HistoryTable history;
  for (auto &s : history)
    for (auto &f : s)
      for (int &v : f) v = int(rng() % 20001) - 10000;
  // Continuation rows of random keys too: the quiet moves' order is that of
  // their whole history.
  static ContinuationRow rows[2];
  for (ContinuationRow &row : rows)
    for (auto &p : row)
      for (int16_t &v : p) v = int16_t(int(rng() % 20001) - 10000);
  const QuietHistory quietHistory{&history, {&rows[0], &rows[1]}, 2};
  std::vector<std::vector<Move>> earlier; // lists of positions before
  int positions = 0, tableFirst = 0, foreignTable = 0, killersGiven = 0, countersGiven = 0, bad = 0;
  forPerftPositions([&](const std::string &where, bool) {
    prepareMarks(board);
    const std::vector<Move> full = generate(board);
    auto pickFrom = [&](const std::vector<Move> &v) { return v.empty() ? Move{} : v[rng() % v.size()]; };
    // Candidates: half of them moves of this position, half of another one.
    auto candidate = [&] { return rng() % 2 || earlier.empty() ? pickFrom(full) : pickFrom(earlier[rng() % earlier.size()]); };
    const Move table = candidate(), killers[2] = {candidate(), candidate()}, counter = candidate();
    int offered = 0;
    const std::vector<Picked> got = pickAll(table, killers, counter, quietHistory, true, -1, &offered);

    ASSERT_EQ(got.size(), full.size()) << where;
    EXPECT_EQ(offered, int(full.size())) << where;
    std::vector<bool> seen(full.size(), false);
    for (const Picked &p : got) {
      const auto it = std::find_if(full.begin(), full.end(), [&](const Move &f) { return sameEntry(f, p.move); });
      ASSERT_NE(it, full.end()) << where << " gave " << coord(p.move) << ", not in the list as generated";
      ASSERT_FALSE(seen[it - full.begin()]) << where << " gave " << coord(p.move) << " twice";
      seen[it - full.begin()] = true;
    }
    const bool tableListed = std::any_of(full.begin(), full.end(), [&](const Move &f) { return sameMove(f, table); });
    if (tableListed && !moveIsEmpty(table)) {
      EXPECT_TRUE(sameMove(got[0].move, table)) << where;
      EXPECT_EQ(got[0].kind, PickKind::Table) << where;
      tableFirst++;
    } else {
      EXPECT_NE(got.empty() ? PickKind::Quiet : got[0].kind, PickKind::Table) << where;
      foreignTable += !moveIsEmpty(table);
    }
    for (size_t i = 0; i < got.size(); i++) {
      const Picked &p = got[i];
      if (i > 0) {
        EXPECT_LE(rank(got[i - 1].kind), rank(p.kind)) << where << " " << coord(p.move);
        if (got[i - 1].kind == p.kind && (p.kind == PickKind::GoodCapture || p.kind == PickKind::Quiet)) {
          EXPECT_GE(got[i - 1].key, p.key) << where << " " << coord(p.move);
        }
      }
      switch (p.kind) {
      case PickKind::Table: EXPECT_EQ(i, 0u) << where; break;
      case PickKind::GoodCapture: EXPECT_FALSE(losesExchange(board, p.move)) << where << " " << coord(p.move); break;
      case PickKind::BadCapture:
        EXPECT_TRUE(losesExchange(board, p.move)) << where << " " << coord(p.move);
        bad++;
        break;
      case PickKind::Killer:
        EXPECT_TRUE(isQuiet(board, p.move) && (sameMove(p.move, killers[0]) || sameMove(p.move, killers[1])))
            << where << " " << coord(p.move);
        killersGiven++;
        break;
      case PickKind::CounterMove:
        EXPECT_TRUE(isQuiet(board, p.move) && sameMove(p.move, counter)) << where << " " << coord(p.move);
        countersGiven++;
        break;
      case PickKind::Quiet: EXPECT_TRUE(isQuiet(board, p.move)) << where << " " << coord(p.move); break;
      }
    }
    earlier.push_back(full);
    positions++;
  });
  EXPECT_GT(positions, 700);
  // Each rule met often enough to count.
  EXPECT_GT(tableFirst, 300);
  EXPECT_GT(foreignTable, 300);
  EXPECT_GT(killersGiven, 200);
  EXPECT_GT(countersGiven, 100);
  EXPECT_GT(bad, 100);
}

// A table move of another position is refused whatever it is, also in a
// position whose table word it shares: a move from an empty square, of the
// other side's piece, a slider through a piece, a pawn capture onto an empty
// square, castling through check or without the rook.
TEST_F(Picker, RefusesTableMovesThePositionDoesNotHave) {
  static const HistoryTable history{};
  const Move none[2] = {};
  struct Case {
    const char *fen, *from, *to;
    int type;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "d4", "d5", MT_NORMAL},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a8", "a7", MT_NORMAL},
      {"r3k2r/8/8/8/8/8/P7/R3K2R w KQkq -", "a1", "a4", MT_ROOK_RIGHTS},
      {"r3k2r/8/8/8/8/8/4P3/R3K2R w KQkq -", "e2", "d3", MT_NORMAL},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1", "a2", MT_NORMAL}, // the type the rights rule out
      {"4k3/8/8/8/8/8/8/4K2R w KQ -", "e1", "c1", MT_CASTLE_QUEEN},
      {"4k3/8/8/8/8/5r2/8/R3K2R w KQ -", "e1", "g1", MT_CASTLE_KING},
      {"4k3/8/8/8/8/8/8/R3K3 w Q -", "e1", "g1", MT_CASTLE_KING},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - -", "e5", "d6", MT_EP}, // no en-passant square
      {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7", "a8", MT_NORMAL},
  };
  for (const Case &c : cases) {
    load(c.fen);
    prepareMarks(board);
    const std::vector<Move> full = generate(board);
    Move table{};
    table.from = sq(c.from), table.to = sq(c.to), table.type = int8_t(c.type);
    ASSERT_FALSE(std::any_of(full.begin(), full.end(), [&](const Move &f) { return sameMove(f, table); })) << c.fen;
    const std::vector<Picked> got = pickAll(table, none, Move{}, QuietHistory{&history}, false);
    EXPECT_EQ(got.size(), full.size()) << c.fen;
    for (const Picked &p : got) {
      EXPECT_NE(p.kind, PickKind::Table) << c.fen;
      EXPECT_FALSE(sameMove(p.move, table)) << c.fen;
    }
  }
}

// Once the quiet moves are dropped, only those that give check follow, and
// the losing captures still come: the move-count rule skips quiet moves, not
// captures or checks.
TEST_F(Picker, DroppedQuietsKeepChecksAndCaptures) {
  static const HistoryTable history{};
  const Move none[2] = {};
  int dropped = 0;
  forPerftPositions([&](const std::string &where, bool) {
    prepareMarks(board);
    const std::vector<Move> full = generate(board);
    for (int at : {1, 3}) {
      const std::vector<Picked> got = pickAll(Move{}, none, Move{}, QuietHistory{&history}, false, at);
      int quiets = 0;
      size_t cut = got.size();
      for (size_t i = 0; i < got.size(); i++)
        if (got[i].kind == PickKind::Quiet && ++quiets == at) cut = i + 1;
      for (size_t i = cut; i < got.size(); i++)
        if (got[i].kind == PickKind::Quiet) {
          EXPECT_TRUE(got[i].move.check) << where << " " << coord(got[i].move);
        }
      const auto noisy = std::count_if(full.begin(), full.end(), [](const Move &m) { return !isQuiet(board, m); });
      const auto given = std::count_if(got.begin(), got.end(), [](const Picked &p) { return !isQuiet(board, p.move); });
      EXPECT_EQ(given, noisy) << where;
      if (cut < got.size() || int(got.size()) < int(full.size())) dropped++;
    }
  });
  EXPECT_GT(dropped, 1000);
}

// The exchange of a quiet move: the opponent takes the moved piece where it
// stands when that pays, through the square it left and past a defended
// piece a king may not take; a promotion stands on the square as its piece.
// The bound's test agrees with the swap list at every margin.
TEST_F(Picker, QuietMoveExchangeIsWhatTheOpponentWins) {
  struct Case {
    const char *fen, *move;
    int gain;
  } cases[] = {
      {"4k3/8/8/8/8/2N5/8/4K3 w - -", "c3d5", 0},             // no attacker
      {"4k3/8/4p3/8/8/2N5/8/4K3 w - -", "c3d5", -325},        // en prise to a pawn
      {"4k3/8/4p3/8/4P3/2N5/8/4K3 w - -", "c3d5", 100 - 325}, // defended, still lost for a pawn
      {"3rk3/8/8/8/8/2N5/8/4K3 w - -", "c3d5", -325},         // en prise to a rook
      {"3rk3/8/8/8/4P3/2N5/8/4K3 w - -", "c3d5", 0},          // defended against the rook
      {"4k3/8/8/1n6/8/8/8/Q2RK3 w - -", "a1d4", 325 - 975},   // the queen for the knight
      {"3rk3/8/8/8/8/8/3R4/3RK3 w - -", "d2d5", 0},           // defended through the square it left
      {"8/8/8/3k4/8/N7/8/4K3 w - -", "a3c4", -325},           // next to the king
      {"8/8/8/3k4/8/NP6/8/4K3 w - -", "a3c4", 0},             // defended there: the king may not take
      {"4k3/8/8/3p4/8/4P3/8/4K3 w - -", "e3e4", -100},        // a pawn pushed en prise
      {"4k3/8/8/3p4/8/4PP2/8/4K3 w - -", "e3e4", 0},          // and defended
      {"4k3/8/2n5/8/8/4P3/8/4K3 b - -", "c6d4", -325},        // Black's knight to a pawn
      {"k2r4/4P3/8/8/8/8/8/4R1K1 w - -", "e7e8n", 225},       // a defended knight promotion
      {"k2r4/4P3/8/8/8/8/8/6K1 w - -", "e7e8r", 400 - 500},   // a rook promotion taken
      {"4k3/8/8/8/8/8/8/4K2R w K -", "e1g1", 0},              // castling
  };
  for (const Case &c : cases) {
    load(c.fen);
    prepareMarks(board);
    const Move m = find(board, c.move);
    ASSERT_FALSE(isCapture(board, m)) << c.fen;
    EXPECT_EQ(exchangeGain(board, m), c.gain) << c.fen << " " << c.move;
    for (int margin : {0, 99, 100, 224, 225, 324, 325, 650, 1000})
      EXPECT_EQ(losesExchangeBeyond(board, m, margin), c.gain < -margin) << c.fen << " " << c.move << " " << margin;
  }
}

// A quiet move's place follows its whole history: the side's entry and
// those of both continuation rows, the rows counted their weight's times.
// The move that comes last with no history at all is moved by each part.
TEST_F(Picker, QuietMovesFollowTheirContinuationRows) {
  load("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
  static HistoryTable side;
  static ContinuationRow rows[2];
  const Move none[2] = {};
  auto quiets = [&](const QuietHistory &h) {
    std::vector<Move> out;
    for (const Picked &p : pickAll(Move{}, none, Move{}, h, false))
      if (p.kind == PickKind::Quiet) out.push_back(p.move);
    return out;
  };
  std::memset(side, 0, sizeof side);
  std::memset(rows, 0, sizeof rows);
  const std::vector<Move> plain = quiets(QuietHistory{&side, {&rows[0], &rows[1]}});
  ASSERT_GT(plain.size(), 10u);
  const Move last = plain.back();
  int16_t &counterEntry = rows[0][contPiece(last.piece)][contSquare(last.to)];
  int16_t &followEntry = rows[1][contPiece(last.piece)][contSquare(last.to)];
  int &sideEntry = side[0][sqIndex(last.from)][sqIndex(last.to)];
  struct Case {
    const char *what;
    int sideValue, counterValue, followValue, weight;
    bool rowsGiven, first;
  } const cases[] = {
      {"counter-move row", 0, 12000, 0, 1, true, true},
      {"follow-up row", 0, 0, 12000, 1, true, true},
      {"the side's own", 12000, 0, 0, 0, true, true},
      {"rows of weight 0", 0, 12000, 12000, 0, true, false},
      {"no rows (no move before)", 0, 12000, 12000, 1, false, false},
      {"rows that cancel", 0, 12000, -12000, 1, true, false},
      {"the side's own outweighed by the rows", 16000, -9000, -9000, 1, true, false},
      {"a weak row counted twice", -10000, 7000, 0, 2, true, true},
  };
  for (const Case &c : cases) {
    sideEntry = c.sideValue, counterEntry = int16_t(c.counterValue), followEntry = int16_t(c.followValue);
    QuietHistory h{&side, {nullptr, nullptr}, c.weight};
    if (c.rowsGiven) h.cont[0] = &rows[0], h.cont[1] = &rows[1];
    const std::vector<Move> got = quiets(h);
    ASSERT_EQ(got.size(), plain.size()) << c.what;
    EXPECT_EQ(sameEntry(got.front(), last), c.first) << c.what << ": " << coord(got.front());
  }
}

// The rows a node reads: the opponent's move before it (counter-move
// history) and the side's own move before that (follow-up history), by
// piece and target; none for a move that is not there.
TEST_F(Picker, ContinuationRowsAreThoseOfTheMovesBefore) {
  auto t = std::make_unique<SearchThread>();
  struct Case {
    const char *what;
    std::vector<std::string> moves; // "null" passes the turn
    int counter[2], follow[2];      // [piece slot, square 0..63], -1: no row
  } const cases[] = {
      {"no move yet", {}, {-1, -1}, {-1, -1}},
      {"one move", {"e2e4"}, {4, 28}, {-1, -1}},
      {"two moves", {"e2e4", "g8f6"}, {9, 45}, {4, 28}},
      {"three moves", {"e2e4", "g8f6", "b1c3"}, {3, 18}, {9, 45}},
      {"after a null move", {"e2e4", "null"}, {-1, -1}, {-1, -1}},
      {"a null move two plies before", {"e2e4", "null", "d2d4"}, {4, 27}, {-1, -1}},
  };
  for (const Case &c : cases) {
    load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    for (const std::string &m : c.moves) {
      if (m == "null") board.side = -board.side;
      else play(board, find(board, m));
    }
    ContinuationRow *rows[2];
    continuationRows(*t, board, rows);
    auto expected = [&](int table, const int at[2]) -> ContinuationRow * {
      return at[0] < 0 ? nullptr : &t->continuation[table][at[0]][at[1]];
    };
    EXPECT_EQ(rows[0], expected(0, c.counter)) << c.what;
    EXPECT_EQ(rows[1], expected(1, c.follow)) << c.what;
  }
}
