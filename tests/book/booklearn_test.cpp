// The book minimax and the editing of the book in memory.

#include <algorithm>
#include <cmath>
#include "book_helpers.h"
#include "display/display.h"
#include "engine/engine.h"

using booktest::keyAfter;
using booktest::play;
using booktest::readBook;
using booktest::readFile;

namespace {

class BookLearn : public booktest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    clearHashhash();
    // Shallow endpoint searches keep the tests fast; the values only need
    // to be consistent, not deep.
    bookMinmaxPly = 2;
  }
  void TearDown() override {
    bookMinmaxPly = 10;
    clearHashhash();
    TempDirTest::TearDown();
  }

  // Runs the minimax in protocol mode (no monitor in a test) and returns
  // what it printed on standard output, messages included.
  std::string runMinmax(void (*minimax)() = minmaxBook) {
    flags.xboard = 1;
    testing::internal::CaptureStdout();
    minimax();
    std::string out = testing::internal::GetCapturedStdout();
    flags.xboard = 0;
    return out;
  }

  // The book key of the position reached by the moves, from the start.
  uint64_t keyOfLine(std::initializer_list<const char *> moves) {
    initBoard();
    uint64_t k = 0;
    for (const char *m : moves) {
      k = keyAfter(m);
      play(m);
    }
    initBoard();
    return k;
  }

  void takeBack() {
    deleteRep(board);
    board.side = -board.side;
    undoMove(board);
  }
};

float scoreOf(const std::vector<BookRecord> &recs, uint64_t key) {
  for (const BookRecord &r : recs)
    if (recordKey(r) == key)
      return r.score;
  ADD_FAILURE() << "no record for key " << std::hex << key;
  return 0;
}

} // namespace

TEST_F(BookLearn, EmptyBookSearchesOnceAndWritesAnEmptyFile) {
  ASSERT_EQ(bookNum, 0);
  std::string out = runMinmax();
  EXPECT_NE(out.find("previous: 0, now 0\n"), std::string::npos) << out;
  ASSERT_TRUE(std::filesystem::exists("openings.tmp"));
  EXPECT_EQ(std::filesystem::file_size("openings.tmp"), 0u);
  // Until the book command the engine plays without the book.
  EXPECT_EQ(flags.nobook, 1);
  EXPECT_EQ(t0, 0u);
  EXPECT_EQ(t1, 0u);
}

TEST_F(BookLearn, ValuesAreBackedUpAndASecondRunWritesNothingNew) {
  uint64_t e4 = keyOfLine({"e2e4"}), e5 = keyOfLine({"e2e4", "e7e5"}), c5 = keyOfLine({"e2e4", "c7c5"});
  BookRecord recs[3] = {makeBookRecord(e4, 0), makeBookRecord(e5, 0), makeBookRecord(c5, 0)};
  setBook(recs, 3);
  Board before = board;
  std::string out = runMinmax();
  EXPECT_NE(out.find("previous: 3, now 3\n"), std::string::npos) << out;
  std::vector<BookRecord> first = readBook("openings.tmp");
  ASSERT_EQ(first.size(), 3u);
  for (size_t i = 1; i < first.size(); i++)
    EXPECT_LT(recordKey(first[i - 1]), recordKey(first[i]));
  // Negamax: the move into e4 is worth the negated best of Black's replies.
  EXPECT_EQ(scoreOf(first, e4), -std::max(scoreOf(first, e5), scoreOf(first, c5)));
  // The board, the undo stack and the repetition record are as before.
  EXPECT_EQ(board.keys[0], before.keys[0]);
  EXPECT_EQ(board.side, before.side);
  EXPECT_EQ(board.undoTop, before.undoTop);
  EXPECT_EQ(board.repTable, before.repTable);
  // The book in memory is not changed by the minimax.
  EXPECT_EQ(bookNum, 3);
  EXPECT_EQ(bookBuf[0].score, 0.0f);

  out = runMinmax();
  EXPECT_NE(out.find("previous: 3, now 0\n"), std::string::npos) << out;
  EXPECT_TRUE(readBook("openings.tmp").empty());
}

namespace {
// The endpoints the minimax met, by their position key, and the values
// handed back: endpoint n is worth n / 100 for its side to move.
std::vector<uint64_t> metEndpoints;
float numberedValue(int n) {
  metEndpoints.push_back(board.keys[0] ^ uint64_t(int64_t(board.side)));
  return float(n) / 100.0f;
}
} // namespace

