// Monitor panels, the hand-over of thinking lines and the search-tree
// browser, drawn into curses windows of an off-screen terminal.

#define NCURSES_NOMACROS
#include <curses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "book/book.h"
#include "display/display.h"
#include "engine/engine.h"
#include "hash/hash.h"
#include "movegen/movegen.h"

namespace {

// visibleBoard from eight rank strings, rank 8 first, '.' for empty.
void setVisibleBoard(const char *const ranks[8]) {
  // The border pair goes into the whole array first, off-board words included; the loop below then
  // overwrites the 64 real squares, so the order of the two loops matters.
  for (auto &w : visibleBoard)
    w = {BORDER_LO, BORDER_HI};
  for (int r = 0; r < 8; r++)
    for (int file = 0; file < 8; file++) {
      int rank = 7 - r;
      // The index of the letter in pieceLetters less 6 is the signed piece code: index 11 gives 11
      // - 6 = 5, the white pawn of pawnMove below, stored in both halves as 5 * 512 = 2560. A dot
      // or an unknown letter leaves the square empty.
      const char *p = std::strchr(pieceLetters, ranks[r][file]);
      int piece = ranks[r][file] == '.' || !p ? 0 : static_cast<int>(p - pieceLetters) - 6;
      int16_t half = static_cast<int16_t>(piece * 512);
      visibleBoard[wordOf(sqCode(file, rank))] = {half, half};
    }
}

const char *const startRanks[8] = {"rnbqkbnr", "pppppppp", "........", "........",
                                   "........", "........", "PPPPPPPP", "RNBQKBNR"};

// Builds a move for its text alone. The sign of piece is the colour, 5 for a white pawn and -5 for
// a black one, and the fields not set here, the check flag among them, stay zero, so the panels
// print these moves without a '+'.
Move pawnMove(int piece, const char *from, const char *to, int capture = 0) {
  Move m{};
  m.piece = static_cast<int8_t>(piece);
  m.capture = static_cast<uint8_t>(capture);
  m.type = MT_PLAIN;
  m.from = sqCode(from[0] - 'a', from[1] - '1');
  m.to = sqCode(to[0] - 'a', to[1] - '1');
  return m;
}

} // namespace

TEST(DisplayBoard, TextModePrintsEightLinesOfSixteenCharacters) {
  setVisibleBoard(startRanks);
  testing::internal::CaptureStdout();
  displayBoard(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " r n b q k b n r\n"
                 " p p p p p p p p\n"
                 "                \n"
                 "                \n"
                 "                \n"
                 "                \n"
                 " P P P P P P P P\n"
                 " R N B Q K B N R\n");
}

// ---------------------------------------------------------------------------
// Panels drawn into windows of a terminal that writes to /dev/null.

class CursesPanels : public ::testing::Test {
 protected:
  // The derived fixtures inherit the suite set-up and tear-down, so their suites open and close a
  // terminal through these same pointers, one suite after another. A null screen is the sign that
  // no terminal could be opened.
  static inline SCREEN *screen = nullptr;
  static inline FILE *out = nullptr;
  static inline FILE *in = nullptr;

  static void SetUpTestSuite() {
    // The terminal description comes from the system's terminfo tree, named
    // explicitly so nothing depends on the caller's TERM.
    for (const char *dir : {"/usr/share/terminfo", "/lib/terminfo"}) {
      std::string path = std::string(dir) + "/x/xterm";
      if (access(path.c_str(), R_OK) == 0) {
        setenv("TERMINFO", dir, 1);
        break;
      }
    }
    out = std::fopen("/dev/null", "w");
    in = std::fopen("/dev/null", "r");
    // Giving up here leaves screen null, which SetUp turns into a skipped test instead of a
    // failure.
    if (!out || !in)
      return;
    screen = newterm("xterm", out, in);
    if (!screen)
      return;
    start_color();
    // The size is fixed here because the move list tests count on LINES being 40: their window has
    // 40 - 18 = 22 rows, and the list fills at most 40 - 20 = 20 of them.
    resizeterm(40, 200);
  }

  static void TearDownTestSuite() {
    // The screen goes before the two streams it was opened on, and each step is guarded since the
    // set-up may have stopped half way.
    if (screen) {
      endwin();
      delscreen(screen);
    }
    if (out)
      std::fclose(out);
    if (in)
      std::fclose(in);
    screen = nullptr;
  }

