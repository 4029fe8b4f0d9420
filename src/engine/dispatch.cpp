// The dispatcher: one ordered table of command words, and the handshake,
// housekeeping and position commands.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/bench.h"
#include "engine/clock.h"
#include "engine/gameflow.h"
#include "engine/help.h"
#include "engine/inputloop.h"
#include "engine/options.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "engine/uci.h"
#include "engine/xboard.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "search/control.h"
#include "search/search.h"
#include "search/params.h"
#include "search/selective.h"

// A handler gets the words after its own and returns how many of them it
// consumed, or DROP_LINE after a usage error (the rest of the line is lost).
using Handler = int (*)(char **args);
constexpr int DROP_LINE = -1;

struct Command {
  const char *word;
  Handler handler;
};

// Words longer than this that are no command are reported as unknown; shorter
// ones are moves.
constexpr size_t MAX_MOVE_WORD = 6;

// What `new` and `setboard` do before they touch the board: close the game
// log and stop a running search.
static void leaveGame() {
  haltSearch();
  closeLog();
  // A test position's solution would otherwise end the new game's searches
  // early whenever they find that move.
  breakMove.set(Move{});
  resetResignCount();
}

static int cmdNew(char **) {
  leaveGame();
  initBoard();
  newGameSearch();
  initTC();
  // The engine plays Black from here: after White's first move it answers,
  // whatever mode the last game (or an analysis) left.
  mode = MODE_PLAY;
  clearSearchLimits();
  return 0;
}

// Four FEN fields of at most 254 bytes each could be joined; the text is cut
// at this many characters instead.
constexpr size_t SETBOARD_TEXT = 267;

static int cmdSetboard(char **args) {
  leaveGame();
  if (!args[0]) {
    output("usage: setboard <fen-board-position>");
    return DROP_LINE;
  }
  std::array<char, SETBOARD_TEXT + 1> text;
  text[0] = '\0';
  size_t len = 0;
  int n = 0;
  for (; n < 4 && args[n]; n++) {
    if (len < SETBOARD_TEXT) {
      int wrote = std::snprintf(text.data() + len, text.size() - len, "%s%s", n ? " " : "", args[n]);
      len = std::min(len + static_cast<size_t>(wrote), SETBOARD_TEXT);
    }
  }
  // A refused position leaves the start position; the interface is told, as a
  // game from a position it did not get would make no sense.
  int refused = importEPD(text.data());
  if (refused == 1)
    output(flags.xboard ? "tellusererror Illegal position\n" : "Illegal position");
  initTC();
  // An interface sends all six fields.
  return n == 4 ? n + setboardTail(args + n, refused) : n;
}

static int cmdPing(char **args) {
  // A lone ping answers with an empty token.
  output("pong %s\n", args[0] ? args[0] : "");
  return args[0] ? 1 : 0;
}

static int cmdProtover(char **args) {
  static const char *const features[] = {
      "feature stat=1\n",
      "feature ping=1\n",
      "feature setboard=1\n",
      "feature playother=0\n",
      "feature time=0\n",
      "feature draw=0\n",
      "feature sigint=0\n",
      "feature sigterm=0\n",
      "feature reuse=1\n",
      "feature analyze=1\n",
      "feature colors=1\n",
      "feature name=0\n",
      "feature ics=0\n",
      "feature myname=\"Vorek 0.4 by the Vorek team\"\n",
  };
  for (const char *f : features)
    output("%s", f);
  // The options of the interface's settings window come before the end of
  // the list.
  announceOptions();
  output("feature done=1\n");
  return protocolVersionWords(args);
}

static int cmdQuit(char **) { endProgram(0); }

#ifdef __clang__
#define VOREK_COMPILER "clang " __clang_version__
#else
#define VOREK_COMPILER "gcc " __VERSION__
#endif

static int cmdXboard(char **) {
  flags.xboard = 1;
  unbufferOutput();
  closeMonitor();
  output("\n");
  output("Vorek 0.4.4 by the Vorek team [2026]\n");
  output("built with " VOREK_COMPILER " [" __DATE__ "]\n");
  output("\n");
  output("Vorek is running now in xboard mode\n");
  output("\n");
  noteBookOnce(false);
  return 0;
}

static int cmdIgnore(char **) { return 0; }

static int cmdAccepted(char **args) { return args[0] ? 1 : 0; }

// A count expected to take longer than this is refused: it would not end
// while anyone waits for it. One expected to take more than the second
// figure is announced with its time first.
constexpr double PERFT_REFUSED_SECONDS = 86400.0;
constexpr double PERFT_ANNOUNCED_SECONDS = 10.0;

// A duration in the largest unit that keeps it a number of some size.
static void durationText(double seconds, char *out, size_t size) {
  static const struct {
    double length;
    const char *unit;
  } units[] = {{365.25 * 86400, "years"}, {86400, "days"}, {3600, "hours"}, {60, "minutes"}};
  for (const auto &u : units)
    if (seconds >= 2 * u.length) {
      // Beyond any number worth printing: the count would never end.
      if (seconds / u.length >= 1e9)
        std::snprintf(out, size, "more than a billion %s", u.unit);
      else
        std::snprintf(out, size, "about %.0f %s", seconds / u.length, u.unit);
      return;
    }
  std::snprintf(out, size, "about %.0f seconds", seconds);
}

