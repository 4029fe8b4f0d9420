// The engine options an xboard interface shows in its settings window: the
// table of options announced by protover and set by `option NAME=VALUE`, and
// the interface's own `memory` and `cores`.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/options.h"
#include "engine/settings.h"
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

int mainTableMib() { return std::max(1, static_cast<int>(mainHash.size >> 20)); }

void setMainTable(int mib) {
  resizeTable(mainHash, nullptr, static_cast<uint64_t>(mib) << 20);
}

void setLog(int on) {
  char *none[] = {nullptr};
  if (on)
    cmdLog(none);
  else
    cmdNolog(none);
}

const EngineOption engineOptions[] = {
    {"Main table MiB", OPTION_SPIN, mainTableMib, 1, MAX_TABLE_MIB, setMainTable},
    {"Opening book", OPTION_CHECK, [] { return flags.nobook ? 0 : 1; }, 0, 1,
     [](int on) { flags.nobook = on ? 0 : 1; }},
    {"Permanent hash", OPTION_CHECK, [] { return usePermanentHash ? 1 : 0; }, 0, 1,
     [](int on) { usePermanentHash = on ? 1 : 0; }},
    {"Game log", OPTION_CHECK, [] { return flags.log ? 1 : 0; }, 0, 1, setLog},
    // Read at the start of each search: a running search keeps its kind.
    {"Selective search", OPTION_CHECK, [] { return selectiveSearch ? 1 : 0; }, 0, 1,
     [](int on) { selectiveSearch = on ? 1 : 0; }},
    // The selective search's evaluation; read at every node.
    {"Tuned evaluation", OPTION_CHECK, [] { return tunedEvaluation ? 1 : 0; }, 0, 1,
     [](int on) { tunedEvaluation = on ? 1 : 0; }},
};

// A whole number, optionally signed, and nothing else.
bool readInt(const char *text, long *value) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end)
    return false;
  *value = v;
  return true;
}

} // namespace

void announceOptions() {
  for (const EngineOption &o : engineOptions) {
    if (o.kind == OPTION_SPIN)
      output("feature option=\"%s -spin %d %d %d\"\n", o.name, o.current(), o.min, o.max);
    else
      output("feature option=\"%s -check %d\"\n", o.name, o.current());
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
  output("option %s: no such option", name.c_str());
  return n;
}

int cmdMemory(char **args) {
  char *end = nullptr;
  const double mib = args[0] ? std::strtod(args[0], &end) : 0.0;
  if (!args[0] || end == args[0] || *end || !std::isfinite(mib) || mib < 1.0) {
    output("usage: memory <MByte for all tables>");
    return DROP_LINE;
  }
  // Each table through the same resizing as the size commands; a share
  // beyond a descriptor's size asks for the largest table.
  const auto share = [mib](double part) {
    return static_cast<uint64_t>(std::min(std::floor(mib * part * 1048576.0), double(UINT32_MAX)));
  };
  resizeTable(mainHash, nullptr, share(MAIN_SHARE));
  resizeTable(pawnHash, nullptr, share(CACHE_SHARE));
  resizeTable(whiteHash, &blackHash, share(CACHE_SHARE));
  return 1;
}

int cmdCores(char **args) {
  long cores = 0;
  if (!args[0] || !readInt(args[0], &cores) || cores < 1) {
    output("usage: cores <number>");
    return DROP_LINE;
  }
  // A comment line: the interface shows it in its log and needs no answer.
  output("# cores %ld: Vorek searches with one thread\n", cores);
  return 1;
}