  // GTEST_SKIP returns from this function only. A derived SetUp therefore has to ask IsSkipped()
  // after calling this one, or it would create windows without a screen. TearDown still runs after
  // a skip.
  void SetUp() override {
    if (!screen)
      GTEST_SKIP() << "no terminal description for xterm";
  }

  // Reads back n cells of a row as plain characters, without colours, and keeps trailing blanks,
  // which is why the expected texts are padded. The buffer also holds the terminator, so n must
  // stay below 256.
  static std::string rowText(WINDOW *w, int y, int x, int n) {
    std::array<char, 256> buf{};
    mvwinnstr(w, y, x, buf.data(), n);
    return buf.data();
  }
};

TEST_F(CursesPanels, BoardColoursFollowSquareParityAndPieceColour) {
  setVisibleBoard(startRanks);
  WINDOW *w = newwin(16, 16, 0, 0);
  displayBoard(w);
  struct Case {
    const char *square;
    char letter;
    int pair;
    bool bold;
  };
  // The pairs follow 3 + parity, plus 2 unless the piece is black, where parity is (file + rank) %
  // 2 counted from 0. For a8 that is (0 + 7) % 2 = 1, so pair 4; the empty e4 has (4 + 3) % 2 = 1
  // and counts as not black, so pair 6.
  const Case cases[] = {
      {"a1", 'R', 5, true},  // white piece, parity 0: white on red
      {"b1", 'N', 6, true},  // white piece, parity 1: white on yellow
      {"a8", 'r', 4, false}, // black piece, parity 1: black on yellow
      {"b8", 'n', 3, false}, // black piece, parity 0: black on red
      {"e4", ' ', 6, true},  // empty, parity 1
      {"d4", ' ', 5, true},  // empty, parity 0
  };
  for (const Case &c : cases) {
    int file = c.square[0] - 'a';
    int rank = c.square[1] - '1';
    // Rank 8 is the top row, and a square takes two cells, a blank and then the letter. For e4
    // this reads row 7 - 3 = 4, column 2 * 4 + 1 = 9.
    chtype ch = mvwinch(w, 7 - rank, 2 * file + 1);
    // One chtype packs the character, the colour pair and the bold bit, so each is masked out
    // before it is compared.
    EXPECT_EQ(static_cast<char>(ch & A_CHARTEXT), c.letter) << c.square;
    EXPECT_EQ(static_cast<int>(PAIR_NUMBER(static_cast<int>(ch & A_COLOR))), c.pair) << c.square;
    EXPECT_EQ((ch & A_BOLD) != 0, c.bold) << c.square;
  }
  EXPECT_EQ(rowText(w, 0, 0, 16), " r n b q k b n r");
  delwin(w);
}

// ---------------------------------------------------------------------------
// printMoveList

class MoveListPanel : public CursesPanels {
 protected:
  // printMoveList draws into the global moveWnd, so the fixture puts its own window there and
  // hands the former one back in TearDown.
  WINDOW *saved = nullptr;

  void SetUp() override {
    CursesPanels::SetUp();
    if (IsSkipped())
      return;
    saved = moveWnd;
    moveWnd = newwin(LINES - 18, 20, 0, 0);
  }

  void TearDown() override {
    if (moveWnd && moveWnd != saved)
      delwin(moveWnd);
    moveWnd = saved;
    // The board is global too: with gameTop back at the base of the stack, the next test starts
    // from a game without moves.
    board.gameTop = board.undoStack.data();
  }

  // A game of n plies of pawn moves along the a and h files (texts only).
  static void setGame(int n) {
    // Moves start at slot 1 of the stack, and step is the number of the full move, whose remainder
    // by 8 picks the file. Plies 1 and 2 give b2-b3 and b7-b6, plies 3 and 4 the c file, and full
    // move 8 wraps round to the a file.
    for (int m = 1; m <= n; m++) {
      bool white = m % 2 == 1;
      int step = (m + 1) / 2;
      char from[3] = {static_cast<char>('a' + step % 8), white ? '2' : '7', 0};
      char to[3] = {from[0], white ? '3' : '6', 0};
      board.undoStack[m].move = pawnMove(white ? 5 : -5, from, to);
    }
    // gameTop points at the last move played, so n = 0 leaves it at the base, the empty game. The
    // record is captured last, once the moves and gameTop are in place.
    board.gameTop = &board.undoStack[n];
    captureGameRecord();
  }
};