// perft <depth>: the leaf count below each root move and their total, of the
// game position. The count makes and takes back moves on the board, so a
// running search is stopped first (a ponder search with its predicted move
// taken back); an analysis goes on afterwards. It runs on the command thread
// and looks at the input as it goes (commandInterrupted): `?`, `new`, `exit`,
// `quit` and the end of input stop it as they stop a search, a `ping` is
// answered at once. A count that could not end in a day is refused.
static int cmdPerft(char **args) {
  char *end = nullptr;
  long depth = args[0] ? std::strtol(args[0], &end, 10) : 0;
  bool number = args[0] && end != args[0] && !*end && depth > 0 && depth <= PERFT_MAX_DEPTH;
  const bool analysing = mode == MODE_ANALYZE;
  if (number)
    haltSearch();
  std::fflush(stdout);
  int counted = 0;
  if (number) {
    const double seconds = perftEstimate(board, static_cast<int>(depth), commandInterrupted);
    std::array<char, 64> duration;
    durationText(seconds, duration.data(), duration.size());
    if (seconds < 0) {
      printOut("perft stopped\n");
      counted = 2;
    } else if (seconds > PERFT_REFUSED_SECONDS) {
      printOut("perft %ld would take %s: refused\n", depth, duration.data());
      counted = 2;
    } else {
      if (seconds > PERFT_ANNOUNCED_SECONDS)
        printOut("perft %ld takes %s (? stops it)\n", depth, duration.data());
      counted = perftDivide(board, static_cast<int>(depth), stdout, commandInterrupted);
    }
  }
  if (number && analysing)
    start();
  if (!counted) {
    output("usage: perft <depth>");
    return DROP_LINE;
  }
  return 1;
}

// In the order the words are tested: the first match wins. Commands of our
// own follow the original ones, so that no word changes meaning.
static const Command commands[] = {
    {"help", cmdHelp},
    {"h", cmdHelp},
    {"new", cmdNew},
    {"setboard", cmdSetboard},
    {"stat", cmdStat},
    {"log", cmdLog},
    {"nolog", cmdNolog},
    {"debug", cmdDebug},
    {"minmaxbook", cmdMinmaxbook},
    {"test", cmdTest},
    {"book", cmdBook},
    {"nobook", cmdNobook},
    {"ping", cmdPing},
    {"protover", cmdProtover},
    {"quit", cmdQuit},
    {"exit", cmdExit},
    {"hash", cmdHash},
    {"hashp", cmdHashp},
    {"hasha", cmdHasha},
    {"level", cmdLevelProtocol},
    {"white", [](char **) { cmdWhite(); return 0; }},
    {"black", [](char **) { cmdBlack(); return 0; }},
    {"easy", [](char **) { cmdEasy(); return 0; }},
    {"hard", [](char **) { cmdHard(); return 0; }},
    {"post", cmdPost},
    {"nopost", cmdNopost},
    {"xboard", cmdXboard},
    {"analyze", [](char **) { cmdAnalyze(); return 0; }},
    {"benchsearch", cmdBenchsearch},
    {"workload", cmdWorkload},
    {"lct", cmdLct},
    {"bench", cmdBench},
    {"move", [](char **) { cmdMove(); return 0; }},
    {"go", [](char **) { cmdMove(); return 0; }},
    {"auto", [](char **) { cmdAuto(); return 0; }},
    {"force", [](char **) { cmdForce(); return 0; }},
    {"uci", cmdUci},
    {"random", cmdIgnore},
    {"computer", cmdIgnore},
    {"accepted", cmdAccepted},
    {"perft", cmdPerft},
    {"signature", cmdSignature},
    {"selective", cmdSelective},
    {"polyglotbook", cmdPolyglotbook},
    {"polyglotbest", cmdPolyglotbest},
    {"searchparam", cmdSearchParam},
    {"evaluation", cmdEvaluation},
    {"evalweights", cmdEvalweights},
    {"evalterm", cmdEvalterm},
    // The rest of the words an interface sends.
    {"rejected", cmdAccepted},
    {"result", cmdResult},
    {"undo", cmdUndo},
    {"remove", cmdRemove},
    {"st", cmdSt},
    {"sd", cmdSd},
    {"time", cmdTimeIgnored},
    {"otim", cmdTimeIgnored},
    {".", cmdIgnore},
    {"?", cmdMoveNow},
    {"hint", cmdHint},
    {"bk", cmdBk},
    {"draw", cmdIgnore},
    {"option", cmdOption},
    {"memory", cmdMemory},
    {"cores", cmdCores},
    // A UCI GUI's liveness check, answered in either protocol.
    {"isready", [](char **) { output("readyok\n"); return 0; }},
    {"threads", cmdThreads},
};

const char *commandWord(size_t i) {
  return i < sizeof commands / sizeof commands[0] ? commands[i].word : nullptr;
}

void parse(char **words) {
  for (char **w = words; *w;) {
    while (**w == '-')
      (*w)++;
    char *word = *w++;
    const Command *cmd = nullptr;
    for (const Command &c : commands)
      if (std::strcmp(word, c.word) == 0) {
        cmd = &c;
        break;
      }
    if (cmd) {
      int used = cmd->handler(w);
      if (used == DROP_LINE)
        return;
      w += used;
    } else if (std::strlen(word) > MAX_MOVE_WORD) {
      output("\n%s: unknown command", word);
    } else if (*word) {
      inputMove(word);
    }
  }
}
