// The protocol words a chess interface sends beyond the handshake and the
// game flow: leaving analysis, take-backs, the end of a game, fixed time and
// depth per move, move now, hint and book listing, and the words that carry
// arguments the engine has no use for. None of their arguments may ever reach
// move input: in a game the interface takes an "illegal move" answer for a
// rejected move, and after the first move for a false claim that forfeits.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/polyglot.h"
#include "display/display.h"
#include "engine/clock.h"
#include "engine/workthread.h"
#include "engine/xboard.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/control.h"
#include "search/search.h"
#include "search/selective.h"

std::atomic<uint64_t> fixedMoveTime{0};
std::atomic<int> searchDepthLimit{FULL_SEARCH_DEPTH};

namespace {

constexpr int DROP_LINE = -1; // the dispatcher's "usage error" return

// Bounds beyond which a number is taken as a typo and refused.
constexpr double MAX_MOVE_SECONDS = 1000000.0;
constexpr long MAX_DEPTH_WORD = 100000;
// The root search deepens from two plies; a smaller limit would not search at
// all and the engine would give up a playable position.
constexpr int MIN_DEPTH_PLIES = 2;
constexpr int MAX_DEPTH_PLIES = FULL_SEARCH_DEPTH / ONE_PLY;
// A FEN halfmove clock beyond this is cut: the fifty-move rule already holds
// at 100, and the counter must not overflow while the game goes on.
constexpr long MAX_HALFMOVE_CLOCK = 1000;
// A FEN move number beyond this is cut, so the numbers of a long line stay
// far from overflow and in the few digits an interface expects.
constexpr long MAX_MOVE_NUMBER = 100000;
constexpr double MIN_MOVE_TIME = 2000.0;

// A word made of digits only (no sign, no blank), at most `max`.
bool wholeNumber(const char *text, long max, long *value) {
  if (!text || !*text)
    return false;
  long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9')
      return false;
    v = v * 10 + (*p - '0');
    if (v > max)
      v = max + 1;
  }
  *value = v;
  return true;
}

// The move of the game position's list with the squares and type of `m`,
// if it does not leave the mover's king attacked. No search may run.
bool legalInGame(const Move &m, Move *out) {
  if (moveIsEmpty(m))
    return false;
  const Move *found = findLegalIn(board, mList, eList, &m);
  if (!found)
    return false;
  *out = *found;
  return true;
}

// Takes back `plies` game moves (no search runs). Returns false, changing
// nothing, when the game has fewer.
bool takeBackMoves(int plies) {
  if (undoDepth(board) < plies)
    return false;
  for (int i = 0; i < plies; i++) {
    deleteRep(board);
    board.side = -board.side;
    undoMove(board);
  }
  copyBoard();
  gameSide = board.side;
  // An odd take-back hands the move to the other side: its clock runs now.
  // After an even one the side to move, and so the running clock, stays.
  if (plies % 2 && timeRunning != 0)
    setTC();
  return true;
}

// `undo` and `remove`. The search is stopped (a ponder search with its
// predicted move taken back first) and its result dropped; an analysis goes
// on with the position before the moves.
int takeBack(int plies) {
  const bool analysing = mode == MODE_ANALYZE;
  haltSearch();
  takeBackMoves(plies);
  if (analysing)
    start();
  return 0;
}

} // namespace

void clearSearchLimits() {
  fixedMoveTime = 0;
  searchDepthLimit = FULL_SEARCH_DEPTH;
}

bool fixedTimeLimits() {
  const double move = static_cast<double>(fixedMoveTime.load());
  if (move <= 0)
    return false;
  // The whole time less the move overhead goes to the move: the soft limit
  // is the hard one, so an iteration is only cut when the time is really up.
  const double limit = std::max(MIN_MOVE_TIME, move - static_cast<double>(moveOverhead.load()));
  t0 = static_cast<uint64_t>(limit);
  t1 = static_cast<uint64_t>(limit);
  return true;
}

int cmdExit(char **) {
  if (mode != MODE_ANALYZE)
    endProgram(0);
  // Leaving analysis: the engine keeps the position and only records moves.
  haltSearch();
  mode = MODE_FORCE;
  return 0;
}

int cmdUndo(char **) { return takeBack(1); }

int cmdRemove(char **) { return takeBack(2); }

int cmdResult(char **args) {
  haltSearch();
  // No clock runs after the game; the next game resets them.
  timeRunning = 0;
  int n = 0;
  while (args[n])
    n++;
  return n;
}

