// Move text: str2move against generated lists, moveToStr of generated moves.

#include <cstring>
#include <string>

#include "../movegen/movegen_util.h"
#include "display/display.h"

using namespace mgt;

namespace {

class Notation : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }
};

// The coordinate text of the move str2move selects, or "-" when it fails.
std::string parse(const std::string &fen, const std::string &text) {
  load(fen);
  const std::vector<Move> list = generate(board);
  Move out{};
  if (!str2move(text.c_str(), &out, list.data(), list.data() + list.size())) return "-";
  // On success the whole entry is copied.
  for (const Move &m : list)
    if (std::memcmp(&m, &out, sizeof m) == 0) return coord(out);
  return "not a list entry";
}

const char *const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const char *const PROMO = "3r3k/4P3/8/8/8/8/8/4K3 w - -";     // e8 free, d8 a rook
const char *const BPAWN = "4k3/8/8/8/2n5/1P6/4B3/4K3 w - -";  // b3xc4 or Be2xc4
const char *const NOPAWN = "4k3/8/8/8/2n5/8/4B3/4K3 w - -";   // only Be2xc4
const char *const BPUSH = "4k3/8/8/8/1P6/8/4B3/4K3 w - -";    // b4-b5 and Be2-b5
const char *const BPROMO = "2r1k3/1P6/8/8/8/8/8/4K1B1 w - -"; // b7xc8, the bishop cannot reach c8
const char *const BPROMO2 = "2r1k3/1P6/8/8/8/7B/8/4K3 w - -"; // b7xc8, and Bh3xc8
const char *const KNIGHTS = "4k3/8/8/8/8/5N2/8/1N2K3 w - -";  // Nb1 and Nf3 both reach d2
const char *const CASTLE = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
const char *const CASTLEB = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -";
const char *const PINNED = "4k3/4r3/8/8/8/8/4N3/4K3 w - -";
const char *const ENPASSANT = "4k3/8/8/3pP3/8/8/8/4K3 w - d6";

} // namespace

