// Search-tree browser: every legal move of the game position with what the
// book or the main table knows about it, best first, one row selected; the
// arrow keys move the selection, play the selected move or take one back.

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <cstdio>

#include "book/book.h"
#include "display/display.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"

int cntNode;
constinit decltype(searchIdle) searchIdle = [] { return 1; };
Move moveNode = {0.0f, 0, 0, 0, 0, -1, 0};

constexpr float ILLEGAL_VALUE = -47110.0f;
constexpr float UNKNOWN_VALUE = -12000.0f;
constexpr float BOUND_NUDGE = 1.0f / 65536.0f; // 2^-16: upper bounds sort above exact values
constexpr int NODE_COLUMN_ROWS = 17;
// The longest row ("Qa1xh8+ =+128.00 (64) a1h8") is 26 characters: one
// more keeps a blank between a row and the next column's.
constexpr int NODE_COLUMN_WIDTH = 27;
constexpr int NODE_TEXT = 48;

// The rows of the last rebuild, kept so that the list can be painted again
// (selection moved during a search, window laid out anew) without touching
// the board.
static std::array<std::array<char, NODE_TEXT>, MAX_MOVES> nodeText;
static std::array<Move, MAX_MOVES> nodeMove;
static int nodeRows;

static char fileChar(int index) { return static_cast<char>('a' + index % 16); }
static char rankChar(int index) { return static_cast<char>('1' + index / 16); }

// Value of each generated move for the side to move: illegal, the table's
// score of the position after it (nudged by its bound), or unknown; book
// moves then take their book value.
static void valueMoves(Move *list, int count, float *value) {
  for (int i = 0; i < count; i++) {
    doMove(board, list[i]);
    board.side = -board.side;
    if (inCheck(board, -board.side)) {
      value[i] = ILLEGAL_VALUE;
    } else if (const MainEntry *e = probeHash(board)) {
      value[i] = -static_cast<float>(e->score) / 64.0f;
      int bound = (e->typeBound & BOUND_MASK) >> BOUND_SHIFT;
      if (bound == BOUND_UPPER)
        value[i] += BOUND_NUDGE;
      else if (bound == BOUND_LOWER)
        value[i] -= BOUND_NUDGE;
    } else {
      value[i] = UNKNOWN_VALUE;
    }
    board.side = -board.side;
    undoMove(board);
  }
  std::array<Move, MAX_MOVES> book;
  Move *bookEnd = bookMoves(book.data());
  for (int i = 0; i < count; i++)
    for (const Move *b = book.data(); b < bookEnd; b++)
      if (b->from == list[i].from && b->to == list[i].to && b->type == list[i].type)
        value[i] = b->score;
}

// Bubble sort, best first; neighbours swap only on a strictly greater later
// value, so equal values keep generation order.
static void sortByValue(Move *list, int count, float *value) {
  for (int pass = 0; pass < count; pass++)
    for (int i = 0; i + 1 < count - pass; i++)
      if (value[i + 1] > value[i]) {
        std::swap(value[i], value[i + 1]);
        std::swap(list[i], list[i + 1]);
      }
}

// The text of one row, with the position after the move on the board.
static void rowText(const Move &m, float value, char *text) {
  int n = std::snprintf(text, NODE_TEXT, "%7s ", moveToStr(m));
  const MainEntry *e = probeHash(board);
  if (e) {
    int bound = (e->typeBound & BOUND_MASK) >> BOUND_SHIFT;
    n += std::snprintf(text + n, static_cast<size_t>(NODE_TEXT - n), "%c%s (%2d) ",
                       " =><"[bound], scoreToStr(value), e -> depth / 256);
    int from = e->from & 0x7f;
    int to = e->to & 0x7f;
    if (from || to)
      std::snprintf(text + n, static_cast<size_t>(NODE_TEXT - n), "%c%c%c%c", fileChar(from),
                    rankChar(from), fileChar(to), rankChar(to));
  } else if (value != UNKNOWN_VALUE) {
    std::snprintf(text + n, static_cast<size_t>(NODE_TEXT - n), "book: %s", scoreToStr(value));
  }
}

