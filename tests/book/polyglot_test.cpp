// The Polyglot book: keys against the format's published test positions,
// entries decoded into the engine's moves, the choice by weight, the order
// with the own book, and files refused without harm.

#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "book/polyglot.h"
#include "book_helpers.h"

namespace {

using booktest::play;
using booktest::TempDirTest;
using booktest::writeFile;

class PolyglotTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    polyglotBest = 0;
  }
  void TearDown() override {
    setPolyglotBook(nullptr);
    polyglotBest = 0;
    TempDirTest::TearDown();
  }

  // The stored move of from-to text ("e1h1", "b7a8n"): the format's fields.
  static uint16_t stored(const char *text) {
    static const char promos[] = " nbrq";
    int promo = 0;
    if (text[4])
      promo = int(std::strchr(promos, text[4]) - promos);
    return uint16_t((text[2] - 'a') | (text[3] - '1') << 3 | (text[0] - 'a') << 6 | (text[1] - '1') << 9 |
                    promo << 12);
  }

  // Writes the entries, in the order given, as a Polyglot file.
  std::string writeBook(const std::string &name, const std::vector<PolyglotEntry> &entries) {
    std::string bytes;
    for (const PolyglotEntry &e : entries) {
      uint8_t b[POLYGLOT_ENTRY_BYTES];
      encodePolyglotEntry(e, b);
      bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    writeFile(path(name), bytes);
    return path(name);
  }

  static std::map<std::string, unsigned> movesHere() {
    std::array<PolyglotMove, MAX_MOVES> moves;
    const int n = polyglotMoves(board, moves.data());
    std::map<std::string, unsigned> out;
    for (int i = 0; i < n; i++)
      out[moveText(moves[i].move)] = moves[i].weight;
    return out;
  }

  static std::string moveText(const Move &m) {
    std::string s = {char('a' + fileOf(m.from)), char('1' + rankOf(m.from)), char('a' + fileOf(m.to)),
                     char('1' + rankOf(m.to))};
    if (m.type == MT_PROMO_QUEEN || m.type == MT_PROMO_KNIGHT || m.type == MT_PROMO_BISHOP || m.type == MT_PROMO_ROOK)
      s += m.type == MT_PROMO_QUEEN ? 'q' : m.type == MT_PROMO_KNIGHT ? 'n'
                                        : m.type == MT_PROMO_BISHOP   ? 'b'
                                                                      : 'r';
    return s;
  }
};

