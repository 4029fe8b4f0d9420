// The console monitor: the screen and its six windows, the keyboard and the
// command line, and the redraw on every pass of the input loop.
//
// Curses is driven by the command thread only. The search thread hands its
// thinking lines over through consolePost and its counters through
// publishSearchView (display subsystem); the redraw draws both.

#define NCURSES_NOMACROS
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "display/display.h"
#include "engine/clock.h"
#include "engine/inputloop.h"
#include "engine/monitor.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/control.h"

// Below this the windows of the layout would get zero or negative sizes.
constexpr int MIN_LINES = 32;
constexpr int MIN_COLS = 77;
// The longest wait for a key: the period of the idle redraw.
constexpr int MONITOR_IDLE_MS = 100;

static SCREEN *screen;
static LineSink savedConsoleSink;
static bool screenOpen;
static bool tooSmall;

// The console command line: at most 254 characters and the terminator.
static std::array<char, 256> commandLine;
static int commandFill;

// The thinking lines already drawn, replayed into lineWnd when a resize lays
// the windows out again.
constexpr int HISTORY_LINES = 64;
constexpr int HISTORY_WIDTH = 512;
static std::array<std::array<char, HISTORY_WIDTH>, HISTORY_LINES> lineHistory;
static int historyNext;
static int historyCount;

// A text shown over the whole screen a page at a time (the help), while the
// input loop goes on under it: a search still ends and its move is played.
static WINDOW *pagerWnd;
static const char (*pagerLines)[128];
static size_t pagerCount;
static size_t pagerTop;

static int screenIsOpen() { return screenOpen; }

static WINDOW *makeWindow(int rows, int cols, int y, int x) {
  WINDOW *w = newwin(rows, cols, y, x);
  if (w)
    wbkgd(w, COLOR_PAIR(1) | ' ');
  return w;
}

static void dropWindows() {
  for (WINDOW **w : {&lineWnd, &statWnd, &inputWnd, &boardWnd, &moveWnd, &nodeWnd}) {
    if (*w)
      delwin(*w);
    *w = nullptr;
  }
}

static void replayLines() {
  int first = (historyNext - historyCount + HISTORY_LINES) % HISTORY_LINES;
  for (int i = 0; i < historyCount; i++)
    waddstr(lineWnd, lineHistory[(first + i) % HISTORY_LINES].data());
}

// The windows for the present terminal size, created in the order of the
// layout. A terminal too small for them gets a one-line notice instead, and
// only the message row and the command line at its bottom, so that commands
// (quit, xboard) can still be typed and answered. Also run on every resize.
static void layout() {
  dropWindows();
  werase(stdscr);
  tooSmall = LINES < MIN_LINES || COLS < MIN_COLS;
  if (tooSmall) {
    char notice[96];
    std::snprintf(notice, sizeof notice,
                  "Please enlarge the terminal to at least %d x %d (now %d x %d)", MIN_COLS,
                  MIN_LINES, COLS, LINES);
    mvwaddnstr(stdscr, 0, 0, notice, COLS);
    wrefresh(stdscr);
    if (LINES >= 3)
      inputWnd = makeWindow(2, COLS, LINES - 2, 0);
    return;
  }
  wrefresh(stdscr);
  lineWnd = makeWindow(LINES - 31, COLS - 20, 29, 0);
  scrollok(lineWnd, TRUE);
  statWnd = makeWindow(28, 59, 0, 0);
  inputWnd = makeWindow(2, COLS, LINES - 2, 0);
  boardWnd = makeWindow(16, 16, 0, COLS - 16);
  moveWnd = makeWindow(LINES - 18, 20, 18, COLS - 20);
  nodeWnd = makeWindow(18, COLS - 76, 0, 60);
  replayLines();
  wnoutrefresh(lineWnd);
  redrawBrowser();
}

static void drawPostedLines() {
  std::array<char, HISTORY_WIDTH> line;
  while (takePostedLine(line.data(), HISTORY_WIDTH)) {
    std::memcpy(lineHistory[historyNext].data(), line.data(), HISTORY_WIDTH);
    historyNext = (historyNext + 1) % HISTORY_LINES;
    if (historyCount < HISTORY_LINES)
      historyCount++;
    if (lineWnd)
      waddstr(lineWnd, line.data());
  }
}

// Book minimax, after each endpoint: the progress line on the command row.
static void minmaxProgress(int previous, int now, int endpoints) {
  if (!inputWnd)
    return;
  mvwprintw(inputWnd, 1, 0, "previous: %d, now %d, endpoints %d\n", previous, now, endpoints);
  wrefresh(inputWnd);
}

