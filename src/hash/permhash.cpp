// Permanent hash file. Not built yet: until it is, there is no file to load or
// to append to, and these are no-ops so that the search can call them already.
#include "hash/hash.h"

void preloadHash() {}

void flushHash() {}

void appendPermanent(uint32_t, const MainEntry &) {}
