#pragma once
// The engine's one output channel and its one way out, usable from every
// floor. The command thread's input loop and monitor (src/engine) define
// them; this header names them so that no lower subsystem needs an engine
// header.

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
