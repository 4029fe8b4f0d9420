#pragma once
// Notation and display: move text, thinking output, monitor panels, the
// search-tree browser and the refresh of the game position.

#include "position/position.h"

// owned here
extern std::array<SquareWord, 192> visibleBoard;
extern Move mList[MAX_MOVES];
extern Move *eList;
extern int selNode;

int str2move(const char *text, Move *out, const Move *first, const Move *end);
const char *moveToStr(const Move &m);
void copyBoard();
