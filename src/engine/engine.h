#pragma once
// Engine control and diagnostics: start-up, input loop, dispatcher and command
// handlers, the search thread and game flow, clocks, game log, monitor screen,
// statistics record, benchmarks and the statistics report.

#include <cstdint>
#include "position/position.h"

enum Mode : int { MODE_FORCE = 0, MODE_ANALYZE = 1, MODE_PLAY = 2, MODE_AUTO = 3 };

struct Flags {
  int32_t debug;
  char xboard;
  char post;
  char nobook;
  char log;
  uint64_t postThreshold;
};

// owned here
extern Flags flags;
extern int mode;
extern int cpuclock;
extern char responseBuffer[256];

void output(const char *format, ...) __attribute__((format(printf, 1, 2)));
void sepParse(const char *line);
void parse(char **words);

// Game log and settings commands (settings.cpp).
extern FILE *logfile;
// First step of every root search: when logging is asked for, opens the next
// free "vorek%04d.log" if none is open and writes the board into it.
void logSearchStart();
// Closes the game log. new and setboard call it after the search has been
// stopped: the search thread writes its thinking lines to the file.
void closeLog();
// MiB argument of the table-size commands in bytes; 0 = unusable.
uint64_t hashArgBytes(const char *arg);
// Command handlers: they get the words after their own and return how many
// they consumed, or -1 after a usage error.
int cmdLog(char **args);
int cmdNolog(char **args);
int cmdPost(char **args);
int cmdNopost(char **args);
int cmdBook(char **args);
int cmdNobook(char **args);
int cmdDebug(char **args);
int cmdHash(char **args);
int cmdHashp(char **args);
int cmdHasha(char **args);
int cmdMinmaxbook(char **args);

// Monitor screen (console mode). The six windows, created by openMonitor and
// laid out again on a terminal resize; all nullptr while the terminal is too
// small or the monitor was never opened.
typedef struct _win_st WINDOW;
extern WINDOW *lineWnd, *statWnd, *inputWnd, *boardWnd, *moveWnd, *nodeWnd;
// Returns 1 with the screen up; 0 (after a message on standard error) when
// standard output is no terminal or the terminal type is unusable, and the
// caller then runs in protocol mode.
int openMonitor();
// endwin once; later calls do nothing. The monitor is never opened again.
void closeMonitor();
int monitorIsOpen();
// One console pass of the input loop: a key (waits at most 100 ms), then the
// redraw unless the key's command left console mode.
void monitorStep();
