#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <string>
#include "hash/hash.h"

namespace {

class HashTables : public ::testing::Test {
 protected:
  void SetUp() override {
    clearStats();
    for (HashTable *t : {&mainHash, &pawnHash, &whiteHash, &blackHash, &permHash})
      t->hits = 0, t->probes = 0, t->stores = 0;
    allocHash(mainHash, 1 << 12); // 341 entries' worth -> 256
    purgeHash();
    b.side = 1;
    b.keys[0] = 0x123456789abcdef0ull;
  }
  // A board is large; only keys[0] and side matter to the main table.
  static inline Board b;

  static Move move(int from, int to, int type = 0) {
    Move m{};
    m.from = from, m.to = to, m.type = int8_t(type);
    return m;
  }
  static MainEntry *bucket() { return mainBucket(b); }
  // Another position in the same bucket (same low half, other check word).
  static void otherPosition() { b.keys[0] += 0x0000000100000000ull; }
};

TEST_F(HashTables, SizesRoundDownToPowersOfTwo) {
  struct Case {
    HashTable *t;
    uint64_t bytes;
    uint32_t entries;
  } cases[] = {
      {&mainHash, 64ull << 20, 1u << 22}, // 64 MiB: 2^22 entries, 48 MiB used
      {&mainHash, 32ull << 20, 1u << 21}, // start-up sizes
      {&pawnHash, 8ull << 20, 1u << 19},
      {&whiteHash, 8ull << 20, 1u << 20},
      {&pawnHash, 12ull << 20, 1u << 20}, // exactly 2^20 entries' worth
      {&pawnHash, (12ull << 20) - 1, 1u << 19},
      {&blackHash, 8ull << 20, 1u << 20},
      {&mainHash, 0, 2}, // below one bucket: one bucket
      {&mainHash, 23, 2},
      {&pawnHash, 5, 1},
      {&whiteHash, 0, 1},
  };
  for (const auto &c : cases) {
    allocHash(*c.t, c.bytes);
    EXPECT_EQ(c.t->entries, c.entries) << c.bytes;
    EXPECT_EQ(c.t->size, uint64_t(c.entries) * c.t->entrySize);
    EXPECT_EQ(c.t->mask, c.t == &mainHash ? c.entries - 2 : c.entries - 1);
    EXPECT_EQ(c.t->fill, 0u);
    ASSERT_NE(c.t->base, nullptr);
    const uint8_t *p = c.t->base;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[c.t->size - 1], 0);
  }
  for (HashTable *t : {&pawnHash, &whiteHash, &blackHash}) allocHash(*t, 1 << 12);
}

TEST_F(HashTables, RequestsAreLimitedByMemory) {
  // With 1 GiB usable a 64 GiB request gets what fits; never a crash.
  EXPECT_EQ(hashEntries(64ull << 30, 12, 2, 1ull << 30), 1ull << 26);
  EXPECT_EQ(hashEntries(UINT64_MAX, 8, 1, 1ull << 30), 1ull << 27);
  EXPECT_EQ(hashEntries(UINT64_MAX, 12, 2, UINT64_MAX), 1ull << 31); // the 32-bit fields' limit
  EXPECT_EQ(hashEntries(100, 12, 2, 0), 2u);
}

TEST_F(HashTables, PurgedTableHoldsReplaceableEmptyEntries) {
  Move m = move(48, 112, 9);
  writeHash(b, 512, 1.5f, 0.0f, 2.0f, &m, 0);
  ASSERT_NE(probeHash(b), nullptr);
  purgeHash();
  EXPECT_EQ(mainHash.fill, 0u);
  // Every entry as a probe, a store or the preload sees it.
  for (uint32_t i = 0; i < mainHash.entries; i++) {
    const MainEntry *e = mainBucketAt(i & ~1u) - (i & ~1u);
    EXPECT_EQ(e[i].check, 0u);
    EXPECT_EQ(e[i].score, 0);
    EXPECT_EQ(e[i].depth, 0);
    EXPECT_EQ(entryFrom(e[i]) | entryTo(e[i]), 0);
    EXPECT_TRUE(entryReplaceable(e[i]));
    EXPECT_FALSE(entryTerminal(e[i]));
    EXPECT_EQ(entryBound(e[i]), BOUND_NONE);
  }
  EXPECT_EQ(probeHash(b), nullptr);
  // The first stores count the fill up again.
  writeHash(b, 256, 0.5f, 0.0f, 1.0f, &m, 0);
  EXPECT_EQ(mainHash.fill, 1u);
  otherPosition();
  b.keys[0] += 2; // another bucket
  writeHash(b, 256, 0.5f, 0.0f, 1.0f, &m, 0);
  EXPECT_EQ(mainHash.fill, 2u);
}

