// The main transposition table and the evaluation caches: sizing, storing and
// purging (the probes are inline in hash.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <system_error>
#include <thread>
#include <vector>
#include "hash/hash.h"

namespace {

// Until allocHash runs, each table is one bucket of built-in storage, so a
// probe or store made before start-up has finished is harmless.
alignas(64) uint8_t builtinMain[2 * sizeof(MainEntry)];
alignas(64) uint8_t builtinPawn[sizeof(PawnEntry)];
alignas(64) uint8_t builtinWhite[sizeof(PieceEntry)];
alignas(64) uint8_t builtinBlack[sizeof(PieceEntry)];

uint8_t *builtinOf(const HashTable &t, uint32_t &bytes) {
  if (&t == &mainHash) return bytes = sizeof builtinMain, builtinMain;
  if (&t == &pawnHash) return bytes = sizeof builtinPawn, builtinPawn;
  if (&t == &whiteHash) return bytes = sizeof builtinWhite, builtinWhite;
  return bytes = sizeof builtinBlack, builtinBlack;
}

// Half the physical memory: zero-filling all of it would invite the
// out-of-memory killer. No limit when the system does not tell.
uint64_t memoryLimit() {
  if (hashMemoryLimit) return hashMemoryLimit;
  long pageSize = sysconf(_SC_PAGESIZE), pages = sysconf(_SC_PHYS_PAGES);
  if (pageSize <= 0 || pages <= 0) return UINT64_MAX;
  return uint64_t(pageSize) * uint64_t(pages) / 2;
}

// A table's memory comes straight from the system as anonymous pages (zero,
// so nothing clears them a second time). From a huge page up the mapping is
// aligned to one and marked for huge pages where the system offers them: a
// table of gigabytes then takes a few thousand faults instead of a million.
constexpr uint64_t HUGE_PAGE = uint64_t(2) << 20;

uint64_t pageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? uint64_t(page) : 4096;
}

// The length mapped for a table of `bytes`; the same rule frees it.
uint64_t mappedLength(uint64_t bytes) {
  const uint64_t unit = bytes >= HUGE_PAGE ? HUGE_PAGE : pageSize();
  return (bytes + unit - 1) / unit * unit;
}

uint8_t *mapTable(uint64_t bytes) {
  const uint64_t len = mappedLength(bytes);
  const uint64_t slack = len >= HUGE_PAGE ? HUGE_PAGE : 0;
  void *p = mmap(nullptr, len + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = uintptr_t(p), aligned = start;
  if (slack) {
    aligned = (start + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = aligned + len, mapEnd = start + len + slack;
    if (mapEnd > end) munmap(reinterpret_cast<void *>(end), mapEnd - end);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(aligned), len, MADV_HUGEPAGE);
#endif
  }
  return reinterpret_cast<uint8_t *>(aligned);
}

void unmapTable(uint8_t *base, uint64_t bytes) { munmap(base, mappedLength(bytes)); }

// Takes the pages of [base, base + len) from the system now, so that no
// search pays for first touches: in one call where the system can, else by
// writing a byte of every page.
void populate(uint8_t *base, uint64_t len) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  if (madvise(base, len, MADV_POPULATE_WRITE) == 0) return;
  const uint64_t step = pageSize();
  volatile uint8_t *p = base;
  for (uint64_t i = 0; i < len; i += step) p[i] = 0;
}

// Populating is the kernel zeroing pages: spread over several threads it
// scales with the cores, so a resize of gigabytes answers in a fraction of a
// second. Slices are whole huge pages; a small table is one slice.
constexpr uint64_t SLICE_MIN = uint64_t(64) << 20;
constexpr unsigned POPULATE_THREADS = 8;

