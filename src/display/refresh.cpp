// The refresh of the game position: whenever the game position changes
// outside the search, everything that describes it is brought up to date.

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
  // The list the next typed move is read against. The check marks
  // of the position are prepared first, as the browser does: without them
  // the entries carry stale check flags, which the move texts then show
  // ("e2-e4+" in the monitor's move list).
  board.side = -board.side;
  inCheckSig(board);
  board.side = -board.side;
  eList = movegen(board, mList);
  // The current position becomes the game position.
  selNode = 0;
  board.gameTop = board.undoTop;
  // The monitor's move list and browser follow the game position.
  redrawBrowser();
}
