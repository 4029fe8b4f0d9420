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
