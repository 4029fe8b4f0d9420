#pragma once
// Position: the one board record every subsystem reads and changes, square and
// piece numbering, the random key table, placement primitives, FEN text,
// make/unmake and the repetition table.

#include <array>
#include <cstdint>
#include <cstdio>

// Square code = 4 * square index; square index = 16 * rank + file (a1 = 0).
constexpr int sqCode(int file, int rank) { return (16 * rank + file) * 4; }
constexpr int sqIndex(int code) { return code >> 2; }
constexpr int fileOf(int code) { return (code >> 2) & 15; }
constexpr int rankOf(int code) { return code >> 6; }
// Position of a square code in the 12 x 16 word array (two-square border).
constexpr int wordOf(int code) { return 34 + (code >> 2); }

enum PieceCode : int {
  EMPTY = 0,
  ROOK = 1,
  BISHOP = 2,
  QUEEN = 3,
  KNIGHT = 4,
  PAWN = 5,
  KING = 6,
};

enum MoveType : int {
  MT_NORMAL = 0,
  MT_PROMO_QUEEN = 1,
  MT_PROMO_KNIGHT = 2,
  MT_PROMO_BISHOP = 3,
  MT_PLAIN = 4,
  MT_EP = 5,
  MT_CASTLE_QUEEN = 6,
  MT_CASTLE_KING = 7,
  MT_ROOK_RIGHTS = 8,
  MT_DOUBLE = 9,
  MT_KING_RIGHTS = 10,
  MT_PROMO_ROOK = 11,
};

// Square word: two signed 16-bit halves, low first. Empty: 0/0; piece p: p*512
// in both halves; border: low +1, high -1. White generators read the low half,
// black generators the high half.
struct SquareWord {
  int16_t lo;
  int16_t hi;
};
static_assert(sizeof(SquareWord) == 4);

constexpr int16_t BORDER_LO = 1;
constexpr int16_t BORDER_HI = -1;

// Move entry, 16 bytes:
//   0 float score | 4 s8 piece | 5 u8 check | 6 u8 capture | 7 s8 type
//   8 int from    | 12 int to
struct Move {
  float score;
  int8_t piece;
  uint8_t check;
  uint8_t capture;
  int8_t type;
  int from;
  int to;
};
static_assert(sizeof(Move) == 16);

// Undo record, 32 bytes: the move made (its score is the running score after
// it) followed by what undoMove needs to restore.
struct UndoRecord {
  Move move;
  int prevEp;
  int prevCastling;
  int captured;
  int prevHalfmoveClock;
};
static_assert(sizeof(UndoRecord) == 32);

struct PieceList {
  int count;
  std::array<int, 15> squares;
};

constexpr int MAX_MOVES = 256;        // every move list holds this many entries
constexpr int UNDO_STACK_SIZE = 1024; // root record + 1023 made moves
constexpr int REP_TABLE_SIZE = 1024;
constexpr int SEARCH_PLY_LIMIT = 64; // the searches go no deeper above their root

// Castling bits.
constexpr int CASTLE_WQ = 1, CASTLE_WK = 2, CASTLE_BQ = 4, CASTLE_BK = 8;

// Tables indexed by piece code are stored with an offset of 6 (code -6 -> 0).
constexpr int pieceIdx(int code) { return code + 6; }

struct Board {
  std::array<SquareWord, 192> squares;
  float pieceSquare[13][128];          // [code + 6][square index], material included
  unsigned checkMarks[13][256];        // [code + 6][word position]
  std::array<PieceList, 13> pieceList; // [code + 6]
  std::array<uint64_t, REP_TABLE_SIZE> repTable;
  std::array<UndoRecord, UNDO_STACK_SIZE> undoStack;
  UndoRecord *undoTop;
  UndoRecord *gameTop;
  UndoRecord *searchLimit;
  int epSquare;
  int castling;
  int side;
  int halfmoveClock;
  uint64_t keys[4];
  unsigned whiteCheckStamp;
  unsigned blackCheckStamp;
  int pieceMaterial;
  // Appended: per undo record (index undoTop - undoStack), the repTable slot
  // insertRep filled for that position, -1 when it filled none, so deleteRep
  // clears exactly that slot and never an earlier occurrence.
  std::array<int16_t, UNDO_STACK_SIZE> repFilled;
  // [square index] position of the square's piece in its piece list; valid
  // only for occupied squares.
  std::array<int8_t, 128> listSlot;
  // Appended: per undo record (index undoTop - undoStack), the four keys
  // before its move; undoMove puts them back instead of toggling again.
  std::array<std::array<uint64_t, 4>, UNDO_STACK_SIZE> keysBefore;
  // Appended: the full-move number of the set-up position (the FEN's sixth
  // field, 1 without one), so lines are numbered as the game is.
  int firstMoveNumber;
};

