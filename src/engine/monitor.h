#pragma once
// Monitor screen (console mode). The six windows are declared with the panels
// that draw into them (display/display.h); closeMonitor and monitorIsOpen
// with the output channel (position/output.h).

#include <cstddef>

#include "display/display.h"
#include "position/output.h"

// Returns 1 with the screen up; 0 (after a message on standard error) when
// standard output is no terminal or the terminal type is unusable, and the
// caller then runs in protocol mode.
int openMonitor();
// One console pass of the input loop: a key (waits at most 100 ms), then the
// redraw unless the key's command left console mode.
void monitorStep();
// Shows `count` lines over the whole screen, a page at a time, until a key
// other than the paging ones; the lines must stay until then.
void showMonitorText(const char (*lines)[128], size_t count);
// Whether a key waits (it stays for the next monitorStep); never waits.
bool monitorKeyWaiting();
// Monitor keys that need the board (browser, book keys): pauseSearch drops a
// ponder search and stops a running one without playing its move, returning
// what resumeSearch needs to start that search again.
int pauseSearch();
void resumeSearch(int paused);
// The browser's right and left keys: the selected move played, or the last
// move taken back, as the game position.
void rightNode();
void leftNode();
