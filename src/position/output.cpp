// The output channel's calls, and what they do until the engine fills it.

#include "position/output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Forwards each public call's arguments through a table of function pointers, so replacing an
// entry redirects every caller; the starting entries print to standard output, report no open
// monitor and exit.
void lineOut(const char *format, va_list args) {
  char text[1024];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n <= 0) return;
  std::fputs(text, stdout);
  // For a 2000-character message n is 2000 but text keeps 1023, so the end is found with strlen.
  if (text[std::strlen(text) - 1] != '\n') std::putchar('\n');
}
void textOut(const char *format, va_list args) { std::vprintf(format, args); }
void noMonitor() {}
int monitorClosed() { return 0; }
[[noreturn]] void exitNow(int status) {
  std::fflush(stdout);
  std::exit(status);
}

} // namespace

// Constant initialization comes before any dynamic initializer, so an entry replaced by one is not
// overwritten later.
constinit OutputChannel outputChannel{lineOut, textOut, textOut, noMonitor, monitorClosed, exitNow};

void output(const char *format, ...) {
  va_list args;
  va_start(args, format);
  outputChannel.output(format, args);
  va_end(args);
}

void printOut(const char *format, ...) {
  va_list args;
  va_start(args, format);
  outputChannel.printOut(format, args);
  va_end(args);
}

void monitorPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  outputChannel.monitorPrint(format, args);
  va_end(args);
}

void closeMonitor() { outputChannel.closeMonitor(); }
int monitorIsOpen() { return outputChannel.monitorIsOpen(); }

void endProgram(int status) {
  outputChannel.endProgram(status);
  // Keeps the [[noreturn]] promise even if the channel's function returns.
  exitNow(status);
}