TEST_F(PolyglotTest, KeysMatchThePublishedTestPositions) {
  // The format's own test positions, played from the start: a double step
  // whose en-passant file counts (f7f5 beside e5, c2c4 beside b4) and one
  // whose does not (e2e4), castling rights lost by a king move and by a rook
  // move after a capture.
  const struct {
    std::vector<const char *> moves;
    uint64_t key;
  } cases[] = {
      {{}, 0x463b96181691fc9cULL},
      {{"e2e4"}, 0x823c9b50fd114196ULL},
      {{"e2e4", "d7d5"}, 0x0756b94461c50fb0ULL},
      {{"e2e4", "d7d5", "e4e5"}, 0x662fafb965db29d4ULL},
      {{"e2e4", "d7d5", "e4e5", "f7f5"}, 0x22a48b5a8e47ff78ULL},
      {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2"}, 0x652a607ca3f242c1ULL},
      {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"}, 0x00fdd303c946bdd9ULL},
      {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4"}, 0x3c8123ea7b067637ULL},
      {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4", "b4c3", "a1a3"}, 0x5c3f9b829b279560ULL},
  };
  for (const auto &c : cases) {
    initBoard();
    std::string line;
    for (const char *m : c.moves) {
      play(m);
      line += std::string(m) + " ";
    }
    EXPECT_EQ(polyglotKey(board), c.key) << "after " << line;
  }
  // The same position set up from text keys alike: the FEN's en-passant
  // field names e3, which no black pawn can take.
  ASSERT_EQ(importEPD("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
  EXPECT_EQ(polyglotKey(board), 0x823c9b50fd114196ULL);
}

TEST_F(PolyglotTest, EntryBytesAreBigEndian) {
  const PolyglotEntry e{0x0102030405060708ULL, 0x090a, 0x0b0c, 0x0d0e0f10};
  uint8_t bytes[POLYGLOT_ENTRY_BYTES];
  encodePolyglotEntry(e, bytes);
  for (int i = 0; i < POLYGLOT_ENTRY_BYTES; i++)
    EXPECT_EQ(bytes[i], i + 1) << "byte " << i;
  const PolyglotEntry back = decodePolyglotEntry(bytes);
  EXPECT_EQ(back.key, e.key);
  EXPECT_EQ(back.move, e.move);
  EXPECT_EQ(back.weight, e.weight);
  EXPECT_EQ(back.learn, e.learn);
}

TEST_F(PolyglotTest, MovesAreChosenByWeight) {
  const uint64_t start = polyglotKey(board);
  // Sorted by key; the start position's entries between two other keys.
  // e2e5 is no move there, g1f3 has weight 0 (known, never played).
  const std::string name = writeBook("small.bin", {{start - 1, stored("d2d4"), 50, 0},
                                                   {start, stored("e2e4"), 3, 0},
                                                   {start, stored("e2e5"), 100, 0},
                                                   {start, stored("d2d4"), 1, 0},
                                                   {start, stored("g1f3"), 0, 0},
                                                   {start + 1, stored("c2c4"), 50, 0}});
  ASSERT_EQ(setPolyglotBook(name.c_str()), 6);
  const std::map<std::string, unsigned> expected = {{"e2e4", 3}, {"d2d4", 1}, {"g1f3", 0}};
  EXPECT_EQ(movesHere(), expected);

  std::map<std::string, int> drawn;
  std::srand(1);
  for (int i = 0; i < 4000; i++) {
    Move m;
    ASSERT_EQ(polyglotChoice(board, &m), 1);
    drawn[moveText(m)]++;
  }
  EXPECT_EQ(drawn.size(), 2u) << "g1f3 (weight 0) is never played";
  EXPECT_NEAR(drawn["e2e4"], 3000, 150);
  EXPECT_NEAR(drawn["d2d4"], 1000, 150);

  polyglotBest = 1;
  for (int i = 0; i < 20; i++) {
    Move m;
    ASSERT_EQ(polyglotChoice(board, &m), 1);
    EXPECT_EQ(moveText(m), "e2e4");
  }

  // A position the book does not know, and one where it knows only moves of
  // weight 0: no book move.
  play("e2e4");
  Move m;
  EXPECT_EQ(polyglotChoice(board, &m), 0);
  initBoard();
  ASSERT_EQ(setPolyglotBook(writeBook("zero.bin", {{start, stored("g1f3"), 0, 0}}).c_str()), 1);
  EXPECT_EQ(polyglotChoice(board, &m), 0);
}

TEST_F(PolyglotTest, CastlingAndPromotionsDecodeToTheEnginesMoves) {
  const struct {
    const char *fen;
    std::vector<const char *> stored;
    std::map<std::string, unsigned> moves;
  } cases[] = {
      // King takes rook is castling, both ways; promotions by their piece,
      // a pawn move to the last rank without one is no move.
      {"r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1",
       {"e1h1", "e1a1", "b7a8n", "b7b8r", "b7b8q", "b7b8b", "b7b8"},
       {{"e1g1", 1}, {"e1c1", 1}, {"b7a8n", 1}, {"b7b8r", 1}, {"b7b8q", 1}, {"b7b8b", 1}}},
      {"r3k2r/8/8/8/8/8/1p6/R3K2R b KQkq - 0 1", {"e8h8", "e8a8", "b2a1q", "b2b1n"}, {{"e8g8", 1}, {"e8c8", 1}, {"b2a1q", 1}, {"b2b1n", 1}}},
      // Without the rights the stored castling is not legal and is passed
      // over; so is castling through an attacked square.
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", {"e1h1", "e1a1", "e1f1"}, {{"e1f1", 1}}},
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", {"e1h1", "e1a1"}, {{"e1c1", 1}}},
      // A move that leaves the king in check is never a book move.
      {"4k3/8/8/8/8/8/4r3/4KB2 w - - 0 1", {"f1g2", "e1e2"}, {{"e1e2", 1}}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(importEPD(c.fen), 0) << c.fen;
    const uint64_t key = polyglotKey(board);
    std::vector<PolyglotEntry> entries;
    for (const char *s : c.stored)
      entries.push_back({key, stored(s), 1, 0});
    ASSERT_EQ(setPolyglotBook(writeBook("moves.bin", entries).c_str()), long(entries.size()));
    EXPECT_EQ(movesHere(), c.moves) << c.fen;
  }
}

TEST_F(PolyglotTest, AskedBeforeTheOwnBookWhichAnswersTheRest) {
  // The own book knows 1. d4; the Polyglot book only 1. e4 in the start
  // position, nothing after it.
  const BookRecord d4 = makeBookRecord(booktest::keyAfter("d2d4"), 0.1f);
  setBook(&d4, 1);
  Move m;
  ASSERT_EQ(bookChoice(&m), 1);
  EXPECT_EQ(moveText(m), "d2d4") << "the own book alone";
  ASSERT_EQ(setPolyglotBook(writeBook("e4.bin", {{polyglotKey(board), stored("e2e4"), 1, 0}}).c_str()), 1);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(bookChoice(&m), 1);
    EXPECT_EQ(moveText(m), "e2e4") << "the Polyglot book first";
  }
  ASSERT_EQ(setPolyglotBook(""), 0);
  ASSERT_EQ(bookChoice(&m), 1);
  EXPECT_EQ(moveText(m), "d2d4") << "an empty path turns it off";
}

TEST_F(PolyglotTest, DamagedFilesAndOtherKindsAreRefused) {
  const uint64_t start = polyglotKey(board);
  const std::string good = writeBook("good.bin", {{start, stored("e2e4"), 1, 0}});
  writeBook("unsorted.bin", {{start, stored("e2e4"), 1, 0}, {start - 1, stored("d2d4"), 1, 0}});
  writeFile(path("short.bin"), std::string(15, '\0'));
  writeFile(path("long.bin"), std::string(33, '\0'));
  writeFile(path("empty.bin"), "");
  ASSERT_EQ(mkfifo(path("fifo.bin").c_str(), 0600), 0);
  std::filesystem::create_directory(path("dir.bin"));
  for (const char *name : {"unsorted.bin", "short.bin", "long.bin", "empty.bin", "fifo.bin", "dir.bin", "missing.bin"}) {
    ASSERT_EQ(setPolyglotBook(good.c_str()), 1);
    EXPECT_EQ(setPolyglotBook(path(name).c_str()), -1) << name;
    char now[POLYGLOT_PATH_SIZE];
    polyglotBookPath(now);
    EXPECT_STREQ(now, "") << name << ": no book in use after a refusal";
    Move m;
    EXPECT_EQ(polyglotChoice(board, &m), 0) << name;
  }
  EXPECT_EQ(setPolyglotBook(std::string(POLYGLOT_PATH_SIZE, 'x').c_str()), -1) << "a path too long";
}

// Debian's book (package gnuchess-book), checked from outside the engine:
// 180,358 entries, and these weights in the start position.
TEST_F(PolyglotTest, DebiansBookAnswersTheStartPosition) {
  const char *debian = "/usr/share/games/gnuchess/book.bin";
  if (!std::filesystem::exists(debian))
    GTEST_SKIP() << "gnuchess-book is not installed";
  ASSERT_EQ(setPolyglotBook(debian), 180358);
  const std::map<std::string, unsigned> moves = movesHere();
  const std::map<std::string, unsigned> expected = {{"e2e4", 12135}, {"d2d4", 11257}, {"g1f3", 3745}, {"c2c4", 3294}};
  for (const auto &[move, weight] : expected) {
    ASSERT_TRUE(moves.count(move)) << move;
    EXPECT_EQ(moves.at(move), weight) << move;
  }
  // And it knows replies: after 1. e4 every book move is a black move.
  play("e2e4");
  Move m;
  ASSERT_EQ(polyglotChoice(board, &m), 1);
  EXPECT_LT(pieceAt(board, m.from), 0);
}

} // namespace
