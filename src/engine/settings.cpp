// The game log and the commands that change settings of the running engine:
// log/nolog, post/nopost, book/nobook, debug and the table sizes.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "engine/engine.h"
#include "hash/hash.h"
#include "search/search.h"

FILE *logfile = nullptr;

// A log that cannot be created is reported once; the next `log` command
// arms the report again.
// (Set by the search thread, re-armed by the command thread.)
static std::atomic<int> logFailureReported{0};

// The dispatcher's "usage error: drop the rest of the line" result.
constexpr int DROP_REST = -1;

constexpr int LOG_NUMBERS = 10000;  // vorek0000.log .. vorek9999.log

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
      if (f)
        return f;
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

void logSearchStart() {
  if (!flags.log)
    return;
  if (!logfile)
    logfile = createLogFile();
  if (logfile) {
    printBoard(board, logfile);
    std::fflush(logfile);
  }
}

// The thinking output's log line (console format, with its line break).
static void logThinkingLine(const char *line) {
  if (logfile) {
    std::fputs(line, logfile);
    std::fflush(logfile);
  }
}

void closeLog() {
  if (logfile) {
    std::fclose(logfile);
    logfile = nullptr;
  }
}

int cmdLog(char **) {
  // The root search and the thinking output reach the log through their
  // hooks, which stay empty until logging is first asked for.
  gameLogBoardHook = logSearchStart;
  thinkingLogSink = logThinkingLine;
  logFailureReported = 0;
  flags.log = 1;
  return 0;
}

int cmdNolog(char **) {
  // The search thread writes its thinking lines to the log: it is stopped
  // before the file goes away.
  if (logfile) {
    stop();
    closeLog();
  }
  flags.log = 0;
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
  int value;
  if (std::sscanf(args[0], "%d", &value) == 1)
    flags.debug = value;
  else
    output("debug: wrong parameter");
  return 1;
}

// Bytes for a size argument in MiB, or 0 when it does not scan or is not
// positive (NaN included). A size beyond the descriptor's 32-bit size field
// would wrap to a tiny table: it asks for the largest table that fits.
uint64_t hashArgBytes(const char *arg) {
  double mib;
  if (!arg || std::sscanf(arg, "%lf", &mib) != 1 || !(mib > 0))
    return 0;
  double bytes = std::rint(mib * 1048576.0);
  if (bytes >= double(UINT32_MAX))
    return UINT32_MAX;
  return uint64_t(bytes);
}

void resizeTable(HashTable &table, HashTable *twin, uint64_t bytes) {
  stop();
  allocHash(table, bytes);
  if (twin)
    allocHash(*twin, bytes);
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
  resizeTable(*first, second, bytes);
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
