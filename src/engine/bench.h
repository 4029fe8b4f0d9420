#pragma once
// Benchmarks and test suites.

#include <cstdint>
#include <cstdio>
#include "position/position.h"

// The commands bench, benchsearch, workload and lct end the program; their
// run* bodies return the exit status instead, so tests can call them. The
// times are in microseconds; tests shorten them (and may put a stand-in for
// the root search into benchSearch), the commands keep the real values.

constexpr uint64_t BENCH_SEARCH_TIME = 1000000; // bench: per position
constexpr int BENCH_ROUNDS = 10000;             // bench: make/unmake rounds (the other phases x10, x3, x30)
constexpr uint64_t WORKLOAD_TIME = 1000000;
constexpr uint64_t BENCHSEARCH_TIME = 100000000;
constexpr uint64_t LCT_TIME = 600000000;
constexpr int EPD_VALUE_SIZE = 256; // an operation's value, terminator included

// owned here
extern uint64_t benchSearchTime;
extern int benchRounds;
extern uint64_t workloadTime;
extern uint64_t benchsearchTime;
extern uint64_t lctTime;
extern void (*benchSearch)(int maxDepth);

// One line of an EPD file without its line break (and CR), cut to size - 1
// characters, the rest of a longer line dropped; 0 at the end of the file.
int readEpdLine(FILE *f, char *buf, int size);
// The value of an operation: the text after `tag` (given with its trailing
// blank, "bm ") up to the next ';' or the end, cut to size - 1; "" and 0 when
// the tag is missing.
int epdOperation(const char *line, const char *tag, char *out, int size);
// The first move of a bm value (one or more moves separated by blanks) that
// names exactly one move of the list; 0 and the empty move when none does.
int resolveSolution(const char *bm, const Move *first, const Move *end, Move *out);
int lctPoints(uint64_t solutionTime);
// 1 when benchsearch copies a position solved after `solutionTime` to
// "100.epd" for a search of `limit`: more than limit/100, less than limit.
int solvedForFile(uint64_t solutionTime, uint64_t limit);
// test <match>: 0 when a position was loaded.
int loadTestPosition(const char *match);
int runBench();
int runWorkload();
int runBenchsearch();
int runLct();
int cmdTest(char **args);
int cmdBench(char **args);
int cmdWorkload(char **args);
int cmdBenchsearch(char **args);
int cmdLct(char **args);
