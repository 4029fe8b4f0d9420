#pragma once
// Opening book: the book file and lookup, the book minimax and book editing.

#include "position/position.h"

void initBook();
Move *bookMoves(Move *list);