// Book minimax, after each endpoint search (run on this thread): board,
// statistics and the search's thinking lines.
static void minmaxEndpoint() {
  // The endpoint is shown as the game position.
  copyBoard();
  drawPostedLines();
  if (tooSmall)
    return;
  captureSearchView();
  printStats(statWnd);
  displayBoard(boardWnd);
  wnoutrefresh(lineWnd);
  wnoutrefresh(boardWnd);
  wnoutrefresh(statWnd);
  doupdate();
}

// Set-up. A terminal that cannot be addressed (no terminal on standard
// output, an unknown or cursorless TERM) gets protocol mode rather than a
// failure: the caller switches to it.
int openMonitor() {
  if (screen)
    return screenOpen;
  if (!isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "vorek: standard output is not a terminal, using protocol mode\n");
    return 0;
  }
  screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    std::fprintf(stderr, "vorek: terminal type unusable, using protocol mode\n");
    return 0;
  }
  const char *cup = tigetstr("cup");
  if (!cup || cup == reinterpret_cast<const char *>(-1)) {
    endwin();
    std::fprintf(stderr, "vorek: terminal cannot place the cursor, using protocol mode\n");
    return 0;
  }
  screenOpen = true;
  // Colours.
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLACK);
  init_pair(2, COLOR_RED, COLOR_WHITE);
  init_pair(3, COLOR_BLACK, COLOR_RED);
  init_pair(4, COLOR_BLACK, COLOR_YELLOW);
  init_pair(5, COLOR_WHITE, COLOR_RED);
  init_pair(6, COLOR_WHITE, COLOR_YELLOW);
  // The standard screen and the six windows.
  wbkgd(stdscr, COLOR_PAIR(1) | ' ');
  wantSearchView(1);
  captureSearchView();
  captureGameRecord();
  layout();
  // Keys.
  noecho();
  keypad(stdscr, TRUE);
  // Keys are read without waiting: the wait itself is the input loop's
  // select, which a finished search ends at once (a curses half-delay
  // would sit out its tenth of a second).
  cbreak();
  nodelay(stdscr, TRUE);
  minmaxProgressHook = minmaxProgress;
  minmaxEndpointHook = minmaxEndpoint;
  // The console thinking lines come to the screen from here on.
  savedConsoleSink = thinkingConsoleSink.exchange(consolePost);
  return 1;
}

static void messageRowPrint(const char *format, va_list args) {
  std::array<char, 256> text;
  std::vsnprintf(text.data(), text.size(), format, args);
  // Standard output would write across the screen; the message row is where
  // console commands answer.
  if (screenOpen)
    output("%s", text.data());
  else
    printOut("%s", text.data());
}

// The page from pagerTop, with a last row that tells where it is and which
// keys turn the pages.
static void drawPager() {
  if (!pagerWnd) {
    pagerWnd = makeWindow(LINES, COLS, 0, 0);
    if (!pagerWnd)
      return;
  }
  werase(pagerWnd);
  const size_t rows = LINES > 1 ? static_cast<size_t>(LINES - 1) : 1;
  size_t last = std::min(pagerCount, pagerTop + rows);
  for (size_t i = pagerTop; i < last; i++)
    mvwaddnstr(pagerWnd, static_cast<int>(i - pagerTop), 0, pagerLines[i], COLS);
  char footer[128];
  std::snprintf(footer, sizeof footer, "-- lines %zu-%zu of %zu; Space: next page, Up: back, any other key: the monitor --",
                pagerTop + 1, last, pagerCount);
  wattrset(pagerWnd, A_REVERSE);
  mvwaddnstr(pagerWnd, LINES - 1, 0, footer, COLS);
  wattrset(pagerWnd, static_cast<int>(COLOR_PAIR(1)));
  touchwin(pagerWnd);
  wrefresh(pagerWnd);
}

void showMonitorText(const char (*lines)[128], size_t count) {
  if (!screenOpen || count == 0)
    return;
  pagerLines = lines;
  pagerCount = count;
  pagerTop = 0;
  drawPager();
}

static void closePager() {
  if (pagerWnd)
    delwin(pagerWnd);
  pagerWnd = nullptr;
  pagerLines = nullptr;
  layout();
}