// Emptying the table is a new generation, whatever the size: the entries of
// earlier searches read as empty even when their bucket was not touched for
// longer than the 8-bit count takes to come round (the sweep empties it).
TEST_F(HashTables, EntriesOfEarlierSearchesReadAsEmptyAfterAnyNumberOfPurges) {
  Move m = move(48, 112, 9);
  for (int purges : {1, 2, 255, 256, 257, 511, 512, 700}) {
    writeHash(b, 768, 1.5f, 0.0f, 2.0f, &m, 0);
    ASSERT_NE(probeHash(b), nullptr);
    for (int i = 0; i < purges; i++) purgeHash();
    const MainEntry *e = probeHash(b);
    EXPECT_EQ(e, nullptr) << purges;
    const MainEntry *bucket = mainBucket(b);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(bucket[i].depth, 0) << purges;
      EXPECT_TRUE(entryReplaceable(bucket[i])) << purges;
      EXPECT_EQ(entryBound(bucket[i]), BOUND_NONE) << purges;
    }
  }
  // Every bucket of the table: after a full sweep period with no access no
  // raw entry keeps an old generation that could come round again.
  for (uint32_t i = 0; i < mainHash.entries; i += 2) {
    writeHash(b, 256, 0.5f, 0.0f, 1.0f, &m, 0);
    b.keys[0] += 2;
  }
  for (uint32_t i = 0; i < GENERATION_SWEEP_PERIOD; i++) purgeHash();
  const MainEntry *raw = reinterpret_cast<const MainEntry *>(mainHash.base);
  for (uint32_t i = 0; i < mainHash.entries; i += 2) {
    const uint8_t age = uint8_t(mainGeneration - raw[i].generation);
    EXPECT_LT(age, GENERATION_SWEEP_PERIOD) << i;
  }
}

// A purge writes one slice of the table (its sweep), not the table.
TEST_F(HashTables, PurgeWritesOnlyTheSweepSlice) {
  allocHash(mainHash, 1 << 20);
  const uint32_t buckets = mainHash.entries / 2;
  const uint32_t slice = (buckets + GENERATION_SWEEP_PERIOD - 1) / GENERATION_SWEEP_PERIOD;
  for (int round = 0; round < 3; round++) {
    purgeHash();
    const MainEntry *raw = reinterpret_cast<const MainEntry *>(mainHash.base);
    uint32_t written = 0;
    for (uint32_t i = 0; i < mainHash.entries; i += 2) written += raw[i].generation == mainGeneration;
    EXPECT_EQ(written, slice);
  }
  allocHash(mainHash, 1 << 12);
}

TEST_F(HashTables, StoredEntryReadsBack) {
  Move m = move(sqCode(4, 1), sqCode(4, 3), MT_DOUBLE);
  writeHash(b, 768, -0.3125f, -1.0f, 1.0f, &m, 0);
  MainEntry *e = probeHash(b);
  ASSERT_EQ(e, bucket());
  EXPECT_EQ(entryScore(*e), -0.3125f);
  EXPECT_EQ(e->depth, 768);
  EXPECT_EQ(entryFrom(*e), sqCode(4, 1));
  EXPECT_EQ(entryTo(*e), sqCode(4, 3));
  EXPECT_EQ(entryType(*e), MT_DOUBLE);
  EXPECT_EQ(entryBound(*e), BOUND_EXACT);
  EXPECT_FALSE(entryReplaceable(*e));
  EXPECT_EQ(mainHash.stores, 1u);
  EXPECT_EQ(mainHash.hits, 1u);
  EXPECT_EQ(mainHash.probes, 1u);
}