// The full-move number of the position on the board: the set-up number, one
// more after each move of Black since then.
inline int moveNumber(const Board &b) {
  const int plies = int(b.undoTop - b.undoStack.data());
  // The side to move at set-up: a ply made since flips it.
  const bool blackFirst = (plies % 2 == 0) ? b.side < 0 : b.side > 0;
  return b.firstMoveNumber + (plies + (blackFirst ? 1 : 0)) / 2;
}

// Move comparison: the same type and squares (score and flags aside).
inline bool sameMove(const Move &a, const Move &b) { return a.type == b.type && a.from == b.from && a.to == b.to; }
// from = to = 0 is the empty move (no move found, none predicted).
inline bool moveIsEmpty(const Move &m) { return m.from == 0 && m.to == 0; }

// Piece code standing on a square code (arithmetic shift of the low half).
inline int pieceAt(const Board &b, int code) { return b.squares[wordOf(code)].lo >> 9; }

// Undo stack room. doMove needs one free record: callers that push moves
// without a search depth bound test undoStackFull first. Game moves keep
// SEARCH_PLY_LIMIT records (plus one spare) free above the game position for
// the search, so move input refuses a game move once gameStackFull is true.
constexpr int GAME_PLY_LIMIT = UNDO_STACK_SIZE - 2 - SEARCH_PLY_LIMIT; // 958 game moves
inline int undoDepth(const Board &b) { return int(b.undoTop - b.undoStack.data()); }
inline bool undoStackFull(const Board &b) { return undoDepth(b) >= UNDO_STACK_SIZE - 1; }
inline bool gameStackFull(const Board &b) { return undoDepth(b) >= GAME_PLY_LIMIT; }

// A splitmix64 step: a small number spread over 64 bits, no table, a few
// multiplies.
constexpr uint64_t splitmix64(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Repetition key: keys[0] with the side to move, castling rights and the
// en-passant pawn mixed in, so positions that differ only in those never count
// as repetitions (null-move subtrees, lost rights). Never 0, the empty slot.
// The searches' lookup (repProbe) uses these two functions as insertRep does.
inline uint64_t repKeyOf(uint64_t key0, int castling, int epSquare, int side) {
  const uint64_t k = key0 ^ splitmix64(uint64_t(castling) | uint64_t(epSquare) << 4 | uint64_t(side < 0) << 16);
  return k ? k : 1;
}
inline uint64_t repKey(const Board &b) { return repKeyOf(b.keys[0], b.castling, b.epSquare, b.side); }
// First slot probed for the position (linear probing upward, wrapping).
inline int repStart(const Board &b) {
  return int((uint32_t(b.side) ^ uint32_t(b.keys[0]) ^ uint32_t(b.epSquare) ^
              uint32_t(b.castling * 512)) &
             (REP_TABLE_SIZE - 1));
}

// The searches' lookup: -1 when the position is already on the line or in the
// game, else the free slot where the node marks itself while it is searched,
// or REP_TABLE_SIZE when the table is full (nothing to mark, no repetition
// found: only a game far beyond the undo stack's room could fill it).
inline int repProbe(const Board &b, uint64_t key) {
  int slot = repStart(b);
  for (int n = 0; n < REP_TABLE_SIZE; n++) {
    const uint64_t v = b.repTable[slot];
    if (v == key) return -1;
    if (v == 0) return slot;
    slot = (slot + 1) & (REP_TABLE_SIZE - 1);
  }
  return REP_TABLE_SIZE;
}

// owned here
extern Board board;
extern uint64_t hashKeys[13][128][4]; // [code + 6][square index][key]
extern const int matlist[13];         // [code + 6] game-phase weights, pawn 0
extern const int dirtab[8];
extern const int kdirtab[8];
extern const char pieceLetters[14]; // "kpnqbr RBQNPK" indexed by code + 6
extern const char *const startFen;

// Placement primitives.
void clearBoard(Board &b);
int putPiece(Board &b, int sq, int piece);
int clrPiece(Board &b, int sq);
int movePiece(Board &b, int from, int to);
void unmovePiece(Board &b, int at, int back, int restore);

// Random numbers (MT19937, 69069 seeding) and the key table.
void sgenrand(uint32_t seed);
uint32_t genrand();
uint64_t genrand64();
void initKeys();

// FEN text. placeEPD sets up the board record alone: 0, or 1 when the text
// was refused (a bad placement or a position the engine cannot play), the
// board then half placed. Any text is safe. The game position's set-up from
// a text, importEPD, is on the display floor (display/display.h).
int placeEPD(const char *text);
void convert2EPD(const Board &b, char *buffer); // buffer of at least 82 bytes
void printBoard(const Board &b, FILE *stream);

// Make and unmake.
void doMove(Board &b, const Move &m);
void undoMove(Board &b);
// insertRep: 1 when the position is already on the line (stores nothing),
// else stores it and returns 0. deleteRep frees exactly the slot the insert
// at the same undo record filled, if any; call them in stack order.
int insertRep(Board &b);
void deleteRep(Board &b);

// Debug check: recomputes lists, keys and material from the squares.
bool boardIsOk(const Board &b);
