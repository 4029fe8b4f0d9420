// Temporary stand-in until the notation and refresh land.
#include "display/display.h"
#include "movegen/movegen.h"

std::array<SquareWord, 192> visibleBoard;
Move mList[MAX_MOVES];
Move *eList = mList;
int selNode;

void copyBoard() {}
