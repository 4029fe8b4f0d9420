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

// Thinking output (display/thinking.cpp). postLines reports the root search;
// it must be called with the board at the root. line2str writes the line that
// starts with `first` and goes on with the main table's stored moves, into a
// buffer of `size` bytes; the board is left as it was.
void postLines();
char *line2str(const Move &first, char *buf, size_t size);
// " +M02", "-0.25", ...: a per-thread buffer, valid until the next call.
const char *scoreToStr(float score);
// Where the console-style line goes: standard output until the monitor
// takes it, and the game log once it exists (none until then).
extern void (*thinkingConsoleSink)(const char *line);
extern void (*thinkingLogSink)(const char *line);
