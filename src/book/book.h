#pragma once
// Opening book: the book file and lookup, the book minimax and book editing.

#include <cstdint>
#include "position/position.h"

// Book record. On disk 16 bytes, little-endian, no header, sorted ascending by
// the 64-bit book key:
//   0 u32 keyLow | 4 u32 keyHigh | 8 f32 score | 12 u32 spare (no meaning)
// In memory the same fields as a plain struct; files are always read and
// written through encodeBookRecord/decodeBookRecord.
struct BookRecord {
  uint32_t keyLow;
  uint32_t keyHigh;
  float score; // value of the move into the position, for the side that made it
  uint32_t spare;
};
static_assert(sizeof(BookRecord) == 16);

constexpr int BOOK_RECORD_BYTES = 16;
constexpr int BOOK_EXTRA_RECORDS = 1000; // room for addPos beyond the loaded file
constexpr int HASHHASH_SIZE = 1 << 21;   // positions valued by the minimax
// Largest book file read: 256 MiB, 16 Mi records, far beyond any opening book
// and well within what a machine that runs the engine can hold. A larger file
// is refused with a message; the engine then plays without a book.
constexpr long long BOOK_MAX_BYTES = 256LL << 20;

// owned here
extern BookRecord *bookBuf; // bookNum valid records in the order of compare
extern int bookNum;
extern float bookLimit;   // margin of the book move choice, pawns
extern int bookMinmaxPly; // depth of the endpoint searches, plies
// Directories searched for "openings.bin" when the working directory has
// none, in this order: bookTreeDir, the data directory of the source tree,
// which start-up sets when the program runs from its build directory; then
// bookDataDir, by default the installed data directory. The environment
// variable VOREK_BOOKDIR names one directory instead of both (empty: none).
// bookDataDir nullptr or "" searches the working directory only (unit tests
// set this).
extern const char *bookDataDir;
extern const char *bookTreeDir;
constexpr const char *BOOK_DIR_ENV = "VOREK_BOOKDIR";
// Screen updates of the minimax, set by the monitor while it is open; the
// minimax calls them only in console mode. The endpoint hook runs with the
// endpoint on the board, after its search.
extern void (*minmaxProgressHook)(int previous, int now, int endpoints);
extern void (*minmaxEndpointHook)();
// Values the n-th endpoint of the running minimax (counted from 1) instead of
// the endpoint search, the position on the board and `side` to move; nullptr
// searches it. The walk through the book does not depend on the values, so a
// tool can note the endpoints in one run, value them elsewhere (in parallel)
// and hand the values to a second run that meets them in the same order.
extern float (*minmaxEndpointValue)(int n);
// Called at every position that has book moves, after they were valued, with
// the position on the board: a value for the side to move of leaving the book
// there (a search of the position), which the position is then worth at
// least; NaN for none. nullptr: the book moves alone value the position.
extern float (*minmaxLeaveValue)();
// Positions valued by the minimax, kept for the life of the process.
extern BookRecord hashhash[HASHHASH_SIZE];

// Book key of the position on the board: keys[0] XOR the side value
// sign-extended to 64 bits. Called after doMove, while `side` is still the
// mover's, it is the key the book stores the position under.
uint64_t bookKey(const Board &b);
inline uint64_t recordKey(const BookRecord &r) { return (uint64_t(r.keyHigh) << 32) | r.keyLow; }
BookRecord makeBookRecord(uint64_t key, float score);
int compare(const void *a, const void *b); // qsort order: keyHigh, then keyLow

void encodeBookRecord(const BookRecord &r, uint8_t out[BOOK_RECORD_BYTES]);
BookRecord decodeBookRecord(const uint8_t in[BOOK_RECORD_BYTES]);
// Writes n records to the named file (created or truncated); 1 on success.
int writeBookFile(const char *name, const BookRecord *records, int n);

// Index of a record with that key in bookBuf (bisection), or -1.
int findBookRecord(uint64_t key);

void initBook();
// One line on the book initBook found, or on where it looked for one in vain
// ("no book: openings.bin was looked for in the working directory, ...").
const char *bookWhere();
// Drops the book in memory, so that the next initBook loads it again.
void freeBook();
// Replaces the book in memory by a copy of n records, sorted (tools, tests).
void setBook(const BookRecord *records, int n);
// Records bookBuf can still take.
int bookRoom();

// Fills the list with the legal moves of the current position that lead to a
// book position, each scored with its record's score; returns the end.
Move *bookMoves(Move *list);

// The root search's book step. Call it unless flags.nobook is set: on 1 *out
// holds the book move to play at once (no search, no thinking line); on 0 the
// position must be searched normally. The Polyglot book, when one is set
// (book/polyglot.h), is asked before the own book.
int bookChoice(Move *out);

// Book learning and editing (command thread only, no search running: the
// caller stops or drops it, and refreshes the game position after the
// minimax, whose endpoints the board passes through).
void minmaxBook();
float searchBook(BookRecord *table, int *count, int *endpoints);
// addPos returns 1 when the position was added (a message tells when
// "newbook.bin" could not be written), 0 when the buffer is full and a message
// says so: the monitor shows "position added" only on 1. delPos returns 1
// when it found the position.
int addPos();
int delPos();
// Forgets every position valued by earlier minimax runs (tests, tools).
void clearHashhash();
