// Temporary stand-in until the tables land.
#include "hash/hash.h"

HashTable mainHash, pawnHash, whiteHash, blackHash, permHash;

void prefetchTables(const Board &) {}
void initHash() { initKeys(); }
void allocHash(HashTable &, uint64_t) {}
