// Make and unmake, the repetition table and the debug consistency check.
// doMove and undoMove run at every node of the search: they allocate nothing,
// dispatch on the move type and hide the next node's table latency.

#include <algorithm>
#include <cassert>
#include <cstring>

#include "position/placement.h"
#include "position/position.h"
#include "position/prefetch.h"

// Castling rights kept by a move that reaches a square (index): a move onto a
// rook's corner clears that corner's right. Only a capture can reach a corner
// whose right is still set, and without this a rook taken on its corner would
// leave a right that a later rook on that corner could use.
static constexpr std::array<int8_t, 128> makeCornerKeep() {
  std::array<int8_t, 128> t{};
  for (int i = 0; i < 128; i++) t[i] = 15;
  t[sqIndex(sqCode(0, 0))] = 15 & ~CASTLE_WQ;
  t[sqIndex(sqCode(7, 0))] = 15 & ~CASTLE_WK;
  t[sqIndex(sqCode(0, 7))] = 15 & ~CASTLE_BQ;
  t[sqIndex(sqCode(7, 7))] = 15 & ~CASTLE_BK;
  return t;
}
static constexpr std::array<int8_t, 128> cornerKeep = makeCornerKeep();

// Defined on the floor that reads it; allocHash keeps it.
constinit BucketIndex mainBuckets{nullptr, 0};

using namespace placement;

static inline int bothRights(int side) { return side > 0 ? CASTLE_WQ | CASTLE_WK : CASTLE_BQ | CASTLE_BK; }

// Types not made by one movePiece: promotions, en passant and castling. Every
// other value (0, 4, 8, 9, 10 and the unknown ones) is a movePiece with at
// most a change of castling rights or of the en-passant pawn.
// A table by the type's byte: one load and test.
static constexpr std::array<bool, 256> makeSpecialTypes() {
  std::array<bool, 256> t{};
  for (int type : {MT_PROMO_QUEEN, MT_PROMO_KNIGHT, MT_PROMO_BISHOP, MT_PROMO_ROOK, MT_EP, MT_CASTLE_QUEEN,
                   MT_CASTLE_KING})
    t[size_t(type)] = true;
  return t;
}
static constexpr std::array<bool, 256> specialTypes = makeSpecialTypes();
static inline bool isSpecial(int type) { return specialTypes[uint8_t(type)]; }

// doMove and undoMove are split by kind of move: the quiet move of a plain
// type runs inline, captures and the special types in out-of-line paths that
// finish the whole job themselves (tail calls), so the quiet path keeps every
// value in scratch registers and saves none.

// The end of every doMove path: castling rights lost on the target corner,
// the captured piece, the prefetch for the next node, the fifty-move counter.
static inline __attribute__((always_inline)) void finishMove(Board &b, UndoRecord *u, int to, int captured) {
  b.castling &= cornerKeep[sqIndex(to)];
  u->captured = captured;

  // Start fetching what the next node probes: the main-table bucket
  // of the position for the side that moves next, which every searched node
  // probes first. The cache entries (probed only where a node evaluates) and
  // the other side's bucket (only after a null move) are left to their
  // probes: every fetch into a table of many pages costs a page-table walk,
  // and all five slowed a perft by a sixth for a few per cent of search
  // speed over this one alone.
  __builtin_prefetch(bucketAddress(b.keys[0], -b.side));

  // Fifty-move counter.
  const int piece = u->move.piece;
  b.halfmoveClock = captured != 0 || piece == PAWN || piece == -PAWN ? 0 : u->prevHalfmoveClock + 1;
}

// A plain type: movePiece, then the rights or the en-passant pawn it sets.
template <bool CAPTURE>
static inline __attribute__((always_inline)) void makePlain(Board &b, UndoRecord *u, int from, int to, int type) {
  int captured = 0;
  if constexpr (CAPTURE)
    captured = move(b, from, to);
  else
    moveQuiet(b, from, to);
  int ep = 0;
  if (type != MT_NORMAL) {
    if (type == MT_DOUBLE)
      ep = to;
    else if (type == MT_ROOK_RIGHTS)
      b.castling &= cornerKeep[sqIndex(from)];
    else if (type == MT_KING_RIGHTS)
      b.castling &= ~bothRights(b.side);
  }
  b.epSquare = ep;
  finishMove(b, u, to, captured);
}