// A key while the text is shown: turns its pages, or closes it.
static void pagerKey(int key) {
  const size_t rows = LINES > 1 ? static_cast<size_t>(LINES - 1) : 1;
  switch (key) {
  case ' ':
  case KEY_NPAGE:
  case KEY_DOWN:
    if (pagerTop + rows >= pagerCount) {
      closePager();
      return;
    }
    pagerTop += rows;
    break;
  case KEY_UP:
  case KEY_PPAGE:
    pagerTop = pagerTop > rows ? pagerTop - rows : 0;
    break;
  case KEY_RESIZE:
    delwin(pagerWnd);
    pagerWnd = nullptr;
    layout();
    break;
  default:
    closePager();
    return;
  }
  drawPager();
}

static void closeScreen() {
  if (!screenOpen)
    return;
  if (pagerWnd)
    delwin(pagerWnd);
  pagerWnd = nullptr;
  pagerLines = nullptr;
  screenOpen = false;
  minmaxProgressHook = nullptr;
  minmaxEndpointHook = nullptr;
  thinkingConsoleSink = savedConsoleSink;
  wantSearchView(0);
  endwin();
}

// The monitor's part of the output channel, from before main on (a lower
// floor asks whether it is open, or closes it before a last message).
[[maybe_unused]] static const bool monitorChannelFilled = [] {
  outputChannel.monitorPrint = messageRowPrint;
  outputChannel.closeMonitor = closeScreen;
  outputChannel.monitorIsOpen = screenIsOpen;
  return true;
}();

// ---------------------------------------------------------------------------
// Key step

static void dispatchCommandLine() {
  std::array<char, 256> line = commandLine;
  commandFill = 0;
  commandLine[0] = '\0';
  responseBuffer[0] = '\0';
  sepParse(line.data());
}

// The browser's keys that change the board: a running search is stopped
// first.
// paused: 0 nothing ran, 1 a search ran with computerTurn clear, 2 with it set.
int pauseSearch() {
  unPonder();
  if (stopped())
    return 0;
  int paused = computerTurn ? 2 : 1;
  computerTurn = 0;
  stop();
  // The stopped search's result is not a move to play.
  searchFini = 0;
  return paused;
}

void resumeSearch(int paused) {
  if (!paused)
    return;
  computerTurn = static_cast<char>(paused == 2);
  start();
}

// After a browser move the position is new: an analysis goes on with it;
// the engine's own search is not restarted, since the side it was thinking
// for has just moved (or had its move taken back).
static void resumeAfterMove(int paused) {
  if (mode == MODE_ANALYZE)
    resumeSearch(paused);
}

void rightNode() {
  // A finished search whose move the input loop has not played yet still
  // belongs to this position; the key waits for it.
  if (moveNode.from < 0 || searchFini)
    return;
  Move m = moveNode;
  // The search thread moves undoTop while it runs: stop it before looking.
  int paused = pauseSearch();
  if (gameStackFull(board)) {
    resumeSearch(paused);
    return;
  }
  doMove(board, m);
  board.side = -board.side;
  gameSide = board.side;
  insertRep(board);
  copyBoard();
  setTC();
  resumeAfterMove(paused);
}

void leftNode() {
  if (searchFini)
    return;
  // The search thread moves undoTop while it runs: stop it before looking.
  int paused = pauseSearch();
  if (board.undoTop <= &board.undoStack[1]) {
    resumeSearch(paused);
    return;
  }
  deleteRep(board);
  board.side = -board.side;
  undoMove(board);
  gameSide = board.side;
  copyBoard();
  setTC();
  resumeAfterMove(paused);
}

// Home and End change the book, which a search reads: its search is stopped
// first and started again afterwards, so the key does not cost the engine
// its move.
static void bookKey(int (*edit)(), const char *done, const char *failed) {
  int paused = pauseSearch();
  output("%s", edit() || !failed ? done : failed);
  resumeSearch(paused);
}

static int deleteAlways() {
  delPos();
  return 1;
}

// Printable characters go on the command line; other control codes and the
// function keys without an action are dropped (their low 8 bits would put
// tabs, escapes and stray letters into the line).
static void typeKey(int key) {
  if (key < 32 || key == 127 || key > 255)
    return;
  commandLine[commandFill++] = static_cast<char>(key);
  commandLine[commandFill] = '\0';
  // The 254th character ends the line as Enter would.
  if (commandFill > 253)
    dispatchCommandLine();
}

bool monitorKeyWaiting() {
  if (!screenOpen)
    return false;
  const int key = wgetch(stdscr);
  if (key == ERR)
    return false;
  ungetch(key);
  return true;
}

