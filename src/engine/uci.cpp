// UCI mode: a second front end over the same search thread, clocks and root
// search as the xboard protocol. The word `uci` switches to it for the rest of
// the run; from then on every input line is a UCI command.
//
// A `go` owes exactly one "bestmove". Who prints it depends on how the search
// ends, so the debt is kept under one lock:
// - a search that ends by itself answers at once, from the search thread, at
//   the end of the search (the board still stands at its root);
// - `go infinite` and `go ponder` keep the result until `stop` or `ponderhit`,
//   which then answer from the command thread;
// - `stop` stops the search and answers unless the search thread already did.

#include <pthread.h>

#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "book/polyglot.h"
#include "display/display.h"
#include "engine/clock.h"
#include "engine/inputloop.h"
#include "engine/options.h"
#include "engine/gameflow.h"
#include "engine/uci.h"
#include "engine/workthread.h"
#include "engine/xboard.h"
#include "hash/hash.h"
#include "hash/hashconfig.h"
#include "hash/stats.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/control.h"
#include "search/search.h"
#include "eval/tuned.h"
#include "search/selective.h"

// The thinking output's UCI line, from before main on.
[[maybe_unused]] static const bool uciLineFilled = [] {
  uciThinkingLine = uciPostLine;
  return true;
}();