TEST_F(MoveListPanel, TwoMovesShareTheFirstRowAndTheNextRowIsBlank) {
  setGame(2);
  printMoveList();
  EXPECT_EQ(rowText(moveWnd, 0, 0, 20), "  1. b2-b3   b7-b6  ");
  EXPECT_EQ(rowText(moveWnd, 1, 0, 20), std::string(20, ' '));
}

TEST_F(MoveListPanel, WhiteMoveLastStandsLeftWithABlankRightCell) {
  setGame(3);
  printMoveList();
  EXPECT_EQ(rowText(moveWnd, 1, 0, 20), "  2. c2-c3          ");
}

TEST_F(MoveListPanel, LongGameShowsItsLastMovesAndFitsTheWindow) {
  // 40 rows: at most LINES - 20 = 20 rows, so moves 11 to 50.
  setGame(50);
  // Fifty plies are 25 numbered rows. The last 20 of them begin at 25 - 20 + 1 = 6, so row 0 shows
  // move 6 and row 19 shows move 25.
  printMoveList();
  EXPECT_EQ(rowText(moveWnd, 0, 0, 5), "  6. ");
  EXPECT_EQ(rowText(moveWnd, 19, 0, 5), " 25. ");
  EXPECT_EQ(rowText(moveWnd, 20, 0, 20), std::string(20, ' '));
}

TEST_F(MoveListPanel, EmptyGameDrawsNothing) {
  setGame(0);
  // The planted text shows that the row is really overwritten with blanks, not just left out, when
  // there is no move to print.
  mvwaddstr(moveWnd, 0, 0, "untouched");
  printMoveList();
  // (0 + 3) / 2 = 1 row: beyond the last move, so blank.
  EXPECT_EQ(rowText(moveWnd, 0, 0, 20), std::string(20, ' '));
}

TEST_F(MoveListPanel, ShorterRecordClearsTheRowsOfTheLongerOne) {
  // A game of 20 rows, then `new` (no move) and a game of two moves: no row
  // of the first game stays on the screen.
  for (int after : {0, 2}) {
    setGame(40);
    printMoveList();
    ASSERT_EQ(rowText(moveWnd, 5, 0, 5), "  6. ");
    setGame(after);
    printMoveList();
    // After two moves row 0 holds text, so the check for blanks starts at row 1; after none it
    // starts at row 0. It runs through the whole height of the window, past the 20 rows the list
    // can fill.
    for (int r = after ? 1 : 0; r < LINES - 18; r++)
      EXPECT_EQ(rowText(moveWnd, r, 0, 20), std::string(20, ' ')) << after << " moves, row " << r;
  }
}

// ---------------------------------------------------------------------------
// printStats

class StatsPanel : public CursesPanels {
 protected:
  WINDOW *w = nullptr;

  void SetUp() override {
    CursesPanels::SetUp();
    if (IsSkipped())
      return;
    clearStats();
    // The write rates are computed from these counters, so they are zeroed for a known start; with
    // no probes the panel leaves the rate cells undrawn.
    for (HashTable *t : {&mainHash, &pawnHash, &whiteHash, &blackHash}) {
      t->probes = 0;
      t->hits = 0;
      t->stores = 0;
    }
    board.gameTop = board.undoTop = board.undoStack.data();
    // The view is captured after the stack pointers are reset, so that it holds an empty line and
    // nothing from the test before.
    captureSearchView();
    w = newwin(28, 59, 0, 0);
  }

  void TearDown() override {
    if (w)
      delwin(w);
    board.gameTop = board.undoTop = board.undoStack.data();
    captureSearchView();
  }
};

