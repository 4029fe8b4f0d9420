#pragma once
// Hash tables: the main transposition table, the pawn and piece caches and the
// permanent on-disk hash.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include "hash/stats.h"
#include "position/position.h"
#include "position/prefetch.h"

// Table descriptor, in memory. The permanent hash's info file keeps its own
// 48-byte image of it (a 64-bit pointer does not fit that layout), so this
// struct is free to differ: `size` is 64 bits wide so that a table of 4 GiB
// or more does not wrap, and the traffic counters are relaxed atomics because
// the report and the monitor read them while the search writes them.
struct HashTable {
  uint64_t size = 0;       // bytes allocated (entries * entrySize)
  uint32_t entries = 0;    // a power of two
  uint32_t mask = 0;       // entries - 1 (main table: entries - 2, the first slot of a bucket)
  uint8_t *base = nullptr; // the entries
  Counter hits;            // probes that found their entry (main: first slot with a bound)
  Counter probes;
  Counter stores;              // main: stores into the first slot; caches: entries computed
  BasicCounter<uint32_t> fill; // main table and pawn cache: entries in use
  uint32_t entrySize = 0;      // 12 main and pawn, 8 piece caches
  bool owned = false;          // base came from allocHash (else a built-in one-bucket table)

  constexpr HashTable() = default;
  constexpr HashTable(uint32_t entryBytes, uint32_t count, uint32_t indexMask, uint8_t *storage)
      : size(uint64_t(count) * entryBytes), entries(count), mask(indexMask), base(storage), entrySize(entryBytes) {}
};

// Main table entry, 12 bytes; two form a bucket, the first at an even index.
//   0 u32 check | 4 s16 score*64 | 6 s16 depth | 8 from idx (bit 7 terminal)
//   9 to idx (bit 7 replaceable) | 10 type (bits 0-3), bound (bits 4-5)
//   11 generation
//
// The generation makes emptying the table free. Every search starts from an
// empty table plus the permanent file's entries; instead of writing every
// entry, purgeHash counts `mainGeneration` up, and a bucket whose first entry
// carries another generation is stale: the first probe, store or preload
// that touches it empties it (as a purge would have written it) and stamps it
// with the current generation. Both entries of a bucket always carry the same
// generation, so the first entry's byte speaks for the bucket; readers that
// do not go through mainBucket (the enhanced transposition cut-off) take a
// stale bucket as empty. Each purge also empties the stale buckets of a
// 1/GENERATION_SWEEP_PERIOD slice of the table, so that no bucket stays
// untouched long enough for the 8-bit count to come round to its old value.
//
// A search mode that keeps the table across searches can read the byte as the
// entry's age instead: (mainGeneration - generation) mod 256 is how many
// purges ago it was written, 0 for this search; such entries are old but
// usable (for ordering, or replaced first). It must then stamp the entries it
// stores rather than empty stale buckets on touch, and its sweep may empty
// only entries older than some horizon H, with H + GENERATION_SWEEP_PERIOD
// below 256 so that an age still never wraps.
struct MainEntry {
  uint32_t check;
  int16_t score;
  int16_t depth;
  uint8_t from;
  uint8_t to;
  uint8_t typeBound;
  uint8_t generation;
};
static_assert(sizeof(MainEntry) == 12 && sizeof(MainEntry) == sizeof(BucketSlot));

constexpr uint8_t ENTRY_TERMINAL = 0x80;    // in `from`
constexpr uint8_t ENTRY_REPLACEABLE = 0x80; // in `to`
constexpr uint8_t ENTRY_SQUARE_MASK = 0x7f;
constexpr uint8_t ENTRY_TYPE_MASK = 0x0f;
constexpr int BOUND_SHIFT = 4;
constexpr uint8_t BOUND_MASK = 0x30;
enum Bound { BOUND_NONE = 0,
             BOUND_EXACT = 1,
             BOUND_UPPER = 2,
             BOUND_LOWER = 3 };