namespace {

// A position line of a whole game: six FEN fields and up to 958 moves of
// five characters and a blank fit with room to spare.
constexpr size_t UCI_LINE_SIZE = 16384;
constexpr size_t MAX_WORDS = UCI_LINE_SIZE / 2 + 1;
// The Hash option, in MiB: a table descriptor counts its entries in 32 bits.
constexpr long long MAX_HASH_MIB = 4096;
// The root search deepens from two plies: a smaller depth would search nothing.
constexpr long long MIN_DEPTH_PLIES = 2;
// Bounds beyond which a number of `go` is taken as what it says: a day of
// clock, a thousand moves to go.
constexpr long long MAX_MILLISECONDS = 86400000;
constexpr long long MAX_MOVES_TO_GO = 1000;
// The clock a go without a time for the side to move is searched with (its
// increment and movestogo still count): about a second a move.
constexpr long long DEFAULT_GO_CLOCK_MS = 60000;
// The principal line of an info line: at most this many moves of the table.
constexpr int MAX_PV_MOVES = 64;
constexpr size_t PV_TEXT = MAX_PV_MOVES * 6 + 8;

using Handler = void (*)(char **args);

struct UciCommand {
  const char *word;
  Handler handler;
};

// The debt of the current `go`, guarded by goMutex.
struct GoState {
  bool owed;                 // a go whose bestmove is not printed yet
  bool infinite;             // go infinite: answer only on stop
  bool ponder;               // go ponder, until ponderhit or stop
  bool ended;                // its search is over
  uint64_t hitSoft, hitHard; // the limits ponderhit gives the search
};

std::mutex goMutex;
GoState go;

// Command thread only.
std::array<char, UCI_LINE_SIZE> inputLine;
size_t inputFill;
bool inputTooLong;
std::array<char *, MAX_WORDS> words;
// The words after `position` of the last accepted position command, replayed
// when a FEN is refused (importEPD has set up the start position by then).
std::array<char, UCI_LINE_SIZE> lastPosition;
std::array<char, UCI_LINE_SIZE> replayLine;
bool uciPonder;

void send(const char *format, ...) __attribute__((format(printf, 1, 2)));
void send(const char *format, ...) {
  std::array<char, PV_TEXT + 256> text;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  printOut("%s\n", text.data());
}

bool busy() {
  std::lock_guard<std::mutex> lock(goMutex);
  return go.owed;
}

// Refuses a command that needs an idle engine while a go is unanswered.
bool refusedWhileSearching(const char *word) {
  if (!busy())
    return false;
  send("info string %s ignored: the engine is searching (send stop first)", word);
  return true;
}

// ---- Moves in coordinates ----------------------------------------------

char promotionLetter(int type) {
  switch (type) {
  case MT_PROMO_QUEEN: return 'q';
  case MT_PROMO_KNIGHT: return 'n';
  case MT_PROMO_BISHOP: return 'b';
  case MT_PROMO_ROOK: return 'r';
  default: return 0;
  }
}

bool isPromotion(int type) { return promotionLetter(type) != 0; }

// "e2e4", "e7e8q"; castling as the king's move, "e1g1".
void moveText(const Move &m, char out[6]) {
  out[0] = static_cast<char>('a' + fileOf(m.from));
  out[1] = static_cast<char>('1' + rankOf(m.from));
  out[2] = static_cast<char>('a' + fileOf(m.to));
  out[3] = static_cast<char>('1' + rankOf(m.to));
  out[4] = promotionLetter(m.type);
  out[5] = '\0';
}

bool legalOnBoard(const Move &m) {
  doMove(board, m);
  bool legal = !inCheck(board, board.side);
  undoMove(board);
  return legal;
}

// The legal move of the position on the board with the squares and type of
// `m` (any legal move when `m` is nullptr). The board must be at rest.
bool findLegal(const Move *m, Move *out) { return findLegalMove(board, m, out); }

// Reads a coordinate move of the position on the board. Only the strict
// form is taken: no piece letters, no short algebraic, no "0000".
bool readMove(const char *text, Move *out) {
  size_t n = std::strlen(text);
  if (n != 4 && n != 5)
    return false;
  for (int i : {0, 2})
    if (text[i] < 'a' || text[i] > 'h' || text[i + 1] < '1' || text[i + 1] > '8')
      return false;
  int promotion = MT_NORMAL;
  if (n == 5) {
    switch (text[4]) {
    case 'q':
    case 'Q': promotion = MT_PROMO_QUEEN; break;
    case 'n':
    case 'N': promotion = MT_PROMO_KNIGHT; break;
    case 'b':
    case 'B': promotion = MT_PROMO_BISHOP; break;
    case 'r':
    case 'R': promotion = MT_PROMO_ROOK; break;
    default: return false;
    }
  }
  const int from = sqCode(text[0] - 'a', text[1] - '1');
  const int to = sqCode(text[2] - 'a', text[3] - '1');
  std::array<Move, MAX_MOVES> list;
  Move *end = movegen(board, list.data());
  for (Move *p = list.data(); p < end; p++) {
    if (p->from != from || p->to != to)
      continue;
    // A promotion needs its letter, and only a promotion takes one.
    if (isPromotion(p->type) ? p->type != promotion : promotion != MT_NORMAL)
      continue;
    if (!legalOnBoard(*p))
      return false;
    *out = *p;
    return true;
  }
  return false;
}

// ---- The answer ----------------------------------------------------------

// Prints the bestmove of the finished search. The board stands at the root
// and no search uses it: either the search thread at the end of its search
// or the command thread after it. Never an illegal move: a result that is not
// legal here (there is none from a working search) gives way to the first
// legal move, and with no legal move at all the answer is the null move.
void printBestmove() {
  Move best;
  const Move result = returnMove.get();
  if (!(findLegal(&result, &best) || findLegal(nullptr, &best))) {
    send("bestmove 0000");
    return;
  }
  char bestText[6], ponderText[6];
  moveText(best, bestText);
  // The predicted reply, when the search found one for this very move.
  const Move reply = ponderMove.get();
  bool havePonder = false;
  if (sameMove(best, result) && !(reply.from == 0 && reply.to == 0) && !gameStackFull(board)) {
    doMove(board, best);
    board.side = -board.side;
    Move p;
    havePonder = findLegal(&reply, &p);
    if (havePonder)
      moveText(p, ponderText);
    board.side = -board.side;
    undoMove(board);
  }
  if (havePonder)
    send("bestmove %s ponder %s", bestText, ponderText);
  else
    send("bestmove %s", bestText);
}

// ---- Commands ------------------------------------------------------------

void cmdHandshake(char **) {
  send("id name Vorek 0.4.4");
  send("id author the Vorek team");
  // The size last asked for, as the xboard option shows it: at start-up the
  // configured one (32 MiB unless the configuration file says otherwise).
  const long long mib = std::clamp<long long>(mainTableMib(), 1, MAX_HASH_MIB);
  send("option name Hash type spin default %lld min 1 max %lld", mib, MAX_HASH_MIB);
  send("option name Ponder type check default false");
  send("option name OwnBook type check default %s", flags.nobook ? "false" : "true");
  send("option name MoveOverhead type spin default %lld min 0 max %lld",
       static_cast<long long>(moveOverhead.load() / 1000), static_cast<long long>(MAX_MOVE_OVERHEAD / 1000));
  send("option name Selective type check default %s", selectiveSearch ? "true" : "false");
  // A string option's empty default is written "<empty>" by convention.
  char bookPath[POLYGLOT_PATH_SIZE];
  polyglotBookPath(bookPath);
  send("option name BookFile type string default %s", *bookPath ? bookPath : "<empty>");
  send("option name BestBookMove type check default %s", polyglotBest ? "true" : "false");
  send("option name ResignMoves type spin default %d min 0 max %d", resignMoves.load(), MAX_RESIGN_MOVES);
  send("option name ResignThreshold type spin default %d min 1 max %d", resignThreshold.load(),
       MAX_RESIGN_THRESHOLD);
  send("option name Evaluation type combo default %s var specified var tuned",
       tunedEvaluation ? "tuned" : "specified");
  send("option name Threads type spin default %d min 1 max %d", searchThreads.load(), maxSearchThreads());
  send("uciok");
  noteBookOnce(true);
}

void cmdIsready(char **) { send("readyok"); }

// A whole-word integer within [lo, hi]; a minus sign is allowed.
bool readNumber(const char *text, long long lo, long long hi, long long *value) {
  if (!text || !*text)
    return false;
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (*end || errno == ERANGE || end == text)
    return false;
  *value = std::clamp(v, lo, hi);
  return true;
}

bool isDigits(const char *text) {
  if (!*text)
    return false;
  for (const char *p = text; *p; p++)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

// Joins the words from `first` up to (not including) `last` with blanks.
void joinWords(char **first, char **last, char *out, size_t size) {
  size_t len = 0;
  out[0] = '\0';
  for (char **w = first; w < last && len + 1 < size; w++) {
    int n = std::snprintf(out + len, size - len, "%s%s", w == first ? "" : " ", *w);
    if (n < 0)
      break;
    len = std::min(size - 1, len + static_cast<size_t>(n));
  }
}

// Plays the moves of a position command. An illegal one ends the list there.
void playMoves(char **moves, bool report) {
  for (char **w = moves; *w; w++) {
    Move m;
    if (gameStackFull(board)) {
      if (report)
        send("info string position: the game is too long, moves from %s on are not played", *w);
      return;
    }
    if (!readMove(*w, &m)) {
      if (report)
        send("info string position: illegal move %s, it and the moves after it are not played", *w);
      return;
    }
    doMove(board, m);
    board.side = -board.side;
    insertRep(board);
  }
}

// What a position command did.
enum class SetUp { Done,
                   Malformed,
                   Refused };

// position startpos|fen <fields> [moves ...]. The whole command is checked
// before the board changes, so a malformed one leaves the position as it was;
// a FEN that importEPD refuses leaves the start position.
SetUp setPosition(char **args, bool report) {
  auto malformed = [&](const char *why) {
    if (report)
      send("info string position ignored: %s", why);
    return SetUp::Malformed;
  };
  std::array<char, 512> fen;
  char **rest = nullptr;
  int halfmoves = 0;
  if (args[0] && std::strcmp(args[0], "startpos") == 0) {
    std::snprintf(fen.data(), fen.size(), "%s", startFen);
    rest = args + 1;
  } else if (args[0] && std::strcmp(args[0], "fen") == 0) {
    char **f = args + 1;
    int n = 0;
    while (f[n] && std::strcmp(f[n], "moves") != 0)
      n++;
    // GUIs send all six fields; the four of the placement to the en-passant
    // square are taken alone too.
    if (n < 4 || n > 6)
      return malformed("a FEN needs four to six fields");
    if (std::strcmp(f[1], "w") != 0 && std::strcmp(f[1], "b") != 0)
      return malformed("the side to move is neither w nor b");
    for (int i = 4; i < n; i++)
      if (!isDigits(f[i]))
        return malformed("the move counters of the FEN are no numbers");
    // The halfmove clock counts toward the fifty-move rule; beyond 1000 it
    // says nothing more.
    if (n > 4)
      halfmoves = static_cast<int>(std::min<long>(std::strtol(f[4], nullptr, 10), 1000));
    joinWords(f, f + 4, fen.data(), fen.size());
    rest = f + n;
  } else {
    return malformed("startpos or fen expected");
  }
  if (*rest && std::strcmp(*rest, "moves") != 0)
    return malformed("moves expected after the position");

  if (importEPD(fen.data()) != 0) {
    if (report)
      send("info string position ignored: the FEN %s is no playable position", fen.data());
    return SetUp::Refused;
  }
  board.halfmoveClock = halfmoves;
  if (*rest)
    playMoves(rest + 1, report);
  copyBoard();
  gameSide = board.side;
  return SetUp::Done;
}

// Splits `line` in place into the word list. Returns the number of words.
size_t splitUciLine(char *line) { return splitWords(line, words.data(), words.size()); }

void cmdPosition(char **args) {
  if (refusedWhileSearching("position"))
    return;
  std::array<char, UCI_LINE_SIZE> text;
  char **end = args;
  while (*end)
    end++;
  joinWords(args, end, text.data(), text.size());
  switch (setPosition(args, true)) {
  case SetUp::Done:
    lastPosition = text;
    break;
  case SetUp::Refused:
    // The position before comes back, from a copy of its command (the words
    // are split in place; lastPosition must stay whole for the next time).
    replayLine = lastPosition;
    splitUciLine(replayLine.data());
    setPosition(words.data(), false);
    break;
  case SetUp::Malformed:
    break;
  }
}

void cmdUcinewgame(char **) {
  if (refusedWhileSearching("ucinewgame"))
    return;
  importEPD(startFen);
  resetResignCount();
  gameSide = board.side;
  newGameSearch();
  std::snprintf(lastPosition.data(), lastPosition.size(), "startpos");
  initTC();
}

// The value of a check option: 1 true, 0 false, -1 neither.
int checkValue(const char *value) {
  if (strcasecmp(value, "true") == 0)
    return 1;
  if (strcasecmp(value, "false") == 0)
    return 0;
  return -1;
}

// setoption name <id> [value <x>]: the name and the value may hold blanks.
void cmdSetoption(char **args) {
  if (refusedWhileSearching("setoption"))
    return;
  if (!args[0] || std::strcmp(args[0], "name") != 0 || !args[1]) {
    send("info string setoption ignored: setoption name <id> [value <x>] expected");
    return;
  }
  char **v = args + 1;
  while (*v && std::strcmp(*v, "value") != 0)
    v++;
  std::array<char, 256> name, value;
  joinWords(args + 1, v, name.data(), name.size());
  char **vend = *v ? v + 1 : v;
  while (*vend)
    vend++;
  joinWords(*v ? v + 1 : v, vend, value.data(), value.size());

  if (strcasecmp(name.data(), "Hash") == 0) {
    long long mib;
    if (!readNumber(value.data(), LLONG_MIN, LLONG_MAX, &mib) || mib < 1 || mib > MAX_HASH_MIB) {
      send("info string setoption ignored: Hash takes 1 to %lld (MiB)", MAX_HASH_MIB);
      return;
    }
    setMainTableMib(static_cast<int>(mib));
    send("info string Hash: main table of %u k entries (%llu MiB)", mainHash.entries / 1024,
         static_cast<unsigned long long>(mainHash.size >> 20));
  } else if (strcasecmp(name.data(), "Threads") == 0) {
    long long n;
    if (!readNumber(value.data(), LLONG_MIN, LLONG_MAX, &n) || n < 1 || n > maxSearchThreads()) {
      send("info string setoption ignored: Threads takes 1 to %d", maxSearchThreads());
      return;
    }
    setSearchThreads(long(n));
  } else if (strcasecmp(name.data(), "MoveOverhead") == 0 || strcasecmp(name.data(), "Move Overhead") == 0) {
    long long ms;
    if (!readNumber(value.data(), LLONG_MIN, LLONG_MAX, &ms) || ms < 0 || ms > MAX_MOVE_OVERHEAD / 1000) {
      send("info string setoption ignored: MoveOverhead takes 0 to %lld (ms)",
           static_cast<long long>(MAX_MOVE_OVERHEAD / 1000));
      return;
    }
    moveOverhead = ms * 1000;
  } else if (strcasecmp(name.data(), "BookFile") == 0) {
    // No value, or the "<empty>" the option was announced with: no book.
    const char *path = strcasecmp(value.data(), "<empty>") == 0 ? "" : value.data();
    char why[POLYGLOT_REASON_SIZE];
    const long entries = setPolyglotBook(path, why);
    if (entries > 0)
      send("info string BookFile: %s, %ld entries", path, entries);
    else if (entries == 0)
      send("info string BookFile: none");
    else
      send("info string BookFile: %s", why);
  } else if (strcasecmp(name.data(), "ResignMoves") == 0 || strcasecmp(name.data(), "ResignThreshold") == 0) {
    const bool moves = strcasecmp(name.data(), "ResignMoves") == 0;
    const long long min = moves ? 0 : 1, max = moves ? MAX_RESIGN_MOVES : MAX_RESIGN_THRESHOLD;
    long long n;
    if (!readNumber(value.data(), LLONG_MIN, LLONG_MAX, &n) || n < min || n > max) {
      send("info string setoption ignored: %s takes %lld to %lld", moves ? "ResignMoves" : "ResignThreshold",
           min, max);
      return;
    }
    (moves ? resignMoves : resignThreshold) = static_cast<int>(n);
  } else if (strcasecmp(name.data(), "Evaluation") == 0) {
    if (strcasecmp(value.data(), "specified") == 0 || strcasecmp(value.data(), "tuned") == 0) {
      tunedEvaluation = static_cast<char>(strcasecmp(value.data(), "tuned") == 0);
    } else {
      send("info string setoption ignored: Evaluation takes specified or tuned");
      return;
    }
  } else if (strcasecmp(name.data(), "Ponder") == 0 || strcasecmp(name.data(), "OwnBook") == 0 ||
             strcasecmp(name.data(), "Selective") == 0 || strcasecmp(name.data(), "BestBookMove") == 0) {

    int on = checkValue(value.data());
    if (on < 0) {
      send("info string setoption ignored: %s takes true or false", name.data());
      return;
    }
    // Ponder only says that the GUI may send go ponder; the engine needs
    // nothing for it.
    if (strcasecmp(name.data(), "Ponder") == 0)
      uciPonder = on;
    else if (strcasecmp(name.data(), "Selective") == 0)
      selectiveSearch = static_cast<char>(on);
    else if (strcasecmp(name.data(), "BestBookMove") == 0)
      polyglotBest = static_cast<char>(on);
    else
      flags.nobook = static_cast<char>(!on);
  } else {
    send("info string setoption ignored: no option %s", name.data());
  }
}

// ---- go ------------------------------------------------------------------

struct GoArgs {
  long long time[3] = {0, 0, 0}; // by side + 1, ms
  bool haveTime[3] = {false, false, false};
  long long inc[3] = {0, 0, 0};
  long long movesToGo = 0;
  long long moveTime = 0;
  bool haveMoveTime = false;
  long long depth = 0;
  long long nodes = 0;
  long long mate = 0;
  bool infinite = false;
  bool ponder = false;
};

// The field a number word of go fills, with the range of its number;
// nullptr for the other words.
long long *numberField(GoArgs *g, const char *word, long long *lo, long long *hi) {
  *lo = 0;
  *hi = MAX_MILLISECONDS;
  for (int k : {0, 2}) {
    if (std::strcmp(word, k ? "wtime" : "btime") == 0) {
      // A clock may be read below zero (a GUI that lets the engine overstep).
      *lo = -MAX_MILLISECONDS;
      g->haveTime[k] = true;
      return &g->time[k];
    }
    if (std::strcmp(word, k ? "winc" : "binc") == 0)
      return &g->inc[k];
  }
  if (std::strcmp(word, "movetime") == 0) {
    g->haveMoveTime = true;
    return &g->moveTime;
  }
  if (std::strcmp(word, "nodes") == 0) {
    *lo = 1;
    *hi = LLONG_MAX;
    return &g->nodes;
  }
  if (std::strcmp(word, "mate") == 0) {
    *lo = 1;
    *hi = FULL_SEARCH_DEPTH / ONE_PLY;
    return &g->mate;
  }
  if (std::strcmp(word, "movestogo") == 0) {
    *hi = MAX_MOVES_TO_GO;
    return &g->movesToGo;
  }
  if (std::strcmp(word, "depth") == 0) {
    *lo = 1;
    *hi = FULL_SEARCH_DEPTH / ONE_PLY;
    return &g->depth;
  }
  return nullptr;
}

// Whether a word is one of go's own (it then starts a part of its own, it is
// never the value of the word before it).
bool isGoWord(const char *word) {
  static const char *const flagsWords[] = {"infinite", "ponder", "searchmoves"};
  GoArgs scratch;
  long long lo, hi;
  if (numberField(&scratch, word, &lo, &hi))
    return true;
  for (const char *f : flagsWords)
    if (std::strcmp(word, f) == 0)
      return true;
  return false;
}

// Reads the words of go. A malformed part (a number word without a number or
// with one out of range, an unknown word) is left out with a message naming
// it, and the search runs with what could be read: every go is answered with
// a bestmove, as a GUI waits for one.
void readGo(char **args, GoArgs *g) {
  for (char **w = args; *w; w++) {
    const char *word = *w;
    long long lo, hi;
    const GoArgs before = *g;
    if (long long *field = numberField(g, word, &lo, &hi)) {
      if (readNumber(w[1], lo, hi, field)) {
        w++;
        continue;
      }
      *g = before; // the word's flag too (a clock without its time)
      if (w[1] && !isGoWord(w[1])) {
        send("info string go: %s needs a number, %s %s is left out", word, word, w[1]);
        w++;
      } else {
        send("info string go: %s needs a number, it is left out", word);
      }
    } else if (std::strcmp(word, "infinite") == 0) {
      g->infinite = true;
    } else if (std::strcmp(word, "ponder") == 0) {
      g->ponder = true;
    } else if (std::strcmp(word, "searchmoves") == 0) {
      // The moves up to the next word of go, legal or not.
      while (w[1] && !isGoWord(w[1]))
        w++;
      send("info string go: searchmoves is not supported and is left out");
    } else {
      send("info string go: unknown word %s is left out", word);
    }
  }
}

// The limits of the search from the go words, through the clock switch:
// the GUI's reading of the engine's clock becomes a time control of its own
// for this one move (the rest of the game in movestogo moves, or the whole
// game when it gives none), so the soft and hard limits come from the same
// allocation as under the xboard clocks, increment included. movetime is the
// fixed time per move of `st` (movetime 0: the smallest limit, a minimal
// search). depth, nodes and mate end the search by themselves and need no
// time. Any other go without a time for the side to move gets the default
// clock, so that it too ends with a bestmove. Returns whether the search is
// timed.
bool setGoLimits(const GoArgs &g) {
  const int us = board.side + 1;
  const bool endsByItself = g.depth > 0 || g.nodes > 0 || g.mate > 0;
  const bool fallback = !g.haveMoveTime && !g.haveTime[us] && !g.infinite && !endsByItself;
  for (int k : {0, 2}) {
    // A clock below zero gets the allocation's smallest limit.
    initTime[k] = std::max(0LL, g.time[k]) * 1000;
    initMoves[k] = static_cast<int32_t>(g.movesToGo);
    incrementTime[k] = g.inc[k] * 1000;
  }
  if (fallback) {
    initTime[us] = DEFAULT_GO_CLOCK_MS * 1000;
    send("info string go: no time for the side to move, searching as with %lld s on its clock",
         DEFAULT_GO_CLOCK_MS / 1000);
  }
  // The smallest fixed time stands for movetime 0 (0 would mean none).
  fixedMoveTime = g.haveMoveTime ? static_cast<uint64_t>(std::max(1LL, g.moveTime * 1000)) : 0;
  initTC();
  const bool timed = g.haveMoveTime || g.haveTime[us] || fallback;
  // Untimed searches run on the no-clock slot, whose limits never end one.
  mode = timed ? MODE_PLAY : MODE_ANALYZE;
  gameSide = board.side;
  setTC();
  if (!timed) {
    t0 = 0;
    t1 = 0;
  }
  return timed;
}

// The depth of the search thread's root searches: depth, or for mate N the
// 2N - 1 plies a mate in N needs, whichever is less; at least two plies.
int goDepthLimit(const GoArgs &g) {
  long long plies = FULL_SEARCH_DEPTH / ONE_PLY;
  if (g.depth > 0)
    plies = std::min(plies, g.depth);
  if (g.mate > 0)
    plies = std::min(plies, 2 * g.mate - 1);
  return static_cast<int>(std::max(plies, MIN_DEPTH_PLIES) * ONE_PLY);
}

void cmdGo(char **args) {
  if (refusedWhileSearching("go"))
    return;
  GoArgs g;
  readGo(args, &g);
  // The search thread may still be in the last instructions after its
  // answer, which the GUI has read already: start() would take this go for
  // that search. Wait until it has parked.
  stop();
  searchDepthLimit = goDepthLimit(g);
  nodeLimit = static_cast<uint64_t>(g.nodes);
  const bool timed = setGoLimits(g);
  {
    std::lock_guard<std::mutex> lock(goMutex);
    go = GoState{};
    go.owed = true;
    go.infinite = g.infinite;
    go.ponder = g.ponder;
    go.hitSoft = timed ? t0.load() : 0;
    go.hitHard = timed ? t1.load() : 0;
  }
  // go infinite is the analysis of the GUI's window: it searches, book
  // position or not. A ponder search stands for a move to play.
  analysisSearch = g.infinite && !g.ponder;
  // infinite and ponder: no limit until stop or ponderhit.
  if (g.infinite || g.ponder) {
    mode = MODE_ANALYZE;
    t0 = 0;
    t1 = 0;
  }
  start();
}

void cmdStop(char **) {
  // Nothing to stop: UCI answers nothing.
  if (!busy())
    return;
  stop();
  std::lock_guard<std::mutex> lock(goMutex);
  if (go.owed) {
    printBestmove();
    go.owed = false;
  }
}

void cmdPonderhit(char **) {
  std::lock_guard<std::mutex> lock(goMutex);
  if (!go.owed || !go.ponder) {
    send("info string ponderhit ignored: no ponder search");
    return;
  }
  go.ponder = false;
  if (go.ended && !go.infinite) {
    // The ponder search is over already: its result is the answer.
    printBestmove();
    go.owed = false;
    return;
  }
  // The search goes on with the limits of the go, counted from its start:
  // the time spent pondering counts as time spent on this move.
  t0 = go.hitSoft;
  t1 = go.hitHard;
}

void cmdQuit(char **) { endProgram(0); }

void cmdIgnore(char **) {}

// ---- Thinking output -----------------------------------------------------

// The principal line in coordinates: `first`, then the moves the main table
// holds, up to a repetition, a move that is not legal, or MAX_PV_MOVES. The
// board is left as it was. Returns the number of moves.
int pvText(const Move &first, char *buf, size_t size) {
  Board &b = board;
  buf[0] = '\0';
  const long room = &b.undoStack[UNDO_STACK_SIZE - 1] - b.undoTop;
  const int limit = static_cast<int>(std::min<long>(MAX_PV_MOVES, room));
  std::array<uint64_t, MAX_PV_MOVES + 1> seen;
  seen[0] = b.keys[0];
  Move current = first;
  size_t len = 0;
  int n = 0;
  while (n < limit) {
    Move m;
    std::array<Move, MAX_MOVES> list;
    Move *end = movegen(b, list.data());
    bool found = false;
    for (Move *p = list.data(); p < end && !found; p++)
      if (sameMove(*p, current)) {
        m = *p;
        found = true;
      }
    if (!found)
      break;
    doMove(b, m);
    if (inCheck(b, b.side)) {
      undoMove(b);
      break;
    }
    b.side = -b.side;
    n++;
    char text[6];
    moveText(m, text);
    int w = std::snprintf(buf + len, size - len, "%s%s", len ? " " : "", text);
    len = std::min(size - 1, len + static_cast<size_t>(std::max(w, 0)));
    bool repeated = false;
    for (int i = 0; i < n; i++)
      repeated = repeated || seen[i] == b.keys[0];
    if (repeated)
      break;
    seen[n] = b.keys[0];
    MainEntry e;
    if (!peekEntry(b, e))
      break;
    current.from = (e.from & 0x7f) << 2;
    current.to = (e.to & 0x7f) << 2;
    current.type = static_cast<int8_t>(e.typeBound & ENTRY_TYPE_MASK);
  }
  for (int i = 0; i < n; i++) {
    b.side = -b.side;
    undoMove(b);
  }
  return n;
}

} // namespace

// ---- Entry points --------------------------------------------------------

static const UciCommand uciCommands[] = {
    {"uci", cmdHandshake},
    {"isready", cmdIsready},
    {"ucinewgame", cmdUcinewgame},
    {"setoption", cmdSetoption},
    {"position", cmdPosition},
    {"go", cmdGo},
    {"stop", cmdStop},
    {"ponderhit", cmdPonderhit},
    {"quit", cmdQuit},
    // Standard words the engine has no use for.
    {"debug", cmdIgnore},
    {"register", cmdIgnore},
};

void uciCommand(char *line) {
  if (splitUciLine(line) == 0)
    return;
  for (const UciCommand &c : uciCommands) {
    if (std::strcmp(words[0], c.word) == 0) {
      c.handler(words.data() + 1);
      return;
    }
  }
  send("info string unknown command %s", words[0]);
}

void selectUciMode() {
  if (uciMode)
    return;
  // Whatever the xboard side was doing ends here.
  haltSearch();
  flags.xboard = 1;
  unbufferOutput();
  closeMonitor();
  // The info lines take the place of the xboard thinking line.
  flags.post = 0;
  if (!lastPosition[0])
    std::snprintf(lastPosition.data(), lastPosition.size(), "startpos");
  uciMode = 1;
}

bool uciOnlyWord(const char *word, size_t length) {
  static const char *const words[] = {"setoption", "isready", "ucinewgame", "position"};
  for (const char *w : words)
    if (std::strlen(w) == length && std::strncmp(word, w, length) == 0)
      return true;
  return false;
}

int cmdUci(char **args) {
  selectUciMode();
  cmdHandshake(args);
  // The rest of the line is not read: UCI lines carry one command.
  int n = 0;
  while (args[n])
    n++;
  return n;
}

void uciInputByte(char c) {
  if (c == '\n') {
    inputLine[inputFill] = '\0';
    if (inputTooLong)
      send("info string input line of more than %zu characters ignored", UCI_LINE_SIZE - 1);
    else
      uciCommand(inputLine.data());
    inputFill = 0;
    inputTooLong = false;
    return;
  }
  // Tabs, carriage returns (CRLF front ends) and NUL bytes are blanks.
  if (c == '\t' || c == '\r' || c == '\0')
    c = ' ';
  if (inputFill + 1 >= inputLine.size()) {
    // A cut line would be read as another command: the whole line goes.
    inputTooLong = true;
    return;
  }
  inputLine[inputFill++] = c;
}

void uciEndOfInput() {
  if (inputFill > 0)
    uciInputByte('\n');
}

void uciSearchEnded() {
  std::lock_guard<std::mutex> lock(goMutex);
  if (!go.owed)
    return;
  go.ended = true;
  // A root without a legal move has no line of its own: the score says why.
  Move any;
  if (!findLegal(nullptr, &any))
    send("info depth 0 score %s", inCheck(board, board.side) ? "mate 0" : "cp 0");
  if (go.infinite || go.ponder)
    return;
  // The protocol has no resignation: the interface is told, and gets its
  // move all the same.
  if (resignDue(stats.bestScore, undoDepth(board)))
    send("info string resign: the score stayed below -%d.%02d for %d moves", resignThreshold / 100,
         resignThreshold % 100, resignMoves.load());
  printBestmove();
  go.owed = false;
}

void uciSearchDone() {
  // The search thread has answered already: wait until it has parked.
  pthread_mutex_lock(&searchingMutex);
  pthread_mutex_unlock(&searchingMutex);
  searchFini = 0;
}

void uciPostLine() {
  std::array<char, PV_TEXT> pv;
  const int n = pvText(stats.bestMove.get(), pv.data(), pv.size());
  const float score = stats.bestScore;
  // No line to report, or no score (the root search reports none of -512).
  if (n == 0 || score <= -SCORE_INFINITE)
    return;
  std::array<char, 32> scoreText;
  if (score > SCORE_MATE)
    std::snprintf(scoreText.data(), scoreText.size(), "mate %ld", std::lrint(513.0f - score));
  else if (score < -SCORE_MATE)
    std::snprintf(scoreText.data(), scoreText.size(), "mate -%ld", std::lrint(512.0f + score));
  else
    std::snprintf(scoreText.data(), scoreText.size(), "cp %ld", std::lrint(score * 100.0f));
  const int64_t elapsed = std::max<int64_t>(0, searchTime() - stats.startTime.get());
  const unsigned long long nodes = searchNodes();
  const unsigned long long nps = elapsed > 0 ? static_cast<unsigned long long>(nodes * 1e6 / elapsed) : 0;
  send("info depth %d score %s time %lld nodes %llu nps %llu pv %s", stats.ply / ONE_PLY,
       scoreText.data(), static_cast<long long>(elapsed / 1000), nodes, nps, pv.data());
}
