// The game log and the commands that change settings of the running engine:
// log/nolog, post/nopost, book/nobook, debug and the table sizes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "book/book.h"
#include "book/polyglot.h"
#include "display/display.h"
#include "engine/options.h"
#include "engine/settings.h"
#include "hash/hash.h"
#include "position/flags.h"
#include "position/output.h"
#include "search/control.h"
#include "search/search.h"
#include "eval/tuned.h"
#include "eval/weights.h"
#include "search/selective.h"

// The largest size the table commands take, in MiB (the size field of a
// table descriptor counts 32 bits of bytes).
constexpr double MAX_HASH_ARG_MIB = 4096.0;

FILE *logfile = nullptr;

// A log that cannot be created is reported once; the next `log` command
// arms the report again.
// (Set by the search thread, re-armed by the command thread.)
static std::atomic<int> logFailureReported{0};

// The dispatcher's "usage error: drop the rest of the line" result.
constexpr int DROP_REST = -1;

constexpr int LOG_NUMBERS = 10000; // vorek0000.log .. vorek9999.log

// The open log's name and the bytes of whole items written to it; a log that
// failed a write is not reopened before the next game (or `log`). All under
// logMutex.
static char logName[32];
static long long logLength = 0;
static bool logStopped = false;

// Creates the first free "vorek%04d.log" exclusively. Testing for existence
// by opening for reading would truncate a log that exists but cannot be
// read; with O_EXCL an existing name of any kind is simply passed over.
static FILE *createLogFile() {
  char name[32];
  int error = EEXIST;
  for (int n = 0; n < LOG_NUMBERS; n++) {
    std::snprintf(name, sizeof name, "vorek%04d.log", n);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      FILE *f = fdopen(fd, "w");
      if (f) {
        std::snprintf(logName, sizeof logName, "%s", name);
        logLength = 0;
        return f;
      }
      error = errno;
      close(fd);
      break;
    }
    error = errno;
    if (error != EEXIST)
      break;
  }
  // The search goes on without a log; it is tried again at the next search,
  // so a directory made writable later still gets its log.
  if (!logFailureReported) {
    logFailureReported = 1;
    output("cannot create game log %s: %s", name, std::strerror(error));
  }
  return nullptr;
}

// The log handle is shared: the search thread opens the log and writes its
// lines, the command thread closes it (nolog, new, setboard). Every use is
// under this lock, and flags.log is read under it too, so a `nolog` either
// comes before the open (and the log is never opened) or after it (and
// closes it).
static std::mutex logMutex;

// A failed write (a full disk, a size limit): the log is cut back to its
// last whole item, so it never ends inside a line, and closed for the rest of
// the game; the game goes on. Said once, as a comment in protocol mode.
static void stopLog(int error) {
  const bool cut = ftruncate(fileno(logfile), logLength) == 0;
  std::fclose(logfile);
  logfile = nullptr;
  logStopped = true;
  output("%sgame log %s: %s, logging stopped for this game%s", flags.xboard ? "# " : "", logName,
         std::strerror(error), cut ? "" : " (its last line is cut off)");
}

// Writes one item whole, past the stream's buffer (it is never used, so
// closing the stream cannot write a remnant after a failure).
static void logWrite(const char *text, size_t len) {
  const int fd = fileno(logfile);
  for (size_t done = 0; done < len;) {
    const ssize_t n = write(fd, text + done, len - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return stopLog(n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  logLength += (long long)len;
}

void logSearchStart() {
  std::lock_guard<std::mutex> lock(logMutex);
  if (!flags.log || logStopped)
    return;
  if (!logfile)
    logfile = createLogFile();
  if (!logfile)
    return;
  // The board is formatted in memory first, so that it is written whole.
  std::array<char, 4096> text;
  FILE *memory = fmemopen(text.data(), text.size(), "w");
  if (!memory)
    return stopLog(errno);
  printBoard(board, memory);
  const long len = std::ftell(memory);
  std::fclose(memory);
  logWrite(text.data(), size_t(std::clamp<long>(len, 0, long(text.size()))));
}

// The thinking output's log line (console format, with its line break).
static void logThinkingLine(const char *line) {
  std::lock_guard<std::mutex> lock(logMutex);
  if (logfile && flags.log)
    logWrite(line, std::strlen(line));
}

void closeLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  logStopped = false; // a new game gets a log again
  if (logfile) {
    std::fclose(logfile);
    logfile = nullptr;
  }
}

int logIsOpen() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logfile != nullptr;
}

int cmdLog(char **) {
  // The root search and the thinking output reach the log through their
  // hooks, which stay empty until logging is first asked for.
  gameLogBoardHook = logSearchStart;
  thinkingLogSink = logThinkingLine;
  logFailureReported = 0;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    logStopped = false;
  }
  flags.log = 1;
  return 0;
}