// Pawn cache entry, 12 bytes; values in 1/64 pawn, White's view.
//   0 u32 check | 4 s16 structure | 6 s16 White shelter | 8 s16 Black shelter
//   10 u8 stored (1 once written) | 11 unused
// The stored mark keeps an empty entry from answering for a cache key whose
// high half is 0 (pawnless positions without corner rooks have pawn key 0).
struct PawnEntry {
  uint32_t check;
  int16_t score;
  int16_t whiteShelter;
  int16_t blackShelter;
  uint8_t stored;
  uint8_t unused;
};
static_assert(sizeof(PawnEntry) == 12);

// Piece cache entry, 8 bytes: 0 u32 check | 4 s16 bishop pair | 6 s16 attack.
// (Each piece key includes the enemy king, so it is never 0 in a real game.)
struct PieceEntry {
  uint32_t check;
  int16_t bishopPair;
  int16_t attack;
};
static_assert(sizeof(PieceEntry) == 8);

constexpr int permPly = 2560; // stores at least this deep go to the permanent file

// Start-up sizes in bytes.
constexpr uint64_t MAIN_HASH_BYTES = 33554432;
constexpr uint64_t PAWN_HASH_BYTES = 8388608;
constexpr uint64_t PIECE_HASH_BYTES = 8388608;

// Each purge sweeps this share of the table (see MainEntry).
constexpr uint32_t GENERATION_SWEEP_PERIOD = 240;

// owned here
extern HashTable mainHash, pawnHash, whiteHash, blackHash, permHash;
// The generation of the current search's entries; written by purgeHash (the
// search thread, or a caller with no search running), like the entries.
extern uint8_t mainGeneration;

// (Re)creates a table of at most `bytes` (limited to what the other tables
// leave of half the physical memory, at least one bucket), zero-filled; the
// old contents are lost.
void allocHash(HashTable &t, uint64_t bytes);
// allocHash of t limited to what the other tables leave, and of `twin` (the
// other piece cache) to the same size as t, the two sharing the room. Returns
// the request as the room limits it (what each table obtained is its size).
uint64_t allocTables(HashTable &t, HashTable *twin, uint64_t bytes);
// Bytes table t may take beside the other three tables: the memory limit
// less their sizes.
uint64_t tableRoom(const HashTable &t);
// The memory limit of all tables together; 0 (the default) means half the
// physical memory (tests set a small one).
extern uint64_t hashMemoryLimit;
// The sizing rule alone: entries for a request, given the memory limit.
uint64_t hashEntries(uint64_t bytes, uint32_t entrySize, uint64_t minEntries, uint64_t limitBytes);
// Empties the main table for a new search in constant time (a new
// generation) and sweeps one slice of it.
void purgeHash();
// Writes a stale bucket as a purge would have left it, stamped with the
// current generation.
void clearStaleBucket(MainEntry *bucket);
void writeHash(Board &b, int depth, float score, float alpha, float beta, const Move *best, int terminal);

void initHash();
// Permanent hash file (hash/permhash.cpp).
// Loads the data file into the main table, within a budget of the search's
// time; a set `stop` flag (the search's stop request) ends it early.
void preloadHash(const std::atomic<char> *stop = nullptr);
void flushHash();
void appendPermanent(uint32_t indexKey, const MainEntry &e);

// ---- Main table probe ------------------------------------------------------

// The bucket at `index` (any number: it is masked), emptied first when it is
// stale, so the caller sees the table as a purge left it.
inline MainEntry *mainBucketAt(uint32_t index) {
  MainEntry *e = reinterpret_cast<MainEntry *>(mainHash.base) + (index & mainHash.mask);
  if (e->generation != mainGeneration) [[unlikely]]
    clearStaleBucket(e);
  return e;
}

// The bucket of the position: the side to move selects it but is not part of
// the check word (for White the XOR touches only the bit the mask clears).
inline MainEntry *mainBucket(const Board &b) {
  return mainBucketAt(uint32_t(b.keys[0]) ^ uint32_t(b.side));
}