TEST_F(StatsPanel, CountersAreShownInThousands) {
  // Thousands are rounded, not cut: 12345678 shows as 12346 and 2600 as 3. The ply is kept in
  // 256ths, so 5 * 256 + 128 prints as 5.50, and the root move index counts from 0, so 6 prints as
  // 7.
  stats.positions = 12345678;
  stats.ply = 5 * 256 + 128;
  stats.rootMoveIndex = 6;
  stats.rootMoveCount = 20;
  stats.checkExtensions = 2600;
  printStats(w);
  EXPECT_EQ(rowText(w, 0, 0, 19), "Pos:          12346");
  EXPECT_EQ(rowText(w, 9, 20, 19), "extC:             3");
  EXPECT_EQ(rowText(w, 16, 20, 19), "ply:           5.50");
  EXPECT_EQ(rowText(w, 17, 20, 19), "move:         7/ 20");
}

TEST_F(StatsPanel, CacheWriteRatesStayUntouchedWithoutProbes) {
  mvwaddstr(w, 5, 20, "keep-me");
  mvwaddstr(w, 7, 20, "keep-me");
  printStats(w);
  EXPECT_EQ(rowText(w, 5, 20, 7), "keep-me");
  EXPECT_EQ(rowText(w, 7, 20, 7), "keep-me");
  // 50 stores to 200 probes make the 25.000% expected below.
  pawnHash.probes = 200;
  pawnHash.stores = 50;
  printStats(w);
  EXPECT_EQ(rowText(w, 5, 20, 19), "pWrite      25.000%");
}

TEST_F(StatsPanel, LineLeavesABlankCellWhereASideMovesTwice) {
  board.undoStack[1].move = pawnMove(5, "e2", "e4");
  board.undoStack[2].move = pawnMove(5, "d2", "d4"); // same side again: after a null move
  board.undoStack[3].move = pawnMove(-5, "e7", "e5");
  // The moves above gameTop up to undoTop are the line being searched, here slots 1 to 3. White's
  // moves go in the left cell and Black's in the right, so a second white move in a row has to
  // open a new row.
  board.gameTop = board.undoStack.data();
  board.undoTop = &board.undoStack[3];
  captureSearchView();
  printStats(w);
  EXPECT_EQ(rowText(w, 0, 40, 8), "line:   ");
  EXPECT_EQ(rowText(w, 1, 40, 18), "   e2-e4          ");
  EXPECT_EQ(rowText(w, 2, 40, 18), "   d2-d4     e7-e5");
  EXPECT_EQ(rowText(w, 3, 40, 18), std::string(18, ' '));
}

TEST_F(StatsPanel, LongLineShowsOnlyItsFirstThirtyCells) {
  for (int i = 1; i <= 40; i++)
    board.undoStack[i].move = pawnMove(i % 2 ? 5 : -5, i % 2 ? "a2" : "a7", i % 2 ? "a3" : "a6");
  // Slots 29 to 31 get moves of their own so the cut can be seen. Two cells a row from row 1 on
  // put slots 29 and 30 in row 15; slot 31 would be the first in row 16, which must stay blank.
  board.undoStack[29].move = pawnMove(5, "h2", "h4");
  board.undoStack[30].move = pawnMove(-5, "h7", "h5");
  board.undoStack[31].move = pawnMove(5, "g2", "g4");
  board.gameTop = board.undoStack.data();
  board.undoTop = &board.undoStack[40];
  captureSearchView();
  printStats(w);
  EXPECT_EQ(rowText(w, 15, 40, 18), "   h2-h4     h7-h5");
  EXPECT_EQ(rowText(w, 16, 40, 18), std::string(18, ' ')); // below the two columns
}

// ---------------------------------------------------------------------------
// Thinking lines handed from any thread to the command thread.

namespace {
// The queue outlives a test, so each test of it first empties whatever earlier code has posted.
void drainPosted() {
  std::array<char, 600> line;
  while (takePostedLine(line.data(), static_cast<int>(line.size()))) {
  }
}
} // namespace

TEST(ConsolePost, LinesComeOutInOrderAndAFullQueueDropsTheOldest) {
  drainPosted();
  for (int i = 0; i < 40; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "line %d\n", i);
    consolePost(line);
  }
  std::array<char, 600> got;
  std::vector<std::string> lines;
  while (takePostedLine(got.data(), static_cast<int>(got.size())))
    lines.emplace_back(got.data());
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines.front(), "line 8\n");
  EXPECT_EQ(lines.back(), "line 39\n");
}

