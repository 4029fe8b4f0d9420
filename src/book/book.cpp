// The opening book: "openings.bin" in memory, looked up by bisection before
// every search, and the random choice among the best book moves.

#include "book/book.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "movegen/movegen.h"
#include "position/endian.h"

BookRecord *bookBuf = nullptr;
int bookNum = 0;
float bookLimit = 0.25f;
static const char defaultDataDir[] = VOREK_DATADIR;
const char *bookDataDir = defaultDataDir;
const char *bookTreeDir = nullptr;

// The buffer behind bookBuf and the number of records it can hold.
static std::unique_ptr<BookRecord[]> bookStore;
static int bookCapacity = 0;

void encodeBookRecord(const BookRecord &r, uint8_t out[BOOK_RECORD_BYTES]) {
  store32(out, r.keyLow);
  store32(out + 4, r.keyHigh);
  store32(out + 8, std::bit_cast<uint32_t>(r.score));
  store32(out + 12, r.spare);
}

BookRecord decodeBookRecord(const uint8_t in[BOOK_RECORD_BYTES]) {
  return BookRecord{load32(in), load32(in + 4), std::bit_cast<float>(load32(in + 8)), load32(in + 12)};
}

uint64_t bookKey(const Board &b) { return b.keys[0] ^ uint64_t(int64_t(b.side)); }

BookRecord makeBookRecord(uint64_t key, float score) {
  return BookRecord{uint32_t(key), uint32_t(key >> 32), score, 0};
}

int compare(const void *a, const void *b) {
  uint64_t ka = recordKey(*static_cast<const BookRecord *>(a));
  uint64_t kb = recordKey(*static_cast<const BookRecord *>(b));
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int writeBookFile(const char *name, const BookRecord *records, int n) {
  FILE *f = std::fopen(name, "wb");
  if (!f)
    return 0;
  int ok = 1;
  for (int i = 0; i < n && ok; i++) {
    uint8_t bytes[BOOK_RECORD_BYTES];
    encodeBookRecord(records[i], bytes);
    ok = std::fwrite(bytes, BOOK_RECORD_BYTES, 1, f) == 1;
  }
  if (std::fclose(f) != 0)
    ok = 0;
  return ok;
}

// Allocates room for `records` records plus the addPos reserve, all zero.
static void allocBook(int records) {
  bookCapacity = records + BOOK_EXTRA_RECORDS;
  bookStore = std::make_unique<BookRecord[]>(bookCapacity);
  bookBuf = bookStore.get();
  bookNum = 0;
}

// Reads the open file into a fresh buffer. Only whole records that were
// actually read count: trailing bytes of a size that is not a multiple of 16
// and the part a short read leaves unread are not taken for records.
static void loadBookFile(FILE *f) {
  struct stat st;
  long long size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
  long long records = size / BOOK_RECORD_BYTES;
  // A book beyond the range of the int record count is not a book we wrote.
  if (records > (1LL << 30))
    records = 0;
  allocBook(int(records));
  // The records are read straight into their place and decoded in place, so
  // the load needs no second buffer of the file's size.
  size_t got = std::fread(bookBuf, BOOK_RECORD_BYTES, size_t(records), f);
  for (size_t i = 0; i < got; i++) {
    uint8_t bytes[BOOK_RECORD_BYTES];
    std::memcpy(bytes, &bookBuf[i], BOOK_RECORD_BYTES);
    bookBuf[i] = decodeBookRecord(bytes);
  }
  bookNum = int(got);
}

void initBook() {
  if (bookBuf)
    return;
  FILE *f = std::fopen("openings.bin", "rb");
  // Fallbacks: a program run from its build directory finds the book of its
  // source tree, and an installed one started from any directory the book it
  // was installed with. The environment may name one directory instead of
  // these (empty: none).
  const char *dirs[2] = {bookTreeDir, bookDataDir};
  if (bookDataDir == defaultDataDir)
    if (const char *env = std::getenv(BOOK_DIR_ENV)) {
      dirs[0] = env;
      dirs[1] = nullptr;
    }
  for (const char *dir : dirs) {
    if (f || !dir || !*dir)
      continue;
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/openings.bin", dir) < int(sizeof path))
      f = std::fopen(path, "rb");
  }
  if (!f) {
    allocBook(0);
    return;
  }
  loadBookFile(f);
  std::fclose(f);
}

void freeBook() {
  bookStore.reset();
  bookBuf = nullptr;
  bookNum = 0;
  bookCapacity = 0;
}

void setBook(const BookRecord *records, int n) {
  allocBook(n);
  if (n > 0) {
    std::copy(records, records + n, bookBuf);
    bookNum = n;
    std::qsort(bookBuf, size_t(bookNum), sizeof(BookRecord), compare);
  }
}

int bookRoom() { return bookCapacity - bookNum; }

int findBookRecord(uint64_t key) {
  int lo = 0, hi = bookNum - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    uint64_t k = recordKey(bookBuf[mid]);
    if (k < key)
      lo = mid + 1;
    else if (k > key)
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

Move *bookMoves(Move *list) {
  Move *end = movegen(board, list);
  Move *kept = list;
  for (Move *m = list; m < end; m++) {
    doMove(board, *m);
    // The list is pseudo-legal: a crafted book could otherwise make the
    // engine play into check, so a move that leaves the mover's king
    // attacked is never a book move.
    int index = inCheck(board, board.side) ? -1 : findBookRecord(bookKey(board));
    undoMove(board);
    if (index >= 0) {
      *kept = *m;
      kept->score = bookBuf[index].score;
      kept++;
    }
  }
  return kept;
}

int bookChoice(Move *out) {
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  int n = int(end - list);
  if (n == 0)
    return 0;
  float best = -128.0f;
  for (int i = 0; i < n; i++)
    if (list[i].score > best)
      best = list[i].score;
  float threshold = best - bookLimit;
  // When no kept move reaches the threshold (all score below -128.25, or
  // are NaN, which compares false) the draws below would never end: the
  // position is then searched as if it were not in the book.
  int eligible = 0;
  for (int i = 0; i < n; i++)
    eligible += list[i].score >= threshold;
  if (eligible == 0)
    return 0;
  for (;;) {
    int r = std::rand() % n;
    if (list[r].score >= threshold) {
      *out = list[r];
      return 1;
    }
  }
}
