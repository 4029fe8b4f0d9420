// The engine options an xboard interface shows in its settings window: the
// table of options announced by protover and set by `option NAME=VALUE`, and
// the interface's own `memory` and `cores`.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "book/polyglot.h"
#include "engine/gameflow.h"
#include "engine/options.h"
#include "engine/settings.h"
#include "hash/hashconfig.h"
#include "hash/hash.h"
#include "position/flags.h"
#include "position/output.h"
#include "search/search.h"
#include "eval/tuned.h"
#include "search/selective.h"

namespace {

constexpr int DROP_LINE = -1; // the dispatcher's "usage error" return

// A table descriptor holds its size in 32 bits: just under 4 GiB.
constexpr int MAX_TABLE_MIB = 4095;

// How `memory` shares its MiB, in sevenths: the main table four, the pawn
// cache and each piece cache one, the proportions of the start-up sizes
// (32, 8, 8 and 8 MiB).
constexpr double MAIN_SHARE = 4.0 / 7.0;
constexpr double CACHE_SHARE = 1.0 / 7.0;

// `memory` beyond this many MiB (the largest size a configuration key may
// give) is a typo, not a wish for all the memory there is: it is refused.
constexpr double MAX_MEMORY_MIB = 1048576.0;

// More cores than any machine has is refused like a word that is no number.
constexpr long MAX_CORES = 65536;

enum OptionKind { OPTION_CHECK,
                  OPTION_SPIN };

// One row per option: its name in the interface, its kind, the value it has
// now (announced as the default), the range of a spin, and what setting it
// does. A new option is one more row.
struct EngineOption {
  const char *name;
  OptionKind kind;
  int (*current)();
  int min, max;
  void (*apply)(int value);
};

// The main table's size as last asked for (0: the configured one), and the
// tables that were given a size of their own, which `memory` leaves alone.
uint64_t mainAskedBytes = 0;
bool ownSize[3]; // main table, pawn cache, piece caches; command thread only

int ownIndex(const HashTable &t) {
  if (&t == &mainHash)
    return 0;
  return &t == &pawnHash ? 1 : 2;
}

// MiB with one decimal, as `memory` reports its shares.
double inMib(uint64_t bytes) { return std::round(static_cast<double>(bytes) / 104857.6) / 10.0; }

void setLog(int on) {
  char *none[] = {nullptr};
  if (on)
    cmdLog(none);
  else
    cmdNolog(none);
}

const EngineOption engineOptions[] = {
    {"Main table MiB", OPTION_SPIN, [] { return std::min(mainTableMib(), MAX_TABLE_MIB); }, 1, MAX_TABLE_MIB,
     setMainTableMib},
    {"Opening book", OPTION_CHECK, [] { return flags.nobook ? 0 : 1; }, 0, 1,
     [](int on) { flags.nobook = on ? 0 : 1; }},
    {"Permanent hash", OPTION_CHECK, [] { return usePermanentHash ? 1 : 0; }, 0, 1,
     [](int on) { usePermanentHash = on ? 1 : 0; }},
    {"Game log", OPTION_CHECK, [] { return flags.log ? 1 : 0; }, 0, 1, setLog},
    // Read at the start of each search: a running search keeps its kind.
    {"Selective search", OPTION_CHECK, [] { return selectiveSearch ? 1 : 0; }, 0, 1,
     [](int on) { selectiveSearch = on ? 1 : 0; }},
    {"Polyglot best by weight", OPTION_CHECK, [] { return polyglotBest ? 1 : 0; }, 0, 1,
     [](int on) { polyglotBest = on ? 1 : 0; }},
    // The resign rule: 0 moves never resigns.
    {"Resign moves", OPTION_SPIN, [] { return resignMoves.load(); }, 0, MAX_RESIGN_MOVES,
     [](int n) { resignMoves = n; }},
    {"Resign threshold cp", OPTION_SPIN, [] { return resignThreshold.load(); }, 1, MAX_RESIGN_THRESHOLD,
     [](int cp) { resignThreshold = cp; }},
    // The selective search's evaluation; read at every node.
    {"Tuned evaluation", OPTION_CHECK, [] { return tunedEvaluation ? 1 : 0; }, 0, 1,
     [](int on) { tunedEvaluation = on ? 1 : 0; }},
};

// Options whose value is a file: the interface offers a file chooser, and the
// value is the rest of the line after '=', blanks included; empty is none.
struct FileOption {
  const char *name;
  void (*current)(char out[POLYGLOT_PATH_SIZE]);
  void (*apply)(const char *path);
};

const FileOption fileOptions[] = {
    {"Polyglot book", polyglotBookPath, [](const char *path) { applyPolyglotBook(path); }},
};

// A whole number, optionally signed, and nothing else; one beyond a long is
// none (strtol would give its limit).
bool readInt(const char *text, long *value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end || errno == ERANGE)
    return false;
  *value = v;
  return true;
}

} // namespace

int mainTableMib() {
  const uint64_t bytes = mainAskedBytes ? mainAskedBytes : mainHashSize;
  // What the user asked for, not what the power-of-two table holds of it.
  const uint64_t mib = (bytes + (uint64_t(1) << 19)) >> 20;
  return static_cast<int>(std::clamp<uint64_t>(mib, 1, INT32_MAX));
}