void populateTable(uint8_t *base, uint64_t bytes) {
  const uint64_t len = mappedLength(bytes);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t wanted = std::min<uint64_t>({POPULATE_THREADS, cores, len / SLICE_MIN});
  if (wanted <= 1) return populate(base, len);
  const uint64_t slice = (len / wanted + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  std::vector<std::thread> helpers;
  uint64_t at = slice; // the first slice is this thread's own
  for (; at < len; at += slice) {
    const uint64_t n = std::min(slice, len - at);
    try {
      helpers.emplace_back(populate, base + at, n);
    } catch (const std::system_error &) {
      populate(base + at, n); // no thread to be had: this one does it
    }
  }
  populate(base, std::min(slice, len));
  for (std::thread &h : helpers) h.join();
}

int16_t clamp16(long v) { return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

} // namespace

constinit HashTable mainHash(12, 2, 0, builtinMain);
constinit HashTable pawnHash(12, 1, 0, builtinPawn);
constinit HashTable whiteHash(8, 1, 0, builtinWhite);
constinit HashTable blackHash(8, 1, 0, builtinBlack);
constinit HashTable permHash;
uint8_t mainGeneration = 0;

// The next bucket the purge's sweep looks at.
static uint32_t sweepNext = 0;
uint64_t hashMemoryLimit = 0;
thread_local constinit EvalCaches evalCaches{&pawnHash, &whiteHash, &blackHash};

// The four tables together stay within the limit: a table gets at most what
// the other three leave of it.
uint64_t tableRoom(const HashTable &t) {
  uint64_t others = 0;
  for (const HashTable *o : {&mainHash, &pawnHash, &whiteHash, &blackHash})
    if (o != &t && o->owned) others += o->size;
  const uint64_t limit = memoryLimit();
  return others < limit ? limit - others : 0;
}

void initHash() {
  mainHash.entrySize = 12;
  pawnHash.entrySize = 12;
  whiteHash.entrySize = 8;
  blackHash.entrySize = 8;
  openPermHash();
  initKeys();
}

uint64_t hashEntries(uint64_t bytes, uint32_t entrySize, uint64_t minEntries, uint64_t limitBytes) {
  bytes = std::min(bytes, limitBytes);
  // An exact power of two by bit arithmetic, not by a floating-point log, so
  // that a request of exactly 2^n entries' worth gives 2^n entries.
  uint64_t n = std::bit_floor(bytes / entrySize);
  // One bucket at least: the main table's mask needs two entries. At most 2^31
  // entries, so that the count and the mask fit their 32-bit fields.
  return std::clamp<uint64_t>(n, minEntries, uint64_t(1) << 31);
}

void allocHash(HashTable &t, uint64_t bytes) {
  if (&t == &permHash || t.entrySize == 0) return; // the info record has no entries
  const bool main = &t == &mainHash;
  const uint64_t minEntries = main ? 2 : 1;
  if (t.owned) unmapTable(t.base, t.size);
  t.base = nullptr, t.owned = false;
  uint64_t n = hashEntries(bytes, t.entrySize, minEntries, tableRoom(t));
  for (;;) {
    t.base = mapTable(n * t.entrySize);
    if (t.base || n <= minEntries) break;
    n = hashEntries(n * t.entrySize / 2, t.entrySize, minEntries, UINT64_MAX);
  }
  if (t.base) {
    t.owned = true;
  } else { // not even one bucket: fall back to the built-in one
    uint32_t b;
    t.base = builtinOf(t, b);
    std::memset(t.base, 0, b);
    n = minEntries;
  }
  t.entries = uint32_t(n);
  t.mask = uint32_t(main ? n - 2 : n - 1);
  t.size = n * t.entrySize;
  t.fill = 0;
  if (t.owned) populateTable(t.base, t.size);
  if (main) {
    mainBuckets = {reinterpret_cast<const BucketSlot *>(t.base), t.mask};
    // All zero, generation 0: the table as created, until the first purge.
    mainGeneration = 0;
    sweepNext = 0;
  }
}

uint64_t allocTables(HashTable &t, HashTable *twin, uint64_t bytes) {
  // The two piece caches share what the others leave, so that they stay
  // equal: the twin is made small first, so its old size is not counted.
  if (twin) allocHash(*twin, 0);
  const uint64_t room = tableRoom(t) / (twin ? 2 : 1);
  const uint64_t granted = std::min(bytes, room);
  allocHash(t, granted);
  if (twin) {
    allocHash(*twin, granted);
    // The system may give the second less than the first (an address-space
    // limit): both get the smaller size, so that a reply names them truly.
    if (twin->size < t.size) allocHash(t, twin->size);
    else if (t.size < twin->size) allocHash(*twin, t.size);
  }
  return granted;
}

void clearStaleBucket(MainEntry *bucket) {
  for (int i = 0; i < 2; i++) {
    MainEntry &e = bucket[i];
    e.check = 0;
    e.score = 0;
    e.depth = 0;
    e.from = 0;
    e.to = ENTRY_REPLACEABLE;
    e.typeBound &= uint8_t(~(ENTRY_TYPE_MASK | BOUND_MASK));
    e.generation = mainGeneration;
  }
}

void purgeHash() {
  mainGeneration++;
  mainHash.fill = 0;
  // The sweep: a slice of the table, so that every bucket is emptied at
  // least once in GENERATION_SWEEP_PERIOD purges and never reads as current
  // when the count comes round to its generation again.
  MainEntry *e = reinterpret_cast<MainEntry *>(mainHash.base);
  const uint32_t buckets = mainHash.entries / 2;
  const uint32_t slice = (buckets + GENERATION_SWEEP_PERIOD - 1) / GENERATION_SWEEP_PERIOD;
  for (uint32_t i = 0; i < slice; i++) {
    if (sweepNext >= buckets) sweepNext = 0;
    MainEntry *bucket = e + 2 * uint64_t(sweepNext);
    if (bucketIsStale(bucket)) clearStaleBucket(bucket);
    sweepNext++;
  }
}

void writeHash(Board &b, int depth, float score, float alpha, float beta, const Move *best, int terminal) {
  MainEntry *bucket = mainBucket(b);
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  MainEntry *target;
  // A deeper first slot stays; its own position needs nothing new.
  if (bucket[0].depth > depth && !entryReplaceable(bucket[0])) {
    if (bucket[0].check == check) return;
    target = bucket + 1;
    stats.ttStores2.inc();
  } else {
    // An equal or deeper result for the same position keeps the old
    // one as a second chance.
    if (!entryReplaceable(bucket[0]) && bucket[0].check == check) {
      if (entryReplaceable(bucket[1])) mainHash.fill.inc();
      bucket[1] = bucket[0];
      stats.ttShift2.inc();
    }
    target = bucket;
    mainHash.stores.inc();
  }
  if (entryReplaceable(*target)) mainHash.fill.inc();
  // The depth is clamped to 16 bits as the score is, as a belt.
  target->check = check;
  target->score = storedScore(score);
  target->depth = clamp16(depth);
  const int from = best ? best->from : 0, to = best ? best->to : 0, type = best ? best->type : 0;
  target->from = uint8_t(((from >> 2) & ENTRY_SQUARE_MASK) | (terminal ? ENTRY_TERMINAL : 0));
  target->to = uint8_t((to >> 2) & ENTRY_SQUARE_MASK); // replaceable flag cleared
  const int bound = resultBound(score, alpha, beta, terminal);
  target->typeBound = uint8_t((target->typeBound & 0xc0) | (bound << BOUND_SHIFT) | (type & ENTRY_TYPE_MASK));
  if (depth >= permPly) appendPermanent(uint32_t(b.keys[0]) ^ uint32_t(b.side), *target);
}

void storePawn(PawnEntry *e, uint64_t key, int score, int whiteShelter, int blackShelter) {
  HashTable &t = *evalCaches.pawn;
  if (!e->stored) t.fill.inc();
  e->check = uint32_t(key >> 32);
  e->score = clamp16(score);
  e->whiteShelter = clamp16(whiteShelter);
  e->blackShelter = clamp16(blackShelter);
  e->stored = 1;
  t.stores.inc();
}

void storePiece(HashTable &t, PieceEntry *e, uint64_t key, int bishopPair, int attack) {
  e->check = uint32_t(key >> 32);
  e->bishopPair = clamp16(bishopPair);
  e->attack = clamp16(attack);
  t.stores.inc();
}
