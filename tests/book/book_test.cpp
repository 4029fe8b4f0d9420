// The book file format, loading, the lookup and the book move choice.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "display/display.h"
#include "book_helpers.h"

using booktest::findMove;
using booktest::keyAfter;
using booktest::play;
using booktest::readBook;
using booktest::writeFile;

namespace {

class Book : public booktest::TempDirTest {};

std::string recordBytes(uint64_t key, float score) {
  uint8_t b[BOOK_RECORD_BYTES];
  encodeBookRecord(makeBookRecord(key, score), b);
  return std::string(reinterpret_cast<char *>(b), sizeof b);
}

// The from-to text of every book move of the current position.
std::vector<std::string> bookMoveTexts() {
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  std::vector<std::string> out;
  for (Move *m = list; m < end; m++) {
    char t[5] = {char('a' + fileOf(m->from)), char('1' + rankOf(m->from)), char('a' + fileOf(m->to)),
                 char('1' + rankOf(m->to)), 0};
    out.push_back(t);
  }
  return out;
}

} // namespace

TEST(BookRecordFormat, EncodesLittleEndianGoldenBytes) {
  BookRecord r{0x89abcdefu, 0x01234567u, 0.5f, 0xdeadbeefu};
  uint8_t b[BOOK_RECORD_BYTES];
  encodeBookRecord(r, b);
  const uint8_t golden[BOOK_RECORD_BYTES] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01,
                                             0x00, 0x00, 0x00, 0x3f, 0xef, 0xbe, 0xad, 0xde};
  EXPECT_EQ(std::memcmp(b, golden, sizeof b), 0);
  BookRecord back = decodeBookRecord(golden);
  EXPECT_EQ(recordKey(back), 0x0123456789abcdefull);
  EXPECT_EQ(back.score, 0.5f);
  EXPECT_EQ(back.spare, 0xdeadbeefu);
}

TEST(BookRecordFormat, CompareOrdersByUnsignedKeyHighThenLow) {
  BookRecord a = makeBookRecord(0x00000001ffffffffull, 0), b = makeBookRecord(0x0000000200000000ull, 0);
  BookRecord c = makeBookRecord(0xffffffff00000000ull, 9), d = makeBookRecord(0xffffffff00000000ull, -9);
  EXPECT_EQ(compare(&a, &b), -1);
  EXPECT_EQ(compare(&b, &a), 1);
  EXPECT_EQ(compare(&b, &c), -1);
  EXPECT_EQ(compare(&c, &d), 0); // the score takes no part
}

TEST_F(Book, KeysOfWhiteAndBlackMovesFollowTheMover) {
  // Reference values computed independently from the documented generator.
  uint64_t afterE4 = keyAfter("e2e4");
  EXPECT_EQ(afterE4, 0x7b2449f26f0fbc85ull);
  Move e4 = findMove("e2e4");
  doMove(board, e4);
  EXPECT_EQ(afterE4, board.keys[0] ^ 1);
  undoMove(board);
  play("e2e4");
  uint64_t afterC5 = keyAfter("c7c5");
  EXPECT_EQ(afterC5, 0x7f0994053cf0a14full);
  doMove(board, findMove("c7c5"));
  EXPECT_EQ(afterC5, ~board.keys[0]);
  undoMove(board);
}

TEST_F(Book, LookupFindsAPositionOnlyUnderItsMoversKey) {
  Move e4 = findMove("e2e4");
  doMove(board, e4);
  uint64_t k0 = board.keys[0];
  undoMove(board);
  // White's move e4: found under keys[0] XOR 1, not under the complement.
  BookRecord white = makeBookRecord(k0 ^ 1, 0.2f);
  setBook(&white, 1);
  EXPECT_EQ(bookMoveTexts(), std::vector<std::string>{"e2e4"});
  BookRecord wrong = makeBookRecord(~k0, 0.2f);
  setBook(&wrong, 1);
  EXPECT_TRUE(bookMoveTexts().empty());
  // Black's move c5: found under the complement only.
  play("e2e4");
  Move c5 = findMove("c7c5");
  doMove(board, c5);
  uint64_t k1 = board.keys[0];
  undoMove(board);
  BookRecord black = makeBookRecord(~k1, -0.1f);
  setBook(&black, 1);
  EXPECT_EQ(bookMoveTexts(), std::vector<std::string>{"c7c5"});
  BookRecord wrongBlack = makeBookRecord(k1 ^ 1, -0.1f);
  setBook(&wrongBlack, 1);
  EXPECT_TRUE(bookMoveTexts().empty());
}