void setMainTableMib(int mib) {
  const uint64_t bytes = static_cast<uint64_t>(mib) << 20;
  resizeTable(mainHash, nullptr, bytes);
  tableSizeGiven(mainHash, bytes);
}

void tableSizeGiven(const HashTable &table, uint64_t bytes) {
  ownSize[ownIndex(table)] = true;
  if (&table == &mainHash)
    mainAskedBytes = bytes;
}

void announceOptions() {
  for (const EngineOption &o : engineOptions) {
    if (o.kind == OPTION_SPIN)
      output("feature option=\"%s -spin %d %d %d\"\n", o.name, o.current(), o.min, o.max);
    else
      output("feature option=\"%s -check %d\"\n", o.name, o.current());
  }
  for (const FileOption &o : fileOptions) {
    char path[POLYGLOT_PATH_SIZE];
    o.current(path);
    output("feature option=\"%s -file %s\"\n", o.name, path);
  }
  output("feature memory=1\n");
  output("feature smp=1\n");
}

int cmdOption(char **args) {
  // The name may hold blanks: the option is the rest of the line, split at
  // the first '='.
  std::string text;
  int n = 0;
  for (; args[n]; n++) {
    if (n)
      text += ' ';
    text += args[n];
  }
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  for (const EngineOption &o : engineOptions) {
    if (name != o.name)
      continue;
    long value = 0;
    if (eq == std::string::npos || !readInt(text.c_str() + eq + 1, &value) || value < o.min ||
        value > o.max) {
      output("option %s: a value from %d to %d", o.name, o.min, o.max);
      return n;
    }
    o.apply(static_cast<int>(value));
    return n;
  }
  for (const FileOption &o : fileOptions) {
    if (name != o.name)
      continue;
    o.apply(eq == std::string::npos ? "" : text.c_str() + eq + 1);
    return n;
  }
  output("option %s: no such option", name.c_str());
  return n;
}

int cmdMemory(char **args) {
  char *end = nullptr;
  const double mib = args[0] ? std::strtod(args[0], &end) : 0.0;
  if (!args[0] || end == args[0] || *end || !std::isfinite(mib) || mib < 1.0 || mib > MAX_MEMORY_MIB) {
    output("usage: memory <MByte for all tables>");
    return DROP_LINE;
  }
  // Each table through the same resizing as the size commands; a share
  // beyond a descriptor's size asks for the largest table. xboard sends
  // memory before every game: a table given a size of its own keeps it.
  const auto share = [mib](double part) {
    return static_cast<uint64_t>(std::min(std::floor(mib * part * 1048576.0), double(UINT32_MAX)));
  };
  const uint64_t mainShare = share(MAIN_SHARE), cacheShare = share(CACHE_SHARE);
  if (!ownSize[0]) {
    resizeTable(mainHash, nullptr, mainShare);
    mainAskedBytes = mainShare;
  }
  if (!ownSize[1])
    resizeTable(pawnHash, nullptr, cacheShare);
  if (!ownSize[2])
    resizeTable(whiteHash, &blackHash, cacheShare);
  // A comment line: what the tables were asked for, in the interface's log.
  std::string what;
  const auto part = [&what](const char *table, bool own, uint64_t bytes) {
    char text[96];
    if (own)
      std::snprintf(text, sizeof text, "%s kept at its own size", table);
    else
      std::snprintf(text, sizeof text, "%s %.1f MiB", table, inMib(bytes));
    what += what.empty() ? "" : ", ";
    what += text;
  };
  part("main table", ownSize[0], mainShare);
  part("pawn cache", ownSize[1], cacheShare);
  part("each piece cache", ownSize[2], cacheShare);
  output("# memory %g MiB: %s\n", mib, what.c_str());
  return 1;
}

std::atomic<char> threadsFixed{0};

int maxSearchThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores ? int(std::min(cores, 65536u)) : 1, 1, MAX_SEARCH_THREADS);
}

int setSearchThreads(long n) {
  const int k = int(std::clamp<long>(n, 1, maxSearchThreads()));
  searchThreads = k;
  return k;
}

int cmdCores(char **args) {
  long cores = 0;
  if (!args[0] || !readInt(args[0], &cores) || cores < 1 || cores > MAX_CORES) {
    output("usage: cores <number>");
    return DROP_LINE;
  }
  // The interface's count sets the selective search's threads (at most the
  // machine's cores), unless `threads N fixed` pinned them. A comment line:
  // the interface shows it in its log and needs no answer.
  if (!threadsFixed) setSearchThreads(cores);
  if (!selectiveSearch)
    output("# cores %ld: Vorek searches with one thread\n", cores);
  else
    output("# cores %ld: the selective search uses %d threads\n", cores, searchThreads.load());
  return 1;
}

int cmdThreads(char **args) {
  long n = 0;
  int used = 0;
  // A word after `threads` that is no number is the next command (on the
  // command line): the count is only shown.
  if (args[0] && readInt(args[0], &n)) {
    const bool fixed = args[1] && std::strcmp(args[1], "fixed") == 0;
    if (n < 1 || n > MAX_CORES) {
      output("usage: threads [<number> [fixed]]");
      return DROP_LINE;
    }
    setSearchThreads(n);
    threadsFixed = fixed;
    used = fixed ? 2 : 1;
  }
  output("selective search threads %d%s\n", searchThreads.load(), threadsFixed ? " (fixed: cores ignored)" : "");
  return used;
}