TEST_F(BookLearn, EndpointValuesFromOutsideMeetTheEndpointsInOneOrder) {
  // 1. e4 with the replies e5 and c5, 1. d4 d5: three endpoints.
  BookRecord recs[5] = {makeBookRecord(keyOfLine({"e2e4"}), 0), makeBookRecord(keyOfLine({"e2e4", "e7e5"}), 0),
                        makeBookRecord(keyOfLine({"e2e4", "c7c5"}), 0), makeBookRecord(keyOfLine({"d2d4"}), 0),
                        makeBookRecord(keyOfLine({"d2d4", "d7d5"}), 0)};
  setBook(recs, 5);
  minmaxEndpointValue = numberedValue;
  metEndpoints.clear();
  runMinmax();
  const std::vector<uint64_t> first = metEndpoints;
  const std::vector<BookRecord> valued = readBook("openings.tmp");
  // A second walk (a fresh position table) meets the same endpoints in the
  // same order, so values noted by number find their positions again.
  clearHashhash();
  metEndpoints.clear();
  runMinmax();
  minmaxEndpointValue = nullptr;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(metEndpoints, first);
  // No search ran: each endpoint record holds the negated value handed
  // back, and the moves into e4 and d4 the negamax of their replies.
  ASSERT_EQ(valued.size(), 5u);
  std::vector<float> endpointScores;
  for (uint64_t k : {keyOfLine({"e2e4", "e7e5"}), keyOfLine({"e2e4", "c7c5"}), keyOfLine({"d2d4", "d7d5"})})
    endpointScores.push_back(scoreOf(valued, k));
  std::vector<float> handed = endpointScores;
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (std::vector<float>{-0.03f, -0.02f, -0.01f}));
  EXPECT_EQ(scoreOf(valued, keyOfLine({"e2e4"})), -std::max(endpointScores[0], endpointScores[1]));
  EXPECT_EQ(scoreOf(valued, keyOfLine({"d2d4"})), -endpointScores[2]);
}

TEST_F(BookLearn, LeavingTheBookIsAFloorOfAPositionsValue) {
  // After 1. e4 Black has the book replies e5 and c5; leaving the book there
  // is worth 5 pawns to Black, so 1. e4 is worth -5 to White. NaN (no value
  // for leaving) changes nothing.
  const uint64_t e4 = keyOfLine({"e2e4"}), e5 = keyOfLine({"e2e4", "e7e5"}), c5 = keyOfLine({"e2e4", "c7c5"});
  BookRecord recs[3] = {makeBookRecord(e4, 0), makeBookRecord(e5, 0), makeBookRecord(c5, 0)};
  setBook(recs, 3);
  minmaxLeaveValue = [] { return undoDepth(board) == 1 ? 5.0f : NAN; };
  runMinmax();
  minmaxLeaveValue = nullptr;
  std::vector<BookRecord> valued = readBook("openings.tmp");
  EXPECT_EQ(scoreOf(valued, e4), -5.0f);
  EXPECT_LT(scoreOf(valued, e5), 5.0f);
  EXPECT_LT(scoreOf(valued, c5), 5.0f);
  // Without a floor the value is the book replies' negamax.
  clearHashhash();
  minmaxLeaveValue = [] { return NAN; };
  runMinmax();
  minmaxLeaveValue = nullptr;
  valued = readBook("openings.tmp");
  EXPECT_EQ(scoreOf(valued, e4), -std::max(scoreOf(valued, e5), scoreOf(valued, c5)));
}

TEST_F(BookLearn, RepeatingLineCountsAsADrawWithoutASearch) {
  // Nf3 Nf6 Ng1 Ng8 comes back to the start; its next book move Nf3 repeats
  // a position of the line, so no endpoint is ever reached.
  uint64_t k[4] = {keyOfLine({"g1f3"}), keyOfLine({"g1f3", "g8f6"}), keyOfLine({"g1f3", "g8f6", "f3g1"}),
                   keyOfLine({"g1f3", "g8f6", "f3g1", "f6g8"})};
  BookRecord recs[4];
  for (int i = 0; i < 4; i++)
    recs[i] = makeBookRecord(k[i], 5.0f);
  setBook(recs, 4);
  std::string out = runMinmax();
  EXPECT_NE(out.find("previous: 4, now 4\n"), std::string::npos) << out;
  std::vector<BookRecord> written = readBook("openings.tmp");
  ASSERT_EQ(written.size(), 4u);
  for (const BookRecord &r : written)
    EXPECT_EQ(r.score, 0.0f);
}

TEST_F(BookLearn, KeyComingBackWithOtherRightsIsWrittenOnce) {
  // After Rg1 Rg8 Rh1 Rh8 the placement (and so the book key) of Nf3 Nf6
  // returns with the castling rights gone: no repetition, so the minimax
  // values that key again below its first visit.
  std::vector<const char *> line = {"g1f3", "g8f6", "h1g1", "h8g8", "g1h1", "g8h8"};
  std::vector<BookRecord> recs;
  for (size_t n = 1; n <= line.size(); n++) {
    initBoard();
    uint64_t k = 0;
    for (size_t i = 0; i < n; i++) {
      k = keyAfter(line[i]);
      play(line[i]);
    }
    recs.push_back(makeBookRecord(k, 0));
  }
  initBoard();
  ASSERT_EQ(recordKey(recs[1]), recordKey(recs[5]));
  recs.pop_back();
  setBook(recs.data(), int(recs.size()));
  std::string out = runMinmax();
  EXPECT_NE(out.find("previous: 5, now 5\n"), std::string::npos) << out;
  std::vector<BookRecord> written = readBook("openings.tmp");
  ASSERT_EQ(written.size(), 5u);
  for (size_t i = 1; i < written.size(); i++)
    EXPECT_NE(recordKey(written[i - 1]), recordKey(written[i]));
}

