#pragma once
// Engine control and diagnostics: start-up, input loop, dispatcher and command
// handlers, the search thread and game flow, clocks, game log, monitor screen,
// statistics record, benchmarks and the statistics report.

#include <array>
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

// Start-up defaults of the table sizes, in bytes (the piece size serves both
// piece caches).
constexpr uint64_t DEFAULT_MAIN_HASH_SIZE = 33554432;
constexpr uint64_t DEFAULT_PAWN_HASH_SIZE = 8388608;
constexpr uint64_t DEFAULT_PIECE_HASH_SIZE = 8388608;

constexpr int PATH_SIZE = 256;

// The environment variable that names a configuration file to read instead of
// the system-wide one.
constexpr const char *CONFIG_ENV = "VOREK_CONFIG";
constexpr const char *CONFIG_FILE = "/etc/vorekenginerc";

// An input line assembled byte by byte: at most 254 bytes and the terminator.
struct LineBuffer {
  std::array<char, 256> buf;
  int fill;
};

// owned here
extern Flags flags;
extern int mode;
extern int cpuclock;
extern char responseBuffer[256];
extern char permInfoFileName[PATH_SIZE];
extern char permHashFileName[PATH_SIZE];
extern char permTempFileName[PATH_SIZE];
extern uint64_t mainHashSize;
extern uint64_t pawnHashSize;
extern uint64_t pieceHashSize;

// Protocol mode: standard output, whole lines under one lock, every message
// ended by a line break. Console mode: the message row (responseBuffer).
void output(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Straight to standard output in either mode, whole, under the output lock:
// help text, benchmarks, reports, thinking lines.
void printOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Sets standard output unbuffered; only the first call has an effect.
void unbufferOutput();
void sepParse(const char *line);
void parse(char **words);
int vorekMain(int argc, char **argv);

// Start-up steps, callable on their own so tests can point them at files of
// their own.
int readCpuClock(const char *path);   // MHz, or 1000 when unknown
void setDefaultSettings();            // paths and table sizes
void readConfig(const char *path);    // missing file: nothing changes
const char *configPath();             // VOREK_CONFIG, else the system file

// Input loop. lineAddByte returns 1 when the byte completed a line (the line
// is then in l.buf, terminated; the caller empties the buffer after use).
int lineAddByte(LineBuffer &l, char c);
[[noreturn]] void inputLoop();
[[noreturn]] void endProgram(int status);

// Move input of the game flow.
void inputMove(const char *text);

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
