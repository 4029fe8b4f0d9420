// libFuzzer target for the input loop's line rule and the dispatcher.
//
// Build and run (clang; not part of the CMake build):
//   make fuzz FUZZ=dispatch FUZZ_TIME=60
//
// The first byte chooses the road: even, the rest is input bytes assembled
// into lines exactly as the input loop does and handed to sepParse; odd, the
// rest is split at NUL bytes into words of any length and handed to parse, as
// the command line is. Lines holding a word that ends the program or runs for
// long are skipped: the fuzzer must keep running.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"

static bool endsOrRunsLong(const char *word, const char *next) {
  while (*word == '-')
    word++;
  static const char *const banned[] = {
      "quit",
      "exit",
      "help",
      "h",
      "bench",
      "benchsearch",
      "workload",
      "lct",
      "minmaxbook",
      "go",
      "move",
      "auto",
      "analyze",
      "signature",
  };
  for (const char *b : banned)
    if (std::strcmp(word, b) == 0)
      return true;
  // Perft is kept to the depths that finish at once, the tables to sizes
  // that allocate at once.
  if (std::strcmp(word, "perft") == 0)
    return next && std::atol(next) > 2;
  if (std::strcmp(word, "hash") == 0 || std::strcmp(word, "hashp") == 0 ||
      std::strcmp(word, "hasha") == 0 || std::strcmp(word, "memory") == 0)
    return next && !(std::atof(next) <= 4.0);
  return false;
}

static bool allowed(const std::vector<char *> &words) {
  for (size_t i = 0; i + 1 < words.size(); i++)
    if (endsOrRunsLong(words[i], words[i + 1]))
      return false;
  return true;
}

// Splits like sepParse, only to look at the words.
static bool lineAllowed(const char *line) {
  std::string copy = line;
  std::vector<char *> words;
  for (char *p = std::strtok(copy.data(), " "); p; p = std::strtok(nullptr, " "))
    words.push_back(p);
  words.push_back(nullptr);
  return allowed(words);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!std::freopen("/dev/null", "w", stdout))
    return 1;
  // Thousands of positions are set up: no evaluation dump for each.
  evalDump = 0;
  setDefaultSettings();
  initEval();
  initHash();
  allocHash(mainHash, 1 << 16);
  allocHash(pawnHash, 1 << 14);
  allocHash(whiteHash, 1 << 14);
  allocHash(blackHash, 1 << 14);
  initBoard();
  // A move in play mode starts a search: the thread must be there to run it
  // (and to be stopped), or the stop would wait for ever.
  startWorkthread();
  flags.xboard = 1;
  unbufferOutput();
  return 0;
}

// Each line runs with the engine only recording moves; a search that a
// command started anyway is stopped after the line.
static void dispatch(void (*run)(void *), void *arg) {
  mode = MODE_FORCE;
  run(arg);
  haltSearch();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // Every input starts from the start position, so a crash replays alone.
  initBoard();
  if ((data[0] & 1) == 0) {
    LineBuffer l{};
    for (size_t i = 1; i < size; i++) {
      if (!lineAddByte(l, static_cast<char>(data[i])))
        continue;
      if (lineAllowed(l.buf.data()))
        dispatch([](void *line) { sepParse(static_cast<char *>(line)); }, l.buf.data());
      l = LineBuffer{};
    }
  } else {
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text.push_back('\0');
    std::vector<char *> words;
    for (size_t start = 0; start < text.size(); start = text.find('\0', start) + 1)
      words.push_back(&text[start]);
    words.push_back(nullptr);
    if (allowed(words))
      dispatch([](void *w) { parse(static_cast<char **>(w)); }, words.data());
  }
  return 0;
}
