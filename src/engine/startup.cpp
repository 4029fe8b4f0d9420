// Start-up: the processor clock, the configuration file, the initialisers of
// the subsystems in their fixed order, the presentation mode and the words of
// the command line.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/polyglot.h"
#include "engine/clock.h"
#include "engine/gameflow.h"
#include "engine/help.h"
#include "engine/inputloop.h"
#include "engine/monitor.h"
#include "engine/options.h"
#include "engine/startup.h"
#include "engine/workthread.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "hash/hashconfig.h"
#include "position/flags.h"
#include "position/safefile.h"
#include "eval/tuned.h"
#include "search/selective.h"

int cpuclock = 1000;

// Lines of the text files read at start-up are at most 254 characters; a longer
// line is read as several pieces, each tried on its own.
constexpr int TEXT_LINE = 256;

// The integer part of a decimal number, or -1 when it is none or beyond
// the range of an int.
static int leadingInt(const char *text) {
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  return end == text || errno == ERANGE || v < 0 || v > INT32_MAX ? -1 : int(v);
}

int readCpuClock(const char *path) {
  int mhz = 1000;
  FILE *f = std::fopen(path, "r");
  if (!f)
    return mhz;
  char line[TEXT_LINE];
  while (std::fgets(line, 255, f)) {
    // "cpu MHz", optional blanks, a colon, optional blanks, an integer.
    const char *p = line;
    if (std::strncmp(p, "cpu", 3) != 0)
      continue;
    p += 3;
    p += std::strspn(p, " \t\n");
    if (std::strncmp(p, "MHz", 3) != 0)
      continue;
    p += 3;
    p += std::strspn(p, " \t\n");
    if (*p != ':')
      continue;
    p++;
    p += std::strspn(p, " \t\n");
    int value = std::isdigit(static_cast<unsigned char>(*p)) ? leadingInt(p) : -1;
    if (value >= 0) {
      mhz = value;
      break;
    }
  }
  std::fclose(f);
  return mhz;
}

