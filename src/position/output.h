#pragma once
// The engine's one output channel and its one way out, usable from every
// floor. The functions go through outputChannel, which the command thread's
// input loop and monitor (src/engine) fill before main runs; in a program
// without them a message is a line on standard output.

#include <cstdarg>

// Protocol mode: standard output, whole lines under one lock, every message
// ended by a line break. Console mode: the message row (responseBuffer).
void output(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Straight to standard output in either mode, whole, under the output lock:
// help text, benchmarks, reports, thinking lines.
void printOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Command thread: a report line of a console command (the book minimax's
// closing line) on the monitor's message row, or on standard output when the
// monitor is not open.
void monitorPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
// endwin once; later calls do nothing. The monitor is never opened again.
void closeMonitor();
int monitorIsOpen();
// Stops a running search, closes the monitor and exits with `status`.
[[noreturn]] void endProgram(int status);

struct OutputChannel {
  void (*output)(const char *format, va_list args);
  void (*printOut)(const char *format, va_list args);
  void (*monitorPrint)(const char *format, va_list args);
  void (*closeMonitor)();
  int (*monitorIsOpen)();
  void (*endProgram)(int status); // does not return
};

// owned here
extern OutputChannel outputChannel;