TEST(ConsolePost, LongLineIsCutAndKeepsItsLineBreak) {
  drainPosted();
  std::string longLine(2000, 'x');
  longLine += '\n';
  consolePost(longLine.c_str());
  std::array<char, 600> got;
  ASSERT_TRUE(takePostedLine(got.data(), static_cast<int>(got.size())));
  std::string text = got.data();
  // The cut is made on the posting side, since the reader's 600 bytes would hold more: 510 letters
  // remain, and the line break is put back as the last of the 511 characters.
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_FALSE(takePostedLine(got.data(), static_cast<int>(got.size())));
}

// The producer does not wait for the reader, so a full queue may drop lines. The test therefore
// asks only for rising numbers, not for a sequence without gaps. The last line is the newest and
// nothing is posted after it to push it out, so the loop can wait for N - 1 to end.
TEST(MonitorThread, LinesPostedBySearchThreadArriveInOrder) {
  drainPosted();
  constexpr int N = 5000;
  std::thread producer([] {
    for (int i = 0; i < N; i++) {
      char line[32];
      std::snprintf(line, sizeof line, "%d\n", i);
      consolePost(line);
      if (i % 64 == 0)
        publishSearchView();
    }
  });
  int last = -1;
  bool ordered = true;
  std::array<char, 600> got;
  for (;;) {
    bool finished = last == N - 1;
    if (finished)
      break;
    if (takePostedLine(got.data(), static_cast<int>(got.size()))) {
      int v = std::atoi(got.data());
      ordered = ordered && v > last;
      last = v;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, N - 1);
}

// ---------------------------------------------------------------------------
// The search-tree browser in the start position.

class BrowserPanel : public CursesPanels {
 protected:
  WINDOW *w = nullptr;

  // Keys come first, as importing the position and the table look-ups depend on them. The tables,
  // the book and the selection are global and are set anew here: the book test, for one, needs
  // d2-d4 to have no table entry although other tests store one for it.
  void SetUp() override {
    CursesPanels::SetUp();
    if (IsSkipped())
      return;
    initKeys();
    allocHash(mainHash, 1 << 16);
    allocHash(pawnHash, 1 << 14);
    allocHash(whiteHash, 1 << 14);
    allocHash(blackHash, 1 << 14);
    setBook(nullptr, 0);
    importEPD(startFen);
    selNode = 0;
    w = newwin(18, 124, 0, 0);
  }

  void TearDown() override {
    if (w)
      delwin(w);
    freeBook();
  }

  // The moves of the position in generation order, check flags prepared as
  // the browser prepares them.
  static std::vector<Move> generated() {
    // inCheckSig is called with the side turned, and the side is turned back before movegen, which
    // generates for board.side. Without this preparation the check flags, and so the '+' in the
    // texts, could differ from what the browser prints.
    board.side = -board.side;
    inCheckSig(board);
    board.side = -board.side;
    std::array<Move, MAX_MOVES> list;
    Move *end = movegen(board, list.data());
    return std::vector<Move>(list.data(), end);
  }

  // A table entry for the position after m.
  static void storeAfter(const Move &m, int score, int depth, int bound, const char *reply) {
    // The entry belongs to the position the reply is played from, so the side is turned after
    // doMove and before the bucket is looked up. It is turned back before undoMove, which then
    // finds the side as doMove left it.
    doMove(board, m);
    board.side = -board.side;
    MainEntry *e = mainBucket(board);
    // The entry is recognised by the upper 32 bits of the key; with another value here the browser
    // would not take it as belonging to the move.
    e->check = static_cast<uint32_t>(board.keys[0] >> 32);
    e->score = static_cast<int16_t>(score);
    e->depth = static_cast<int16_t>(depth);
    // Squares are rank * 16 + file, both from 0: the reply "e7e5" gives from = 6 * 16 + 4 = 100
    // and to = 4 * 16 + 4 = 68.
    e->from = static_cast<uint8_t>((reply[1] - '1') * 16 + reply[0] - 'a');
    e->to = static_cast<uint8_t>((reply[3] - '1') * 16 + reply[2] - 'a');
    e->typeBound = static_cast<uint8_t>(bound << BOUND_SHIFT);
    board.side = -board.side;
    undoMove(board);
  }
};

TEST_F(BrowserPanel, StartPositionListsTheTwentyMovesInGenerationOrder) {
  std::vector<Move> moves = generated();
  ASSERT_EQ(moves.size(), 20u);
  printNode(w);
  EXPECT_EQ(cntNode, 20);
  for (int i = 0; i < 20; i++) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%7s ", moveToStr(moves[i]));
    // Seventeen moves fill a column and the next one starts 27 cells to the right, so move 17
    // stands at row 0, column 27, and the last three moves take rows 0 to 2 there.
    std::string row = rowText(w, i % 17, 27 * (i / 17), 24);
    EXPECT_EQ(row, std::string(expected) + std::string(16, ' ')) << i;
  }
  EXPECT_EQ(moveNode.from, moves[0].from);
  EXPECT_EQ(moveNode.to, moves[0].to);
  // Nothing beyond the twentieth row: row 3 of the second column is empty.
  EXPECT_EQ(rowText(w, 3, 27, 24), std::string(24, ' '));
}