TEST_F(HashTables, BoundFollowsTheWindow) {
  struct Case {
    float score, alpha, beta;
    int terminal, bound;
  } cases[] = {{-1.0f, -1.0f, 1.0f, 0, BOUND_UPPER}, {-2.0f, -1.0f, 1.0f, 0, BOUND_UPPER}, {0.0f, -1.0f, 1.0f, 0, BOUND_EXACT}, {1.0f, -1.0f, 1.0f, 0, BOUND_LOWER}, {-2.0f, -1.0f, 1.0f, 1, BOUND_EXACT}, {5.0f, -1.0f, 1.0f, 1, BOUND_EXACT}};
  for (const auto &c : cases) {
    purgeHash();
    writeHash(b, 256, c.score, c.alpha, c.beta, nullptr, c.terminal);
    EXPECT_EQ(entryBound(*probeHash(b)), c.bound) << c.score << " " << c.terminal;
  }
}

TEST_F(HashTables, ScoreIsClampedToSixteenBits) {
  writeHash(b, 0, 512.0f, 511.0f, 512.0f, nullptr, 0); // a quiescence result under a null window
  EXPECT_EQ(probeHash(b)->score, INT16_MAX);
  EXPECT_GT(entryScore(*probeHash(b)), 511.9f);
  purgeHash();
  writeHash(b, 0, -512.0f, -512.0f, -511.0f, nullptr, 0);
  EXPECT_EQ(entryScore(*probeHash(b)), -512.0f);
  purgeHash();
  writeHash(b, 0, 1e9f, 0.0f, 1.0f, nullptr, 0);
  EXPECT_EQ(probeHash(b)->score, INT16_MAX);
}

TEST_F(HashTables, ShallowerResultForSamePositionIsDropped) {
  Move m1 = move(4, 8), m2 = move(12, 16);
  writeHash(b, 1024, 1.0f, 0.0f, 2.0f, &m1, 0);
  writeHash(b, 512, -1.0f, 0.0f, 2.0f, &m2, 0);
  MainEntry *e = bucket();
  EXPECT_EQ(e[0].depth, 1024);
  EXPECT_EQ(entryFrom(e[0]), 4);
  EXPECT_TRUE(entryReplaceable(e[1])); // the second slot is untouched
  EXPECT_EQ(stats.ttStores2, 0u);
  EXPECT_EQ(mainHash.stores, 1u);
}

TEST_F(HashTables, EqualOrDeeperResultShiftsTheOldOne) {
  Move m1 = move(4, 8), m2 = move(12, 16), m3 = move(20, 24);
  writeHash(b, 512, 1.0f, 0.0f, 2.0f, &m1, 0);
  writeHash(b, 512, 0.5f, 0.0f, 2.0f, &m2, 0); // equal depth
  MainEntry *e = bucket();
  EXPECT_EQ(entryFrom(e[0]), 12);
  EXPECT_EQ(entryFrom(e[1]), 4);
  EXPECT_EQ(e[1].check, e[0].check);
  EXPECT_FALSE(entryReplaceable(e[1]));
  EXPECT_EQ(stats.ttShift2, 1u);
  EXPECT_EQ(mainHash.fill, 2u);
  writeHash(b, 768, 0.25f, 0.0f, 2.0f, &m3, 0); // deeper
  EXPECT_EQ(entryFrom(e[0]), 20);
  EXPECT_EQ(entryFrom(e[1]), 12);
  EXPECT_EQ(stats.ttShift2, 2u);
  EXPECT_EQ(mainHash.fill, 2u); // the second slot was already in use
  EXPECT_EQ(mainHash.stores, 3u);
}

