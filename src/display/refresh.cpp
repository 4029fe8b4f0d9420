// The refresh of the game position: whenever the game position changes
// outside the search, everything that describes it is brought up to date.

#include <cstdio>

#include "book/book.h"
#include "display/display.h"
#include "eval/eval.h"
#include "movegen/movegen.h"

std::array<SquareWord, 192> visibleBoard;
Move mList[MAX_MOVES];
Move *eList = mList;
int selNode;

void copyBoard() {
  // The piece-square tables and the running score the generators
  // start from.
  eval(board);
  visibleBoard = board.squares;
  // The list the next typed move is read against. Its entries become game
  // moves, hints and move texts, so their check flags are made exact: the
  // generator's flags miss discovered checks and checking promotions, and
  // with marks of another position they claim checks that are not there
  // ("e2-e4+" in the monitor's move list).
  eList = movegen(board, mList);
  setExactChecks(board, mList, eList);
  // The current position becomes the game position.
  selNode = 0;
  board.gameTop = board.undoTop;
  // The monitor's move list and browser follow the game position.
  redrawBrowser();
}

int importEPD(const char *text) {
  // A refused text leaves the start position, set up as at start-up.
  if (placeEPD(text) != 0) {
    initBoard();
    return 1;
  }
  // The evaluation tables and the running score, then the game position
  // that move input and the monitor read.
  eval(board);
  board.gameTop = board.undoTop;
  copyBoard();
  return 0;
}

void initBoard() {
  importEPD(startFen);
  initBook();
  eval(board);
  // A symmetric evaluation gives each white value the negated value of the
  // black piece on the mirrored square.
  for (int k = ROOK; k <= KING; k++) {
    for (int f = 0; f < 8; f++) {
      for (int r = 0; r < 8; r++) {
        const float white = board.pieceSquare[pieceIdx(k)][16 * r + f];
        const float black = -board.pieceSquare[pieceIdx(-k)][16 * (7 - r) + f];
        if (white != black) printf("%c%c %f!=%f\n", 'a' + f, '1' + r, white, black);
      }
    }
  }
}
