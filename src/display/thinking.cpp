// Thinking output: the principal line as short algebraic text, continued
// from the main table's stored moves, and the lines that report the state
// of the root search.

#include "display/display.h"
#include "hash/hash.h"
#include "hash/stats.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/search.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

namespace {

// Upper-case letters for both colours, indexed by piece code + 6; pawns are
// written without a letter.
constexpr char LINE_LETTERS[] = "K NQBR RBQN K";
// The most moves a line is followed for, before the room of the undo stack.
constexpr int MAX_LINE_MOVES = 16384;
constexpr size_t POST_BUFFER = 128 * 1024;

void consoleToStdout(const char *line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// Appends to a bounded buffer; the text is cut, never written past it.
struct TextOut {
  char *buf;
  size_t size;
  size_t len;
  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf + len, size - len, format, ap);
    va_end(ap);
    if (n > 0) len = std::min(size - 1, len + static_cast<size_t>(n));
  }
};

char promotionLetter(int type) {
  switch (type) {
  case MT_PROMO_QUEEN: return 'Q';
  case MT_PROMO_KNIGHT: return 'N';
  case MT_PROMO_BISHOP: return 'B';
  case MT_PROMO_ROOK: return 'R';
  default: return 0;
  }
}

// Text of move m, made on the board just now, from the list of the position
// before it.
void moveText(const Board &b, const Move &m, const Move *list, const Move *end, TextOut &out) {
  const char fromFile = static_cast<char>('a' + fileOf(m.from));
  const char fromRank = static_cast<char>('1' + rankOf(m.from));
  if (m.type == MT_CASTLE_QUEEN) {
    out.add("0-0-0");
  } else if (m.type == MT_CASTLE_KING) {
    out.add("0-0");
  } else {
    const bool pawn = m.piece == PAWN || m.piece == -PAWN;
    const bool captured = b.undoTop->captured != 0;
    bool fileWritten = false;
    if (pawn) {
      if (captured) {
        out.add("%c", fromFile);
        fileWritten = true;
      }
    } else {
      out.add("%c", LINE_LETTERS[pieceIdx(m.piece)]);
    }
    int c1 = 0, c2 = 0, c3 = 0;
    for (const Move *o = list; o < end; o++) {
      if (o->to != m.to || o->piece != m.piece || o->type != m.type) continue;
      c1++;
      if (fileOf(o->from) == fileOf(m.from)) c2++;
      if (rankOf(o->from) == rankOf(m.from)) c3++;
    }
    if (c1 > 1) {
      if (c2 == 1) {
        if (!fileWritten) out.add("%c", fromFile);
      } else if (c3 == 1) {
        out.add("%c", fromRank);
      } else {
        out.add("%c%c", fromFile, fromRank);
      }
    }
    if (captured) out.add("x");
    out.add("%c%c", 'a' + fileOf(m.to), '1' + rankOf(m.to));
    if (const char p = promotionLetter(m.type)) out.add("%c", p);
  }
  if (inCheck(b, -b.side)) out.add("+");
  out.add(" ");
}

// The protocol's score field: centipawns, and for a mate 100000 plus the
// number of moves to it, negative when the side to move is the one mated, so
// that interfaces show and adjudicate mates. The moves are counted as the
// console's M texts count them: a mate with the root move scores 512, being
// mated by the opponent's next move -511, and each further move of the
// winner one less.
double protocolScore(float score) {
  if (score > 128.0f) return 100000.0 + (513.0 - score);
  if (score < -128.0f) return -(100000.0 + (512.0 + score));
  return score * 100.0;
}

} // namespace

std::atomic<LineSink> thinkingConsoleSink{consoleToStdout};
std::atomic<LineSink> thinkingLogSink{nullptr};
std::atomic<char> uciMode{0};
constinit decltype(uciThinkingLine) uciThinkingLine = [] {};

const char *scoreToStr(float score) {
  thread_local char text[260];
  if (score < -128.0f)
    std::snprintf(text, sizeof text, " -M%02.0f", score + 512.0f);
  else if (score > 128.0f)
    std::snprintf(text, sizeof text, " +M%02.0f", 513.0f - score);
  else if (score == -12000.0f)
    std::snprintf(text, sizeof text, "unknown");
  else
    std::snprintf(text, sizeof text, "%+2.2f", score);
  return text;
}

char *line2str(const Move &first, char *buf, size_t size) { return lineFrom(&first, 1, buf, size); }

char *lineFrom(const Move *given, int count, char *buf, size_t size) {
  Board &b = board;
  TextOut out{buf, size, 0};
  if (size == 0) return buf;
  buf[0] = '\0';
  if (b.side < 0) out.add("...");

  // The line ends where the undo stack would run out, whatever the table
  // holds: a long chain of stored moves must not write past it.
  const long room = &b.undoStack[UNDO_STACK_SIZE - 1] - b.undoTop;
  const int limit = static_cast<int>(std::min<long>(MAX_LINE_MOVES, room));
  uint64_t seen[UNDO_STACK_SIZE];
  int n = 0;
  bool wrote = false;
  Move current = given[0];

  while (n < limit) {
    // The move must be one of the position's own.
    Move list[MAX_MOVES];
    Move *const end = movegen(b, list);
    const Move *found = nullptr;
    for (const Move *m = list; m < end; m++) {
      if (m->from == current.from && m->to == current.to && m->type == current.type) {
        found = m;
        break;
      }
    }
    if (!found) break;
    current = *found;

    // A stored move that leaves the own king attacked (a key
    // collision in the table) ends the line before it could capture a king.
    doMove(b, current);
    if (inCheck(b, b.side)) {
      undoMove(b);
      break;
    }
    char text[32];
    TextOut mv{text, sizeof text, 0};
    text[0] = '\0';
    moveText(b, current, list, end, mv);

    // Move numbers go on from the set-up position's own.
    undoMove(b);
    if (b.side > 0) out.add("%d. ", moveNumber(b));
    out.add("%s", text);
    wrote = true;

    doMove(b, current);
    b.side = -b.side;
    n++;

    // A position already reached in this line ends it.
    bool repeated = false;
    for (int i = 0; i < n - 1; i++) repeated = repeated || seen[i] == b.keys[0];
    if (repeated) break;

    if (n >= limit) break;
    seen[n - 1] = b.keys[0];
    if (n < count) {
      current = given[n];
      continue;
    }
    MainEntry e;
    if (!peekEntry(b, e)) break;
    current.from = (e.from & 0x7f) << 2;
    current.to = (e.to & 0x7f) << 2;
    current.type = static_cast<int8_t>(e.typeBound & ENTRY_TYPE_MASK);
  }

  if (wrote && out.len > 0 && buf[out.len - 1] == ' ') buf[--out.len] = '\0';
  for (int i = 0; i < n; i++) {
    b.side = -b.side;
    undoMove(b);
  }
  return buf;
}