TEST_F(Book, LookupKeepsGenerationOrderScoresAndLeavesTheBoard) {
  std::vector<BookRecord> recs = {makeBookRecord(keyAfter("g1f3"), 0.3f), makeBookRecord(keyAfter("e2e4"), 0.1f),
                                  makeBookRecord(keyAfter("d2d4"), 0.2f)};
  setBook(recs.data(), int(recs.size()));
  Move gen[MAX_MOVES];
  Move *genEnd = movegen(board, gen);
  Board before = board;
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  ASSERT_EQ(end - list, 3);
  // Book moves appear in the order of the generator, each with its score.
  std::map<int, float> expected = {{findMove("g1f3").to, 0.3f}, {findMove("e2e4").to, 0.1f}, {findMove("d2d4").to, 0.2f}};
  Move *scan = gen;
  for (Move *m = list; m < end; m++) {
    while (scan < genEnd && (scan->from != m->from || scan->to != m->to))
      scan++;
    ASSERT_LT(scan, genEnd) << "out of generation order";
    EXPECT_EQ(m->score, expected[m->to]);
    EXPECT_EQ(m->piece, scan->piece);
  }
  EXPECT_EQ(std::memcmp(&before.squares, &board.squares, sizeof board.squares), 0);
  EXPECT_EQ(before.keys[0], board.keys[0]);
  EXPECT_EQ(before.undoTop, board.undoTop);
  EXPECT_EQ(before.side, board.side);
}

TEST_F(Book, LookupNeverOffersAMoveIntoCheck) {
  // The d2 knight is pinned against the king; a crafted book holds the
  // position after its illegal jump, valued far above the legal move.
  ASSERT_EQ(importEPD("4k3/8/8/8/1b6/8/3N4/4K3 w - -"), 0);
  BookRecord recs[2] = {makeBookRecord(keyAfter("d2f3"), 1.0f), makeBookRecord(keyAfter("e1e2"), -1.0f)};
  setBook(recs, 2);
  EXPECT_EQ(bookMoveTexts(), std::vector<std::string>{"e1e2"});
  Move out{};
  ASSERT_EQ(bookChoice(&out), 1);
  EXPECT_EQ(out.to, findMove("e1e2").to);
}

TEST_F(Book, ChoiceTakesTheTwoBestOfPointOneThreeAndFive) {
  std::vector<BookRecord> recs = {makeBookRecord(keyAfter("e2e4"), 0.10f), makeBookRecord(keyAfter("d2d4"), 0.30f),
                                  makeBookRecord(keyAfter("c2c4"), 0.50f)};
  setBook(recs.data(), int(recs.size()));
  std::map<int, int> count;
  const int draws = 2000;
  for (int i = 0; i < draws; i++) {
    Move out{};
    ASSERT_EQ(bookChoice(&out), 1);
    count[out.to]++;
  }
  EXPECT_EQ(count[findMove("e2e4").to], 0);
  // Each of the other two with probability one half: 1000 +- 5 sigma.
  EXPECT_NEAR(count[findMove("d2d4").to], draws / 2, 120);
  EXPECT_NEAR(count[findMove("c2c4").to], draws / 2, 120);
}

TEST_F(Book, ChoiceFallsBackToSearchWhenNoMoveReachesTheThreshold) {
  struct Case {
    const char *name;
    float a, b;
    int chosen;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"both below -128.25", -200.0f, -129.0f, 0},
      {"both NaN", nan, nan, 0},
      {"NaN beside a good move", nan, 0.2f, 1},
      {"just within the margin of -128", -128.25f, -300.0f, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BookRecord recs[2] = {makeBookRecord(keyAfter("e2e4"), c.a), makeBookRecord(keyAfter("d2d4"), c.b)};
    setBook(recs, 2);
    for (int i = 0; i < 50; i++) {
      Move out{};
      ASSERT_EQ(bookChoice(&out), c.chosen);
      if (c.chosen) {
        EXPECT_TRUE(out.score >= -128.25f);
      }
    }
  }
  setBook(nullptr, 0);
  Move out{};
  EXPECT_EQ(bookChoice(&out), 0);
}

