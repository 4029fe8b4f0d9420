// Book learning and editing: the minimax that values every book position
// reachable from the game position, and the monitor's add and delete keys.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "book/book.h"
#include "hash/stats.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/search.h"

int bookMinmaxPly = 10;
void (*minmaxProgressHook)(int previous, int now, int endpoints) = nullptr;
void (*minmaxEndpointHook)() = nullptr;
float (*minmaxEndpointValue)(int n) = nullptr;
float (*minmaxLeaveValue)() = nullptr;

// Positions valued so far, for the life of the process (zeroed static
// storage; a slot whose key words are both 0 is empty).
BookRecord hashhash[HASHHASH_SIZE];

// The output table's capacity (2 * bookNum) for the running minimax, and its
// end when the position table ran out of room.
static int tableCapacity = 0;
static bool hashhashFull = false;

void clearHashhash() { std::fill(hashhash, hashhash + HASHHASH_SIZE, BookRecord{}); }

static bool slotEmpty(const BookRecord &r) { return r.keyLow == 0 && r.keyHigh == 0; }

// The slot that holds k, or else the empty slot where k belongs. The walk is
// bounded: with every slot taken and k absent there is none (nullptr).
static BookRecord *probeHashhash(uint64_t k) {
  uint32_t i = uint32_t(k) & (HASHHASH_SIZE - 1);
  for (int n = 0; n < HASHHASH_SIZE; n++, i = (i + 1) & (HASHHASH_SIZE - 1))
    if (slotEmpty(hashhash[i]) || recordKey(hashhash[i]) == k)
      return &hashhash[i];
  return nullptr;
}

// An endpoint of the book search is valued by a search of its own.
static float searchEndpoint(int count, int *endpoints) {
  ++*endpoints;
  // The screen is only drawn while the monitor is open.
  if (!flags.xboard && minmaxProgressHook)
    minmaxProgressHook(bookNum, count, *endpoints);
  if (minmaxEndpointValue)
    return minmaxEndpointValue(*endpoints);
  searchm(bookMinmaxPly * 256);
  if (!flags.xboard && minmaxEndpointHook)
    minmaxEndpointHook();
  return stats.bestScore;
}

// Values the move just made by S (the position is on the board, `side` still
// S) through the table, the repetition record or a search below it.
static void valueChild(BookRecord *table, int *count, int *endpoints, float *result) {
  int s = board.side;
  uint64_t k = bookKey(board);
  BookRecord *slot = probeHashhash(k);
  if (!slot) {
    hashhashFull = true;
    return;
  }
  if (!slotEmpty(*slot)) {
    *result = std::max(*result, slot->score);
    return;
  }
  board.side = -s;
  if (insertRep(board)) {
    // A repetition of the line or of the game counts as a draw.
    *result = std::max(*result, 0.0f);
  } else {
    float v = searchBook(table, count, endpoints);
    // The slot found before the descent may since hold a position valued
    // below this one: look for k's slot again rather than overwrite it.
    slot = hashhashFull ? nullptr : probeHashhash(k);
    if (!slot) {
      hashhashFull = true;
    } else {
      // The descent may have valued k itself: the key leaves out castling
      // and en-passant rights, the repetition record does not, so the same
      // key can come back on the line without repeating. Each key is
      // written once.
      if (slotEmpty(*slot)) {
        BookRecord rec = makeBookRecord(k, -v);
        table[(*count)++] = rec;
        *slot = rec;
        if (*count >= tableCapacity) {
          // Monitor: the screen closes first, so the message stays on the terminal.
          closeMonitor();
          printOut("book full\n");
          endProgram(4);
        }
      }
      if (-v > *result)
        *result = -v;
    }
    deleteRep(board);
  }
  board.side = s;
}

float searchBook(BookRecord *table, int *count, int *endpoints) {
  float result = -128.0f;
  if (!bookBuf)
    initBook();
  // The book moves, found as the lookup finds them (legal ones only).
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  // An endpoint.
  if (end == list)
    return searchEndpoint(*count, endpoints);
  // Every book move, valued once per process.
  int s = board.side;
  for (Move *m = list; m < end && !hashhashFull; m++) {
    doMove(board, *m);
    if (!inCheck(board, s))
      valueChild(table, count, endpoints, &result);
    undoMove(board);
  }
  if (minmaxLeaveValue && !hashhashFull) {
    const float leave = minmaxLeaveValue();
    if (leave > result)
      result = leave;
  }
  return result;
}

void minmaxBook() {
  if (!bookBuf)
    initBook();
  tableCapacity = 2 * bookNum;
  std::vector<BookRecord> table(static_cast<size_t>(tableCapacity));
  int count = 0, endpoints = 0;
  t0 = 0;
  t1 = 0;
  flags.nobook = 1;
  hashhashFull = false;
  searchBook(table.data(), &count, &endpoints);
  // A full position table ends the minimax with what was valued completely
  // (every record written holds the value of its whole subtree).
  if (hashhashFull)
    output("book minimax stopped: position table full");
  monitorPrint("previous: %d, now %d\n", bookNum, count);
  if (count > 1)
    std::qsort(table.data(), size_t(count), sizeof(BookRecord), compare);
  if (!writeBookFile("openings.tmp", table.data(), count))
    output("cannot write openings.tmp");
}

// The key of the current position as the lookup forms it: with the side that
// made the move into it (the side not to move), so that an added position is
// found by bookMoves and a record of the minimax can be deleted.
static uint64_t currentBookKey() { return board.keys[0] ^ uint64_t(int64_t(-board.side)); }

int addPos() {
  if (!bookBuf)
    initBook();
  if (bookRoom() <= 0) {
    output("book buffer full: position not added");
    return 0;
  }
  bookBuf[bookNum++] = makeBookRecord(currentBookKey(), 0.0f);
  std::qsort(bookBuf, size_t(bookNum), sizeof(BookRecord), compare);
  // The position stays in memory even when the file cannot be written.
  if (!writeBookFile("newbook.bin", bookBuf, bookNum))
    output("cannot write newbook.bin");
  return 1;
}

int delPos() {
  if (!bookBuf)
    return 0;
  uint64_t k = currentBookKey();
  for (int i = bookNum - 1; i >= 0; i--)
    if (recordKey(bookBuf[i]) == k) {
      // All bits set: the record sorts last and falls off the end.
      bookBuf[i].keyLow = bookBuf[i].keyHigh = UINT32_MAX;
      std::qsort(bookBuf, size_t(bookNum), sizeof(BookRecord), compare);
      bookNum--;
      return 1;
    }
  return 0;
}