// Whether the bucket belongs to an earlier search (read as empty).
inline bool bucketIsStale(const MainEntry *bucket) { return bucket->generation != mainGeneration; }

// The bucket of the position on the board with `side` to move, whoever is to
// move now: the same index as mainBucket (doMove fetches the bucket of the
// side that moves next).
inline const MainEntry *mainBucketOf(const Board &b, int side) {
  uint32_t index = (uint32_t(b.keys[0]) ^ uint32_t(side)) & mainHash.mask;
  return reinterpret_cast<const MainEntry *>(mainHash.base) + index;
}

// Main-table probe for the position on the board; nullptr when absent.
inline MainEntry *probeHash(const Board &b) {
  mainHash.probes.inc();
  MainEntry *e = mainBucket(b);
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  if (e[0].check == check) {
    if (e[0].typeBound & BOUND_MASK) mainHash.hits.inc();
    else permHash.hits.inc(); // preloaded hit: an entry without a bound
    return e;
  }
  if (e[1].check == check) {
    stats.ttHits2.inc();
    return e + 1;
  }
  return nullptr;
}

inline float entryScore(const MainEntry &e) { return e.score / 64.0f; }
inline int entryBound(const MainEntry &e) { return (e.typeBound & BOUND_MASK) >> BOUND_SHIFT; }
inline int entryType(const MainEntry &e) { return e.typeBound & ENTRY_TYPE_MASK; }
inline int entryFrom(const MainEntry &e) { return (e.from & ENTRY_SQUARE_MASK) * 4; } // square code
inline int entryTo(const MainEntry &e) { return (e.to & ENTRY_SQUARE_MASK) * 4; }
inline bool entryTerminal(const MainEntry &e) { return e.from & ENTRY_TERMINAL; }
// The two stores' shared rules: the bound a result is stored with (exact
// for a terminal node, else by the window it was searched in), and its score
// as stored, in 1/64 pawn clamped to 16 bits (a quiescence result of exactly
// 512 under a null window would otherwise wrap to -32768, a mate with its
// sign flipped).
inline int resultBound(float score, float alpha, float beta, int terminal) {
  return terminal ? BOUND_EXACT : score <= alpha ? BOUND_UPPER
                              : score < beta     ? BOUND_EXACT
                                                 : BOUND_LOWER;
}
inline int16_t storedScore(float score) {
  return int16_t(std::lrint(std::clamp(score * 64.0f, -32768.0f, 32767.0f)));
}
inline bool entryReplaceable(const MainEntry &e) { return e.to & ENTRY_REPLACEABLE; }