TEST_F(Book, LoadCountsWholeRecordsOfTheFile) {
  struct Case {
    const char *name;
    size_t bytes;
    int records;
  };
  const Case cases[] = {{"no file", 0, -1}, {"empty", 0, 0}, {"15 bytes", 15, 0}, {"33 bytes", 33, 2}, {"48 bytes", 48, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("openings.bin");
    std::string bytes;
    for (int i = 0; bytes.size() < c.bytes; i++)
      bytes += recordBytes(uint64_t(i + 1) << 20, float(i));
    bytes.resize(c.bytes);
    if (c.records >= 0)
      writeFile("openings.bin", bytes);
    freeBook();
    initBook();
    ASSERT_NE(bookBuf, nullptr);
    EXPECT_EQ(bookNum, std::max(c.records, 0));
    EXPECT_GE(bookRoom(), BOOK_EXTRA_RECORDS);
    for (int i = 0; i < bookNum; i++)
      EXPECT_EQ(recordKey(bookBuf[i]), uint64_t(i + 1) << 20);
  }
}

TEST_F(Book, LoadHappensOnceAndKeepsTheFileOrder) {
  // Unsorted: loaded as found, so the bisection may miss; nothing breaks.
  writeFile("openings.bin", recordBytes(keyAfter("e2e4"), 0.5f) + recordBytes(keyAfter("d2d4"), 0.4f) +
                                recordBytes(5, 0.0f));
  freeBook();
  initBook();
  ASSERT_EQ(bookNum, 3);
  EXPECT_EQ(recordKey(bookBuf[0]), keyAfter("e2e4"));
  EXPECT_EQ(recordKey(bookBuf[2]), 5u);
  bookMoveTexts();
  // Later calls (every new game) change nothing, even with a new file.
  std::filesystem::remove("openings.bin");
  initBook();
  EXPECT_EQ(bookNum, 3);
  initBoard();
  EXPECT_EQ(bookNum, 3);
}

TEST_F(Book, LoadFallsBackToTheDataDirectory) {
  std::filesystem::create_directory("installed");
  writeFile("installed/openings.bin", recordBytes(keyAfter("e2e4"), 0.0f));
  std::string dir = path("installed");
  bookDataDir = dir.c_str();
  freeBook();
  initBook();
  EXPECT_EQ(bookNum, 1);
  EXPECT_EQ(bookMoveTexts(), std::vector<std::string>{"e2e4"});
  // A book in the working directory comes first.
  writeFile("openings.bin", recordBytes(keyAfter("d2d4"), 0.0f) + recordBytes(keyAfter("c2c4"), 0.0f));
  freeBook();
  initBook();
  EXPECT_EQ(bookNum, 2);
  bookDataDir = "";
}

TEST_F(Book, WrittenFileReadsBackSorted) {
  std::vector<BookRecord> recs = {makeBookRecord(~0ull, 1.0f), makeBookRecord(7, -2.0f),
                                  makeBookRecord(1ull << 40, 0.25f)};
  setBook(recs.data(), 3);
  ASSERT_EQ(writeBookFile("out.bin", bookBuf, bookNum), 1);
  std::vector<BookRecord> back = readBook("out.bin");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(recordKey(back[0]), 7u);
  EXPECT_EQ(recordKey(back[1]), 1ull << 40);
  EXPECT_EQ(recordKey(back[2]), ~0ull);
  EXPECT_EQ(back[2].score, 1.0f);
  EXPECT_EQ(writeBookFile("no/such/dir/out.bin", bookBuf, bookNum), 0);
}

TEST_F(Book, OnlyARegularFileOfBoundedSizeIsRead) {
  // The fallback directory holds a good book: a name in the working
  // directory that is no regular file is passed over (never waited on) and
  // the next place tried.
  std::filesystem::create_directory("installed");
  writeFile("installed/openings.bin", recordBytes(keyAfter("e2e4"), 0.0f));
  std::string dir = path("installed");
  bookDataDir = dir.c_str();
  struct Case {
    const char *name;
    std::function<void()> make;
    const char *message;
  };
  const Case cases[] = {
      {"fifo", [] { ASSERT_EQ(mkfifo("openings.bin", 0644), 0); }, "openings.bin is not a regular file"},
      {"directory", [] { ASSERT_EQ(mkdir("openings.bin", 0755), 0); }, "openings.bin is not a regular file"},
      {"device", [] { std::filesystem::create_symlink("/dev/zero", "openings.bin"); },
       "openings.bin is not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("openings.bin");
    c.make();
    responseBuffer[0] = '\0';
    freeBook();
    initBook(); // a FIFO without a writer would block here if opened plainly
    EXPECT_NE(std::string(responseBuffer).find(c.message), std::string::npos) << responseBuffer;
    EXPECT_EQ(bookNum, 1);
  }
  std::filesystem::remove_all("openings.bin");
  bookDataDir = "";

  // A sparse file one record above the cap: refused whole, with its size
  // and the cap in the message; the engine runs without the book.
  writeFile("openings.bin", recordBytes(keyAfter("e2e4"), 0.0f));
  ASSERT_EQ(truncate("openings.bin", BOOK_MAX_BYTES + BOOK_RECORD_BYTES), 0);
  responseBuffer[0] = '\0';
  freeBook();
  initBook();
  EXPECT_EQ(bookNum, 0);
  EXPECT_EQ(std::string(responseBuffer),
            "openings.bin: 268435472 bytes, more than a book may hold (268435456): running without the book");
  EXPECT_TRUE(bookMoveTexts().empty());
}

// Where the memory is not there, the book is dropped, not the program. The
// address-space limit is set in a child process (a sanitizer's shadow memory
// does not live under one).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(Book, BookThatDoesNotFitInMemoryIsDroppedWithAMessage) {
  writeFile("openings.bin", recordBytes(keyAfter("e2e4"), 0.0f));
  ASSERT_EQ(truncate("openings.bin", BOOK_MAX_BYTES), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    // Room for what the process holds now, not for the book on top.
    struct rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    std::ifstream status("/proc/self/status");
    unsigned long long vmKb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) vmKb = std::stoull(line.substr(7));
    lim.rlim_cur = rlim_t(vmKb * 1024 + (BOOK_MAX_BYTES / 4));
    setrlimit(RLIMIT_AS, &lim);
    freeBook();
    initBook();
    std::string out = std::to_string(bookNum) + " " + std::to_string(bookBuf != nullptr) + " " + responseBuffer;
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, "0 1 openings.bin: not enough memory for 16777216 records: running without the book");
}
#endif
