// Monitor panels: the statistics window, the move history and the board, and
// the two hand-overs from the search thread to the screen (thinking lines and
// a copy of the counters).

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "display/display.h"
#include "engine/engine.h"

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

constexpr int VIEW_LINE = 32;  // more than the 30 cells the line can fill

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

