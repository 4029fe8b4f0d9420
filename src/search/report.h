#pragma once
// What the searches tell the program that runs them, and what they ask of
// it, as calls through a record the engine fills: the thinking output, the
// monitor and the book all sit above the search, which only sees these.

#include "position/position.h"

struct SearchReport {
  // Before the root moves are searched, unless the book is off or the search
  // is an analysis: a move to play at once, or false to search.
  bool (*bookMove)(Move *out);
  // A new best root move (the board at the root, stats.bestMove and
  // stats.bestScore set): the thinking line.
  void (*thinkingLine)();
  // The end of a search that has a score to report: the final line.
  void (*finalLine)();
  // At every look at the clock: the line being searched, for the monitor.
  void (*searchedLine)();
};

// owned here
// The engine's record (engine/workthread.cpp fills it before main runs, so
// every search of the program, on the search thread or not, reports through
// it). Until then, and in a program without the engine, a search reports
// nothing and has no book. Set only while no search runs.
extern SearchReport searchReport;