// Paints the rows of the last rebuild; sets moveNode from the selection.
static void paintNode(WINDOW *w) {
  moveNode.from = -1;
  if (selNode >= 0 && selNode < nodeRows)
    moveNode = nodeMove[selNode];
  if (!w)
    return;
  werase(w);
  int width = getmaxx(w);
  // Only whole columns are shown (a cut one hid the values at the right of
  // its rows); when they cannot hold every row, the columns shown are the
  // page with the selection, and the row under them says which rows these
  // are. A window narrower than one column shows what fits of it.
  const int columns = std::max(1, (width + 1) / NODE_COLUMN_WIDTH);
  const int page = columns * NODE_COLUMN_ROWS;
  const int first = selNode >= 0 && selNode < nodeRows ? selNode / page * page : 0;
  const int last = std::min(nodeRows, first + page);
  for (int i = first; i < last; i++) {
    int x = NODE_COLUMN_WIDTH * ((i - first) / NODE_COLUMN_ROWS);
    if (i == selNode)
      wattron(w, A_REVERSE);
    mvwaddnstr(w, (i - first) % NODE_COLUMN_ROWS, x, nodeText[i].data(),
               std::min(width - x, NODE_COLUMN_WIDTH - 1));
    if (i == selNode)
      wattroff(w, A_REVERSE);
  }
  if (nodeRows > page && getmaxy(w) > NODE_COLUMN_ROWS) {
    char where[48];
    std::snprintf(where, sizeof where, "moves %d-%d of %d (Up, Down)", first + 1, last, nodeRows);
    mvwaddnstr(w, NODE_COLUMN_ROWS, 0, where, width);
  }
  wrefresh(w);
}

void printNode(WINDOW *w) {
  // Check marks for the side to move, then its moves.
  board.side = -board.side;
  inCheckSig(board);
  board.side = -board.side;
  std::array<Move, MAX_MOVES> list;
  int count = static_cast<int>(movegen(board, list.data()) - list.data());
  // Values, book values, order.
  std::array<float, MAX_MOVES> value;
  valueMoves(list.data(), count, value.data());
  sortByValue(list.data(), count, value.data());
  // The rows, at most one per generated move. In a position without
  // an illegal move no row of the list carries the illegal marker, so the
  // count of generated moves bounds the walk.
  nodeRows = 0;
  for (int i = 0; i < count && value[i] > ILLEGAL_VALUE; i++) {
    doMove(board, list[i]);
    board.side = -board.side;
    rowText(list[i], value[i], nodeText[i].data());
    nodeMove[i] = list[i];
    board.side = -board.side;
    undoMove(board);
    nodeRows++;
  }
  cntNode = nodeRows;
  paintNode(w);
}

void redrawBrowser() {
  if (!monitorIsOpen() || flags.xboard) {
    // Nothing shows the rows: forget them, so that no move of an earlier
    // position can be played from them.
    nodeRows = 0;
    cntNode = 0;
    moveNode.from = -1;
    return;
  }
  // The board is free here (copyBoard): the moment to take the game record
  // that the move list shows through the search that may follow.
  if (searchIdle())
    captureGameRecord();
  if (searchIdle())
    printNode(nodeWnd);
  else
    paintNode(nodeWnd);
}

// Browser paint for the navigation keys: only into an existing window and in
// console mode; the rows are rebuilt when no search uses the board, else the
// last rows are painted with the new selection.
static void showSelection() {
  WINDOW *w = flags.xboard ? nullptr : nodeWnd;
  if (searchIdle())
    printNode(w);
  else
    paintNode(w);
}

// Moving the selection does not touch the board, so a running search (the
// engine's move, an analysis, a ponder search) goes on undisturbed: stopping
// and restarting it on every key would throw its work away and, since a
// search's limits count from its own start, let a held arrow key keep the
// engine from ever moving.
void upNode() {
  if (selNode > 0) {
    selNode--;
    showSelection();
  }
}

void downNode() {
  if (selNode < cntNode - 1) {
    selNode++;
    showSelection();
  }
}
