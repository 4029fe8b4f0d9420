#pragma once
// Internal to move generation: the generator body, written once on the colour
// S (+1 White, -1 Black) and once for every list (GenMode): the full
// pseudo-legal list, the capture list of the quiescence search, and the full
// list's two halves that a staged search asks for one after the other. One
// body keeps White and Black, and the lists, from drifting apart.
//
// Every entry's score is the running score after the move, computed from the
// current one: B = R - pieceSquare[p][from], then + pieceSquare[p][to], minus
// the victim's value on its square. The check flag compares the moving
// piece's mark on `to` with the mover's stamp (set by inCheckSig).

#include "movegen/emit.h"
#include "movegen/scan.h"

namespace scan {

// GEN_ALL: every pseudo-legal move. GEN_QUIESCE: captures and queen
// promotions, rook and king moves with the plain type, no en passant and no
// under-promotion. GEN_NOISY and GEN_QUIET split GEN_ALL in two, each entry
// as GEN_ALL writes it and in GEN_ALL's order: every capture (en passant and
// capturing under-promotions too) and queen promotion; then the rest.
enum GenMode { GEN_ALL,
               GEN_QUIESCE,
               GEN_NOISY,
               GEN_QUIET };
template <int M> constexpr bool EMITS_QUIET = M == GEN_ALL || M == GEN_QUIET;
template <int M> constexpr bool EMITS_CAPTURES = M != GEN_QUIET;
template <int M> constexpr bool FULL_TYPES = M != GEN_QUIESCE;

struct GenContext {
  const Board &b;
  const SquareWord *sq;
  Move *last;     // one past the caller's MAX_MOVES entries
  float R;        // running score of the position
  unsigned stamp; // the mover's check stamp
};

// Value of whatever stands on `to` (0 for an empty square: the table of the
// empty code is all zero).
inline float victimValue(const GenContext &g, int to) {
  return at(psBase(g.b, lo(g.sq, to) >> 9), to);
}

// The piece's square values and check marks, looked up once for all pieces
// of a kind.
struct PieceTables {
  const float *ps;
  const unsigned *mk;
};
inline PieceTables tablesOf(const Board &b, int piece) { return {psBase(b, piece), markBase(b, piece)}; }

// A rook, bishop or queen on `from`: its rays in the given order.
template <int S, int M, int KIND, int ND>
inline Move *sliderFrom(const GenContext &g, PieceTables t, Move *m, int type, const int (&dirs)[ND], int from) {
  constexpr int p = KIND * S;
  const float *ps = t.ps;
  const unsigned *mk = t.mk;
  const float B = g.R - at(ps, from);
  for (int d : dirs) {
    int to = from + d;
    int v;
    while ((v = mine<S>(g.sq, to)) == 0) {
      if constexpr (EMITS_QUIET<M>) emit(m++, B + at(ps, to), p, at(mk, to) == g.stamp, 0, type, from, to);
      to += d;
    }
    if (EMITS_CAPTURES<M> && v < 0)
      emit(m++, B + at(ps, to) - victimValue(g, to), p, at(mk, to) == g.stamp, 1, type, from, to);
  }
  return m;
}

// Rooks, bishops and queens, from the last entry of their list to the first.
template <int S, int M, bool ROOMY, int KIND, int ND>
Move *sliders(const GenContext &g, Move *m, int type, const int (&dirs)[ND], int room) {
  const PieceList &pl = g.b.pieceList[pieceIdx(KIND * S)];
  const PieceTables t = tablesOf(g.b, KIND * S);
  for (int i = pl.count - 1; i >= 0; i--) {
    if (!ROOMY && g.last - m < room) return m;
    m = sliderFrom<S, M, KIND>(g, t, m, type, dirs, pl.squares[i]);
  }
  return m;
}

// A knight or king on `from`: single steps onto empty or enemy squares. Kings
// are never marked, so their check flag is 0 without a look-up.
template <int S, int M, int KIND>
inline Move *stepperFrom(const GenContext &g, PieceTables t, Move *m, int type, const int (&steps)[8], int from) {
  constexpr int p = KIND * S;
  const float *ps = t.ps;
  const unsigned *mk = t.mk;
  const float B = g.R - at(ps, from);
  for (int d : steps) {
    const int to = from + d;
    const int v = mine<S>(g.sq, to);
    if constexpr (EMITS_QUIET<M> && EMITS_CAPTURES<M>) {
      if (v > 0) continue;
    } else if constexpr (EMITS_CAPTURES<M>) {
      if (v >= 0) continue;
    } else {
      if (v != 0) continue;
    }
    const int check = KIND == KING ? 0 : at(mk, to) == g.stamp;
    emit(m++, B + at(ps, to) - victimValue(g, to), p, check, v < 0, type, from, to);
  }
  return m;
}

// Knights and kings, from the last entry of their list to the first.
template <int S, int M, bool ROOMY, int KIND>
Move *steppers(const GenContext &g, Move *m, int type, const int (&steps)[8]) {
  const PieceList &pl = g.b.pieceList[pieceIdx(KIND * S)];
  const PieceTables t = tablesOf(g.b, KIND * S);
  for (int i = pl.count - 1; i >= 0; i--) {
    if (!ROOMY && g.last - m < ROOM_KNIGHT) return m;
    m = stepperFrom<S, M, KIND>(g, t, m, type, steps, pl.squares[i]);
  }
  return m;
}

// Castling, queen side first, generated only when legal. Rights whose king or
// rook is not on its square (only a FEN can set them) give nothing.
template <int S> Move *castling(const GenContext &g, Move *m) {
  constexpr int E = -S;
  constexpr int base = S > 0 ? 0 : 448; // a1 or a8
  constexpr int a = base, bb = base + 4, c = base + 8, d = base + 12, e = base + 16;
  constexpr int f = base + 20, gg = base + 24, h = base + 28;
  constexpr int qBit = S > 0 ? CASTLE_WQ : CASTLE_BQ, kBit = S > 0 ? CASTLE_WK : CASTLE_BK;
  constexpr int K = KING * S, Rk = ROOK * S;
  if (g.last - m < ROOM_CASTLING || lo(g.sq, e) != K * 512) return m;
  const float *psK = psBase(g.b, K), *psR = psBase(g.b, Rk);
  const float B = g.R - at(psK, e);
  if ((g.b.castling & qBit) && lo(g.sq, d) == 0 && lo(g.sq, c) == 0 && lo(g.sq, bb) == 0 &&
      lo(g.sq, a) == Rk * 512 && !attacks<E>(g.sq, e) && !attacks<E>(g.sq, d) && !attacks<E>(g.sq, c))
    emit(m++, B + at(psK, c) - at(psR, a) + at(psR, d), K, 0, 0, MT_CASTLE_QUEEN, e, c);
  if ((g.b.castling & kBit) && lo(g.sq, f) == 0 && lo(g.sq, gg) == 0 && lo(g.sq, h) == Rk * 512 &&
      !attacks<E>(g.sq, e) && !attacks<E>(g.sq, f) && !attacks<E>(g.sq, gg))
    emit(m++, B + at(psK, gg) - at(psR, h) + at(psR, f), K, 0, 0, MT_CASTLE_KING, e, gg);
  return m;
}

// Four promotion entries (queen, rook, knight, bishop), or those of them that
// the list takes: the queen alone for the quiescence search; the noisy half
// has the queen and every capturing one, the quiet half the other three
// pushes. A promotion's check flag would look up the pawn's mark on the last
// rank, which is never marked: it is 0.
template <int S, int M, bool CAPTURE>
inline Move *promotions(const GenContext &g, Move *m, float B, float victim, int from, int to) {
  constexpr int p = PAWN * S;
  constexpr int capture = CAPTURE ? 1 : 0;
  constexpr bool queen = M != GEN_QUIET;
  constexpr bool under = M == GEN_ALL || (M == GEN_NOISY && CAPTURE) || (M == GEN_QUIET && !CAPTURE);
  if constexpr (queen) emit(m++, B + at(psBase(g.b, QUEEN * S), to) - victim, p, 0, capture, MT_PROMO_QUEEN, from, to);
  if constexpr (under) {
    emit(m++, B + at(psBase(g.b, ROOK * S), to) - victim, p, 0, capture, MT_PROMO_ROOK, from, to);
    emit(m++, B + at(psBase(g.b, KNIGHT * S), to) - victim, p, 0, capture, MT_PROMO_KNIGHT, from, to);
    emit(m++, B + at(psBase(g.b, BISHOP * S), to) - victim, p, 0, capture, MT_PROMO_BISHOP, from, to);
  }
  return m;
}

// A pawn on square code s. EP: the position has an en-passant pawn (without
// one, no pawn tests for it).
template <int S, int M, bool EP> inline Move *pawnFrom(const GenContext &g, PieceTables t, Move *m, int s) {
  constexpr int p = PAWN * S;
  constexpr int fwd = 64 * S, cap1 = fwd + 4, cap2 = fwd - 4;
  const float *ps = t.ps;
  const unsigned *mk = t.mk;
  const float B = g.R - at(ps, s);
  if (S > 0 ? s > 383 : s < 128) {
    // Seventh rank: capturing promotions toward cap1, cap2, then the push.
    for (int d : {cap1, cap2})
      if (mine<S>(g.sq, s + d) < 0) m = promotions<S, M, true>(g, m, B, victimValue(g, s + d), s, s + d);
    if (mine<S>(g.sq, s + fwd) == 0) m = promotions<S, M, false>(g, m, B, 0.0f, s, s + fwd);
    return m;
  }
  if constexpr (EMITS_QUIET<M>) {
    const int to = s + fwd;
    if (mine<S>(g.sq, to) == 0) {
      emit(m++, B + at(ps, to), p, at(mk, to) == g.stamp, 0, MT_NORMAL, s, to);
      const int to2 = to + fwd;
      if ((S > 0 ? s < 128 : s > 383) && mine<S>(g.sq, to2) == 0)
        emit(m++, B + at(ps, to2), p, at(mk, to2) == g.stamp, 0, MT_DOUBLE, s, to2);
    }
  }
  if constexpr (EMITS_CAPTURES<M>) {
    for (int d : {cap1, cap2}) {
      const int to = s + d;
      if (mine<S>(g.sq, to) < 0)
        emit(m++, B + at(ps, to) - victimValue(g, to), p, at(mk, to) == g.stamp, 1, MT_NORMAL, s, to);
    }
  }
  if constexpr (EMITS_CAPTURES<M> && FULL_TYPES<M> && EP) {
    // En passant from the fifth rank (Black: the fourth). The victim and the
    // empty target are tested too: legal play always has them, a malformed
    // en-passant field must not make doMove remove a piece that is not there.
    const int ep = g.b.epSquare;
    if ((ep == s + 4 || ep == s - 4) && rankOf(s) == (S > 0 ? 4 : 3) && lo(g.sq, ep) == -p * 512 &&
        mine<S>(g.sq, ep + fwd) == 0) {
      const int to = ep + fwd;
      emit(m++, B + at(ps, to) - at(psBase(g.b, -p), ep), p, at(mk, to) == g.stamp, 1, MT_EP, s, to);
    }
  }
  return m;
}

template <int S, int M, bool ROOMY, bool EP> Move *pawns(const GenContext &g, Move *m) {
  const PieceList &pl = g.b.pieceList[pieceIdx(PAWN * S)];
  const PieceTables t = tablesOf(g.b, PAWN * S);
  for (int i = pl.count - 1; i >= 0; i--) {
    if (!ROOMY && g.last - m < ROOM_PAWN) return m;
    m = pawnFrom<S, M, EP>(g, t, m, pl.squares[i]);
  }
  return m;
}

// Directions by ranks counted from the mover's side (a rank step is 64 * S),
// so that Black's list of a position comes in the order of White's list of
// its colour mirror: a search then walks the two trees alike.
template <int S> constexpr int ROOK_DIRS[4] = {4, 64 * S, -4, -64 * S};
template <int S> constexpr int BISHOP_DIRS[4] = {64 * S + 4, 64 * S - 4, -64 * S - 4, -64 * S + 4};
template <int S>
constexpr int QUEEN_DIRS[8] = {4, 64 * S, -4, -64 * S, 64 * S + 4, 64 * S - 4, -64 * S - 4, -64 * S + 4};
template <int S>
constexpr int KNIGHT_STEPS[8] = {128 * S + 4, 128 * S - 4, -128 * S - 4, -128 * S + 4,
                                 64 * S + 8, 64 * S - 8, -64 * S - 8, -64 * S + 8};
template <int S> constexpr int KING_STEPS[8] = {4, 64 * S, -4, -64 * S, 64 * S + 4, 64 * S - 4, -64 * S - 4, -64 * S + 4};

// The whole list in its order: rooks, bishops, queens, knights, king,
// castling, pawns. The capture list uses type 0 for rook and king moves.
// A stamp of 0 belongs to a record whose marks were never prepared (the
// global board starts zeroed, and so do its marks): it marks nothing, rather
// than every square.
inline unsigned liveStamp(unsigned stamp) { return stamp != 0 ? stamp : ~0u; }

// Whether the side S may still castle: its rook and king moves then carry
// the type that takes the rights away.
template <int S> inline bool castlingRights(const Board &b) {
  return (b.castling & (S > 0 ? CASTLE_WQ | CASTLE_WK : CASTLE_BQ | CASTLE_BK)) != 0;
}

// ROOMY: the caller's list has room for the most that every piece could add,
// so the generators skip their per-piece room test (a normal position needs
// at most 203 entries of 256).
template <int S, int M, bool ROOMY> Move *generateAll(const GenContext &g, Move *first) {
  const Board &b = g.b;
  const bool rights = FULL_TYPES<M> && castlingRights<S>(b);
  Move *m = first;
  m = sliders<S, M, ROOMY, ROOK>(g, m, rights ? MT_ROOK_RIGHTS : MT_NORMAL, ROOK_DIRS<S>, ROOM_ROOK);
  m = sliders<S, M, ROOMY, BISHOP>(g, m, MT_NORMAL, BISHOP_DIRS<S>, ROOM_BISHOP);
  m = sliders<S, M, ROOMY, QUEEN>(g, m, MT_NORMAL, QUEEN_DIRS<S>, ROOM_QUEEN);
  m = steppers<S, M, ROOMY, KNIGHT>(g, m, MT_NORMAL, KNIGHT_STEPS<S>);
  m = steppers<S, M, ROOMY, KING>(g, m, rights ? MT_KING_RIGHTS : MT_NORMAL, KING_STEPS<S>);
  if (EMITS_QUIET<M> && rights) m = castling<S>(g, m);
  if (EMITS_CAPTURES<M> && FULL_TYPES<M> && b.epSquare != 0) return pawns<S, M, ROOMY, true>(g, m);
  return pawns<S, M, ROOMY, false>(g, m);
}

inline GenContext contextOf(const Board &b, int S, Move *last) {
  return GenContext{b, squareBase(b), last, b.undoTop->move.score,
                    liveStamp(S > 0 ? b.whiteCheckStamp : b.blackCheckStamp)};
}

// Writes at most last - first entries.
template <int S, int M> Move *generate(const Board &b, Move *first, Move *last) {
  const GenContext g = contextOf(b, S, last);
  auto count = [&](int kind) { return b.pieceList[pieceIdx(kind * S)].count; };
  const int most = count(ROOK) * ROOM_ROOK + count(BISHOP) * ROOM_BISHOP + count(QUEEN) * ROOM_QUEEN +
                   count(KNIGHT) * ROOM_KNIGHT + count(KING) * ROOM_KING + ROOM_CASTLING + count(PAWN) * ROOM_PAWN;
  if (most <= last - first) return generateAll<S, M, true>(g, first);
  return generateAll<S, M, false>(g, first);
}

// The entries of the full list that the piece of colour S on square code
// `from` makes, in the full list's order (castling after the king's steps);
// none when no piece of S stands there. At most ROOM_QUEEN entries.
template <int S> Move *generateFrom(const Board &b, int from, Move *first) {
  const GenContext g = contextOf(b, S, first + ROOM_QUEEN);
  const bool rights = castlingRights<S>(b);
  const int piece = pieceAt(b, from);
  if (piece * S <= 0) return first;
  const PieceTables t = tablesOf(b, piece);
  switch (piece * S) {
  case ROOK:
    return sliderFrom<S, GEN_ALL, ROOK>(g, t, first, rights ? MT_ROOK_RIGHTS : MT_NORMAL, ROOK_DIRS<S>, from);
  case BISHOP:
    return sliderFrom<S, GEN_ALL, BISHOP>(g, t, first, MT_NORMAL, BISHOP_DIRS<S>, from);
  case QUEEN:
    return sliderFrom<S, GEN_ALL, QUEEN>(g, t, first, MT_NORMAL, QUEEN_DIRS<S>, from);
  case KNIGHT:
    return stepperFrom<S, GEN_ALL, KNIGHT>(g, t, first, MT_NORMAL, KNIGHT_STEPS<S>, from);
  case KING: {
    Move *m = stepperFrom<S, GEN_ALL, KING>(g, t, first, rights ? MT_KING_RIGHTS : MT_NORMAL, KING_STEPS<S>, from);
    return rights ? castling<S>(g, m) : m;
  }
  default:
    return b.epSquare != 0 ? pawnFrom<S, GEN_ALL, true>(g, t, first, from) : pawnFrom<S, GEN_ALL, false>(g, t, first, from);
  }
}

} // namespace scan
