// Make and unmake, the repetition table and the debug consistency check.
// doMove and undoMove run at every node of the search: they allocate nothing,
// dispatch on the move type and hide the next node's table latency.

#include <algorithm>
#include <cassert>

#include "hash/hash.h"
#include "position/placement.h"
#include "position/position.h"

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

using namespace placement;

static inline int bothRights(int side) { return side > 0 ? CASTLE_WQ | CASTLE_WK : CASTLE_BQ | CASTLE_BK; }

void doMove(Board &b, const Move &m) {
  // Step 1: push the record.
  assert(!undoStackFull(b));
  UndoRecord *u = ++b.undoTop;
  u->move = m;
  u->prevEp = b.epSquare;
  u->prevCastling = b.castling;
  u->prevHalfmoveClock = b.halfmoveClock;
  b.repFilled[u - b.undoStack.data()] = -1;
  b.epSquare = 0;

  // Step 2: make it.
  const int side = b.side;
  const int from = m.from, to = m.to;
  int captured;
  // The common type first, without the jump table's indirect branch.
  if (m.type == MT_NORMAL)
    captured = move(b, from, to);
  else switch (m.type) {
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
  case MT_CASTLE_KING:
    move(b, from + 12, from + 4);
    captured = move(b, from, to);
    b.castling &= ~bothRights(side);
    break;
  case MT_ROOK_RIGHTS:
    captured = move(b, from, to);
    b.castling &= cornerKeep[sqIndex(from)];
    break;
  case MT_DOUBLE:
    captured = move(b, from, to);
    b.epSquare = to;
    break;
  case MT_KING_RIGHTS:
    captured = move(b, from, to);
    b.castling &= ~bothRights(side);
    break;
  default: // MT_NORMAL, MT_PLAIN and unknown types
    captured = move(b, from, to);
    break;
  }
  b.castling &= cornerKeep[sqIndex(to)];
  u->captured = captured;

  // Step 3: start fetching what the next node probes.
  prefetchTables(b);

  // Step 4: fifty-move counter.
  if (captured != 0 || m.piece == PAWN || m.piece == -PAWN)
    b.halfmoveClock = 0;
  else
    b.halfmoveClock++;
}

void undoMove(Board &b) {
  assert(b.undoTop > b.undoStack.data());
  UndoRecord *u = b.undoTop;
  const int side = b.side;
  const int from = u->move.from, to = u->move.to;

  // Step 1: take the move back; the common type first, as in doMove.
  if (u->move.type == MT_NORMAL)
    unmove(b, to, from, u->captured);
  else switch (u->move.type) {
  case MT_PROMO_QUEEN:
  case MT_PROMO_KNIGHT:
  case MT_PROMO_BISHOP:
  case MT_PROMO_ROOK:
    if (u->captured != 0)
      put(b, to, u->captured);
    else
      clr(b, to);
    put(b, from, PAWN * side);
    break;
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
  default:
    unmove(b, to, from, u->captured);
    break;
  }

  // Step 2: restore the state.
  b.epSquare = u->prevEp;
  b.castling = u->prevCastling;
  b.halfmoveClock = u->prevHalfmoveClock;
  b.undoTop--;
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