TEST_F(BrowserPanel, TableEntryShowsBoundScoreDepthAndReply) {
  std::vector<Move> moves = generated();
  Move e2e4{};
  ASSERT_TRUE(str2move("e2e4", &e2e4, moves.data(), moves.data() + moves.size()));
  // The score is from the side of the player to reply, in 64ths of a pawn, and the browser turns
  // its sign: 32 becomes -0.50. The depth is in 256ths, so 5 * 256 prints as 5.
  storeAfter(e2e4, 32, 5 * 256, BOUND_EXACT, "e7e5");
  printNode(w);
  // The only valued move sorts first.
  EXPECT_EQ(rowText(w, 0, 0, 24), "  e2-e4 =-0.50 ( 5) e7e5");
}

TEST_F(BrowserPanel, ColumnsKeepABlankBetweenThem) {
  // Every move with an entry and a reply, the longest score text a
  // non-mate has: full rows in both columns.
  std::vector<Move> moves = generated();
  // A score of -128 * 64 prints as +128.00. With the 8 cells of the move the row is 8 + 18 = 26
  // cells long, so cell 26 is the one blank before the second column at 27. The reply is only
  // printed, so it need not be playable.
  for (const Move &m : moves)
    storeAfter(m, -128 * 64, 12 * 256, BOUND_EXACT, "d5e4");
  printNode(w);
  ASSERT_EQ(cntNode, 20);
  EXPECT_EQ(rowText(w, 0, 0, 27).substr(8), "=+128.00 (12) d5e4 ");
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(rowText(w, r, 26, 1), " ") << r;
    EXPECT_NE(rowText(w, r, 27, 7), "       ") << r;
  }
}

TEST_F(BrowserPanel, NarrowWindowShowsWholeColumnsAndPagesToTheSelection) {
  // The browser's width in a 120-column terminal: room for one column and
  // most of a second. Every row full, so a cut column would show.
  std::vector<Move> moves = generated();
  for (const Move &m : moves)
    storeAfter(m, -128 * 64, 12 * 256, BOUND_EXACT, "d5e4");
  delwin(w);
  // A second full column would end at cell 27 + 26 = 53, beyond the 44 here, so one column of 17
  // moves is shown and the last row tells the page. The new window is kept in w for TearDown to
  // delete.
  w = newwin(18, 44, 0, 0);
  printNode(w);
  ASSERT_EQ(cntNode, 20);
  const std::string firstRow = rowText(w, 0, 0, 26);
  EXPECT_EQ(firstRow.substr(8), "=+128.00 (12) d5e4");
  for (int r = 0; r < 17; r++)
    EXPECT_EQ(rowText(w, r, 26, 18), std::string(18, ' ')) << r;
  EXPECT_EQ(rowText(w, 17, 0, 30), "moves 1-17 of 20 (Up, Down)   ");
  // The selection on the 18th move turns the page: rows 18 to 20 at the top.
  for (int i = 0; i < 17; i++)
    downNode();
  // downNode moves the selection, but the page on the screen changes only when the node is printed
  // again.
  printNode(w);
  EXPECT_EQ(selNode, 17);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%7s ", moveToStr(moves[17]));
  EXPECT_EQ(rowText(w, 0, 0, 26), std::string(expected) + "=+128.00 (12) d5e4");
  EXPECT_EQ(rowText(w, 3, 0, 26), std::string(26, ' '));
  EXPECT_EQ(rowText(w, 17, 0, 28), "moves 18-20 of 20 (Up, Down)");
  EXPECT_EQ(moveNode.from, moves[17].from);
  EXPECT_EQ(moveNode.to, moves[17].to);
  // Back up: the first page again.
  upNode();
  printNode(w);
  EXPECT_EQ(rowText(w, 0, 0, 26), firstRow);
}