namespace {

// What the command thread tells the thinking output about the running
// search, and the printing itself, under one lock: a line is either out
// before a command changes these, or is printed under the new state.
std::mutex thinkingMutex;
bool thinkingMuted;   // the search's result is dropped: no more lines
bool thinkingHasLead; // a predicted move stands on the board
Move thinkingLead;

// The principal line as the interface's board has it: with a predicted move
// on the board (pondering) that is one move behind, so the line starts with
// that move. The board is taken back one move for the text and made again,
// with the repetition slot of that move's record kept.
void principalLine(char *line, size_t size) {
  Board &b = board;
  const Move best = stats.bestMove.get();
  const UndoRecord *top = b.undoTop;
  const bool lead = thinkingHasLead && top > b.undoStack.data() && top->move.from == thinkingLead.from &&
                    top->move.to == thinkingLead.to && top->move.type == thinkingLead.type;
  if (!lead) {
    line2str(best, line, size);
    return;
  }
  const Move moves[2] = {top->move, best};
  const size_t at = size_t(top - b.undoStack.data());
  const int16_t filled = b.repFilled[at];
  b.side = -b.side;
  undoMove(b);
  lineFrom(moves, 2, line, size);
  doMove(b, moves[0]);
  b.side = -b.side;
  b.repFilled[at] = filled;
}

// What the last report said, of which search: a search's final report is
// left out when it would only repeat it (a row the interface shows twice).
// Guarded by thinkingMutex.
struct PostedLine {
  int64_t start = -1;
  int plies = 0;
  float score = 0;
  size_t line = 0;
};
PostedLine lastPosted;

PostedLine reportOf(const char *line) {
  return PostedLine{stats.startTime.get(), stats.ply / 256, stats.bestScore,
                    std::hash<std::string_view>{}(line)};
}

bool sameReport(const PostedLine &a, const PostedLine &b) {
  return a.start == b.start && a.plies == b.plies && a.score == b.score && a.line == b.line;
}

void postLinesLocked(const char *line) {
  lastPosted = reportOf(line);
  // Every channel shows the depth completed, as whole plies: the last
  // iteration's depth is kept a fraction below the next one.
  const int plies = stats.ply / 256;
  const float score = stats.bestScore;
  const double elapsed = static_cast<double>(searchTime() - stats.startTime.get());

  if (flags.xboard && flags.post) {
    printOut("%2d %5.0f %8.0f %12lld %s\n", plies, protocolScore(score), elapsed / 10000.0,
             static_cast<long long>(searchNodes()), line);
  }
  // The console line and the log line share one format.
  auto consoleLine = [&](char *text, size_t n) {
    const double now = static_cast<double>(searchTime() - stats.startTime.get());
    TextOut out{text, n, 0};
    text[0] = '\0';
    out.add("%4.1f %s %8.1f ", double(plies), scoreToStr(score), now * 0.000001);
    out.add("%s", line);
    out.add("\n");
  };
  const LineSink console = flags.xboard ? nullptr : thinkingConsoleSink.load();
  const LineSink log = flags.log ? thinkingLogSink.load() : nullptr;
  if (console || log) {
    char text[POST_BUFFER + 512];
    if (console) {
      consoleLine(text, sizeof text);
      console(text);
    }
    // The log line takes the score text and the time anew.
    if (log) {
      consoleLine(text, sizeof text);
      log(text);
    }
  }
}

} // namespace

void muteThinking() {
  std::lock_guard<std::mutex> lock(thinkingMutex);
  thinkingMuted = true;
}

void unmuteThinking() {
  std::lock_guard<std::mutex> lock(thinkingMutex);
  thinkingMuted = false;
}

void setThinkingLead(const Move *predicted) {
  std::lock_guard<std::mutex> lock(thinkingMutex);
  thinkingHasLead = predicted != nullptr;
  if (predicted) thinkingLead = *predicted;
}

namespace {

// The report, unless `final` and it would repeat the search's last one.
void post(bool final) {
  {
    std::lock_guard<std::mutex> lock(thinkingMutex);
    if (thinkingMuted) return;
    char line[POST_BUFFER];
    principalLine(line, sizeof line);
    if (final && sameReport(lastPosted, reportOf(line))) return;
    postLinesLocked(line);
  }
  // UCI mode reports in its own line (its `uci` turned the xboard line off).
  if (uciMode) uciThinkingLine();
}

} // namespace

void postLines() { post(false); }

void postFinalLine() { post(true); }
