#pragma once
// Shared set-up of the book, log and permanent-hash tests: a fresh temporary
// working directory, the engine's globals in start-up order with small
// tables, and moves played from coordinate text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "book/book.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "../movegen/movegen_util.h"

namespace booktest {

// The move of the current position written as from and to square ("e2e4"),
// promotions by a fifth letter; from = to = 0 when there is none.
inline Move findMove(const char *text) {
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  int from = sqCode(text[0] - 'a', text[1] - '1');
  int to = sqCode(text[2] - 'a', text[3] - '1');
  for (Move *m = list; m < end; m++) {
    if (m->from != from || m->to != to)
      continue;
    char promo = text[4];
    int t = m->type;
    bool isPromo = t == MT_PROMO_QUEEN || t == MT_PROMO_KNIGHT || t == MT_PROMO_BISHOP || t == MT_PROMO_ROOK;
    if (!promo && !isPromo)
      return *m;
    if ((promo == 'q' && t == MT_PROMO_QUEEN) || (promo == 'n' && t == MT_PROMO_KNIGHT) ||
        (promo == 'b' && t == MT_PROMO_BISHOP) || (promo == 'r' && t == MT_PROMO_ROOK))
      return *m;
  }
  return Move{};
}

// Plays a move on the game board as the game flow does.
inline void play(const char *text) {
  Move m = findMove(text);
  ASSERT_TRUE(m.from != 0 || m.to != 0) << text;
  doMove(board, m);
  board.side = -board.side;
  insertRep(board);
}

// The book key of the position after `text` is made from the current one
// (the move is taken back again).
inline uint64_t keyAfter(const char *text) {
  Move m = findMove(text);
  doMove(board, m);
  uint64_t k = bookKey(board);
  undoMove(board);
  return k;
}

// The move written as from and to square ("e2e4"), promotions by a fifth
// letter.
inline std::string moveText(const Move &m) { return mgt::coord(m); }

inline std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &name, const std::string &bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::vector<BookRecord> readBook(const std::string &name) {
  std::string bytes = readFile(name);
  std::vector<BookRecord> out;
  for (size_t i = 0; i + BOOK_RECORD_BYTES <= bytes.size(); i += BOOK_RECORD_BYTES)
    out.push_back(decodeBookRecord(reinterpret_cast<const uint8_t *>(bytes.data() + i)));
  return out;
}

// A fixture with its own working directory; the globals are reset in the
// order of start-up, the tables kept small.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-book-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    flags = Flags{};
    // No permanent hash unless a test points the paths somewhere.
    permInfoFileName[0] = permHashFileName[0] = permTempFileName[0] = '\0';
    permHashMaxRecords = 0;
    t0 = t1 = 0;
    savedDataDir_ = bookDataDir;
    bookDataDir = "";
    freeBook();
    initEval();
    initHash();
    allocHash(mainHash, 1 << 20);
    allocHash(pawnHash, 1 << 18);
    allocHash(whiteHash, 1 << 18);
    allocHash(blackHash, 1 << 18);
    initBoard();
  }

  void TearDown() override {
    closeLog();
    closePermHash();
    freeBook();
    bookDataDir = savedDataDir_;
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  std::filesystem::path old_;
  const char *savedDataDir_ = nullptr;
  std::string dir_;
};

// The shipped book of the source tree (data/), loaded into this process;
// skipped when there is none.
inline const std::string starterDir = std::string(VOREK_SOURCE_DIR) + "/data";

class StarterBookTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!std::filesystem::exists(starterDir + "/openings.bin"))
      GTEST_SKIP() << "no starter book in data/";
    bookDataDir = starterDir.c_str();
    freeBook();
    initBook();
    initBoard();
    ASSERT_GT(bookNum, 0);
  }
};

} // namespace booktest
