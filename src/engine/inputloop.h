#pragma once
// The input loop and the dispatcher: lines in, words out, one handler per
// command word.

#include <array>
#include <cstddef>
#include "position/output.h"

// An input line assembled byte by byte: at most 254 bytes and the terminator.
struct LineBuffer {
  std::array<char, 256> buf;
  int fill;
};

// owned here
extern char responseBuffer[256];

// Start-up: output() keeps its messages from holdOutput() on until
// releaseOutput(), which gives them out in the presentation mode chosen
// meanwhile (protocol: one line each; console: together on the message row).
void holdOutput();
void releaseOutput();
// Sets standard output unbuffered; only the first call has an effect.
void unbufferOutput();
// Splits `line` in place into `words` (blanks separate words; runs of blanks
// give no empty words), at most capacity - 1 of them, the list ended by
// nullptr. Returns the number of words.
size_t splitWords(char *line, char **words, size_t capacity);
void sepParse(const char *line);
void parse(char **words);
// The dispatcher's command words in the order they are tested; nullptr past
// the last.
const char *commandWord(size_t i);

// Input loop. lineAddByte returns 1 when the byte completed a line (the line
// is then in l.buf, terminated; the caller empties the buffer after use).
int lineAddByte(LineBuffer &l, char c);
[[noreturn]] void inputLoop();
// Asked now and then by a command that runs long on the command thread
// (perft): looks at the input at most every BUSY_POLL_MS. A lone `ping` with
// nothing waiting before it is answered at once; other lines wait (up to 32,
// then the input waits unread) and run after the command, in order. Says
// stop (true) once a waiting line starts with `?`, `new`, `exit` or `quit`,
// at the end of input and at a key in the monitor. Always false before the
// input loop has started (the words of the command line).
constexpr int BUSY_POLL_MS = 10;
bool commandInterrupted();
// Waits up to `milliseconds` for input on `fd` or for the end of a search.
// Returns 1 when `fd` is readable, 0 otherwise (timeout, a finished search,
// a signal).
int waitInputOrSearch(int fd, int milliseconds);
