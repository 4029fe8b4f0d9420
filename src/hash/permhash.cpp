// The permanent hash: results of deep searches appended to a data file and
// loaded into the main table before every search, across searches and runs.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hash/hash.h"
#include "hash/hashconfig.h"
#include "position/endian.h"
#include "position/output.h"
#include "position/safefile.h"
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
// Whole records in the data file, as last counted (at opening, at each append).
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

// Opens one of the permanent files. The files may sit in a directory others
// can write to: a link at the name (symbolic, or a second hard link), or a
// name that holds no regular file, disables the permanent hash with a
// message rather than being read, cut or written through. -1 when the file
// is not there (silently) or refused (`refused` set).
static int openPermanent(const char *path, int access, bool *refused, OpenResult *info = nullptr) {
  OpenResult r = openRegular(path, access, 0600, NAME_UNIQUE);
  if (info)
    *info = r;
  if (r.status == OPEN_LINK || r.status == OPEN_NOT_REGULAR) {
    output("permanent hash file %s %s: running without the permanent hash", path, openProblem(r));
    *refused = true;
  }
  return r.fd;
}

static FILE *streamOf(int fd, const char *how) {
  if (fd < 0)
    return nullptr;
  FILE *f = fdopen(fd, how);
  if (!f)
    close(fd);
  return f;
}

// An info file of any size but 48 bytes is damaged: its bytes are kept aside
// under the name with ".bad" added, and a fresh one (all zero) takes its
// place. Returns the fresh file's descriptor, or -1 (info record disabled)
// when the old one could not be moved aside.
static int renewInfoFile(int fd, long long size) {
  close(fd);
  std::array<char, PATH_SIZE + 8> aside;
  std::snprintf(aside.data(), aside.size(), "%s.bad", permInfoFileName);
  if (std::rename(permInfoFileName, aside.data()) != 0) {
    output("permanent hash info %s is damaged (%lld bytes) and cannot be kept aside: %s", permInfoFileName, size,
           std::strerror(errno));
    return -1;
  }
  bool refused = false;
  fd = openPermanent(permInfoFileName, O_RDWR | O_CREAT, &refused);
  const std::array<uint8_t, PERM_INFO_BYTES> zero{};
  if (fd >= 0 && pwrite(fd, zero.data(), zero.size(), 0) != PERM_INFO_BYTES) {
    close(fd);
    fd = -1;
  }
  output("permanent hash info %s was damaged (%lld bytes): kept as %s, %s", permInfoFileName, size, aside.data(),
         fd >= 0 ? "a fresh one is written" : "no fresh one could be written");
  return fd;
}

void openPermHash() {
  closePermHash();
  resetPermHash();
  permInfoImage.fill(0);
  bool refused = false;
  // A missing info file disables the record silently; the program never
  // creates it (only renews a damaged one).
  OpenResult info;
  int infoFd = openPermanent(permInfoFileName, O_RDWR, &refused, &info);
  if (infoFd >= 0 && info.size != PERM_INFO_BYTES)
    infoFd = renewInfoFile(infoFd, info.size);
  // The data file: the read handle only when it exists, the append handle
  // creating it. Both must name the one file they were opened on.
  OpenResult read, append;
  int readFd = openPermanent(permHashFileName, O_RDONLY, &refused, &read);
  int appendFd = refused ? -1 : openPermanent(permHashFileName, O_WRONLY | O_APPEND | O_CREAT, &refused, &append);
  if (readFd >= 0 && appendFd >= 0 && (read.device != append.device || read.inode != append.inode)) {
    output("permanent hash file %s changed while it was opened: running without the permanent hash",
           permHashFileName);
    refused = true;
  }
  if (refused) {
    for (int fd : {infoFd, readFd, appendFd})
      if (fd >= 0)
        close(fd);
    return;
  }
  if (appendFd >= 0) {
    // A torn last write leaves a tail shorter than a record; appending after
    // it would misalign every later record, so it is cut off first. When it
    // cannot be, the file is only read, never appended to.
    long long whole = append.size - append.size % PERM_RECORD_BYTES;
    permRecords = uint64_t(whole) / PERM_RECORD_BYTES;
    if (whole != append.size && ftruncate(appendFd, off_t(whole)) != 0) {
      close(appendFd);
      appendFd = -1;
    }
  } else if (readFd >= 0) {
    permRecords = uint64_t(read.size) / PERM_RECORD_BYTES;
  }
  permInfoFile = streamOf(infoFd, "r+");
  if (permInfoFile && std::fread(permInfoImage.data(), PERM_INFO_BYTES, 1, permInfoFile) == 1)
    decodeInfo();
  else
    permInfoImage.fill(0);
  permHashFile = streamOf(readFd, "r");
  permTempFile = streamOf(appendFd, "a");
}

