#pragma once
// Table sizes and permanent-hash paths: set by the configuration file at
// start-up (engine/startup.cpp) and by the table-size commands, read by the
// tables and the permanent hash. Defined here (hash/hashconfig.cpp), on the
// floor that reads them.

#include <cstdint>

// Start-up defaults of the table sizes, in bytes (the piece size serves both
// piece caches).
constexpr uint64_t DEFAULT_MAIN_HASH_SIZE = 33554432;
constexpr uint64_t DEFAULT_PAWN_HASH_SIZE = 8388608;
constexpr uint64_t DEFAULT_PIECE_HASH_SIZE = 8388608;

constexpr int PATH_SIZE = 256;

extern char permInfoFileName[PATH_SIZE];
extern char permHashFileName[PATH_SIZE];
extern char permTempFileName[PATH_SIZE];
extern uint64_t mainHashSize;
extern uint64_t pawnHashSize;
extern uint64_t pieceHashSize;
