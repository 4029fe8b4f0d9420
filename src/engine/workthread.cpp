// The search thread and the small protocol by which the command thread
// starts, stops and waits for a search.
//
// The search thread holds searchingMutex for the whole of a search and lets
// go of it only while it waits on searchingCond. The command thread never
// holds the mutex across other work: it takes it to test for a parked thread,
// to wait for the end of a search, or for the moment it hands over a request.
//
// Besides the mutex two pieces of state make the hand-over exact:
// - searchRequested (guarded by the mutex) is the predicate of the wait, so a
//   spurious wake-up never runs a search and a request made while the thread
//   is still finishing the previous search is not lost;
// - searchRunning (atomic) is set by start() together with the request and
//   cleared by the search thread when the search is over, so the command
//   thread can tell "a search is asked for or running" from "the thread is
//   only finishing" without blocking on the mutex.

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "book/book.h"
#include "display/display.h"
#include "engine/clock.h"
#include "engine/uci.h"
#include "engine/workthread.h"
#include "engine/xboard.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "search/control.h"
#include "search/report.h"
#include "search/search.h"

pthread_mutex_t searchingMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t searchingCond = PTHREAD_COND_INITIALIZER;

std::atomic<char> workthreadLocked{0};
std::atomic<char> searchFini{0};
std::atomic<char> computerTurn{0};
std::atomic<char> pondering{0};
std::atomic<char> searchStopped{0};

// The searches report to the thinking output and the monitor and ask the book
// through this record; filled before main runs, so that every search of a
// program with the engine (the signature's, the book minimax's, a test's)
// reports as one of the search thread does. The browser asks through
// searchIdle whether a search has the board.
[[maybe_unused]] static const bool searchReportFilled = [] {
  searchReport = SearchReport{[](Move *out) { return bookChoice(out) != 0; }, postLines, postFinalLine, publishSearchView};
  searchIdle = stopped;
  return true;
}();

static bool searchRequested; // guarded by searchingMutex
static std::atomic<char> searchRunning{0};
static bool firstSearchStarted; // command thread only
static pthread_t searchThread;
static std::atomic<char> searchThreadStarted{0};

// The wake-up of the command thread: a pipe whose read end sits in the input
// loop's select set, so a finished search is answered at once instead of at
// the next 100 ms poll. Both ends are non-blocking: a full pipe already holds
// a wake-up, and the reader only drains it.
static int wakePipe[2] = {-1, -1};
static std::once_flag wakePipeOnce;

static void openWakePipe() {
  std::call_once(wakePipeOnce, [] {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
      wakePipe[0] = wakePipe[1] = -1;
  });
}

int searchWakeFd() {
  openWakePipe();
  return wakePipe[0];
}

void drainSearchWake() {
  if (wakePipe[0] < 0)
    return;
  char sink[64];
  while (read(wakePipe[0], sink, sizeof sink) > 0) {
  }
}

static void wakeCommandThread() {
  if (wakePipe[1] < 0)
    return;
  const char byte = 1;
  // EAGAIN: the pipe is full of wake-ups the reader has not drained yet.
  [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);
}

static bool onSearchThread() {
  return searchThreadStarted.load() && pthread_equal(pthread_self(), searchThread);
}

static void sleepMicroseconds(long microseconds) {
  timespec t = {0, microseconds * 1000};
  nanosleep(&t, nullptr);
}

// The opponent's predicted reply: the best move the main table holds for the
// position after returnMove, which is the second move of the principal line.
// Chosen here, right after the search and still on the search thread, because
// the table and the board are consistent with the search only now. A move the
// table names is used only if it is in the list of that position and legal.
static void predictReply() {
  // The root has room for a whole search above it, so one more record fits.
  if (moveIsEmpty(returnMove) || !moveIsEmpty(ponderMove))
    return;
  Board &b = board;
  doMove(b, returnMove);
  if (!inCheck(b, b.side)) {
    b.side = -b.side;
    const MainEntry *e = probeHash(b);
    if (e) {
      int from = (e->from & 0x7f) * 4;
      int to = (e->to & 0x7f) * 4;
      int type = e->typeBound & ENTRY_TYPE_MASK;
      Move stored{};
      stored.from = from;
      stored.to = to;
      stored.type = int8_t(type);
      Move reply;
      if (!moveIsEmpty(stored) && findLegalMove(b, &stored, &reply))
        ponderMove = reply;
    }
    b.side = -b.side;
  }
  undoMove(b);
}

static void *workthread(void *) {
  // The thread owns the mutex from here on, except while it waits.
  pthread_mutex_lock(&searchingMutex);
  workthreadLocked = 1;
  initTC();
  for (;;) {
    // Park until a search is asked for.
    while (!searchRequested)
      pthread_cond_wait(&searchingCond, &searchingMutex);
    searchRequested = false;
    searchm(searchDepthLimit.load());
    predictReply();
    if (uciMode)
      uciSearchEnded();
    searchRunning = 0;
    searchFini = 1;
    wakeCommandThread();
  }
  return nullptr;
}

void startWorkthread() {
  if (searchThreadStarted)
    return;
  openWakePipe();
  pthread_t thread;
  if (pthread_create(&thread, nullptr, workthread, nullptr) != 0) {
    std::perror("search thread");
    std::exit(1);
  }
  searchThread = thread;
  searchThreadStarted = 1;
  pthread_detach(thread);
  // Wait until the thread owns the mutex, then until it has
  // parked on the condition variable and so released it.
  while (!workthreadLocked)
    sleepMicroseconds(1000);
  pthread_mutex_lock(&searchingMutex);
  pthread_mutex_unlock(&searchingMutex);
}

int stopped() {
  if (searchRunning)
    return 0;
  if (pthread_mutex_trylock(&searchingMutex) != 0)
    return 0;
  pthread_mutex_unlock(&searchingMutex);
  return 1;
}

void start() {
  // A search that is asked for or running serves this request too (a `go`
  // while the engine thinks): its move is played when it ends.
  if (searchRunning || onSearchThread())
    return;
  // Otherwise the thread is parked or only finishing the last search (its
  // result already stored): the lock waits for that short tail at most, so
  // the request cannot be lost in it. A finished search's result that is
  // still waiting is obsolete once a new search starts on this position.
  pthread_mutex_lock(&searchingMutex);
  // The board is the search's root now: its side is the game's side to move,
  // also after a position was set up by a command that did not say so.
  gameSide = board.side;
  if (!firstSearchStarted) {
    // The first search after start-up starts from full clocks.
    firstSearchStarted = true;
    initTC();
    setTC();
  }
  // An xboard analysis searches every position, the book's too; UCI says
  // what its go is itself.
  if (!uciMode)
    analysisSearch = mode == MODE_ANALYZE;
  searchFini = 0;
  searchStopped = 0;
  searchRequested = true;
  searchRunning = 1;
  pthread_cond_broadcast(&searchingCond);
  pthread_mutex_unlock(&searchingMutex);
}

void stop() {
  if (onSearchThread() || stopped())
    return;
  // The root search clears stopSearch when it begins, so a request the thread
  // has not yet taken up would wipe a single store out: repeat the store until
  // the search is over. The search polls the flag after every move.
  searchStopped = 1;
  while (searchRunning) {
    stopSearch = 1;
    sleepMicroseconds(200);
  }
  // Wait for the thread to park: only the tail of the search is left.
  pthread_mutex_lock(&searchingMutex);
  pthread_mutex_unlock(&searchingMutex);
}