TEST_F(BrowserPanel, BookMoveWithoutEntryShowsItsBookValue) {
  std::vector<Move> moves = generated();
  Move d2d4{};
  ASSERT_TRUE(str2move("d2d4", &d2d4, moves.data(), moves.data() + moves.size()));
  doMove(board, d2d4);
  // The book knows a move by the position it leads to, so the key is taken between doMove and
  // undoMove. The value is printed with its own sign, unlike a table score.
  BookRecord r = makeBookRecord(bookKey(board), 0.25f);
  undoMove(board);
  setBook(&r, 1);
  printNode(w);
  EXPECT_EQ(rowText(w, 0, 0, 19), "  d2-d4 book: +0.25");
}

TEST_F(BrowserPanel, SelectionStopsAtBothEnds) {
  // Printing sets cntNode to 20, the count that stops downNode at 19 however often it is called.
  // The moves compared below also show that moveNode follows the selection without another print.
  printNode(w);
  upNode();
  EXPECT_EQ(selNode, 0);
  for (int i = 0; i < 30; i++)
    downNode();
  EXPECT_EQ(selNode, 19);
  std::vector<Move> moves = generated();
  EXPECT_EQ(moveNode.from, moves[19].from);
  EXPECT_EQ(moveNode.to, moves[19].to);
}

// ---------------------------------------------------------------------------
// The game move list behind the move texts of the panels.

TEST(CopyBoard, GameMovesCarryTheCheckFlagsOfTheirPosition) {
  initKeys();
  // After 1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6, White to move: Qxf7 mates, Bxf7
  // and Qxe5 give check, nothing else does.
  ASSERT_EQ(importEPD("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq"), 0);
  copyBoard();
  std::vector<std::string> checks;
  for (const Move *m = mList; m < eList; m++)
    if (m->check)
      checks.emplace_back(moveToStr(*m));
  // Only the set of checking moves matters here, not the order of generation. The mate on f7
  // carries the same '+' as a plain check.
  std::sort(checks.begin(), checks.end());
  EXPECT_EQ(checks, (std::vector<std::string>{"Bc4xf7+", "Qh5xe5+", "Qh5xf7+"}));
  ASSERT_EQ(importEPD(startFen), 0);
  copyBoard();
  for (const Move *m = mList; m < eList; m++)
    EXPECT_EQ(m->check, 0) << moveToStr(*m);
}

TEST_F(BrowserPanel, RightPlaysTheSelectionAndLeftTakesBackOnlyAfterTwoMoves) {
  copyBoard();
  printNode(w);
  downNode();
  const Move chosen = moveNode;
  // Playing the selection makes it a move of the game, not of a searched line: undoTop and gameTop
  // advance together, and the selection returns to the first row.
  rightNode();
  ASSERT_EQ(board.undoTop, &board.undoStack[1]);
  EXPECT_EQ(board.undoTop->move.from, chosen.from);
  EXPECT_EQ(board.undoTop->move.to, chosen.to);
  EXPECT_EQ(board.side, -1);
  EXPECT_EQ(board.gameTop, board.undoTop);
  EXPECT_EQ(selNode, 0);
  // The rows of the old position are gone; typed moves are now Black's.
  EXPECT_EQ(moveNode.from, -1);
  for (const Move *m = mList; m < eList; m++)
    EXPECT_LT(m->piece, 0);
  // One move from the set-up position: Left does nothing.
  leftNode();
  EXPECT_EQ(board.undoTop, &board.undoStack[1]);
  // rightNode has left moveNode without a move, so the node must be printed before Right can play
  // again; the print selects the first row of the new position.
  printNode(w);
  rightNode();
  ASSERT_EQ(board.undoTop, &board.undoStack[2]);
  EXPECT_EQ(board.side, 1);
  leftNode();
  EXPECT_EQ(board.undoTop, &board.undoStack[1]);
  EXPECT_EQ(board.side, -1);
  EXPECT_EQ(board.gameTop, board.undoTop);
}
