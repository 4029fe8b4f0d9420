#pragma once
// What doMove needs to start fetching the next node's main-table bucket: the
// bucket array and its index mask. allocHash (hash/tables.cpp) owns them and
// keeps them equal to the main table's, so make/unmake needs no hash header;
// reading them costs the same two loads as reading the table descriptor.

#include <cstdint>

constexpr int MAIN_ENTRY_BYTES = 12;

// One main-table entry as bytes: indexing by it scales the index as the
// table's own entry pointer does, in pointer width.
struct BucketSlot {
  uint8_t bytes[MAIN_ENTRY_BYTES];
};

struct BucketIndex {
  const BucketSlot *base; // nullptr until the first allocHash: nothing to fetch
  uint32_t mask;
};

// Kept by hash/tables.cpp, defined with doMove (position/makemove.cpp).
extern BucketIndex mainBuckets;

// The main-table bucket of a position with keys[0] `key` and `side` to move:
// the index the table's probe computes.
inline const BucketSlot *bucketAddress(uint64_t key, int side) {
  return mainBuckets.base + ((uint32_t(key) ^ uint32_t(side)) & mainBuckets.mask);
}