TEST_F(BookLearn, FullPositionTableEndsTheMinimaxCleanly) {
  // Every slot taken by keys of no book position: the probe finds neither
  // the key nor an empty slot.
  for (int i = 0; i < HASHHASH_SIZE; i++)
    hashhash[i] = BookRecord{uint32_t(i), 0xfffffff0u, 0.0f, 0};
  BookRecord rec = makeBookRecord(keyAfter("e2e4"), 0);
  setBook(&rec, 1);
  Board before = board;
  std::string out = runMinmax();
  EXPECT_NE(out.find("previous: 1, now 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("position table full"), std::string::npos) << out;
  EXPECT_EQ(board.keys[0], before.keys[0]);
  EXPECT_EQ(board.undoTop, before.undoTop);
  EXPECT_EQ(board.repTable, before.repTable);
}

TEST_F(BookLearn, EndsOnTheGamePosition) {
  play("e2e4");
  BookRecord rec = makeBookRecord(keyAfter("e7e5"), 0);
  setBook(&rec, 1);
  // The game position is e4 with Black to move; the minimax walks to e5
  // and searches there. The command gives the game position back.
  runMinmax([] { cmdMinmaxbook(nullptr); });
  EXPECT_EQ(board.gameTop, board.undoTop);
  EXPECT_EQ(board.side, -1);
  // The next typed move is read against Black's moves again.
  ASSERT_GT(eList - mList, 0);
  for (Move *m = mList; m < eList; m++)
    EXPECT_LT(m->piece, 0);
  EXPECT_EQ(std::memcmp(visibleBoard.data(), board.squares.data(), sizeof visibleBoard), 0);
}

TEST_F(BookLearn, UnwritableOutputIsReported) {
  std::filesystem::create_directory("openings.tmp");
  EXPECT_NE(runMinmax().find("cannot write openings.tmp"), std::string::npos);
}

TEST_F(BookLearn, AddedPositionIsFoundByTheLookup) {
  play("e2e4");
  ASSERT_EQ(addPos(), 1);
  ASSERT_EQ(bookNum, 1);
  std::vector<BookRecord> file = readBook("newbook.bin");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].score, 0.0f);
  takeBack();
  EXPECT_EQ(recordKey(file[0]), keyAfter("e2e4"));
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  ASSERT_EQ(end - list, 1);
  EXPECT_EQ(list[0].to, sqCode(4, 3));
  // Added twice: two equal records, written sorted.
  play("e2e4");
  ASSERT_EQ(addPos(), 1);
  EXPECT_EQ(bookNum, 2);
  EXPECT_EQ(readBook("newbook.bin").size(), 2u);
}

TEST_F(BookLearn, DeleteRemovesAMinimaxRecordAndIgnoresUnknownPositions) {
  uint64_t e4 = keyAfter("e2e4"), d4 = keyAfter("d2d4");
  BookRecord recs[2] = {makeBookRecord(e4, 0.3f), makeBookRecord(d4, 0.1f)};
  setBook(recs, 2);
  play("c2c4");
  EXPECT_EQ(delPos(), 0);
  EXPECT_EQ(bookNum, 2);
  takeBack();
  play("e2e4");
  EXPECT_EQ(delPos(), 1);
  ASSERT_EQ(bookNum, 1);
  EXPECT_EQ(recordKey(bookBuf[0]), d4);
  // Nothing is written by a deletion.
  EXPECT_FALSE(std::filesystem::exists("newbook.bin"));
}

TEST_F(BookLearn, FullBufferAddsNothingAndAFailedWriteKeepsThePosition) {
  std::filesystem::create_directory("newbook.bin");
  play("e2e4");
  ASSERT_EQ(addPos(), 1);
  EXPECT_STREQ(responseBuffer, "cannot write newbook.bin");
  EXPECT_EQ(bookNum, 1);
  std::filesystem::remove("newbook.bin");
  while (bookRoom() > 0)
    ASSERT_EQ(addPos(), 1);
  int full = bookNum;
  EXPECT_EQ(full, BOOK_EXTRA_RECORDS);
  EXPECT_EQ(addPos(), 0);
  EXPECT_STREQ(responseBuffer, "book buffer full: position not added");
  EXPECT_EQ(bookNum, full);
  EXPECT_EQ(readBook("newbook.bin").size(), size_t(full));
}