// The permanent hash is written at run time and steers the search, so it is
// the user's own data: it lives in the per-user state directory, where no
// other user can change it, and never beside the installed program.
int stateDir(char *out, size_t size) {
  out[0] = '\0';
  // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
  const char *xdg = std::getenv(STATE_HOME_ENV);
  const char *home = std::getenv("HOME");
  const char *base = nullptr;
  const char *under = "";
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    if (!home || home[0] != '/') {
      const passwd *pw = getpwuid(getuid());
      home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
    }
    base = home;
    under = "/.local/state";
  }
  if (!base)
    return 0;
  int n = std::snprintf(out, size, "%s%s/%s", base, under, STATE_DIR_NAME);
  if (n < 0 || size_t(n) >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

// A default path that does not fit is left empty: the permanent hash is then
// off, rather than written under a cut name.
static void statePath(char *path, const char *dir, const char *name) {
  int n = std::snprintf(path, PATH_SIZE, "%s/%s", dir, name);
  if (!dir[0] || n < 0 || n >= PATH_SIZE)
    path[0] = '\0';
}

void setDefaultSettings() {
  char dir[PATH_SIZE];
  stateDir(dir, sizeof dir);
  statePath(permInfoFileName, dir, "perminfo.bin");
  statePath(permHashFileName, dir, "permhash.bin");
  statePath(permTempFileName, dir, "permtemp.bin");
  mainHashSize = DEFAULT_MAIN_HASH_SIZE;
  pawnHashSize = DEFAULT_PAWN_HASH_SIZE;
  pieceHashSize = DEFAULT_PIECE_HASH_SIZE;
  selectiveSearch = 0;
  searchThreads = 1;
  polyglotBest = 0;
  tunedEvaluation = 1;
  moveOverhead = DEFAULT_MOVE_OVERHEAD;
  resignMoves = 0;
  resignThreshold = DEFAULT_RESIGN_THRESHOLD;
}

// Creates the state directory, and the missing directories above it, owner
// only (0700), when a permanent file is to live in it, and there a zeroed
// info file (0600) when it has none: what an install used to provide, so
// that the info record works from the first run. Paths the configuration
// names elsewhere are the user's to prepare.
void makeStateDir() {
  char dir[PATH_SIZE];
  if (!stateDir(dir, sizeof dir))
    return;
  size_t n = std::strlen(dir);
  auto inside = [&](const char *p) { return std::strncmp(p, dir, n) == 0 && p[n] == '/'; };
  if (!inside(permInfoFileName) && !inside(permHashFileName))
    return;
  for (size_t i = 1; i <= n; i++) {
    if (dir[i] != '/' && dir[i] != '\0')
      continue;
    char c = dir[i];
    dir[i] = '\0';
    if (mkdir(dir, 0700) != 0 && errno != EEXIST)
      return;
    dir[i] = c;
  }
  if (!inside(permInfoFileName))
    return;
  // Exclusive create: an existing file, or a link in its place, is left alone.
  int fd = open(permInfoFileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  static const char zeros[PERM_INFO_BYTES] = {};
  if (write(fd, zeros, sizeof zeros) != ssize_t(sizeof zeros))
    unlink(permInfoFileName);
  close(fd);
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

// One word, the path; a path that does not fit the buffer is refused whole
// rather than cut (a cut path would name another file).
static void readPath(const char *key, const char *value, char *path) {
  value += std::strspn(value, " \t");
  size_t n = std::strcspn(value, " \t\r\n");
  if (n == 0)
    return;
  if (n >= PATH_SIZE) {
    output("%s: path longer than %d characters refused, %s kept", key, PATH_SIZE - 1, path);
    return;
  }
  std::snprintf(path, PATH_SIZE, "%.*s", int(n), value);
}

// Sizes are 64-bit byte counts, a whole number from 1 to
// MAX_CONFIG_HASH_SIZE followed by nothing but blanks; anything else is
// refused and the setting keeps its value.
static void readSize(const char *key, const char *value, uint64_t *size) {
  const char *p = value + std::strspn(value, " \t");
  char *end = nullptr;
  errno = 0;
  unsigned long long bytes = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtoull(p, &end, 10) : 0;
  const bool whole = end && end[std::strspn(end, " \t\r\n")] == '\0';
  if (!whole || errno == ERANGE || bytes == 0 || bytes > MAX_CONFIG_HASH_SIZE) {
    output("%s: size must be 1 to %llu bytes, %llu kept", key, (unsigned long long)MAX_CONFIG_HASH_SIZE,
           (unsigned long long)*size);
    return;
  }
  *size = bytes;
}

// on/off (or 1/0), one word; anything else is refused and the setting
// keeps its value.
static void readSwitch(const char *key, const char *value, std::atomic<char> *flag) {
  char word[8];
  char rest[2];
  const int words = std::sscanf(value, " %7s %1s", word, rest);
  if (words == 1 && (std::strcmp(word, "on") == 0 || std::strcmp(word, "1") == 0))
    *flag = 1;
  else if (words == 1 && (std::strcmp(word, "off") == 0 || std::strcmp(word, "0") == 0))
    *flag = 0;
  else
    output("%s: on or off, %s kept", key, *flag ? "on" : "off");
}

// specified or tuned, one word; anything else is refused and the setting
// keeps its value.
static void readEvaluation(const char *value) {
  char word[12];
  char rest[2];
  const int words = std::sscanf(value, " %11s %1s", word, rest);
  if (words == 1 && std::strcmp(word, "specified") == 0)
    tunedEvaluation = 0;
  else if (words == 1 && std::strcmp(word, "tuned") == 0)
    tunedEvaluation = 1;
  else
    output("evaluation: specified or tuned, %s kept", tunedEvaluation ? "tuned" : "specified");
}

// The move overhead in milliseconds: a whole number from 0 to 5000 followed
// by nothing but blanks; anything else is refused and the setting kept.
static void readOverhead(const char *value) {
  const char *p = value + std::strspn(value, " \t");
  char *end = nullptr;
  errno = 0;
  const unsigned long long ms = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtoull(p, &end, 10) : 0;
  const bool whole = end && end[std::strspn(end, " \t\r\n")] == '\0';
  if (!whole || errno == ERANGE || ms > static_cast<unsigned long long>(MAX_MOVE_OVERHEAD / 1000)) {
    output("moveOverhead: must be 0 to %lld ms, %lld kept", static_cast<long long>(MAX_MOVE_OVERHEAD / 1000),
           static_cast<long long>(moveOverhead.load() / 1000));
    return;
  }
  moveOverhead = static_cast<int64_t>(ms) * 1000;
}

// One word, the path of a Polyglot book, loaded at once (a refusal says why
// and the engine runs on without it); no word: none.
static void readPolyglotPath(const char *value) {
  value += std::strspn(value, " \t");
  const size_t n = std::strcspn(value, " \t\r\n");
  char path[POLYGLOT_PATH_SIZE];
  if (n >= sizeof path) {
    output("polyglotBook: path longer than %d characters refused", int(sizeof path) - 1);
    return;
  }
  std::snprintf(path, sizeof path, "%.*s", int(n), value);
  setPolyglotBook(path);
}

// A whole number from `min` to `max` followed by nothing but blanks;
// anything else is refused and the setting kept.
static void readBounded(const char *key, const char *value, int min, int max, std::atomic<int> *setting) {
  const char *p = value + std::strspn(value, " \t");
  char *end = nullptr;
  errno = 0;
  const long v = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtol(p, &end, 10) : -1;
  const bool whole = end && end[std::strspn(end, " \t\r\n")] == '\0';
  if (!whole || errno == ERANGE || v < min || v > max) {
    output("%s: must be %d to %d, %d kept", key, min, max, setting->load());
    return;
  }
  *setting = static_cast<int>(v);
}

// Whether the name is the null device, which names "no configuration" (the
// usual way to run without one) rather than a file that is refused.
static bool isNullDevice(const char *path) {
  struct stat at, null;
  return stat(path, &at) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(at.st_mode) && at.st_rdev == null.st_rdev;
}

// The configuration file as a stream, or nullptr. Only a regular file is
// read, opened without waiting: a FIFO or a device at the name would hold
// start-up for ever (or feed it without end). The file may be a link the
// user made.
static FILE *openConfig(const char *path) {
  OpenResult r = openRegular(path, O_RDONLY, 0, LINKS_FOLLOWED);
  if (r.status == OPEN_MISSING || (r.status != OPEN_OK && isNullDevice(path)))
    return nullptr;
  if (r.status != OPEN_OK) {
    output("configuration file %s %s: not read", path, openProblem(r));
    return nullptr;
  }
  if (r.size > MAX_CONFIG_BYTES) {
    output("configuration file %s is larger than %lld bytes: not read", path, MAX_CONFIG_BYTES);
    close(r.fd);
    return nullptr;
  }
  FILE *f = fdopen(r.fd, "r");
  if (!f)
    close(r.fd);
  return f;
}

void readConfig(const char *path) {
  FILE *f = openConfig(path);
  if (!f)
    return;
  static const char *const keys[] = {"permInfoFileName", "permHashFileName", "permTempFileName",
                                     "mainHashSize", "pawnHashSize", "pieceHashSize"};
  char *const paths[] = {permInfoFileName, permHashFileName, permTempFileName};
  uint64_t *const sizes[] = {&mainHashSize, &pawnHashSize, &pieceHashSize};
  char line[TEXT_LINE];
  bool continuation = false;
  // A file that grows while it is read is read no further than the bound.
  long long taken = 0;
  while (taken < MAX_CONFIG_BYTES && std::fgets(line, 255, f)) {
    taken += (long long)std::strlen(line);
    // A line longer than the buffer: its first piece is refused whole when
    // it sets a key (its value would be cut), and the pieces after it are
    // the rest of that line, not lines of their own.
    const size_t len = std::strlen(line);
    const bool cut = len > 0 && line[len - 1] != '\n' && !std::feof(f);
    const bool skip = continuation;
    continuation = cut;
    if (skip)
      continue;
    for (int k = 0; k < 6; k++) {
      const char *v = keyValue(line, keys[k]);
      if (!v)
        continue;
      if (cut)
        output("%s: line longer than %d characters refused, the setting is kept", keys[k], TEXT_LINE - 2);
      else if (k < 3)
        readPath(keys[k], v, paths[k]);
      else
        readSize(keys[k], v, sizes[k - 3]);
    }
    if (const char *v = keyValue(line, "selectiveSearch")) {
      if (cut)
        output("selectiveSearch: line longer than %d characters refused, the setting is kept", TEXT_LINE - 2);
      else
        readSwitch("selectiveSearch", v, &selectiveSearch);
    }
    if (const char *v = keyValue(line, "polyglotBest")) {
      if (cut)
        output("polyglotBest: line longer than %d characters refused, the setting is kept", TEXT_LINE - 2);
      else
        readSwitch("polyglotBest", v, &polyglotBest);
    }
    if (const char *v = keyValue(line, "polyglotBook")) {
      if (cut)
        output("polyglotBook: line longer than %d characters refused, the setting is kept", TEXT_LINE - 2);
      else
        readPolyglotPath(v);
    }
    // The resign rule: moves in a row (0: never) below -threshold centipawns.
    struct Bounded {
      const char *key;
      int min, max;
      std::atomic<int> *setting;
    };
    for (const Bounded &b : {Bounded{"resignMoves", 0, MAX_RESIGN_MOVES, &resignMoves},
                             Bounded{"resignThreshold", 1, MAX_RESIGN_THRESHOLD, &resignThreshold}}) {
      const char *v = keyValue(line, b.key);
      if (v && cut)
        output("%s: line longer than %d characters refused, the setting is kept", b.key, TEXT_LINE - 2);
      else if (v)
        readBounded(b.key, v, b.min, b.max, b.setting);
    }
    if (const char *v = keyValue(line, "evaluation")) {
      if (cut)
        output("evaluation: line longer than %d characters refused, the setting is kept", TEXT_LINE - 2);
      else
        readEvaluation(v);
    }
    // The selective search's threads, at most the machine's cores.
    if (const char *v = keyValue(line, "threads")) {
      if (cut)
        output("threads: line longer than %d characters refused, the setting is kept", TEXT_LINE - 2);
      else
        readBounded("threads", v, 1, maxSearchThreads(), &searchThreads);
    }
    if (const char *v = keyValue(line, "moveOverhead")) {
      if (cut)
        output("moveOverhead: line longer than %d characters refused, the setting is kept", TEXT_LINE - 2);
      else
        readOverhead(v);
    }
  }
  std::fclose(f);
}

// The four tables at their configured sizes. Together they stay within half
// the physical memory; a table made smaller than configured for that says so
// (the tables after it get what is left, the two piece caches equal shares).
static void allocConfiguredTables() {
  struct Sized {
    HashTable *t, *twin;
    uint64_t bytes;
    const char *key;
  };
  const Sized tables[] = {{&mainHash, nullptr, mainHashSize, "mainHashSize"},
                          {&pawnHash, nullptr, pawnHashSize, "pawnHashSize"},
                          {&whiteHash, &blackHash, pieceHashSize, "pieceHashSize"}};
  for (const Sized &s : tables) {
    const uint64_t granted = allocTables(*s.t, s.twin, s.bytes);
    if (granted < s.bytes)
      output("%s: %llu bytes do not fit beside the other tables in half of physical memory, %llu obtained", s.key,
             (unsigned long long)s.bytes, (unsigned long long)s.t->size);
  }
}

const char *configPath() {
  const char *env = std::getenv(CONFIG_ENV);
  return env && *env ? env : CONFIG_FILE;
}

// A program built in a checkout and run from its build directory plays with
// the book of that checkout (data/), as `make run` does; an installed copy
// runs from elsewhere and never reads the source tree.
static void findTreeBook() {
#if defined(VOREK_BUILD_DIR) && defined(VOREK_TREE_DATADIR)
  static char treeDir[] = VOREK_TREE_DATADIR;
  char exe[PATH_MAX], exeDir[PATH_MAX], buildDir[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0)
    return;
  exe[n] = '\0';
  if (char *slash = std::strrchr(exe, '/'))
    *slash = '\0';
  if (realpath(exe, exeDir) && realpath(VOREK_BUILD_DIR, buildDir) && std::strcmp(exeDir, buildDir) == 0)
    bookTreeDir = treeDir;
#endif
}

int vorekMain(int argc, char **argv) {
  // Processor clock, spacing the search's clock checks.
  cpuclock = readCpuClock("/proc/cpuinfo");

  // Messages of start-up wait for the presentation mode.
  holdOutput();

  // Permanent-hash paths and table sizes, then the
  // configuration file over them.
  setDefaultSettings();
  readConfig(configPath());
  makeStateDir();
  findTreeBook();

  // The subsystems, in this order. The configured sizes size the
  // tables: a configuration key that changed nothing would only mislead.
  initEval();
  initHash();
  allocConfiguredTables();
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

  // At the monitor a missing book is said on the message row; an interface
  // hears of the book with its handshake (xboard, uci).
  if (!flags.xboard && bookNum == 0)
    output("%s", bookWhere());
  releaseOutput();

  // The command line is a line of commands.
  if (argc > 1)
    parseCommandLine(argv + 1);

  // A `log` on the command line has no lasting effect.
  flags.log = 0;

  inputLoop();
}
