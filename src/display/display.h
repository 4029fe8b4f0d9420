#pragma once
// Notation and display: move text, thinking output, monitor panels, the
// search-tree browser and the refresh of the game position.

#include <atomic>
#include <cstddef>
#include "position/position.h"

// owned here
extern std::array<SquareWord, 192> visibleBoard;
extern Move mList[MAX_MOVES];
extern Move *eList;
extern int selNode;

int str2move(const char *text, Move *out, const Move *first, const Move *end);
const char *moveToStr(const Move &m);
void copyBoard();
// The game position from FEN text: the board (placeEPD), then the refresh.
// Returns 0, or 1 when the text was refused (a bad placement or a position
// the engine cannot play) and the start position was set up instead; telling
// the user is the caller's job. Any text is safe.
int importEPD(const char *text);
// The start position as at start-up: the board, the book, the evaluation.
void initBoard();

// Monitor panels, console thinking lines and the search-tree browser. The
// window type is only named here, so no header pulls curses in. The six
// windows the panels draw into are created by the monitor screen
// (engine/monitor.cpp) and laid out again on a terminal resize; all nullptr
// while the terminal is too small or the monitor was never opened.
typedef struct _win_st WINDOW;
// owned here (display/panels.cpp)
extern WINDOW *lineWnd, *statWnd, *inputWnd, *boardWnd, *moveWnd, *nodeWnd;

// owned here
extern int cntNode;
extern Move moveNode;

void printStats(WINDOW *w);
void printMoveList();
// nullptr: the diagram goes to standard output, eight lines of " %c" x 8.
void displayBoard(WINDOW *w);

// Hands one console thinking line to the monitor. Any thread; it only copies
// the text into a small locked queue, which the command thread draws into
// lineWnd at its next redraw. Lines beyond the queue's room push out the
// oldest.
void consolePost(const char *line);
// Command thread: takes the oldest queued line into out (size bytes);
// returns 0 when the queue is empty.
int takePostedLine(char *out, int size);
// Search thread, at its clock checks: copies the line being searched (the
// undo records above gameTop) for printStats. Never blocks; does nothing
// unless the monitor is open.
void publishSearchView();
// Command thread, no search running: refreshes that copy from the board.
void captureSearchView();
// The monitor turns the copying on while it is open.
void wantSearchView(int on);
// Command thread, no search running: takes the move texts of the game record
// for printMoveList, which keeps showing them while a search runs.
void captureGameRecord();

void printNode(WINDOW *w);
// The selection keys (the keys that play or take back a move are the
// monitor's: engine/monitor.h).
void upNode();
void downNode();
// copyBoard's last step: while the monitor is open, takes the game record for
// the move list and redraws the browser (its last rows again while a search
// uses the board).
void redrawBrowser();
// Whether no search uses the board: the search control's stopped(), which
// the search thread's file (engine/workthread.cpp) puts here before main
// runs; until then no search runs.
extern int (*searchIdle)();

// Thinking output (display/thinking.cpp). postLines reports the root search;
// it must be called with the board at the root. line2str writes the line that
// starts with `first` and goes on with the main table's stored moves, into a
// buffer of `size` bytes; the board is left as it was.
void postLines();
// The report at the end of a search: left out when it would only repeat the
// search's last line (the same depth, score and line).
void postFinalLine();
char *line2str(const Move &first, char *buf, size_t size);
// The same line from `count` (at least 1) given moves, the table's moves after them.
char *lineFrom(const Move *given, int count, char *buf, size_t size);
// The command thread's word on the running search. muteThinking: its result
// is dropped or its position is no longer the game's, so none of its lines
// goes out once this returns (until unmuteThinking, once that search has
// ended). setThinkingLead: the move the search's root stands behind the
// position the interface shows (the predicted move of a ponder search), which
// every line then starts with; nullptr when there is none.
void muteThinking();
void unmuteThinking();
void setThinkingLead(const Move *predicted);
// " +M02", "-0.25", ...: a per-thread buffer, valid until the next call.
const char *scoreToStr(float score);
// Where the console-style line goes: standard output until the monitor
// takes it, and the game log once it exists (none until then). Atomic, as the
// command thread may set them while a search prints.
using LineSink = void (*)(const char *line);
extern std::atomic<LineSink> thinkingConsoleSink;
extern std::atomic<LineSink> thinkingLogSink;
// UCI mode (set by engine/uci.cpp): once set, the thinking output hands each
// report to uciThinkingLine (search thread, board at the root) instead of
// writing the xboard line. The UCI front end fills that call before main
// runs; until then it does nothing.
extern std::atomic<char> uciMode;
extern void (*uciThinkingLine)();