int cmdNolog(char **) {
  // No need to stop the search: the lock keeps its writes off the handle
  // while it is closed, and the flag cleared under the lock keeps a search
  // that has not opened its log yet from opening one.
  std::lock_guard<std::mutex> lock(logMutex);
  flags.log = 0;
  if (logfile) {
    std::fclose(logfile);
    logfile = nullptr;
  }
  return 0;
}

int cmdPost(char **) {
  flags.post = 1;
  return 0;
}

int cmdNopost(char **) {
  flags.post = 0;
  return 0;
}

int cmdBook(char **) {
  flags.nobook = 0;
  output("using opening book");
  return 0;
}

int cmdNobook(char **) {
  flags.nobook = 1;
  output("not using opening book");
  return 0;
}

int cmdDebug(char **args) {
  if (!args[0] || !*args[0]) {
    output("debug takes one parameter");
    return DROP_REST;
  }
  // A 32-bit level: a number beyond it is refused like a word that is none.
  char *end = nullptr;
  errno = 0;
  long long value = std::strtoll(args[0], &end, 10);
  if (end != args[0] && errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX)
    flags.debug = int32_t(value);
  else
    output("debug: wrong parameter");
  return 1;
}

// Bytes for a size argument in MiB, or 0 when the whole word is not a
// number, is not positive (NaN included) or is beyond the largest table
// (inf, 1e300: a typo, not a wish for all the memory there is). 4096 MiB
// itself would wrap the descriptor's 32-bit size field: it asks for the
// largest table that fits.
uint64_t hashArgBytes(const char *arg) {
  if (!arg || !*arg)
    return 0;
  char *end = nullptr;
  const double mib = std::strtod(arg, &end);
  if (end == arg || *end != '\0' || !(mib > 0) || mib > MAX_HASH_ARG_MIB)
    return 0;
  double bytes = std::rint(mib * 1048576.0);
  if (bytes >= double(UINT32_MAX))
    return UINT32_MAX;
  return uint64_t(bytes);
}

uint64_t resizeTable(HashTable &table, HashTable *twin, uint64_t bytes) {
  stop();
  // The tables together stay within half the physical memory: a request
  // beyond what the others leave gets the largest size that fits.
  return allocTables(table, twin, bytes);
}

// hash, hashp and hasha: usage check, stop, resize, and the report of the
// first table's new size (`report` takes its MiB and its k entries). Returns
// the argument count consumed or DROP_REST.
__attribute__((format(printf, 5, 0))) static int resizeTables(char **args, const char *word,
                                                              HashTable *first, HashTable *second,
                                                              const char *report) {
  uint64_t bytes = args[0] ? hashArgBytes(args[0]) : 0;
  // A missing argument, one that is no number, or a size of zero or less
  // keeps the table as it is.
  if (bytes == 0) {
    output("usage: %s <hashsize in MByte>", word);
    return DROP_REST;
  }
  const uint64_t granted = resizeTable(*first, second, bytes);
  tableSizeGiven(*first, bytes);
  if (granted < bytes)
    output("%s: %llu MBytes asked, %llu MBytes left beside the other tables (half of physical memory)", word,
           (unsigned long long)(bytes / 1048576), (unsigned long long)(granted / 1048576));
  output(report, int(first->size / 1048576), int(first->entries / 1024));
  return 1;
}

int cmdHash(char **args) {
  return resizeTables(args, "hash", &mainHash, nullptr, "main hashtable set to %d MBytes, %d k Entrys");
}

int cmdHashp(char **args) {
  return resizeTables(args, "hashp", &pawnHash, nullptr, "pawn hashtable set to %d MBytes, %d k Entrys");
}