TEST_F(HashTables, OtherPositionNeverShiftsTheFirstSlot) {
  Move m1 = move(4, 8), m2 = move(12, 16), m3 = move(20, 24);
  writeHash(b, 1024, 1.0f, 0.0f, 2.0f, &m1, 0);
  const uint32_t firstCheck = bucket()[0].check;
  otherPosition();
  // Shallower than the first slot: into the second.
  writeHash(b, 512, 0.5f, 0.0f, 2.0f, &m2, 0);
  MainEntry *e = bucket();
  EXPECT_EQ(e[0].check, firstCheck);
  EXPECT_EQ(entryFrom(e[1]), 12);
  EXPECT_EQ(stats.ttStores2, 1u);
  EXPECT_EQ(probeHash(b), e + 1);
  EXPECT_EQ(stats.ttHits2, 1u);
  // Not shallower: replaces the first slot, which is not moved.
  otherPosition();
  writeHash(b, 1024, 0.25f, 0.0f, 2.0f, &m3, 0);
  EXPECT_EQ(entryFrom(e[0]), 20);
  EXPECT_NE(e[0].check, firstCheck);
  EXPECT_EQ(entryFrom(e[1]), 12);
  EXPECT_EQ(stats.ttShift2, 0u);
}

TEST_F(HashTables, ReplaceableEntryYieldsWhateverItsDepth) {
  MainEntry *e = bucket();
  e[0].depth = 4000; // as a preloaded entry: deep, but replaceable
  e[0].check = 77;
  writeHash(b, 256, 1.0f, 0.0f, 2.0f, nullptr, 0);
  EXPECT_EQ(e[0].depth, 256);
  EXPECT_EQ(e[0].check, uint32_t(b.keys[0] >> 32));
  EXPECT_EQ(stats.ttStores2, 0u);
}

TEST_F(HashTables, TerminalResultIsValidAtAnyDepth) {
  Move none{};
  writeHash(b, 256, -512.0f + 1, -1.0f, 1.0f, &none, 1); // mated at the node
  MainEntry *e = probeHash(b);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(entryTerminal(*e));
  EXPECT_EQ(entryBound(*e), BOUND_EXACT);
  // A shallower store for the position leaves the terminal result in place.
  writeHash(b, 0, 3.0f, -1.0f, 1.0f, &none, 0);
  e = probeHash(b);
  EXPECT_TRUE(entryTerminal(*e));
  EXPECT_EQ(entryScore(*e), -511.0f);
}

TEST_F(HashTables, SideToMoveSelectsTheBucket) {
  writeHash(b, 256, 1.0f, 0.0f, 2.0f, nullptr, 0);
  MainEntry *white = bucket();
  b.side = -1;
  EXPECT_NE(bucket(), white);
  EXPECT_EQ(probeHash(b), nullptr);
  b.side = 1;
  EXPECT_EQ(probeHash(b), white);
}

TEST_F(HashTables, EntryWithoutBoundCountsAsPreloadedHit) {
  MainEntry *e = bucket();
  e[0].check = uint32_t(b.keys[0] >> 32); // as loaded from the permanent file
  const uint64_t preloaded = permHash.hits, hits = mainHash.hits;
  EXPECT_EQ(probeHash(b), e);
  EXPECT_EQ(permHash.hits, preloaded + 1);
  EXPECT_EQ(mainHash.hits, hits);
}

TEST_F(HashTables, CachesCountProbesHitsStoresAndFill) {
  allocHash(pawnHash, 1 << 12);
  allocHash(whiteHash, 1 << 12);
  const uint64_t key = 0xfeedface00000005ull;
  bool hit;
  PawnEntry *p = probePawn(key, hit);
  EXPECT_FALSE(hit);
  storePawn(p, key, 10, -20, 30);
  EXPECT_EQ(pawnHash.fill, 1u);
  p = probePawn(key, hit);
  EXPECT_TRUE(hit);
  EXPECT_EQ(p->score, 10);
  EXPECT_EQ(p->whiteShelter, -20);
  EXPECT_EQ(p->blackShelter, 30);
  storePawn(probePawn(key ^ (1ull << 40), hit), key ^ (1ull << 40), 1, 2, 3); // same slot, overwritten
  EXPECT_EQ(pawnHash.fill, 1u);
  EXPECT_EQ(pawnHash.probes, 3u);
  EXPECT_EQ(pawnHash.hits, 1u);
  EXPECT_EQ(pawnHash.stores, 2u);
  EXPECT_FALSE(probePawn(0, hit)->stored); // key 0: an empty entry is no hit
  EXPECT_FALSE(hit);

  PieceEntry *w = probePiece(whiteHash, key, hit);
  EXPECT_FALSE(hit);
  storePiece(whiteHash, w, key, 16, -95);
  w = probePiece(whiteHash, key, hit);
  EXPECT_TRUE(hit);
  EXPECT_EQ(w->bishopPair, 16);
  EXPECT_EQ(w->attack, -95);
  EXPECT_EQ(whiteHash.fill, 0u);
}

} // namespace