[[gnu::noinline]] static void makeCapture(Board &b, UndoRecord *u, int from, int to, int type) {
  makePlain<true>(b, u, from, to, type);
}

[[gnu::noinline]] static void makeSpecial(Board &b, UndoRecord *u) {
  const int side = b.side;
  const int from = u->move.from, to = u->move.to;
  int captured;
  b.epSquare = 0;
  switch (u->move.type) {
  case MT_PROMO_QUEEN:
    clr(b, from);
    captured = put(b, to, QUEEN * side);
    break;
  case MT_PROMO_KNIGHT:
    clr(b, from);
    captured = put(b, to, KNIGHT * side);
    break;
  case MT_PROMO_BISHOP:
    clr(b, from);
    captured = put(b, to, BISHOP * side);
    break;
  case MT_PROMO_ROOK:
    clr(b, from);
    captured = put(b, to, ROOK * side);
    break;
  case MT_EP:
    captured = move(b, from, to);
    clr(b, to - 64 * side);
    break;
  case MT_CASTLE_QUEEN:
    captured = move(b, from, to);
    move(b, from - 16, from - 4);
    b.castling &= ~bothRights(side);
    break;
  default: // MT_CASTLE_KING
    move(b, from + 12, from + 4);
    captured = move(b, from, to);
    b.castling &= ~bothRights(side);
    break;
  }
  finishMove(b, u, to, captured);
}

// The record's copy of the move as four 4-byte stores rather than one of 16:
// undoMove reads the fields back 4 bytes at a time, soon after, and a load is
// forwarded from a store still in flight only when both start at the same
// byte. The empty asm statements keep the compiler from merging the stores.
static inline __attribute__((always_inline)) void storeMove(Move &to, const Move &from) {
  uint32_t w[4];
  std::memcpy(w, &from, sizeof w);
  auto *d = reinterpret_cast<unsigned char *>(&to);
  for (int i = 0; i < 4; i++) {
    std::memcpy(d + 4 * i, &w[i], 4);
    asm(""
        : "+m"(to));
  }
}

void doMove(Board &b, const Move &m) {
  // Push the record.
  assert(!undoStackFull(b));
  UndoRecord *u = ++b.undoTop;
  storeMove(u->move, m);
  // The keys before the move, which undoMove puts back.
  std::memcpy(b.keysBefore[size_t(u - b.undoStack.data())].data(), b.keys, sizeof b.keys);
  u->prevEp = b.epSquare;
  u->prevCastling = b.castling;
  u->prevHalfmoveClock = b.halfmoveClock;
  b.repFilled[u - b.undoStack.data()] = -1;

  // Make it, by the kind of move; each path ends in finishMove.
  const int from = m.from, to = m.to, type = m.type;
  if (isSpecial(type)) [[unlikely]]
    makeSpecial(b, u);
  else if (code(b, to) != 0)
    makeCapture(b, u, from, to, type);
  else
    makePlain<false>(b, u, from, to, type);
}

// The state undoMove restores, with the keys doMove saved for the record:
// undoing the pieces' toggles gives the same keys, so the quiet and capture
// paths take the pieces back without toggling (the special paths toggle, then get the
// same values again).
static inline __attribute__((always_inline)) void restoreState(Board &b, UndoRecord *u) {
  std::memcpy(b.keys, b.keysBefore[size_t(u - b.undoStack.data())].data(), sizeof b.keys);
  b.epSquare = u->prevEp;
  b.castling = u->prevCastling;
  b.halfmoveClock = u->prevHalfmoveClock;
  b.undoTop = u - 1;
}

[[gnu::noinline]] static void unmakeCapture(Board &b, UndoRecord *u) {
  unmoveSquares(b, u->move.to, u->move.from, u->captured);
  restoreState(b, u);
}