uint64_t permHashCap() {
  return permHashMaxRecords ? permHashMaxRecords : uint64_t(PERM_CAP_FACTOR) * mainHash.entries;
}

// The cap is counted from the file, not by this process: engines sharing the
// state directory append to the one file, and the lock makes the count and
// the append one step among them. The record is written past the stream's
// buffer, so the file's size is always its count.
void appendPermanent(uint32_t indexKey, const MainEntry &e) {
  if (!permTempFile)
    return;
  PermRecord r{indexKey, e.check, e.score, e.depth,
               uint32_t(e.from & 0x7f) | uint32_t(e.to & 0x7f) << PERM_TO_SHIFT |
                   uint32_t(e.typeBound & ENTRY_TYPE_MASK) << PERM_TYPE_SHIFT};
  uint8_t bytes[PERM_RECORD_BYTES];
  encodePermRecord(r, bytes);
  const int fd = fileno(permTempFile);
  flock(fd, LOCK_EX);
  struct stat st;
  bool failed = fstat(fd, &st) != 0;
  if (!failed) {
    permRecords = uint64_t(st.st_size) / PERM_RECORD_BYTES;
    if (permRecords < permHashCap()) {
      failed = write(fd, bytes, PERM_RECORD_BYTES) != PERM_RECORD_BYTES;
      // A record cut short (a full disk) would misalign every later one.
      [[maybe_unused]] const int cut = failed ? ftruncate(fd, st.st_size) : 0;
      permRecords += !failed;
    }
  }
  flock(fd, LOCK_UN);
  // A failing disk is not retried at every store: appending stops for the
  // run, the file is still read.
  if (failed) {
    std::fclose(permTempFile);
    permTempFile = nullptr;
  }
}

static void loadRecord(const PermRecord &r) {
  MainEntry &slot = *mainBucketAt(r.indexKey);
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

// The part of a search the preload may use: the file only grows and is read
// before every search, so without a bound a large file would eat the clock
// and the hard limit would stop the search before its first move. A timed
// search gives it a share of its limit; an untimed one (analysis, pondering,
// a fixed depth) a fixed cap, so that it too starts searching soon.
static int64_t preloadBudget() {
  uint64_t limit = t0 ? t0 : t1;
  return limit ? std::min<int64_t>(int64_t(limit / PERM_PRELOAD_SHARE), PERM_PRELOAD_CAP) : PERM_PRELOAD_CAP;
}

void preloadHash(const std::atomic<char> *stop) {
  if (!permHashFile || !mainHash.base)
    return;
  std::rewind(permHashFile);
  const int64_t budget = preloadBudget();
  static std::array<uint8_t, PERM_RECORD_BYTES * PERM_PRELOAD_BLOCK> chunk;
  for (;;) {
    // A short read ends the preload; a partial record at the end is ignored.
    size_t got = std::fread(chunk.data(), PERM_RECORD_BYTES, PERM_PRELOAD_BLOCK, permHashFile);
    for (size_t i = 0; i < got; i++)
      loadRecord(decodePermRecord(chunk.data() + i * PERM_RECORD_BYTES));
    if (got < PERM_PRELOAD_BLOCK)
      break;
    // A stop (a command, a move) ends it too: the search then ends at once.
    if ((stop && *stop) || searchTime() - stats.startTime > budget)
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
