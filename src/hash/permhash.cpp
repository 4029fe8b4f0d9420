// The permanent hash: results of deep searches appended to a data file and
// loaded into the main table before every search, across searches and runs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "hash/hash.h"
#include "hash/hashconfig.h"
#include "position/endian.h"
#include "position/timelimits.h"

uint64_t permHashMaxRecords = 0;

// Handles: info file ("r+"), data file for reading ("r") and for appending
// ("a"). Each stays nullptr when its open failed; they are never closed in a
// run (closePermHash exists for tests that simulate a restart).
static FILE *permInfoFile = nullptr;
static FILE *permHashFile = nullptr;
static FILE *permTempFile = nullptr;
// The info file's 48 bytes as read: only the preloaded-hit counter at
// offset 16 is ever rewritten, every other byte goes back as it came.
static std::array<uint8_t, PERM_INFO_BYTES> permInfoImage;
// Whole records in the data file: those found at opening plus those appended.
static uint64_t permRecords = 0;

void encodePermRecord(const PermRecord &r, uint8_t out[PERM_RECORD_BYTES]) {
  store32(out, r.indexKey);
  store32(out + 4, r.check);
  store32(out + 8, uint32_t(uint16_t(r.score)) | uint32_t(uint16_t(r.depth)) << 16);
  // Bits 18-31 carry no meaning; they are written as 0.
  store32(out + 12, r.move & PERM_MOVE_BITS);
}

PermRecord decodePermRecord(const uint8_t in[PERM_RECORD_BYTES]) {
  uint32_t sd = load32(in + 8);
  return PermRecord{load32(in), load32(in + 4), int16_t(uint16_t(sd)), int16_t(uint16_t(sd >> 16)),
                    load32(in + 12)};
}

// Descriptor fields of the info image; the pointer at offset 12 is a 32-bit
// slot in the file and means nothing in this process.
static void decodeInfo() {
  const uint8_t *p = permInfoImage.data();
  permHash.size = load32(p);
  permHash.entries = load32(p + 4);
  permHash.mask = load32(p + 8);
  permHash.base = nullptr;
  permHash.hits = load64(p + 16);
  permHash.probes = load64(p + 24);
  permHash.stores = load64(p + 32);
  permHash.fill = load32(p + 40);
  permHash.entrySize = load32(p + 44);
}

// The descriptor as with no info file: all zero.
static void resetPermHash() {
  permHash.size = 0;
  permHash.entries = 0;
  permHash.mask = 0;
  permHash.base = nullptr;
  permHash.hits = 0;
  permHash.probes = 0;
  permHash.stores = 0;
  permHash.fill = 0;
  permHash.entrySize = 0;
}

void closePermHash() {
  for (FILE **f : {&permInfoFile, &permHashFile, &permTempFile})
    if (*f) {
      std::fclose(*f);
      *f = nullptr;
    }
  permRecords = 0;
}

// A torn last write leaves a tail shorter than a record; appending after it
// would misalign every later record, so it is cut off before the append
// handle opens. Returns 0 when such a tail exists and cannot be removed: the
// file is then only read, never appended to.
static int trimTornTail(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0)
    return 1;
  off_t whole = st.st_size - st.st_size % PERM_RECORD_BYTES;
  permRecords = uint64_t(whole) / PERM_RECORD_BYTES;
  return whole == st.st_size || truncate(path, whole) == 0;
}

// The data file is the user's own: created readable and writable by the
// owner only.
static FILE *openAppend(const char *path) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  FILE *f = fdopen(fd, "a");
  if (!f)
    close(fd);
  return f;
}

void openPermHash() {
  closePermHash();
  resetPermHash();
  permInfoImage.fill(0);
  // Missing files or directory disable the feature silently; the program
  // never creates the info file.
  permInfoFile = std::fopen(permInfoFileName, "r+");
  if (permInfoFile) {
    if (std::fread(permInfoImage.data(), PERM_INFO_BYTES, 1, permInfoFile) == 1)
      decodeInfo();
    else
      permInfoImage.fill(0);
  }
  int appendable = trimTornTail(permHashFileName);
  permHashFile = std::fopen(permHashFileName, "r");
  if (appendable)
    permTempFile = openAppend(permHashFileName);
}

uint64_t permHashCap() {
  return permHashMaxRecords ? permHashMaxRecords : uint64_t(PERM_CAP_FACTOR) * mainHash.entries;
}

void appendPermanent(uint32_t indexKey, const MainEntry &e) {
  if (!permTempFile || permRecords >= permHashCap())
    return;
  PermRecord r{indexKey, e.check, e.score, e.depth,
               uint32_t(e.from & 0x7f) | uint32_t(e.to & 0x7f) << PERM_TO_SHIFT |
                   uint32_t(e.typeBound & ENTRY_TYPE_MASK) << PERM_TYPE_SHIFT};
  uint8_t bytes[PERM_RECORD_BYTES];
  encodePermRecord(r, bytes);
  // Write errors are ignored; the count still advances so that a failing
  // disk is not retried at every store.
  std::fwrite(bytes, PERM_RECORD_BYTES, 1, permTempFile);
  permRecords++;
}

static void loadRecord(const PermRecord &r) {
  MainEntry &slot = reinterpret_cast<MainEntry *>(mainHash.base)[r.indexKey & mainHash.mask];
  if (r.depth < slot.depth)
    return;
  slot.check = r.check;
  slot.score = r.score;
  slot.depth = r.depth;
  slot.from = uint8_t(r.move & 0x7f);
  slot.to = uint8_t((r.move >> PERM_TO_SHIFT) & 0x7f) | ENTRY_REPLACEABLE;
  // No bound: a loaded entry never cuts the search, it only orders moves.
  // Bits 6-7 of the byte stay as they were.
  slot.typeBound = uint8_t((slot.typeBound & 0xc0) | ((r.move >> PERM_TYPE_SHIFT) & ENTRY_TYPE_MASK));
}

// The part of a timed search the preload may use: the file only grows and is
// read before every search, so without a bound a large file would eat the
// clock and the hard limit would stop the search before its first move.
static int64_t preloadBudget() {
  uint64_t limit = t0 ? t0 : t1;
  return limit ? int64_t(limit / PERM_PRELOAD_SHARE) : -1;
}

void preloadHash() {
  if (!permHashFile || !mainHash.base)
    return;
  std::rewind(permHashFile);
  int64_t budget = preloadBudget();
  static std::array<uint8_t, PERM_RECORD_BYTES * 1024> chunk;
  for (;;) {
    // A short read ends the preload; a partial record at the end is ignored.
    size_t got = std::fread(chunk.data(), PERM_RECORD_BYTES, 1024, permHashFile);
    for (size_t i = 0; i < got; i++)
      loadRecord(decodePermRecord(chunk.data() + i * PERM_RECORD_BYTES));
    if (got < 1024)
      break;
    if (budget >= 0 && searchTime() - stats.startTime > budget)
      break;
  }
}

void flushHash() {
  if (permInfoFile) {
    store64(permInfoImage.data() + 16, permHash.hits);
    std::rewind(permInfoFile);
    std::fwrite(permInfoImage.data(), PERM_INFO_BYTES, 1, permInfoFile);
    std::fflush(permInfoFile);
  }
  if (permTempFile)
    std::fflush(permTempFile);
}