// ---- Entries shared between search threads --------------------------------
// The selective search's threads probe and store the main table at once,
// without waiting on each other. Every field is read and written through an
// atomic reference (plain loads and stores on x86). A store first swaps the
// entry's check word for ENTRY_BUSY (a store that finds it busy, or changed
// since it looked, is dropped: another thread is writing that entry), writes
// the data with the entry's write count (bits 6-7 of typeBound) one up, and
// puts the check word back last. A reader takes a copy only when the check
// word and the write count are the same before and after the data and the
// entry was not busy: a copy mixing two stores would need four stores into
// the entry, the last of the same position, within the reader's few loads.
// The full-width search and the preload, which never run beside helpers,
// write entries directly. A position whose check word is ENTRY_BUSY itself
// (one in 2^32) is never stored by the selective search.
constexpr uint32_t ENTRY_BUSY = 0xffffffffu;
constexpr uint8_t ENTRY_WRITES_MASK = 0xc0;
template <class T>
inline T loadField(const T &f) {
  return std::atomic_ref<T>(const_cast<T &>(f)).load(std::memory_order_relaxed);
}
template <class T>
inline void storeField(T &f, T v) {
  std::atomic_ref<T>(f).store(v, std::memory_order_relaxed);
}
// A whole copy of `src`; false when a store was under way meanwhile.
inline bool loadEntry(const MainEntry &src, MainEntry &out) {
  const uint32_t first = std::atomic_ref<uint32_t>(const_cast<uint32_t &>(src.check)).load(std::memory_order_acquire);
  if (first == ENTRY_BUSY) return false;
  out.typeBound = loadField(src.typeBound);
  out.score = loadField(src.score);
  out.depth = loadField(src.depth);
  out.from = loadField(src.from);
  out.to = loadField(src.to);
  out.generation = loadField(src.generation);
  std::atomic_thread_fence(std::memory_order_acquire);
  const uint8_t writes = loadField(src.typeBound);
  out.check = loadField(src.check);
  return out.check == first && writes == out.typeBound;
}
// Takes the entry for a store if its check word is still `seen`.
inline bool lockEntry(MainEntry &dst, uint32_t seen) {
  if (seen == ENTRY_BUSY) return false;
  if (!std::atomic_ref<uint32_t>(dst.check).compare_exchange_strong(seen, ENTRY_BUSY, std::memory_order_relaxed))
    return false;
  std::atomic_thread_fence(std::memory_order_release);
  return true;
}
// Gives a taken entry back unchanged.
inline void unlockEntry(MainEntry &dst, uint32_t check) {
  std::atomic_ref<uint32_t>(dst.check).store(check, std::memory_order_release);
}
// Writes v into a taken entry and gives it back with v's check word.
inline void fillEntry(MainEntry &dst, const MainEntry &v) {
  const uint8_t writes = uint8_t((loadField(dst.typeBound) + 0x40) & ENTRY_WRITES_MASK);
  storeField(dst.score, v.score);
  storeField(dst.depth, v.depth);
  storeField(dst.from, v.from);
  storeField(dst.to, v.to);
  storeField(dst.typeBound, uint8_t((v.typeBound & ~ENTRY_WRITES_MASK) | writes));
  storeField(dst.generation, v.generation);
  unlockEntry(dst, v.check);
}
// The position's entry as a copy, read-only: a stale bucket (of an earlier
// search, for the full-width search) counts as empty and is left as it is.
// For readers that run beside the search threads (the thinking output's
// principal line).
inline bool peekEntry(const Board &b, MainEntry &out) {
  const MainEntry *e = mainBucketOf(b, b.side);
  if (loadField(e->generation) != mainGeneration) return false;
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  for (int i = 0; i < 2; i++)
    if (loadEntry(e[i], out) && out.check == check) return true;
  return false;
}

// ---- Evaluation caches -------------------------------------------------------
// A probe counts `probes` (and `hits` on a match) and returns the key's slot;
// on a miss the caller computes the values and stores them into that slot.

// The pawn entry reads more than the pawn key holds: the king squares (a
// passed pawn's support, the shelter of a king without castling rights) and
// the castling rights (the shelter of a king with them). They are mixed into
// the key the pawn cache is probed with, so an entry is only ever reused for
// the position it was computed for, and what the cache happens to hold never
// changes a value. keys[1] itself stays the pawn key of the board record.
namespace cachekey {
// [0..127] a White king on that square index, [128] no White king (a FEN
// without one); then the same for Black from 129; then the 16 castling sets.
constexpr int BLACK_KING = 129, CASTLING = 258, COUNT = 274;
constexpr std::array<uint64_t, COUNT> makeMixes() {
  std::array<uint64_t, COUNT> m{};
  for (int i = 0; i < COUNT; i++) m[size_t(i)] = splitmix64(0x5041574e00000000ull + uint64_t(i)); // "PAWN"
  return m;
}
inline constexpr std::array<uint64_t, COUNT> mixes = makeMixes();
inline int kingSlot(const Board &b, int code) {
  const PieceList &l = b.pieceList[pieceIdx(code)];
  return l.count ? sqIndex(l.squares[0]) : 128;
}
} // namespace cachekey