int cmdSt(char **args) {
  char *end = nullptr;
  const double seconds = args[0] ? std::strtod(args[0], &end) : 0.0;
  if (!args[0] || end == args[0] || *end || !std::isfinite(seconds) || seconds <= 0.0 ||
      seconds > MAX_MOVE_SECONDS) {
    output("usage: st <seconds>");
    return DROP_LINE;
  }
  fixedMoveTime = static_cast<uint64_t>(std::llround(seconds * 1e6));
  // The limits of a search that may follow right away.
  if (timeRunning != 0)
    fixedTimeLimits();
  return 1;
}

int cmdSd(char **args) {
  long plies = 0;
  if (!wholeNumber(args[0], MAX_DEPTH_WORD, &plies) || plies == 0) {
    output("usage: sd <depth>");
    return DROP_LINE;
  }
  plies = std::max<long>(MIN_DEPTH_PLIES, std::min<long>(MAX_DEPTH_PLIES, plies));
  searchDepthLimit = static_cast<int>(plies) * ONE_PLY;
  return 1;
}

int cmdLevelProtocol(char **args) {
  const int used = cmdLevel(args);
  // A time control replaces a fixed time per move and ends a depth limit.
  if (used >= 0)
    clearSearchLimits();
  return used;
}

int cmdTimeIgnored(char **args) { return args[0] ? 1 : 0; }

int cmdMoveNow(char **) {
  // Only a search for the engine's own move is cut short: a ponder search
  // or an analysis has no move to play.
  if (!pondering && computerTurn && (mode == MODE_PLAY || mode == MODE_AUTO))
    stop();
  return 0;
}

int cmdHint(char **) {
  Move m;
  if (pondering) {
    m = ponderMoveOld;
  } else {
    // The predicted reply belongs to the position after the engine's last
    // move; once another move was made it is no hint any more.
    const Move predicted = ponderMove.get();
    if (!stopped() || undoDepth(board) == 0 || !sameMove(board.undoTop->move, returnMove.get()) ||
        !legalInGame(predicted, &m))
      return 0;
  }
  output("Hint: %s\n", moveToStr(m));
  return 0;
}

void noteBookOnce(bool uci) {
  static bool noted = false;
  if (noted)
    return;
  noted = true;
  // A comment line, which xboard shows in its debug log only.
  if (uci)
    printOut("info string %s\n", bookWhere());
  else
    output("# %s\n", bookWhere());
}

int cmdBk(char **) {
  // The board holds the predicted move while the engine ponders, and is the
  // search's own while it thinks: no book position to show then. An
  // analysis pauses for the look-up.
  if (pondering)
    return 0;
  const bool paused = mode == MODE_ANALYZE && !stopped();
  if (!stopped()) {
    if (!paused)
      return 0;
    stop();
    searchFini = 0;
  }
  // The Polyglot book's moves first, as the root search asks it first: the
  // weight and its share of the position's total, marked as that book's.
  std::array<PolyglotMove, MAX_MOVES> polyglot;
  const int found = polyglotMoves(board, polyglot.data());
  unsigned long total = 0;
  for (int i = 0; i < found; i++)
    total += polyglot[i].weight;
  // The books' moves come from fresh lists, whose check flags describe
  // whatever position the marks were last prepared for.
  for (int i = 0; i < found; i++) {
    Move &m = polyglot[i].move;
    m.check = static_cast<uint8_t>(givesCheck(board, m));
    output(" %s %u %.1f%% polyglot\n", moveToStr(m), polyglot[i].weight,
           total ? 100.0 * polyglot[i].weight / static_cast<double>(total) : 0.0);
  }
  // Without a book nothing would say why the list is empty.
  if (bookNum == 0)
    output(" %s\n", bookWhere());
  std::array<Move, MAX_MOVES> list;
  Move *end = bookMoves(list.data());
  setExactChecks(board, list.data(), end);
  // The interface shows lines that begin with a blank, up to an empty line.
  for (Move *m = list.data(); m < end; m++)
    output(" %s %.2f\n", moveToStr(*m), static_cast<double>(m->score));
  if (end > list.data() || found > 0 || bookNum == 0)
    output("\n");
  if (paused)
    start();
  return 0;
}

int setboardTail(char **args, int importFailed) {
  long halfmoves = 0, number = 0;
  if (!wholeNumber(args[0], MAX_HALFMOVE_CLOCK, &halfmoves))
    return 0;
  if (!importFailed)
    board.halfmoveClock = static_cast<int>(std::min(halfmoves, MAX_HALFMOVE_CLOCK));
  // The move number numbers the thinking lines; 0 (no number) counts as 1.
  if (!wholeNumber(args[1], MAX_MOVE_NUMBER, &number))
    return 1;
  if (!importFailed)
    board.firstMoveNumber = static_cast<int>(std::max(1L, std::min(number, MAX_MOVE_NUMBER)));
  return 2;
}

int protocolVersionWords(char **args) {
  long version = 0;
  return wholeNumber(args[0], MAX_DEPTH_WORD, &version) ? 1 : 0;
}