[[gnu::noinline]] static void unmakeSpecial(Board &b, UndoRecord *u) {
  const int side = b.side;
  const int from = u->move.from, to = u->move.to;
  switch (u->move.type) {
  case MT_EP:
    put(b, to - 64 * side, -PAWN * side);
    unmove(b, to, from, 0);
    break;
  case MT_CASTLE_QUEEN:
    unmove(b, from - 4, from - 16, 0);
    unmove(b, to, from, 0);
    break;
  case MT_CASTLE_KING:
    unmove(b, from + 4, from + 12, 0);
    unmove(b, to, from, 0);
    break;
  default: // the promotions
    if (u->captured != 0)
      put(b, to, u->captured);
    else
      clr(b, to);
    put(b, from, PAWN * side);
    break;
  }
  restoreState(b, u);
}

void undoMove(Board &b) {
  assert(b.undoTop > b.undoStack.data());
  UndoRecord *u = b.undoTop;

  // Take the move back, by its kind, then restore the state.
  if (isSpecial(u->move.type)) [[unlikely]] {
    unmakeSpecial(b, u);
  } else if (u->captured != 0) {
    unmakeCapture(b, u);
  } else {
    unmoveSquares(b, u->move.to, u->move.from, 0);
    restoreState(b, u);
  }
}

// ---------------------------------------------------------------------------
// Repetition table

int insertRep(Board &b) {
  const uint64_t key = repKey(b);
  const int depth = undoDepth(b);
  int slot = repStart(b);
  // A repetition stores nothing and leaves the record's slot memory alone, so
  // its deleteRep frees only what an insert at this record stored (doMove
  // starts every record with none). Bounded walk: a full table stores nothing
  // rather than probing forever.
  for (int n = 0; n < REP_TABLE_SIZE; n++) {
    const uint64_t v = b.repTable[slot];
    if (v == key) return 1;
    if (v == 0) {
      b.repTable[slot] = key;
      b.repFilled[depth] = int16_t(slot);
      return 0;
    }
    slot = (slot + 1) & (REP_TABLE_SIZE - 1);
  }
  return 0;
}

void deleteRep(Board &b) {
  const int depth = undoDepth(b);
  const int slot = b.repFilled[depth];
  if (slot >= 0) b.repTable[slot] = 0;
  b.repFilled[depth] = -1;
}

// ---------------------------------------------------------------------------
// Consistency check

bool boardIsOk(const Board &b) {
  uint64_t keys[4] = {0, 0, 0, 0};
  int material = 0;
  int count[13] = {};
  for (int w = 0; w < 192; w++) {
    const int row = w / 16, col = w % 16;
    const bool onBoard = row >= 2 && row < 10 && col >= 2 && col < 10;
    const SquareWord sw = b.squares[w];
    if (!onBoard) {
      if (sw.lo != BORDER_LO || sw.hi != BORDER_HI) return false;
      continue;
    }
    if (sw.lo != sw.hi || sw.lo % 512 != 0) return false;
    const int p = sw.lo / 512;
    if (p < -6 || p > 6) return false;
    if (p == 0) continue;
    const int sq = sqCode(col - 2, row - 2);
    const PieceList &l = b.pieceList[pieceIdx(p)];
    if (std::count(l.squares.begin(), l.squares.begin() + std::clamp(l.count, 0, 15), sq) != 1) return false;
    const int slot = b.listSlot[sqIndex(sq)];
    if (slot < 0 || slot >= l.count || l.squares[slot] != sq) return false;
    count[pieceIdx(p)]++;
    material += matlist[pieceIdx(p)];
    for (int k = 0; k < 4; k++) keys[k] ^= hashKeys[pieceIdx(p)][sqIndex(sq)][k];
  }
  for (int i = 0; i < 13; i++)
    if (b.pieceList[i].count != count[i]) return false;
  for (int k = 0; k < 4; k++)
    if (keys[k] != b.keys[k]) return false;
  if (material != b.pieceMaterial) return false;
  if (b.side != 1 && b.side != -1) return false;
  if (b.castling < 0 || b.castling > 15) return false;
  if (b.undoTop < b.undoStack.data() || b.undoTop >= b.undoStack.data() + UNDO_STACK_SIZE) return false;
  // The pawn that just made a double step (the mover's until side is negated).
  if (b.epSquare != 0 && pieceAt(b, b.epSquare) != PAWN && pieceAt(b, b.epSquare) != -PAWN) return false;
  return true;
}
