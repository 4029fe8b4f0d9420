// Monitor panels: the statistics window, the move history and the board, and
// the two hand-overs from the search thread to the screen (thinking lines and
// a copy of the counters).

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "display/display.h"
#include "hash/hash.h"
#include "hash/stats.h"
#include "position/output.h"
#include "position/timelimits.h"

WINDOW *lineWnd, *statWnd, *inputWnd, *boardWnd, *moveWnd, *nodeWnd;

// ---------------------------------------------------------------------------
// Thinking lines. Curses belongs to the command thread alone; the search
// thread leaves its console lines here and the redraw writes them into
// lineWnd. The queue is small and bounded: a full queue drops its oldest line,
// since the newest line of a search is the one worth seeing. A line is cut to
// POST_WIDTH - 1 bytes (the window is never that wide anyway) and keeps its
// closing line break.

constexpr int POST_QUEUE = 32;
constexpr int POST_WIDTH = 512;

static std::mutex postLock;
static std::array<std::array<char, POST_WIDTH>, POST_QUEUE> postQueue;
static int postHead;
static int postCount;

void consolePost(const char *line) {
  std::lock_guard<std::mutex> lock(postLock);
  int slot = (postHead + postCount) % POST_QUEUE;
  if (postCount == POST_QUEUE)
    postHead = (postHead + 1) % POST_QUEUE;
  else
    postCount++;
  char *text = postQueue[slot].data();
  int n = std::snprintf(text, POST_WIDTH, "%s", line);
  if (n >= POST_WIDTH - 1) {
    text[POST_WIDTH - 2] = '\n';
    text[POST_WIDTH - 1] = '\0';
  }
}

int takePostedLine(char *out, int size) {
  std::lock_guard<std::mutex> lock(postLock);
  if (postCount == 0)
    return 0;
  std::snprintf(out, static_cast<size_t>(size), "%s", postQueue[postHead].data());
  postHead = (postHead + 1) % POST_QUEUE;
  postCount--;
  return 1;
}

// ---------------------------------------------------------------------------
// Counters and the line being searched. The counters of the statistics record
// and the hash descriptors are relaxed atomics and are read live. The undo
// stack is not: the search thread makes and unmakes moves on it without a
// lock, so printStats shows a copy of the line instead. The search thread
// refreshes that copy at its clock checks (try-lock, so it never waits for the
// monitor); with no search running the command thread takes it itself.

constexpr int VIEW_LINE = 32; // more than the 30 cells the line can fill

struct SearchLine {
  int length;
  std::array<Move, VIEW_LINE> moves;
};

static std::mutex lineLock;
static SearchLine publishedLine;

// Only the thread that runs the search, or the command thread while none
// runs, may read the undo stack.
static void fillLine(SearchLine &l) {
  l.length = 0;
  const UndoRecord *first = board.gameTop + 1;
  const UndoRecord *last = board.undoTop;
  const UndoRecord *end = board.undoStack.data() + UNDO_STACK_SIZE;
  for (const UndoRecord *r = first; r <= last && r < end && l.length < VIEW_LINE; r++)
    l.moves[l.length++] = r->move;
}

static std::atomic<char> viewWanted;

void publishSearchView() {
  if (!viewWanted.load(std::memory_order_relaxed))
    return;
  if (!lineLock.try_lock())
    return;
  fillLine(publishedLine);
  lineLock.unlock();
}

void captureSearchView() {
  std::lock_guard<std::mutex> lock(lineLock);
  fillLine(publishedLine);
}

// The monitor turns the copying on while it is open (publishSearchView costs
// one relaxed load otherwise).
void wantSearchView(int on) { viewWanted.store(static_cast<char>(on), std::memory_order_relaxed); }

struct Counters {
  int32_t ply, rootMoveIndex, rootMoveCount;
  uint64_t moves, qMoves, positions, qPositions;
  uint64_t alphaCount, betaCount, ttPreCut, ttBestMove, ttReturn, ttAlphaReturn, ttBetaReturn;
  uint64_t ttHits2, ttShift2, ttStores2, zugzwangs, nullCutoffs, nullTries;
  int64_t startTime, preloadedTime;
  uint64_t threatExtensions, checkExtensions, recaptureExtensions, mateExtensions,
      pawnExtensions;
  uint64_t mainProbes, mainHits, mainStores;
  uint32_t mainFill, mainEntries;
  uint64_t pawnProbes, pawnStores, pieceProbes, pieceStores;
};