// Waits for a key at most the idle period, less when a search ends.
static void keyStep() {
  int key = wgetch(stdscr);
  if (key == ERR) {
    if (!waitInputOrSearch(STDIN_FILENO, MONITOR_IDLE_MS))
      return;
    key = wgetch(stdscr);
  }
  if (pagerLines && key != ERR) {
    pagerKey(key);
    return;
  }
  switch (key) {
  case ERR:
    // A terminal that hung up answers at once instead of after 100 ms; with
    // nobody left to type, end as at the end of protocol input.
    if (!isatty(STDIN_FILENO))
      endProgram(0);
    return;
  case 4:
    // Ctrl-D on an empty command line is the end of input, as on a shell.
    if (commandFill == 0)
      endProgram(0);
    return;
  case KEY_RESIZE:
    layout();
    return;
  case KEY_LEFT:
    leftNode();
    return;
  case KEY_RIGHT:
    rightNode();
    return;
  case KEY_UP:
    upNode();
    return;
  case KEY_DOWN:
    downNode();
    return;
  case KEY_HOME:
    bookKey(addPos, "position added", "book buffer full, position not added");
    return;
  case KEY_END:
    // delPos finds nothing for a position outside the book; the message is
    // the same either way.
    bookKey(deleteAlways, "position deleted", nullptr);
    return;
  case KEY_BACKSPACE:
  case 127:
  case 8:
    if (commandFill > 0)
      commandLine[--commandFill] = '\0';
    return;
  case '\n':
  case '\r':
  case KEY_ENTER:
    dispatchCommandLine();
    return;
  default:
    typeKey(key);
  }
}

// ---------------------------------------------------------------------------
// Redraw

// Black's clock on row 9, White's on row 11; the running clock shows its
// time less what has passed since the last clock switch.
static void drawClocks() {
  for (int side : {-1, 1}) {
    int64_t t = timeRemaining[side + 1];
    if (timeRunning == side)
      t -= static_cast<int64_t>(searchTime() - lastTC);
    int64_t seconds = t / 1000000;
    int64_t a = seconds < 0 ? -seconds : seconds;
    mvwprintw(boardWnd, 10 + side, 2, "%c%4d:%02d:%02d", seconds > 0 ? ' ' : '-',
              static_cast<int>(a / 3600), static_cast<int>(a / 60 % 60), static_cast<int>(a % 60));
  }
}

// Messages are written for a line-oriented channel ("\nmove e2e4 accepted\n"):
// on the one message row their line breaks become blanks and the leading
// ones are dropped, so the text stays on its row.
static void drawInput() {
  werase(inputWnd);
  std::array<char, 256> message;
  int n = 0;
  for (const char *p = responseBuffer; *p && n < 255; p++) {
    char c = *p;
    if (c == '\n' || c == '\r' || c == '\t')
      c = ' ';
    if (c == ' ' && n == 0)
      continue;
    if (static_cast<unsigned char>(c) >= 32)
      message[n++] = c;
  }
  message[n] = '\0';
  wattrset(inputWnd, static_cast<int>(COLOR_PAIR(2)));
  mvwaddnstr(inputWnd, 0, 0, message.data(), COLS - 1);
  wattrset(inputWnd, static_cast<int>(COLOR_PAIR(1)));
  // A line longer than the row shows its end, where the typing happens.
  int room = COLS - 1 - 7;
  const char *shown = commandLine.data();
  if (commandFill > room)
    shown += commandFill - room;
  mvwprintw(inputWnd, 1, 0, "vorek: %s", shown);
}

static void redraw() {
  drawPostedLines();
  if (tooSmall) {
    if (inputWnd) {
      drawInput();
      wrefresh(inputWnd);
    }
    return;
  }
  // With the search thread parked the live record may be read; during a
  // search the panels show the copy it last published.
  if (stopped()) {
    captureSearchView();
    captureGameRecord();
  }
  displayBoard(boardWnd);
  wattrset(stdscr, static_cast<int>(COLOR_PAIR(1)));
  printStats(statWnd);
  drawClocks();
  drawInput();
  printMoveList();
  wnoutrefresh(moveWnd);
  wnoutrefresh(lineWnd);
  wnoutrefresh(boardWnd);
  wnoutrefresh(statWnd);
  wnoutrefresh(inputWnd);
  doupdate();
}

void monitorStep() {
  if (!screenOpen)
    return;
  keyStep();
  // A command that left console mode (xboard, a benchmark) closes the screen
  // if it did not do so itself; no redraw follows.
  if (flags.xboard)
    closeMonitor();
  if (!screenOpen)
    return;
  if (pagerLines) {
    // The thinking lines are kept for later; what a finished search drew
    // (the browser) goes under the text again.
    drawPostedLines();
    drawPager();
    return;
  }
  redraw();
}