TEST_F(Notation, Str2moveAcceptedForms) {
  struct Case {
    const char *fen, *text, *expected;
  } cases[] = {
      // A pawn to a square.
      {START, "e4", "e2e4"},
      {START, "e3", "e2e3"},
      {START, "e5", "-"},
      // Coordinate moves, with or without a separator.
      {START, "e2e4", "e2e4"},
      {START, "e2-e4", "e2e4"},
      {START, "g1f3", "g1f3"},
      {START, "e2e5", "-"},
      {START, "E2E4", "-"}, // upper-case files are no files
      // Piece letters, either case, with from file, rank or square.
      {START, "Nf3", "g1f3"},
      {START, "nf3", "g1f3"},
      {START, "N-f3", "g1f3"},
      {START, "Ngf3", "g1f3"},
      {START, "N1f3", "g1f3"},
      {START, "Ng1f3", "g1f3"},
      {START, "Ng1-f3", "g1f3"},
      {START, "Nxf3+", "g1f3"},
      {START, "Ng1xf3+", "g1f3"}, // filters to five characters
      {START, "Nc3", "b1c3"},
      {START, "Nd2", "-"}, // blocked: not in the list
      {START, "Bf3", "-"},
      {START, "Pe4", "-"}, // P is no piece letter
      // Promotions: letter in either case, with or without '='.
      {PROMO, "e8Q", "e7e8q"},
      {PROMO, "e8q", "e7e8q"},
      {PROMO, "e8=Q", "e7e8q"},
      {PROMO, "e8R", "e7e8r"},
      {PROMO, "e8=n", "e7e8n"},
      {PROMO, "e8B", "e7e8b"},
      {PROMO, "e8b", "e7e8b"},
      {PROMO, "e8", "-"}, // four candidates
      {PROMO, "e7e8", "-"},
      {PROMO, "e7e8n", "e7e8n"},
      {PROMO, "e7-e8=Q", "e7e8q"},
      {PROMO, "ed8q", "e7d8q"},
      {PROMO, "exd8=Q+", "e7d8q"},
      {PROMO, "ed8", "-"},
      // Any piece from a file to a square.
      {ENPASSANT, "ed6", "e5d6"},
      {ENPASSANT, "exd6", "e5d6"},
      {ENPASSANT, "e5d6", "e5d6"},
      {ENPASSANT, "e6", "e5e6"},
      // Two knights reach d2.
      {KNIGHTS, "Nd2", "-"},
      {KNIGHTS, "Nbd2", "b1d2"},
      {KNIGHTS, "Nfd2", "f3d2"},
      {KNIGHTS, "N1d2", "b1d2"},
      {KNIGHTS, "N3d2", "f3d2"},
      {KNIGHTS, "Nb1d2", "b1d2"},
      {KNIGHTS, "Ne5", "f3e5"},
      // Castling in all its spellings, and as the king's move.
      {CASTLE, "O-O", "e1g1"},
      {CASTLE, "0-0", "e1g1"},
      {CASTLE, "o-o", "e1g1"},
      {CASTLE, "OO", "e1g1"},
      {CASTLE, "oo", "e1g1"},
      {CASTLE, "O-O+", "e1g1"},
      {CASTLE, "O-O-O", "e1c1"},
      {CASTLE, "0-0-0", "e1c1"},
      {CASTLE, "o-o-o", "e1c1"},
      {CASTLE, "ooo", "e1c1"},
      {CASTLE, "e1g1", "e1g1"},
      {CASTLE, "e1c1", "e1c1"},
      {CASTLE, "Kg1", "e1g1"},
      {CASTLEB, "O-O", "e8g8"},
      {CASTLEB, "0-0-0", "e8c8"},
      {START, "O-O", "-"}, // not in the list
      {START, "O-O-O", "-"},
      {CASTLE, "0-O", "-"}, // mixed spellings are no castling
      {CASTLE, "00000", "-"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse(c.fen, c.text), c.expected) << c.fen << " \"" << c.text << "\"";
}

// A leading 'b' is first the b pawn capturing on the target; when that is
// not unique it is the bishop letter. A target on the b file is never the
// pawn's capture.
TEST_F(Notation, Str2moveBRule) {
  struct Case {
    const char *fen, *text, *expected;
  } cases[] = {
      {BPAWN, "bxc4", "b3c4"},
      {BPAWN, "bc4", "b3c4"},
      {BPAWN, "Bc4", "e2c4"}, // upper case is always the bishop
      {BPAWN, "Bxc4", "e2c4"},
      {BPAWN, "b3c4", "b3c4"},
      {NOPAWN, "bxc4", "e2c4"},
      {NOPAWN, "bc4", "e2c4"},
      {NOPAWN, "bd3", "e2d3"},
      {BPUSH, "bb5", "e2b5"}, // the b pawn's push is not the rule's capture
      {BPUSH, "b5", "b4b5"},
      {BPUSH, "Bb5", "e2b5"},
      {BPUSH, "b4b5", "b4b5"},
      {BPROMO, "bc8", "-"}, // four promotions: not unique, and no bishop either
      {BPROMO, "bc8q", "b7c8q"},
      {BPROMO, "bxc8=N", "b7c8n"},
      {BPROMO, "bb8q", "-"}, // target on the b file: the bishop letter, no bishop move
      {BPROMO, "b8q", "b7b8q"},
      // The pawn's candidates stay counted: four promotions to c8 and one
      // bishop move make "bc8" fail, though only one bishop move exists.
      {BPROMO2, "bc8", "-"},
      {BPROMO2, "Bc8", "h3c8"},
      {BPROMO2, "bc8r", "b7c8r"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse(c.fen, c.text), c.expected) << c.fen << " \"" << c.text << "\"";
}

TEST_F(Notation, Str2moveRefusesTextsOffTheBoard) {
  struct Case {
    const char *fen, *text;
  } cases[] = {
      {START, "q3"}, // 'q' is file 16: it used to alias onto a4
      {START, "i2"}, // file 8
      {START, "e9"}, // rank 9
      {START, "e0"},
      {START, "Ni3"},
      {START, "a2q3"},
      {START, "r4"},
      {START, "e"}, // too short
      {START, ""},
      {START, "--++"},
      {START, "e2e4e5"}, // six characters
      {START, "Ng1f3g"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse(c.fen, c.text), "-") << "\"" << c.text << "\"";
  EXPECT_EQ(parse(START, "a4"), "a2a4");
}

TEST_F(Notation, Str2moveIsSafeOnAnyText) {
  load(START);
  const std::vector<Move> list = generate(board);
  Move out{};
  // A long text of dropped characters around one move.
  std::string text(100000, '-');
  text.replace(50000, 4, "e2e4");
  EXPECT_EQ(str2move(text.c_str(), &out, list.data(), list.data() + list.size()), 1);
  EXPECT_EQ(coord(out), "e2e4");
  // A long text of kept characters fails without reading past its end.
  const std::string letters(100000, 'a');
  EXPECT_EQ(str2move(letters.c_str(), &out, list.data(), list.data() + list.size()), 0);
  // Every byte value, every length up to eight.
  for (int c = 1; c < 256; c++) {
    for (int n = 1; n <= 8; n++) {
      const std::string t(static_cast<size_t>(n), static_cast<char>(c));
      str2move(t.c_str(), &out, list.data(), list.data() + list.size());
    }
  }
  EXPECT_EQ(str2move(nullptr, &out, list.data(), list.data() + list.size()), 0);
  EXPECT_EQ(str2move("e2e4", &out, list.data(), list.data()), 0); // empty list
}

// The list is not filtered for legality: a pinned knight's move matches.
TEST_F(Notation, Str2moveMatchesIllegalListEntries) {
  EXPECT_EQ(parse(PINNED, "Nc3"), "e2c3");
  EXPECT_EQ(parse(PINNED, "Ke2"), "-"); // not in the list at all
}

TEST_F(Notation, MoveToStrExamples) {
  auto text = [](const char *fen, const char *move) {
    load(fen);
    prepareMarks(board);
    return std::string(moveToStr(find(board, move)));
  };
  EXPECT_EQ(text(START, "g1f3"), "Ng1-f3");
  EXPECT_EQ(text(START, "e2e4"), "e2-e4");
  EXPECT_EQ(text("4k3/8/8/1p6/8/8/8/4KB2 w - -", "f1b5"), "Bf1xb5+");
  EXPECT_EQ(text(PROMO, "e7e8q"), "e7-e8Q");
  EXPECT_EQ(text(PROMO, "e7d8n"), "e7xd8N");
  EXPECT_EQ(text(PROMO, "e7e8r"), "e7-e8R");
  EXPECT_EQ(text(PROMO, "e7e8b"), "e7-e8B");
  EXPECT_EQ(text(CASTLE, "e1g1"), "0-0");
  EXPECT_EQ(text(CASTLE, "e1c1"), "0-0-0");
  EXPECT_EQ(text(CASTLE, "a1a8"), "Ra1xa8+");
  EXPECT_EQ(text(CASTLEB, "e8d8"), "Ke8-d8");
  EXPECT_EQ(text("4k3/8/8/8/8/8/8/3QK3 w - -", "d1d7"), "Qd1-d7+");
  EXPECT_EQ(text(ENPASSANT, "e5d6"), "e5xd6");
  // Queen-side castling that gives check is still written without a mark.
  load("5k2/8/8/8/8/8/8/R3K3 w Q -");
  Move castle = find(board, "e1c1");
  castle.check = 1;
  EXPECT_STREQ(moveToStr(castle), "0-0-0");
  // Every byte of an entry set by the capture generator is defined, so a
  // capture by a piece prints its letter and the capture sign.
  load("4k3/8/8/8/3q4/8/8/3RK3 w - -");
  for (const Move &m : captures(board)) EXPECT_STREQ(moveToStr(m), "Rd1xd4");
}

// The texts of the game position's moves (the engine's move, the hint, the
// move list) take their check mark from the move made, not from the marks:
// with marks left by another position, which claim checks anywhere, and with
// the marks of this one, which know only direct checks, the '+' stands
// exactly on the moves that check.
TEST_F(Notation, GameMoveTextsMarkExactlyTheChecks) {
  struct Case {
    const char *fen, *move, *text;
    int check;
  } cases[] = {
      {"4k3/8/2q5/8/3N4/8/8/4K3 w - -", "d4c6", "Nd4xc6", 0}, // c6 does not reach e8
      {"4k3/8/8/8/4N3/8/8/4K3 w - -", "e4f6", "Ne4-f6+", 1},
      {"4k3/8/8/8/4N3/8/8/4K3 w - -", "e4g5", "Ne4-g5", 0},
      {"4k3/8/8/8/4N3/8/8/4R1K1 w - -", "e4c5", "Ne4-c5+", 1}, // discovered
      {"4k3/8/8/8/4K3/8/8/4R3 w - -", "e4d4", "Ke4-d4+", 1},   // discovered by the king
      {"4k3/8/8/8/4K3/8/8/4R3 w - -", "e4e5", "Ke4-e5", 0},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7b8q", "b7-b8Q+", 1},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7b8n", "b7-b8N", 0},
      {"8/8/8/k2Pp2R/8/8/8/4K3 w - e6", "d5e6", "d5xe6+", 1}, // en passant opens the rank
      {"8/8/8/k2Pp2R/8/8/8/4K3 w - e6", "d5d6", "d5-d6", 0},
      {"5k2/8/8/8/8/8/8/4K2R w K -", "e1g1", "0-0", 1}, // castling is written bare
      {"4k3/8/8/8/8/8/1p6/4K3 b - -", "b2b1r", "b2-b1R+", 1},
      {"4k3/8/8/8/8/8/1p6/4K3 b - -", "e8d7", "Ke8-d7", 0},
  };
  // Every square marked with the live stamp, as if every square attacked
  // the king, or the marks of this very position.
  auto markEverything = [] {
    const unsigned stamp = board.side > 0 ? board.whiteCheckStamp : board.blackCheckStamp;
    for (int kind = ROOK; kind <= PAWN; kind++)
      for (unsigned &m : board.checkMarks[pieceIdx(kind * board.side)]) m = stamp;
  };
  for (bool stale : {true, false})
    for (const Case &c : cases) {
      const std::string where = std::string(c.fen) + " " + c.move + (stale ? " stale marks" : " fresh marks");
      load(c.fen);
      if (stale)
        markEverything();
      else
        prepareMarks(board);
      const Move wanted = find(board, c.move);
      Move got{};
      ASSERT_EQ(findLegalMove(board, &wanted, &got), 1) << where;
      EXPECT_EQ(got.check, c.check) << where;
      EXPECT_EQ(moveToStr(got), std::string(c.text)) << where;
      // The list that move input, the hint and the monitor read.
      if (stale) markEverything();
      ASSERT_EQ(importEPD(c.fen), 0) << where;
      const Move *entry = findLegalIn(board, mList, eList, &wanted);
      ASSERT_NE(entry, nullptr) << where;
      EXPECT_EQ(entry->check, c.check) << where;
    }
}