// One pass over the live record; the figures need not agree with each other.
static void readCounters(Counters &v) {
  v.ply = stats.ply;
  v.rootMoveIndex = stats.rootMoveIndex;
  v.rootMoveCount = stats.rootMoveCount;
  v.moves = stats.moves;
  v.qMoves = stats.qMoves;
  v.positions = stats.positions;
  v.qPositions = stats.qPositions;
  v.alphaCount = stats.alphaCount;
  v.betaCount = stats.betaCount;
  v.ttPreCut = stats.ttPreCut;
  v.ttBestMove = stats.ttBestMove;
  v.ttReturn = stats.ttReturn;
  v.ttAlphaReturn = stats.ttAlphaReturn;
  v.ttBetaReturn = stats.ttBetaReturn;
  v.ttHits2 = stats.ttHits2;
  v.ttShift2 = stats.ttShift2;
  v.ttStores2 = stats.ttStores2;
  v.zugzwangs = stats.zugzwangs;
  v.nullCutoffs = stats.nullCutoffs;
  v.nullTries = stats.nullTries;
  v.startTime = stats.startTime;
  v.preloadedTime = stats.preloadedTime;
  v.threatExtensions = stats.threatExtensions;
  v.checkExtensions = stats.checkExtensions;
  v.recaptureExtensions = stats.recaptureExtensions;
  v.mateExtensions = stats.mateExtensions;
  v.pawnExtensions = stats.pawnExtensions;
  v.mainProbes = mainHash.probes;
  v.mainHits = mainHash.hits;
  v.mainStores = mainHash.stores;
  v.mainFill = mainHash.fill;
  v.mainEntries = mainHash.entries;
  v.pawnProbes = pawnHash.probes;
  v.pawnStores = pawnHash.stores;
  v.pieceProbes = whiteHash.probes + blackHash.probes;
  v.pieceStores = whiteHash.stores + blackHash.stores;
}

// ---------------------------------------------------------------------------
// printStats

// Thousands per second: counter * 1000 / elapsed microseconds; 0 before any
// time has passed rather than a division by zero.
static double rate(uint64_t count, int64_t since, int64_t now) {
  int64_t elapsed = now - since;
  return elapsed > 0 ? static_cast<double>(count) * 1000.0 / static_cast<double>(elapsed) : 0.0;
}

static double thousands(uint64_t count) { return static_cast<double>(count) * 0.001; }

static void printCounters(WINDOW *w, const Counters &v, int64_t now) {
  mvwprintw(w, 0, 0, "Pos:   %12.0f", thousands(v.positions));
  mvwprintw(w, 0, 20, "/s:    %12.0f", rate(v.positions, v.preloadedTime, now));
  mvwprintw(w, 1, 0, "qPos:  %12.0f", thousands(v.qPositions));
  mvwprintw(w, 1, 20, "/s:    %12.0f", rate(v.qPositions, v.preloadedTime, now));
  mvwprintw(w, 2, 0, "moves: %12.0f", thousands(v.moves));
  mvwprintw(w, 2, 20, "/s:    %12.0f", rate(v.moves, v.startTime, now));
  mvwprintw(w, 3, 0, "qMoves:%12.0f", thousands(v.qMoves));
  mvwprintw(w, 3, 20, "/s:    %12.0f", rate(v.qMoves, v.startTime, now));
  mvwprintw(w, 4, 0, "mRead: %12.0f", thousands(v.mainProbes));
  mvwprintw(w, 4, 20, "pRead: %12.0f", thousands(v.pawnProbes));
  mvwprintw(w, 5, 0, "mHit:  %12.0f", thousands(v.mainHits));
  if (v.pawnProbes)
    mvwprintw(w, 5, 20, "pWrite %11.3f%%",
              static_cast<double>(v.pawnStores) * 100.0 / static_cast<double>(v.pawnProbes));
  mvwprintw(w, 6, 0, "mWrite:%12.0f", thousands(v.mainStores));
  mvwprintw(w, 6, 20, "fRead: %12.0f", thousands(v.pieceProbes));
  mvwprintw(w, 7, 0, "mFill:%6d/%6d", static_cast<int>(v.mainFill >> 10),
            static_cast<int>(v.mainEntries >> 10));
  if (v.pieceProbes)
    mvwprintw(w, 7, 20, "fWrite %11.3f%%",
              static_cast<double>(v.pieceStores) * 100.0 / static_cast<double>(v.pieceProbes));
  struct Row {
    const char *left;
    uint64_t leftValue;
    const char *right;
    uint64_t rightValue;
  };
  const Row rows[] = {
      {"alpha: %12.0f", v.alphaCount, "extM:  %12.0f", v.mateExtensions},
      {"beta:  %12.0f", v.betaCount, "extC:  %12.0f", v.checkExtensions},
      {"aret:  %12.0f", v.ttAlphaReturn, "extH:  %12.0f", v.threatExtensions},
      {"bret:  %12.0f", v.ttBetaReturn, "extP:  %12.0f", v.pawnExtensions},
      {"ret:   %12.0f", v.ttReturn, "extR:  %12.0f", v.recaptureExtensions},
      {"preCut:%12.0f", v.ttPreCut, "zz:    %12.0f", v.zugzwangs},
      {"bmove: %12.0f", v.ttBestMove, "null:  %12.0f", v.nullCutoffs},
      {"hit2:  %12.0f", v.ttHits2, "nultry:%12.0f", v.nullTries},
  };
  int y = 8;
  for (const Row &r : rows) {
    mvwprintw(w, y, 0, r.left, thousands(r.leftValue));
    mvwprintw(w, y, 20, r.right, thousands(r.rightValue));
    y++;
  }
  mvwprintw(w, 16, 0, "shift2:%12.0f", thousands(v.ttShift2));
  mvwprintw(w, 16, 20, "ply:          %5.2f", v.ply / 256.0);
  mvwprintw(w, 17, 0, "write2:%12.0f", thousands(v.ttStores2));
  mvwprintw(w, 17, 20, "move:       %3d/%3d", v.rootMoveIndex + 1, v.rootMoveCount);
}