namespace {

Board &HashTablesPrefetchBoard() {
  static Board b;
  return b;
}

// doMove prefetches through its own copy of the main table's bucket array:
// after every resize it must name the bucket the probe reads, for both sides.
// A table made anew is all zero, also where the one before it was written
// (its pages are the system's fresh ones, never cleared a second time), and
// one of a huge page or more sits on a huge-page boundary.
TEST_F(HashTables, NewTableIsZeroAndLargeOnesAreHugePageAligned) {
  allocHash(pawnHash, 8ull << 20);
  std::memset(pawnHash.base, 0x5a, pawnHash.size);
  allocHash(pawnHash, 8ull << 20);
  const uint8_t *p = pawnHash.base;
  bool zero = true;
  for (uint64_t i = 0; i < pawnHash.size; i += 4093) zero &= p[i] == 0;
  EXPECT_TRUE(zero);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2u << 20), 0u);
  allocHash(pawnHash, 1 << 12);
}

// The two piece caches share what the other tables leave, equally, however
// much is asked (start-up with every size at 2^40 gave 2048 and 512 MiB).
TEST_F(HashTables, PieceCachesShareTheRoomEqually) {
  const uint64_t saved = hashMemoryLimit;
  hashMemoryLimit = 16ull << 20;
  allocHash(pawnHash, 1 << 12);
  allocHash(mainHash, 4ull << 20); // 2^18 entries, 3 MiB
  const uint64_t granted = allocTables(whiteHash, &blackHash, 1ull << 40);
  EXPECT_EQ(whiteHash.size, blackHash.size);
  EXPECT_EQ(whiteHash.entries, 1u << 19); // 6.5 MiB each fit: 4 MiB each
  EXPECT_LE(granted, (16ull << 20) / 2);
  EXPECT_LE(mainHash.size + pawnHash.size + whiteHash.size + blackHash.size, 16ull << 20);
  hashMemoryLimit = saved;
  for (HashTable *t : {&whiteHash, &blackHash}) allocHash(*t, 1 << 12);
  allocHash(mainHash, 1 << 12);
}

// Virtual memory of this process now, from the system.
[[maybe_unused]] static uint64_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Under an address-space limit (ulimit -v) the second cache got less than the
// first while the reply named the first's size: now both get the smaller.
TEST_F(HashTables, PieceCachesStayEqualUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#else
  const uint64_t used = addressSpaceBytes();
  if (used == 0) GTEST_SKIP() << "no /proc/self/status";
  allocHash(mainHash, 1 << 12);
  const pid_t child = fork();
  if (child == 0) {
    // Room for one cache of 64 MiB, not for two.
    rlimit limit{used + (100ull << 20), used + (100ull << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    allocTables(whiteHash, &blackHash, 64ull << 20);
    const bool equal = whiteHash.size == blackHash.size && whiteHash.entries == blackHash.entries;
    _exit(!equal ? 1 : whiteHash.size >= (64ull << 20) ? 2
                                                       : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the piece caches differ";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the limit left room for both: it proves nothing";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(HashTablesPrefetch, BucketIndexFollowsEveryResize) {
  Board &b = HashTablesPrefetchBoard();
  for (uint64_t bytes : {uint64_t(1) << 12, uint64_t(1) << 20, uint64_t(24), uint64_t(1) << 16}) {
    allocHash(mainHash, bytes);
    EXPECT_EQ(static_cast<const void *>(mainBuckets.base), static_cast<const void *>(mainHash.base));
    EXPECT_EQ(mainBuckets.mask, mainHash.mask);
    for (uint64_t key : {0x123456789abcdef0ull, 0xfedcba9876543211ull, 0ull})
      for (int side : {1, -1}) {
        b.keys[0] = key;
        EXPECT_EQ(static_cast<const void *>(bucketAddress(key, side)),
                  static_cast<const void *>(mainBucketOf(b, side)));
      }
  }
  allocHash(mainHash, MAIN_HASH_BYTES);
}

} // namespace
