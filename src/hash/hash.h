#pragma once
// Hash tables: the main transposition table, the pawn and piece caches and the
// permanent on-disk hash.

#include <cstdint>
#include "position/position.h"

// In-memory table descriptor. The on-disk info file keeps its own 48-byte
// image (a 64-bit pointer does not fit the file's layout).
struct HashTable {
  uint32_t size;      // bytes allocated
  uint32_t entries;   // a power of two
  uint32_t mask;      // entries - 1 (main table: entries - 2)
  uint8_t *base;
  uint64_t hits;
  uint64_t probes;
  uint64_t stores;
  uint32_t fill;
  uint32_t entrySize;
};

// Main table entry, 12 bytes:
//   0 u32 check | 4 s16 score*64 | 6 s16 depth | 8 from idx (bit 7 terminal)
//   9 to idx (bit 7 replaceable) | 10 type (bits 0-3), bound (bits 4-5) | 11 unused
struct MainEntry {
  uint32_t check;
  int16_t score;
  int16_t depth;
  uint8_t from;
  uint8_t to;
  uint8_t typeBound;
  uint8_t unused;
};
static_assert(sizeof(MainEntry) == 12);

constexpr uint8_t ENTRY_TERMINAL = 0x80;     // in `from`
constexpr uint8_t ENTRY_REPLACEABLE = 0x80;  // in `to`
constexpr uint8_t ENTRY_TYPE_MASK = 0x0f;
constexpr int BOUND_SHIFT = 4;
constexpr uint8_t BOUND_MASK = 0x30;
enum Bound { BOUND_NONE = 0, BOUND_EXACT = 1, BOUND_UPPER = 2, BOUND_LOWER = 3 };

// owned here
extern HashTable mainHash, pawnHash, whiteHash, blackHash, permHash;

void allocHash(HashTable &t, uint64_t bytes);
void purgeHash();
void writeHash(Board &b, int depth, float score, float alpha, float beta, const Move *best, int terminal);
// Main-table probe for the position on the board; nullptr when absent.
MainEntry *probeHash(const Board &b);
// Fetches the next position's buckets and cache entries ahead of use.
void prefetchTables(const Board &b);

void initHash();
void preloadHash();
void flushHash();

// Permanent hash (permhash.cpp).
// Data file record, 16 bytes little-endian:
//   0 u32 index key (low half of keys[0] XOR side) | 4 u32 check word
//   8 s16 score*64 | 10 s16 depth | 12 u32 from idx (bits 0-6), to idx
//   (bits 7-13), move type (bits 14-17), bits 18-31 written as 0
struct PermRecord {
  uint32_t indexKey;
  uint32_t check;
  int16_t score;
  int16_t depth;
  uint32_t move;
};
static_assert(sizeof(PermRecord) == 16);
constexpr int PERM_RECORD_BYTES = 16;
constexpr int PERM_INFO_BYTES = 48;       // the info file: one descriptor image
constexpr int PERM_TO_SHIFT = 7;
constexpr int PERM_TYPE_SHIFT = 14;
constexpr uint32_t PERM_MOVE_BITS = 0x3ffff;
constexpr int PERM_CAP_FACTOR = 4;        // default cap: records per main entry
constexpr int PERM_PRELOAD_SHARE = 4;     // the preload may use 1/4 of the limit
// Most records the data file may hold before appends stop; 0 means
// PERM_CAP_FACTOR times the main table's entries.
extern uint64_t permHashMaxRecords;
void encodePermRecord(const PermRecord &r, uint8_t out[PERM_RECORD_BYTES]);
PermRecord decodePermRecord(const uint8_t in[PERM_RECORD_BYTES]);
// Opens the info and data files at the configured paths (part of initHash).
void openPermHash();
void closePermHash();
uint64_t permHashCap();
