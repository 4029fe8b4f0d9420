#pragma once
// Engine control and diagnostics: start-up, input loop, dispatcher and command
// handlers, the search thread and game flow, clocks, game log, monitor screen,
// statistics record, benchmarks and the statistics report.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include "position/position.h"

enum Mode : int { MODE_FORCE = 0, MODE_ANALYZE = 1, MODE_PLAY = 2, MODE_AUTO = 3 };

// Settings the command thread changes while the search thread reads them (a
// `post` or `book` during an analysis), hence atomic. Copying takes each field
// on its own: a copy is a snapshot for saving and restoring, never a hand-over.
struct Flags {
  std::atomic<int32_t> debug{0};
  std::atomic<char> xboard{0};
  std::atomic<char> post{0};
  std::atomic<char> nobook{0};
  std::atomic<char> log{0};
  std::atomic<uint64_t> postThreshold{0};

  Flags() = default;
  Flags(const Flags &o) { *this = o; }
  Flags &operator=(const Flags &o) {
    debug = o.debug.load();
    xboard = o.xboard.load();
    post = o.post.load();
    nobook = o.nobook.load();
    log = o.log.load();
    postThreshold = o.postThreshold.load();
    return *this;
  }
};

// Start-up defaults of the table sizes, in bytes (the piece size serves both
// piece caches).
constexpr uint64_t DEFAULT_MAIN_HASH_SIZE = 33554432;
constexpr uint64_t DEFAULT_PAWN_HASH_SIZE = 8388608;
constexpr uint64_t DEFAULT_PIECE_HASH_SIZE = 8388608;

constexpr int PATH_SIZE = 256;

// The environment variable that names a configuration file to read instead of
// the system-wide one.
constexpr const char *CONFIG_ENV = "VOREK_CONFIG";
constexpr const char *CONFIG_FILE = "/etc/vorekenginerc";

// An input line assembled byte by byte: at most 254 bytes and the terminator.
struct LineBuffer {
  std::array<char, 256> buf;
  int fill;
};

// owned here
extern Flags flags;
extern int mode;
extern int cpuclock;
extern char responseBuffer[256];
extern char permInfoFileName[PATH_SIZE];
extern char permHashFileName[PATH_SIZE];
extern char permTempFileName[PATH_SIZE];
extern uint64_t mainHashSize;
extern uint64_t pawnHashSize;
extern uint64_t pieceHashSize;