int cmdHasha(char **args) {
  return resizeTables(args, "hasha", &whiteHash, &blackHash,
                      "piece hashtables set to %d MBytes, %d k Entrys each");
}

int cmdMinmaxbook(char **) {
  // A ponder search is dropped with its predicted move: the minimax must
  // start from the game position.
  haltSearch();
  minmaxBook();
  // The endpoints were made the shown position one after another: the game
  // position becomes the one typed moves are read against again.
  copyBoard();
  return 0;
}

// 1 for "on", 0 for "off", -1 for anything else or no word.
static int switchWord(const char *w) {
  return !w ? -1 : std::strcmp(w, "on") == 0 ? 1
               : std::strcmp(w, "off") == 0  ? 0
                                             : -1;
}

// `selective on|off`.
int cmdSelective(char **args) {
  const int on = switchWord(args[0]);
  if (on < 0) {
    output("usage: selective on|off");
    return -1;
  }
  // Read at the start of each search: a running one keeps its kind.
  selectiveSearch = static_cast<char>(on);
  output("selective search %s\n", on ? "on" : "off");
  return 1;
}

long applyPolyglotBook(const char *path) {
  const long entries = setPolyglotBook(path);
  if (entries > 0)
    output("Polyglot book %s: %ld entries", path, entries);
  else if (entries == 0)
    output("no Polyglot book");
  return entries;
}

int cmdPolyglotbook(char **args) {
  // One word, so that the command line can go on with other commands; the
  // interfaces' options take a path with blanks.
  applyPolyglotBook(args[0] ? args[0] : "");
  return args[0] ? 1 : 0;
}

int cmdPolyglotbest(char **args) {
  const int on = switchWord(args[0]);
  if (on < 0) {
    output("usage: polyglotbest on|off");
    return DROP_REST;
  }
  polyglotBest = static_cast<char>(on);
  output("Polyglot book move %s\n", on ? "of the greatest weight" : "at random by weight");
  return 1;
}

// `evaluation specified|tuned`: the evaluation of the selective search.
int cmdEvaluation(char **args) {
  const char *w = args[0];
  if (w && (std::strcmp(w, "specified") == 0 || std::strcmp(w, "tuned") == 0)) {
    // Read at every node: the next search uses it throughout.
    tunedEvaluation = w[0] == 't' ? 1 : 0;
    output("evaluation %s\n", tunedEvaluation ? "tuned" : "specified");
    return 1;
  }
  output("usage: evaluation specified|tuned");
  return -1;
}

// `evalterm [<group> on|off]`: the tuned evaluation's groups of terms and
// whether each plays, or one group left out of play or put back (to measure
// a group by games). A search running is stopped first.
int cmdEvalterm(char **args) {
  if (!args[0]) {
    bool on = false;
    for (int g = 0; const char *name = tunedGroup(g, &on); g++) output("%s %s\n", name, on ? "on" : "off");
    return 0;
  }
  const int on = args[1] ? switchWord(args[1]) : -1;
  if (on < 0) {
    output("usage: evalterm [<group> on|off]");
    return -1;
  }
  stop();
  if (!setTunedGroup(args[0], on != 0)) {
    output("usage: evalterm [<group> on|off]");
    return -1;
  }
  output("evalterm %s %s\n", args[0], on ? "on" : "off");
  return 2;
}

// `evalweights [specified|tuned]`: the named weights of an evaluation with
// their values. Any other word after it is the next command's.
int cmdEvalweights(char **args) {
  const char *w = args[0];
  if (w && std::strcmp(w, "tuned") == 0) {
    char name[64];
    for (int i = 0; i < tw::COUNT; i++) {
      tunedWeightName(i, name, sizeof name);
      output("%s %d %d\n", name, tunedFitted.mg[size_t(i)], tunedFitted.eg[size_t(i)]);
    }
    output("evalweights tuned: %d weights, middle game and end game in centipawns\n", tw::COUNT);
    return 1;
  }
  char name[64];
  for (int i = 0; i < sw::COUNT; i++) {
    evalWeightName(i, name, sizeof name);
    output("%s %d (%s)\n", name, weight(i), evalWeightUnit(i));
  }
  output("evalweights specified: %d weights\n", sw::COUNT);
  return w && std::strcmp(w, "specified") == 0 ? 1 : 0;
}
