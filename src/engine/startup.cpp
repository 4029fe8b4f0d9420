// Start-up: the processor clock, the configuration file, the initialisers of
// the subsystems in their fixed order, the presentation mode and the words of
// the command line.

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/clock.h"
#include "engine/inputloop.h"
#include "engine/monitor.h"
#include "engine/startup.h"
#include "engine/workthread.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "hash/hashconfig.h"
#include "position/flags.h"

#ifndef VOREK_DATADIR
#define VOREK_DATADIR "/usr/local/share/vorekengine"
#endif

Flags flags;
int mode = MODE_PLAY;
int cpuclock = 1000;
char permInfoFileName[PATH_SIZE];
char permHashFileName[PATH_SIZE];
char permTempFileName[PATH_SIZE];
uint64_t mainHashSize = DEFAULT_MAIN_HASH_SIZE;
uint64_t pawnHashSize = DEFAULT_PAWN_HASH_SIZE;
uint64_t pieceHashSize = DEFAULT_PIECE_HASH_SIZE;

// Lines of the text files read at start-up are at most 254 characters; a longer
// line is read as several pieces, each tried on its own.
constexpr int TEXT_LINE = 256;

int readCpuClock(const char *path) {
  int mhz = 1000;
  FILE *f = std::fopen(path, "r");
  if (!f)
    return mhz;
  char line[TEXT_LINE];
  while (std::fgets(line, 255, f)) {
    int value;
    if (std::sscanf(line, "cpu MHz         : %d", &value) == 1) {
      mhz = value;
      break;
    }
  }
  std::fclose(f);
  return mhz;
}

void setDefaultSettings() {
  // The permanent hash lives beside the installed program's data; with the
  // default prefix these are the /usr/local/share/vorekengine paths.
  std::snprintf(permInfoFileName, PATH_SIZE, "%s", VOREK_DATADIR "/perminfo.bin");
  std::snprintf(permHashFileName, PATH_SIZE, "%s", VOREK_DATADIR "/permhash.bin");
  std::snprintf(permTempFileName, PATH_SIZE, "%s", VOREK_DATADIR "/permtemp.bin");
  mainHashSize = DEFAULT_MAIN_HASH_SIZE;
  pawnHashSize = DEFAULT_PAWN_HASH_SIZE;
  pieceHashSize = DEFAULT_PIECE_HASH_SIZE;
  moveOverhead = DEFAULT_MOVE_OVERHEAD;
}

// The value after `key` when the line starts with the key and at least one
// blank; nullptr otherwise. (A blank is required so that "mainHashSizeX 5"
// is not read as the key mainHashSize.)
static const char *keyValue(const char *line, const char *key) {
  size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) != 0 || (line[n] != ' ' && line[n] != '\t'))
    return nullptr;
  return line + n;
}

static void readPath(const char *value, char *path) {
  char word[PATH_SIZE];
  if (std::sscanf(value, " %255s", word) == 1)
    std::snprintf(path, PATH_SIZE, "%s", word);
}

// Sizes are read as 64-bit byte counts: a 32-bit read of a 4 GiB table would
// overflow. Zero, negative or non-numeric values keep the previous setting.
static void readSize(const char *value, uint64_t *size) {
  long long bytes;
  if (std::sscanf(value, " %lld", &bytes) == 1 && bytes > 0)
    *size = static_cast<uint64_t>(bytes);
}

// The move overhead in milliseconds, 0 to 5000; anything else keeps the
// previous setting.
static void readOverhead(const char *value) {
  long long ms;
  if (std::sscanf(value, " %lld", &ms) == 1 && ms >= 0 && ms * 1000 <= MAX_MOVE_OVERHEAD)
    moveOverhead = ms * 1000;
}

void readConfig(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (!f)
    return;
  char line[TEXT_LINE];
  while (std::fgets(line, 255, f)) {
    const char *v;
    if ((v = keyValue(line, "permInfoFileName")))
      readPath(v, permInfoFileName);
    if ((v = keyValue(line, "permHashFileName")))
      readPath(v, permHashFileName);
    if ((v = keyValue(line, "permTempFileName")))
      readPath(v, permTempFileName);
    if ((v = keyValue(line, "mainHashSize")))
      readSize(v, &mainHashSize);
    if ((v = keyValue(line, "pawnHashSize")))
      readSize(v, &pawnHashSize);
    if ((v = keyValue(line, "pieceHashSize")))
      readSize(v, &pieceHashSize);
    if ((v = keyValue(line, "moveOverhead")))
      readOverhead(v);
  }
  std::fclose(f);
}

const char *configPath() {
  const char *env = std::getenv(CONFIG_ENV);
  return env && *env ? env : CONFIG_FILE;
}

int vorekMain(int argc, char **argv) {
  // Processor clock, spacing the search's clock checks.
  cpuclock = readCpuClock("/proc/cpuinfo");

  // Permanent-hash paths and table sizes, then the
  // configuration file over them.
  setDefaultSettings();
  readConfig(configPath());

  // The subsystems, in this order. The configured sizes size the
  // tables: a configuration key that changed nothing would only mislead.
  initEval();
  initHash();
  allocHash(mainHash, mainHashSize);
  allocHash(pawnHash, pawnHashSize);
  allocHash(whiteHash, pieceHashSize);
  allocHash(blackHash, pieceHashSize);
  initBoard();

  // The search thread starts here, and start-up waits until it has
  // parked on its condition variable.
  startWorkthread();

  // An interface drives the engine whenever standard input is not a
  // terminal: a pipe or socket, and also a file or /dev/null, so that
  // `vorekengine bench </dev/null` runs without a screen.
  // On a terminal the monitor opens; one it cannot draw on (standard output
  // redirected, an unusable TERM) gets protocol mode too.
  if (!isatty(STDIN_FILENO) || !openMonitor()) {
    std::signal(SIGINT, SIG_IGN);
    flags.xboard = 1;
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    unbufferOutput();
  }

  // The command line is a line of commands.
  if (argc > 1)
    parse(argv + 1);

  // A `log` on the command line has no lasting effect.
  flags.log = 0;

  inputLoop();
}