inline uint64_t pawnCacheKey(const Board &b) {
  using namespace cachekey;
  return b.keys[1] ^ mixes[size_t(kingSlot(b, KING))] ^ mixes[size_t(BLACK_KING + kingSlot(b, -KING))] ^
         mixes[size_t(CASTLING + (b.castling & 15))];
}

// The caches the evaluation uses on this thread: the global ones, except on
// a helper thread of the selective search, which has caches of its own (an
// entry is read after it is stored, so a shared one could change between).
struct EvalCaches {
  HashTable *pawn, *white, *black;
};
extern thread_local constinit EvalCaches evalCaches;

inline PawnEntry *probePawn(uint64_t key, bool &hit) {
  HashTable &t = *evalCaches.pawn;
  t.probes.inc();
  PawnEntry *e = reinterpret_cast<PawnEntry *>(t.base) + (uint32_t(key) & t.mask);
  hit = e->stored && e->check == uint32_t(key >> 32);
  if (hit) t.hits.inc();
  return e;
}

void storePawn(PawnEntry *e, uint64_t key, int score, int whiteShelter, int blackShelter);

inline PieceEntry *probePiece(HashTable &t, uint64_t key, bool &hit) {
  t.probes.inc();
  PieceEntry *e = reinterpret_cast<PieceEntry *>(t.base) + (uint32_t(key) & t.mask);
  hit = e->check == uint32_t(key >> 32);
  if (hit) t.hits.inc();
  return e;
}

void storePiece(HashTable &t, PieceEntry *e, uint64_t key, int bishopPair, int attack);

// Fetches the next position's buckets and cache entries ahead of use (doMove).
// Forced inline: GCC takes a function made only of prefetches for one without
// side effects and deletes its calls, so out of line it fetched nothing.
[[gnu::always_inline]] inline void prefetchTables(const Board &b);
inline void prefetchTables(const Board &b) {
  const uint32_t lo = uint32_t(b.keys[0]);
  const MainEntry *m = reinterpret_cast<const MainEntry *>(mainHash.base);
  __builtin_prefetch(m + ((lo ^ 1u) & mainHash.mask));
  __builtin_prefetch(m + (~lo & mainHash.mask));
  __builtin_prefetch(reinterpret_cast<const PawnEntry *>(pawnHash.base) + (uint32_t(pawnCacheKey(b)) & pawnHash.mask));
  __builtin_prefetch(reinterpret_cast<const PieceEntry *>(whiteHash.base) + (uint32_t(b.keys[2]) & whiteHash.mask));
  __builtin_prefetch(reinterpret_cast<const PieceEntry *>(blackHash.base) + (uint32_t(b.keys[3]) & blackHash.mask));
}

// ---- Permanent hash file (hash/permhash.cpp) ---------------------------------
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
constexpr int PERM_INFO_BYTES = 48; // the info file: one descriptor image
constexpr int PERM_TO_SHIFT = 7;
constexpr int PERM_TYPE_SHIFT = 14;
constexpr uint32_t PERM_MOVE_BITS = 0x3ffff;
constexpr int PERM_CAP_FACTOR = 4;           // default cap: records per main entry
constexpr int PERM_PRELOAD_SHARE = 4;        // the preload may use 1/4 of the limit
constexpr int64_t PERM_PRELOAD_CAP = 250000; // and at most this (microseconds), untimed searches too
constexpr size_t PERM_PRELOAD_BLOCK = 1024;  // records read between two looks at the clock and the stop
// Most records the data file may hold before appends stop; 0 means
// PERM_CAP_FACTOR times the main table's entries.
extern uint64_t permHashMaxRecords;
void encodePermRecord(const PermRecord &r, uint8_t out[PERM_RECORD_BYTES]);
PermRecord decodePermRecord(const uint8_t in[PERM_RECORD_BYTES]);
// Opens the info and data files at the configured paths (initHash calls it).
void openPermHash();
// Closes the three handles (tests that simulate a restart).
void closePermHash();
uint64_t permHashCap();
