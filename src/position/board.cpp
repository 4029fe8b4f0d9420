// The board record, the random key table and the four placement primitives.
// Every change of a piece's square goes through putPiece, clrPiece, movePiece
// and unmovePiece, which keep the piece lists, the four keys and the material
// count in step with the squares.

#include <cassert>
#include <cstring>

#include "position/placement.h"
#include "position/position.h"

Board board;
uint64_t hashKeys[13][128][4];
const int matlist[13] = {0, 0, 3, 9, 3, 5, 0, 5, 3, 9, 3, 0, 0};
const int dirtab[8] = {4, 68, 64, 60, -4, -68, -64, -60};
const int kdirtab[8] = {132, 72, 124, 56, -132, -72, -124, -56};
const char pieceLetters[14] = "kpnqbr RBQNPK";
const char *const startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// ---------------------------------------------------------------------------
// Record and placement

void clearBoard(Board &b) {
  // Border everywhere, then the 64 board squares empty.
  for (SquareWord &w : b.squares) w = SquareWord{BORDER_LO, BORDER_HI};
  for (int rank = 0; rank < 8; rank++)
    for (int file = 0; file < 8; file++) b.squares[wordOf(sqCode(file, rank))] = SquareWord{0, 0};

  // Repetition table and piece lists.
  b.repTable.fill(0);
  b.repFilled.fill(-1);
  for (PieceList &l : b.pieceList) l.count = 0;

  // Only the root record remains.
  b.undoTop = b.undoStack.data();
  b.gameTop = b.undoStack.data();

  // Game state.
  b.epSquare = 0;
  b.castling = 0;
  b.side = 1;
  b.halfmoveClock = 0;
  b.firstMoveNumber = 1;
  for (uint64_t &k : b.keys) k = 0;
  b.pieceMaterial = 0;
}

int putPiece(Board &b, int sq, int piece) { return placement::put(b, sq, piece); }
int clrPiece(Board &b, int sq) { return placement::clr(b, sq); }
int movePiece(Board &b, int from, int to) { return placement::move(b, from, to); }
void unmovePiece(Board &b, int at, int back, int restore) { placement::unmove(b, at, back, restore); }

// ---------------------------------------------------------------------------
// MT19937 in its first published form (69069 seeding). The book and the
// permanent hash file store keys drawn from it, so it must stay bit-exact.

static constexpr int MT_N = 624;
static constexpr int MT_M = 397;
static constexpr uint32_t MATRIX_A = 0x9908b0dfu;
static constexpr uint32_t UPPER_MASK = 0x80000000u;
static constexpr uint32_t LOWER_MASK = 0x7fffffffu;

static uint32_t mt[MT_N];
static int mti = MT_N + 1; // MT_N + 1: not seeded yet
static const uint32_t mag01[2] = {0, MATRIX_A};

void sgenrand(uint32_t seed) {
  mt[0] = seed;
  for (mti = 1; mti < MT_N; mti++) mt[mti] = 69069u * mt[mti - 1];
}

uint32_t genrand() {
  if (mti >= MT_N) {
    if (mti == MT_N + 1) sgenrand(4357);
    int kk = 0;
    uint32_t y;
    for (; kk < MT_N - MT_M; kk++) {
      y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
      mt[kk] = mt[kk + MT_M] ^ (y >> 1) ^ mag01[y & 1];
    }
    for (; kk < MT_N - 1; kk++) {
      y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
      mt[kk] = mt[kk + (MT_M - MT_N)] ^ (y >> 1) ^ mag01[y & 1];
    }
    y = (mt[MT_N - 1] & UPPER_MASK) | (mt[0] & LOWER_MASK);
    mt[MT_N - 1] = mt[MT_M - 1] ^ (y >> 1) ^ mag01[y & 1];
    mti = 0;
  }
  uint32_t y = mt[mti++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

uint64_t genrand64() {
  const uint64_t lo = genrand();
  const uint64_t hi = genrand();
  return lo | hi << 32;
}

// The order of draws is part of the file formats: do not reorder.
void initKeys() {
  std::memset(hashKeys, 0, sizeof hashKeys);
  sgenrand(1);
  for (int p = -6; p <= 6; p++) {
    if (p == 0) continue;
    uint64_t(*entry)[4] = hashKeys[pieceIdx(p)];
    for (int rank = 0; rank < 8; rank++) {
      for (int file = 0; file < 8; file++) {
        const int i = 16 * rank + file;
        entry[i][0] = genrand64();
        if (p == 5 || p == -5) entry[i][1] = genrand64();
        if (p >= 1 && p <= 4) entry[i][2] = genrand64();
        if (p == -6) entry[i][2] = genrand64();
        if (p <= -1 && p >= -4) entry[i][3] = genrand64();
        if (p == 6) entry[i][3] = genrand64();
      }
    }
  }
  // Rooks on the castling wings count in the pawn key (castling structure).
  static const int wingFiles[4] = {0, 1, 6, 7};
  for (int f : wingFiles) hashKeys[pieceIdx(ROOK)][f][1] = genrand64();
  for (int f : wingFiles) hashKeys[pieceIdx(-ROOK)][112 + f][1] = genrand64();
}
