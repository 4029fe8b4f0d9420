// The opening book: "openings.bin" in memory, looked up by bisection before
// every search, and the random choice among the best book moves.

#include "book/book.h"
#include "book/polyglot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "movegen/movegen.h"
#include "position/endian.h"
#include "position/output.h"
#include "position/safefile.h"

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
  return ka < kb ? -1 : ka > kb ? 1
                                : 0;
}

int writeBookFile(const char *name, const BookRecord *records, int n) {
  // A fresh file renamed over the name: a link planted at "openings.tmp" or
  // "newbook.bin" is replaced itself, its target never written.
  ReplaceFile replace;
  FILE *f = beginReplace(replace, name, 0644);
  if (!f)
    return 0;
  int ok = 1;
  for (int i = 0; i < n && ok; i++) {
    uint8_t bytes[BOOK_RECORD_BYTES];
    encodeBookRecord(records[i], bytes);
    ok = std::fwrite(bytes, BOOK_RECORD_BYTES, 1, f) == 1;
  }
  return endReplace(replace, ok);
}

// Stands in for bookBuf when not even an empty buffer could be allocated:
// bookBuf is never null once loading was tried, so initBook does not retry
// at every new game, and addPos finds no room.
static BookRecord noBook[1];

// Allocates room for `records` records plus the addPos reserve, all zero.
// 0 when the memory is not there (the book is then empty, without room).
static int allocBook(long long records) {
  bookStore.reset();
  bookBuf = noBook;
  bookNum = 0;
  bookCapacity = 0;
  const long long capacity = records + BOOK_EXTRA_RECORDS;
  bookStore.reset(new (std::nothrow) BookRecord[size_t(capacity)]());
  if (!bookStore)
    return 0;
  bookCapacity = int(capacity);
  bookBuf = bookStore.get();
  return 1;
}

// Reads the open file into a fresh buffer. Only whole records that were
// actually read count: trailing bytes of a size that is not a multiple of 16
// and the part a short read leaves unread are not taken for records.
static void loadBookFile(FILE *f, const char *name, long long size) {
  long long records = size / BOOK_RECORD_BYTES;
  if (size > BOOK_MAX_BYTES) {
    output("%s: %lld bytes, more than a book may hold (%lld): running without the book", name, size,
           (long long)BOOK_MAX_BYTES);
    records = 0;
  }
  if (!allocBook(records)) {
    output("%s: not enough memory for %lld records: running without the book", name, records);
    allocBook(0);
    return;
  }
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

// The book file at `path` opened for reading, or nullptr. A name that is
// there but holds no regular file (a FIFO, a device, a directory) is passed
// over with a message and never waited on; a missing one silently. A link to
// a book is followed: reading through it harms nothing.
static FILE *openBookFile(const char *path, long long *size) {
  OpenResult r = openRegular(path, O_RDONLY, 0, LINKS_FOLLOWED);
  if (r.status != OPEN_OK) {
    if (r.status != OPEN_MISSING)
      output("%s %s: not read as the book", path, openProblem(r));
    return nullptr;
  }
  FILE *f = fdopen(r.fd, "rb");
  if (!f) {
    close(r.fd);
    return nullptr;
  }
  *size = r.size;
  return f;
}

// Where the book was looked for and what was found, for bookWhere().
static char bookNote[1024] = "no book: not loaded yet";

// Adds ", dir" (" and dir" for the last one) to the list of places.
static void notePlace(char *places, size_t size, const char *dir, bool last) {
  const size_t len = std::strlen(places);
  std::snprintf(places + len, size - len, "%s%s", last ? " and " : ", ", dir);
}

void initBook() {
  if (bookBuf)
    return;
  long long size = 0;
  const char *name = "openings.bin";
  FILE *f = openBookFile(name, &size);
  char places[sizeof bookNote - 64] = "the working directory";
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
  char path[512];
  for (size_t i = 0; i < std::size(dirs); i++) {
    const char *dir = dirs[i];
    if (f || !dir || !*dir)
      continue;
    const bool last = i + 1 == std::size(dirs) || !dirs[i + 1] || !*dirs[i + 1];
    notePlace(places, sizeof places, dir, last);
    if (std::snprintf(path, sizeof path, "%s/openings.bin", dir) < int(sizeof path)) {
      name = path;
      f = openBookFile(path, &size);
    }
  }
  if (!f) {
    allocBook(0);
    std::snprintf(bookNote, sizeof bookNote, "no book: openings.bin was looked for in %s", places);
    return;
  }
  loadBookFile(f, name, size);
  std::fclose(f);
  if (name == path)
    std::snprintf(bookNote, sizeof bookNote, "book: %s, %d positions", path, bookNum);
  else
    std::snprintf(bookNote, sizeof bookNote, "book: openings.bin in the working directory, %d positions", bookNum);
}

const char *bookWhere() { return bookNote; }

void freeBook() {
  bookStore.reset();
  bookBuf = nullptr;
  bookNum = 0;
  bookCapacity = 0;
}

void setBook(const BookRecord *records, int n) {
  if (allocBook(n) && n > 0) {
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
  // A Polyglot book the user set is asked first; the own book answers the
  // positions it does not know.
  if (polyglotChoice(board, out))
    return 1;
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
