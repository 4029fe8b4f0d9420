#pragma once
// Polyglot opening books: the format GUIs and engines share, read beside the
// own book and asked before it. The own book stays as it is and the default;
// a Polyglot book is used only once a path is set.

#include <atomic>
#include <cstdint>

#include "position/position.h"

// Polyglot entry. On disk 16 bytes, big-endian, sorted ascending by key:
//   0 u64 key | 8 u16 move | 10 u16 weight | 12 u32 learn (ignored)
// The move: bits 0-2 to file, 3-5 to rank, 6-8 from file, 9-11 from rank,
// 12-14 promotion (0 none, 1 knight, 2 bishop, 3 rook, 4 queen); castling is
// stored as the king taking its own rook (e1h1, e1a1, e8h8, e8a8).
struct PolyglotEntry {
  uint64_t key;
  uint16_t move;
  uint16_t weight;
  uint32_t learn;
};
static_assert(sizeof(PolyglotEntry) == 16);

constexpr int POLYGLOT_ENTRY_BYTES = 16;
constexpr int POLYGLOT_RANDOMS = 781;
// Random-table offsets of the castling rights, the en-passant files and the
// side to move, after the 768 piece-on-square numbers.
constexpr int POLYGLOT_CASTLE = 768;
constexpr int POLYGLOT_EP = 772;
constexpr int POLYGLOT_TURN = 780;
constexpr int POLYGLOT_PATH_SIZE = 512;
// Entries of one position looked at: a real book has a few dozen at most; a
// crafted one with millions under one key must not stall the search's start.
constexpr int POLYGLOT_MAX_ENTRIES_PER_KEY = 4096;

// owned here
extern const uint64_t polyglotRandom[POLYGLOT_RANDOMS];
// 1: always the move of the greatest weight; 0 (default): one at random with
// probability by weight.
extern std::atomic<char> polyglotBest;

// The Polyglot key of the position on `b` with `b.side` to move.
uint64_t polyglotKey(const Board &b);

PolyglotEntry decodePolyglotEntry(const uint8_t in[POLYGLOT_ENTRY_BYTES]);
void encodePolyglotEntry(const PolyglotEntry &e, uint8_t out[POLYGLOT_ENTRY_BYTES]);

// Replaces the Polyglot book in use by the file at `path`; nullptr or ""
// turns it off. Returns the number of entries read, 0 when turned off, -1 when
// the file was refused: no Polyglot book is then used, and the reason is in
// `why` (POLYGLOT_REASON_SIZE bytes), or given through output() when `why`
// is nullptr. Safe while a search runs: a lookup sees the old book or the new
// one.
constexpr int POLYGLOT_REASON_SIZE = POLYGLOT_PATH_SIZE + 128;
long setPolyglotBook(const char *path, char *why = nullptr);
// The path of the book in use, "" when none, copied into `out`.
void polyglotBookPath(char out[POLYGLOT_PATH_SIZE]);

// A legal move of the position and the weight the book gives it (the sum,
// should the book list the move twice).
struct PolyglotMove {
  Move move;
  unsigned weight;
};

// Fills `out` (MAX_MOVES entries) with the legal moves the Polyglot book has
// for the position on `b`, in the book's order; returns how many. Entries whose
// move is not legal there are passed over. No search may be running on `b`.
int polyglotMoves(Board &b, PolyglotMove *out);
// The Polyglot book's move for the position on `b`, chosen as polyglotBest
// says: 1 with the move in *out; 0 when the book has none with a weight.
int polyglotChoice(Board &b, Move *out);