// Protocol mode: standard output, whole lines under one lock, every message
// ended by a line break. Console mode: the message row (responseBuffer).
void output(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Straight to standard output in either mode, whole, under the output lock:
// help text, benchmarks, reports, thinking lines.
void printOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Sets standard output unbuffered; only the first call has an effect.
void unbufferOutput();
void sepParse(const char *line);
void parse(char **words);
int vorekMain(int argc, char **argv);

// Start-up steps, callable on their own so tests can point them at files of
// their own.
int readCpuClock(const char *path);   // MHz, or 1000 when unknown
void setDefaultSettings();            // paths and table sizes
void readConfig(const char *path);    // missing file: nothing changes
const char *configPath();             // VOREK_CONFIG, else the system file

// Input loop. lineAddByte returns 1 when the byte completed a line (the line
// is then in l.buf, terminated; the caller empties the buffer after use).
int lineAddByte(LineBuffer &l, char c);
[[noreturn]] void inputLoop();
[[noreturn]] void endProgram(int status);

// Move input of the game flow.
void inputMove(const char *text);

// Game log and settings commands (settings.cpp).
extern FILE *logfile;
// First step of every root search: when logging is asked for, opens the next
// free "vorek%04d.log" if none is open and writes the board into it.
void logSearchStart();
// Closes the game log. new and setboard call it after the search has been
// stopped: the search thread writes its thinking lines to the file.
void closeLog();
// MiB argument of the table-size commands in bytes; 0 = unusable.
uint64_t hashArgBytes(const char *arg);
// Every change of a table's size: stops a running search (its move is still
// played), then sizes the table and its twin (the other piece cache) to
// `bytes`.
struct HashTable;
void resizeTable(HashTable &table, HashTable *twin, uint64_t bytes);
// The interface's engine options: protover announces them (one
// "feature option=" line each, then memory and smp), `option NAME=VALUE`
// sets one, `memory N` shares N MiB among the tables, `cores N` is answered
// (one search thread).
void announceOptions();
int cmdOption(char **args);
int cmdMemory(char **args);
int cmdCores(char **args);
// Command handlers: they get the words after their own and return how many
// they consumed, or -1 after a usage error.
int cmdLog(char **args);
int cmdNolog(char **args);
int cmdPost(char **args);
int cmdNopost(char **args);
int cmdBook(char **args);
int cmdNobook(char **args);
int cmdDebug(char **args);
int cmdHash(char **args);
int cmdHashp(char **args);
int cmdHasha(char **args);
int cmdMinmaxbook(char **args);

// Monitor screen (console mode). The six windows, created by openMonitor and
// laid out again on a terminal resize; all nullptr while the terminal is too
// small or the monitor was never opened.
typedef struct _win_st WINDOW;
extern WINDOW *lineWnd, *statWnd, *inputWnd, *boardWnd, *moveWnd, *nodeWnd;
// Returns 1 with the screen up; 0 (after a message on standard error) when
// standard output is no terminal or the terminal type is unusable, and the
// caller then runs in protocol mode.
int openMonitor();
// endwin once; later calls do nothing. The monitor is never opened again.
void closeMonitor();
int monitorIsOpen();
// One console pass of the input loop: a key (waits at most 100 ms), then the
// redraw unless the key's command left console mode.
void monitorStep();
// Command thread: a report line of a console command (the book minimax's
// closing line) on the monitor's message row, or on standard output when the
// monitor is not open.
void monitorPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Statistics record (engine/stats.cpp) -------------------------------
// The search thread writes these while the command thread reads them for the
// report and the monitor: every member is a relaxed atomic. A counter bump is
// a plain load and store (one writer), never a locked read-modify-write.

template <class T>
struct Relaxed {
  std::atomic<T> value{};
  Relaxed &operator=(T v) { value.store(v, std::memory_order_relaxed); return *this; }
  operator T() const { return value.load(std::memory_order_relaxed); }
  T get() const { return value.load(std::memory_order_relaxed); }
  void set(T v) { value.store(v, std::memory_order_relaxed); }
};

template <class T>
struct BasicCounter : Relaxed<T> {
  using Relaxed<T>::operator=;
  void inc() { this->value.store(this->value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  void add(T n) { this->value.store(this->value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  BasicCounter &operator++() { inc(); return *this; }
  void operator++(int) { inc(); }
  BasicCounter &operator+=(T n) { add(n); return *this; }
};
using Counter = BasicCounter<uint64_t>;

// A move entry written by one thread and read whole by another: a sequence
// count around two atomic words, so a reader never sees half of two moves.
struct SharedMove {
  std::atomic<uint32_t> seq{0};
  std::atomic<uint64_t> word[2]{};
  void set(const Move &m);
  Move get() const;
  SharedMove &operator=(const Move &m) { set(m); return *this; }
  operator Move() const { return get(); }
};

// Members in the order of the record; the unused gaps of its original layout
// are left out (it is never written to a file).
struct Stats {
  Relaxed<int32_t> ply;            // nominal depth of the iteration, 1/256 ply
  Relaxed<int32_t> rootMoveIndex;
  Relaxed<int32_t> rootMoveCount;
  Counter moves;                   // reset
  Counter qMoves;                  // reset
  Counter positions;               // reset
  Counter qPositions;              // reset
  Counter alphaCount;              // reset
  Counter betaCount;               // reset
  Counter ttPreCut;
  Counter ttBestMove;              // reset
  Counter ttReturn;
  Counter ttAlphaReturn;
  Counter ttBetaReturn;
  Counter ttHits2;
  Counter ttShift2;
  Counter ttStores2;
  Counter zugzwangs;
  Counter nullCutoffs;
  Counter nullTries;
  Relaxed<int64_t> startTime;      // microseconds
  Relaxed<int64_t> preloadedTime;
  Counter threatExtensions;
  Counter checkExtensions;
  Counter recaptureExtensions;
  Counter mateExtensions;
  Counter pawnExtensions;
  SharedMove bestMove;
  Relaxed<float> bestScore;
  Relaxed<float> previousScore;
};

// owned here
extern Stats stats;

// Clears the counters marked "reset" (the root search calls it at its start).
void resetSearchStats();
// Zeroes the whole record, as at program start (for tests).
void clearStats();

// ---- Clocks and time limits (engine/clock.cpp) --------------------------
// All times in microseconds, from a monotonic clock. The clock arrays have
// three slots indexed by side + 1: 0 Black, 1 the no-clock slot (charged
// while no side's clock runs), 2 White. Everything here is atomic: the search
// thread reads the limits while the command thread sets them, and the monitor
// reads the clocks while the search thread may run its first clock switch.

constexpr int CLOCK_SLOTS = 3;
constexpr int NO_CLOCK = 1;

extern std::atomic<int64_t> initTime[CLOCK_SLOTS];      // time added per period
extern std::atomic<int32_t> initMoves[CLOCK_SLOTS];     // moves per period, 0 = whole game
extern std::atomic<int64_t> incrementTime[CLOCK_SLOTS]; // credited after each move of the side
extern std::atomic<int64_t> timeRemaining[CLOCK_SLOTS];
extern std::atomic<int32_t> movesRemaining[CLOCK_SLOTS];
extern std::atomic<int32_t> timeRunning;   // -1 Black, +1 White, 0 none
extern std::atomic<double> lastTC;         // clock reading at the last switch
extern std::atomic<uint64_t> t0;           // soft limit from stats.startTime, 0 = none
extern std::atomic<uint64_t> t1;           // hard limit from stats.startTime, 0 = none
// The game's side to move, which the clock switch starts. The command thread
// sets it whenever it changes the game position (a move made or taken back,
// new, setboard, white, black): the board's own `side` is flipped by a
// running search and cannot be read then.
extern std::atomic<int32_t> gameSide;
extern std::atomic<uint64_t> clockReads;   // calls of searchTime, for diagnostics

int64_t searchTime();        // monotonic microseconds
void initTC();               // full clocks, no clock running
void setTC();                // the clock switch and the limits of the next search
void setTimeout(double soft, double hard);
void setBreakMove(const Move &m);
// `level <moves> <time> <increment>`: the handler returns the number of
// words it consumed (3), or -1 after its usage line (the line is dropped).
int cmdLevel(char **args);
// The level settings themselves: 0 when all three words are valid (then
// applied and the clocks reset), 1 when the time control is left unchanged.
int setLevel(const char *moves, const char *time, const char *increment);

// Search thread and game flow (engine/workthread, engine/gameflow).
#include <atomic>
#include <pthread.h>

// owned here
extern pthread_mutex_t searchingMutex;
extern pthread_cond_t searchingCond;
extern std::atomic<char> workthreadLocked;
extern std::atomic<char> searchFini;
extern std::atomic<char> computerTurn;
extern std::atomic<char> pondering;
extern std::atomic<char> ponderDone; // the ponder search ended before the opponent moved
extern std::atomic<char> searchStopped; // the last search was ended by stop()
extern char pondermode;
extern Move ponderMoveOld;

// Starts the search thread and returns once it has parked.
void startWorkthread();
// Command thread only. start() wakes the search thread (a search already asked
// for or running serves the request); stop() ends a running search and waits
// until the thread has parked; stopped() is 1 when no search runs.
void start();
void stop();
int stopped();
// stop() for a search whose result is dropped or whose position is no longer
// the game's: none of its thinking lines goes out after the call begins.
void abandonSearch();
// Drops a running ponder search and takes the predicted move back. Every
// command that stops the search or replaces the position calls it first.
void unPonder();
// For commands that replace the game position (new, setboard, test, the book
// minimax) and for the end of the program: unPonder, clear computerTurn, stop
// the search and drop its result.
void haltSearch();
// The game-flow step of the input loop: handles a finished search.
void gameFlow();
bool moveIsEmpty(const Move &m);
void inputMove(const char *text);
void cmdMove();
void cmdAuto();
void cmdForce();
void cmdAnalyze();
void cmdWhite();
void cmdBlack();
void cmdEasy();
void cmdHard();
// ---- Benchmarks and test suites (engine/bench.cpp) ----------------------
// The commands bench, benchsearch, workload and lct end the program; their
// run* bodies return the exit status instead, so tests can call them. The
// times are in microseconds; tests shorten them (and may put a stand-in for
// the root search into benchSearch), the commands keep the real values.

constexpr uint64_t BENCH_SEARCH_TIME = 1000000;    // bench: per position
constexpr int BENCH_ROUNDS = 10000;                // bench: make/unmake rounds (the other phases x10, x3, x30)
constexpr uint64_t WORKLOAD_TIME = 1000000;
constexpr uint64_t BENCHSEARCH_TIME = 100000000;
constexpr uint64_t LCT_TIME = 600000000;
constexpr int EPD_VALUE_SIZE = 256;                // an operation's value, terminator included

// owned here
extern uint64_t benchSearchTime;
extern int benchRounds;
extern uint64_t workloadTime;
extern uint64_t benchsearchTime;
extern uint64_t lctTime;
extern void (*benchSearch)(int maxDepth);

// One line of an EPD file without its line break (and CR), cut to size - 1
// characters, the rest of a longer line dropped; 0 at the end of the file.
int readEpdLine(FILE *f, char *buf, int size);
// The value of an operation: the text after `tag` (given with its trailing
// blank, "bm ") up to the next ';' or the end, cut to size - 1; "" and 0 when
// the tag is missing.
int epdOperation(const char *line, const char *tag, char *out, int size);
// The first move of a bm value (one or more moves separated by blanks) that
// names exactly one move of the list; 0 and the empty move when none does.
int resolveSolution(const char *bm, const Move *first, const Move *end, Move *out);
int lctPoints(uint64_t solutionTime);
// 1 when benchsearch copies a position solved after `solutionTime` to
// "100.epd" for a search of `limit`: more than limit/100, less than limit.
int solvedForFile(uint64_t solutionTime, uint64_t limit);
// test <match>: 0 when a position was loaded.
int loadTestPosition(const char *match);
int runBench();
int runWorkload();
int runBenchsearch();
int runLct();
int cmdTest(char **args);
int cmdBench(char **args);
int cmdWorkload(char **args);
int cmdBenchsearch(char **args);
int cmdLct(char **args);

// ---- Statistics report (engine/report.cpp) ------------------------------
// The report as one text: 38 HTML table rows (ratio rows only when their
// divisor is not 0), ending with "</table>\n". Returns its length.
int statReport(char *out, int size);
int cmdStat(char **args);

// ---- Protocol words of the interface (engine/xboard.cpp) -----------------
// Dispatcher handlers: each returns the number of words after its own that
// it consumed, or -1 after its usage line (the rest of the line is dropped).

// 64 plies in 1/256 ply: the depth of every search unless `sd` limits it.
constexpr int FULL_SEARCH_DEPTH = 16384;

// owned here
extern std::atomic<uint64_t> fixedMoveTime;  // `st`, microseconds per move; 0 = the clocks decide
extern std::atomic<int> searchDepthLimit;    // `sd`, the search thread's root depth, 1/256 ply

// `new` and `level` end both limits.
void clearSearchLimits();
// The clock switch's time allocation when a fixed time per move is set: sets
// t0 and t1 from it and returns true; false (nothing changed) otherwise.
bool fixedTimeLimits();
int cmdExit(char **args);        // leaves an analysis, else ends the program
int cmdUndo(char **args);
int cmdRemove(char **args);
int cmdResult(char **args);      // consumes the rest of the line
int cmdSt(char **args);
int cmdSd(char **args);
int cmdLevelProtocol(char **args);  // `level`, which also ends st and sd
int cmdTimeIgnored(char **args); // `time`, `otim`: the engine keeps its own clocks
int cmdMoveNow(char **args);     // `?`
int cmdHint(char **args);
int cmdBk(char **args);
// The words of setboard after the four FEN fields: a halfmove clock (into
// the board unless the position was refused) and a move number, each only
// if it is a number; returns how many it consumed.
int setboardTail(char **args, int importFailed);
// protover's version number: 1 when the word after it is one, else 0.
int protocolVersionWords(char **args);

// ---- UCI mode (engine/uci.cpp) ------------------------------------------
// `uci` switches to UCI mode for the rest of the run: from then on the input
// loop hands every input byte to uciInputByte and every finished search to
// uciSearchDone, the search thread calls uciSearchEnded at the end of each
// search (the board still at the root) and the thinking output calls
// uciPostLine instead of writing the xboard line.

// owned here
extern std::atomic<char> uciMode;

int cmdUci(char **args);        // dispatcher handler; consumes the rest of the line
void uciInputByte(char c);
void uciEndOfInput();           // a last line without its line break
void uciSearchDone();           // command thread, searchFini set
void uciSearchEnded();          // search thread
void uciPostLine();             // search thread, board at the root