// The line the search is on: two columns of 15 cells from x = 40; a move made
// by the same side as the one before it (after a null move) leaves a blank
// cell between them.
constexpr int LINE_CELLS = 30;

static void printLine(WINDOW *w, const SearchLine &v) {
  mvwprintw(w, 0, 40, "line:   ");
  int cell = 0;
  auto put = [&](const char *text) {
    mvwprintw(w, cell / 2 + 1, 40 + 10 * (cell % 2), "%8s", text);
    cell++;
  };
  for (int i = 0; i < v.length && cell < LINE_CELLS; i++) {
    put(moveToStr(v.moves[i]));
    if (i + 1 < v.length && cell < LINE_CELLS && v.moves[i].piece * v.moves[i + 1].piece > 0)
      put("        ");
  }
  while (cell < LINE_CELLS)
    put("        ");
}

void printStats(WINDOW *w) {
  if (!w)
    return;
  Counters counters;
  readCounters(counters);
  printCounters(w, counters, static_cast<int64_t>(searchTime()));
  SearchLine line;
  {
    std::lock_guard<std::mutex> lock(lineLock);
    line = publishedLine;
  }
  printLine(w, line);
}

// ---------------------------------------------------------------------------
// printMoveList

// The game record up to gameTop does not change while a search runs, but
// gameTop itself is written by the root search; the texts are therefore taken
// only while no search runs and kept for the redraws in between.
static std::array<std::array<char, 8>, UNDO_STACK_SIZE> gameMoveText;
static int gameMoves;

void captureGameRecord() {
  gameMoves = static_cast<int>(board.gameTop - board.undoStack.data());
  gameMoves = std::clamp(gameMoves, 0, UNDO_STACK_SIZE - 1);
  for (int m = 1; m <= gameMoves; m++)
    std::snprintf(gameMoveText[m].data(), gameMoveText[m].size(), "%s",
                  moveToStr(board.undoStack[m].move));
}

// A row is one 20-column line: the move number once, then the two moves of
// that number ("%3d. " and two cells of "%-7s", a blank between). Two cells
// of "%3d. %-9s" side by side need 28 columns and would spill out of the
// 20-column window into the next row; the longest move text is 7 characters.
void printMoveList() {
  if (!moveWnd)
    return;
  int n = gameMoves;
  int rows = std::max(0, std::min(LINES - 20, (n + 3) / 2));
  int s = std::max(1, n - 2 * rows + 1 + n % 2);
  for (int r = 0; r < rows; r++) {
    int m = s + 2 * r;
    std::array<char, 32> text;
    if (m <= n)
      std::snprintf(text.data(), text.size(), "%3d. %-7s %-7s", (m + 1) / 2,
                    gameMoveText[m].data(), m + 1 <= n ? gameMoveText[m + 1].data() : "");
    else
      std::snprintf(text.data(), text.size(), "%20s", "");
    if (wmove(moveWnd, r, 0) != ERR)
      waddnstr(moveWnd, text.data(), 20);
  }
  // The rows below the record go blank: after `new` or a take-back they
  // still show the longer record drawn before.
  if (wmove(moveWnd, rows, 0) != ERR)
    wclrtobot(moveWnd);
}

// ---------------------------------------------------------------------------
// displayBoard

void displayBoard(WINDOW *w) {
  std::array<char, 8 * 17 + 1> text;
  int n = 0;
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0; file < 8; file++) {
      int piece = visibleBoard[wordOf(sqCode(file, rank))].lo / 512;
      piece = std::clamp(piece, -6, 6);
      char letter = pieceLetters[piece + 6];
      if (w) {
        int pair = 4 + (file + rank) % 2 + (piece < 0 ? -1 : 1);
        attr_t attr = COLOR_PAIR(pair) | (piece >= 0 ? A_BOLD : A_NORMAL);
        wattrset(w, static_cast<int>(attr));
        mvwprintw(w, 7 - rank, 2 * file, " %c", letter);
      } else {
        text[n++] = ' ';
        text[n++] = letter;
      }
    }
    if (!w)
      text[n++] = '\n';
  }
  if (w) {
    wattrset(w, static_cast<int>(COLOR_PAIR(1)));
    return;
  }
  text[n] = '\0';
  printOut("%s", text.data());
}
