// The tuned evaluation. Everything is computed at the node from bitboards
// built from the piece lists: nothing is frozen at the root, so the terms do
// not go stale deep in a search. Both colours run the same template body from
// their own side of the board, which makes a position and its colour mirror
// score exactly opposite.
#include "eval/tuned.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "eval/eval.h"

std::atomic<char> tunedEvaluation{1};

namespace {

using Bits = uint64_t;

constexpr Bits FILE_A = 0x0101010101010101ull;
constexpr Bits FILE_H = FILE_A << 7;

constexpr Bits bit(int s) { return Bits(1) << s; }
// Without a popcount instruction in the baseline target std::popcount is a
// library call, a fifth of the evaluation's time; this is inline.
constexpr int bitCount(Bits x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return int((x * 0x0101010101010101ull) >> 56);
}
// The square index is 16 x rank + file: adding the file once more makes it
// twice 8 x rank + file.
constexpr int sq64(int code) {
  const int i = sqIndex(code);
  return (i + (i & 7)) >> 1;
}

struct Masks {
  Bits file[8], adjacent[8];
  Bits forward[2][64];     // strictly ahead on the file, from the side's view
  Bits passedSpan[2][64];  // strictly ahead on the file and its neighbours
  Bits supportSpan[2][64]; // neighbouring files, own rank or behind
  Bits knight[64], king[64];
  Bits ray[8][64]; // by direction: the squares from a square to the edge
};

// Directions 0-3 run toward higher squares, 4-7 toward lower ones; 0, 2, 4, 6
// are the rook's.
constexpr int RAY_DIRS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {1, -1}, {-1, 0}, {-1, -1}, {0, -1}, {-1, 1}};
Masks makeMasks() {
  Masks masks{};
  for (int f = 0; f < 8; f++) {
    masks.file[f] = FILE_A << f;
    masks.adjacent[f] = (f > 0 ? FILE_A << (f - 1) : 0) | (f < 7 ? FILE_A << (f + 1) : 0);
  }
  for (int s = 0; s < 64; s++) {
    const int r = s / 8, f = s % 8;
    for (int c = 0; c < 2; c++) {
      Bits fw = 0, sup = 0;
      for (int rr = 0; rr < 8; rr++) {
        const bool ahead = c == 0 ? rr > r : rr < r;
        const bool behind = c == 0 ? rr <= r : rr >= r;
        if (ahead) fw |= Bits(0xff) << (8 * rr);
        if (behind) sup |= Bits(0xff) << (8 * rr);
      }
      masks.forward[c][s] = fw & masks.file[f];
      masks.passedSpan[c][s] = fw & (masks.file[f] | masks.adjacent[f]);
      masks.supportSpan[c][s] = sup & masks.adjacent[f];
    }
    Bits n = 0, k = 0;
    for (int dr = -2; dr <= 2; dr++)
      for (int df = -2; df <= 2; df++) {
        const int tr = r + dr, tf = f + df;
        if (tr < 0 || tr > 7 || tf < 0 || tf > 7) continue;
        if (std::abs(dr * df) == 2) n |= bit(tr * 8 + tf);
        if (std::max(std::abs(dr), std::abs(df)) == 1) k |= bit(tr * 8 + tf);
      }
    masks.knight[s] = n, masks.king[s] = k;
    for (int d = 0; d < 8; d++) {
      Bits ray = 0;
      for (int tr = r + RAY_DIRS[d][0], tf = f + RAY_DIRS[d][1]; tr >= 0 && tr < 8 && tf >= 0 && tf < 8;
           tr += RAY_DIRS[d][0], tf += RAY_DIRS[d][1])
        ray |= bit(tr * 8 + tf);
      masks.ray[d][s] = ray;
    }
  }
  return masks;
}
// Made before main: the searches and the tools' threads only read it.
const Masks masks = makeMasks();

// The squares along one ray up to and including the first piece on it.
template <int D>
inline Bits rayAttacks(int s, Bits occ) {
  const Bits ray = masks.ray[D][s], blockers = ray & occ;
  if (!blockers) return ray;
  const int first = D < 4 ? std::countr_zero(blockers) : 63 - std::countl_zero(blockers);
  return ray ^ masks.ray[D][first];
}
inline Bits rookAttacks(int s, Bits occ) {
  return rayAttacks<0>(s, occ) | rayAttacks<2>(s, occ) | rayAttacks<4>(s, occ) | rayAttacks<6>(s, occ);
}
inline Bits bishopAttacks(int s, Bits occ) {
  return rayAttacks<1>(s, occ) | rayAttacks<3>(s, occ) | rayAttacks<5>(s, occ) | rayAttacks<7>(s, occ);
}

// The position as bitboards, index 0 White, 1 Black.
struct Setup {
  Bits pieces[2][7]; // by kind
  int count[2][7];   // by kind, the piece lists' counts
  Bits occupied[2];
  Bits all;
  Bits pawnAttacks[2];
  int king[2]; // 0..63; a king-less FEN puts it on its home square
  int phase;
  int scale;
};

Bits pawnAttacksOf(Bits p, int c) {
  return c == 0 ? ((p << 7) & ~FILE_H) | ((p << 9) & ~FILE_A) : ((p >> 9) & ~FILE_H) | ((p >> 7) & ~FILE_A);
}

// Fixed material values, not weights: the scale stays a property of the
// position, and the score linear in the weights.
constexpr int SCALE_SMALL = 16, SCALE_HALF = 32;
int endgameScale(const Setup &x) {
  int pieces[2], total[2];
  for (int c = 0; c < 2; c++) {
    const int *n = x.count[c];
    pieces[c] = 300 * (n[KNIGHT] + n[BISHOP]) + 500 * n[ROOK] + 900 * n[QUEEN];
    total[c] = pieces[c] + 100 * n[PAWN];
  }
  // Tested for both sides alike, so that the colour mirror gets the same scale.
  for (int c = 0; c < 2; c++)
    if (total[c] >= total[1 - c] && !x.count[c][PAWN] && pieces[c] - pieces[1 - c] <= 300) return SCALE_SMALL;
  constexpr Bits DARK = 0xAA55AA55AA55AA55ull;
  const Bits wb = x.pieces[0][BISHOP], bb = x.pieces[1][BISHOP];
  if (pieces[0] == 300 && pieces[1] == 300 && x.count[0][BISHOP] == 1 && x.count[1][BISHOP] == 1 &&
      !(wb & DARK) != !(bb & DARK))
    return SCALE_HALF;
  return TUNED_SCALE_FULL;
}

// Material and square weights by colour, kind and square, packed in pairs
// (see FittedTables below).
using PieceSquarePairs = uint64_t[2][7][64];

// With a table, returns the sum of its material and square entries, taken on
// the way through the piece lists. The pawns come first, and pawnsKnown is
// called with them before the other pieces are read (to fetch their cache
// entry meanwhile).
template <bool SUM = false, class PawnsKnown = void (*)(Bits, Bits)>
uint64_t setUp(
    const Board &b, Setup &x, const PieceSquarePairs *table = nullptr,
    PawnsKnown pawnsKnown = [](Bits, Bits) {}) {
  uint64_t sum = 0;
  auto list = [&](int c, int kind) {
    const PieceList &l = b.pieceList[pieceIdx(c == 0 ? kind : -kind)];
    Bits m = 0;
    for (int k = 0; k < l.count; k++) {
      const int s = sq64(l.squares[k]);
      m |= bit(s);
      if constexpr (SUM) sum += (*table)[c][kind][s];
    }
    x.pieces[c][kind] = m;
    // A square holds one piece, so the list's count is the bitboard's.
    x.count[c][kind] = l.count;
  };
  list(0, PAWN);
  list(1, PAWN);
  pawnsKnown(x.pieces[0][PAWN], x.pieces[1][PAWN]);
  int phase = 0;
  for (int c = 0; c < 2; c++) {
    x.pieces[c][EMPTY] = 0, x.count[c][EMPTY] = 0;
    for (int kind : {ROOK, BISHOP, QUEEN, KNIGHT, KING}) list(c, kind);
    const Bits *p = x.pieces[c];
    x.occupied[c] = p[ROOK] | p[BISHOP] | p[QUEEN] | p[KNIGHT] | p[PAWN] | p[KING];
    const int *n = x.count[c];
    phase += n[KNIGHT] + n[BISHOP] + 2 * n[ROOK] + 4 * n[QUEEN];
    x.king[c] = x.pieces[c][KING] ? std::countr_zero(x.pieces[c][KING]) : (c == 0 ? 4 : 60);
  }
  x.all = x.occupied[0] | x.occupied[1];
  x.pawnAttacks[0] = pawnAttacksOf(x.pieces[0][PAWN], 0);
  x.pawnAttacks[1] = pawnAttacksOf(x.pieces[1][PAWN], 1);
  x.phase = std::min(phase, TUNED_PHASE_MAX);
  x.scale = endgameScale(x);
  return sum;
}

inline int ownRank(int c, int s) { return c == 0 ? s / 8 : 7 - s / 8; }
inline int pstIndex(int kind, int c, int s) {
  const int f = s % 8;
  return tw::PST + (kind - 1) * 32 + ownRank(c, s) * 4 + (f < 4 ? f : 7 - f);
}
inline int distance(int a, int b) { return std::max(std::abs(a / 8 - b / 8), std::abs(a % 8 - b % 8)); }

// The terms of side C, added through sink.add(weight index, count) with
// White's counts positive and Black's negative. They are grouped by what they
// read, because the evaluation caches two groups: pawnStructure reads the
// pawns of both sides and nothing else, shelterTerms the pawns and the own
// king's square. A term that reads anything more belongs in another group.
template <int C, class Sink>
struct SideAdder {
  Sink &sink;
  void operator()(int i, int n) { sink.add(i, (C == 0 ? 1 : -1) * n); }
};

// Material and squares, one piece.
template <int C, class Sink>
inline void pieceSquareTerms(int kind, int s, Sink &sink) {
  SideAdder<C, Sink> add{sink};
  if (kind != KING) add(tw::MATERIAL + kind - 1, 1);
  add(pstIndex(kind, C, s), 1);
}

// The pawn structure; returns the side's passed pawns.
template <int C, class Sink>
Bits pawnStructure(const Setup &x, Sink &sink) {
  constexpr int O = 1 - C;
  constexpr int up = C == 0 ? 8 : -8;
  SideAdder<C, Sink> add{sink};
  const Bits ownPawns = x.pieces[C][PAWN], oppPawns = x.pieces[O][PAWN];
  Bits passers = 0;
  for (Bits m = ownPawns; m; m &= m - 1) {
    const int s = std::countr_zero(m), f = s % 8, r = ownRank(C, s);
    const bool doubled = masks.forward[C][s] & ownPawns;
    const bool isolated = !(masks.adjacent[f] & ownPawns);
    if (doubled) add(tw::DOUBLED, 1);
    if (isolated) add(tw::ISOLATED, 1);
    const Bits rankBits = Bits(0xff) << (8 * (s / 8));
    if ((masks.adjacent[f] & rankBits & ownPawns) || (x.pawnAttacks[C] & bit(s))) add(tw::CONNECTED + r, 1);
    // A pawn stands on ranks 2-7; the guard keeps a hand-made FEN in range.
    const int stop = std::clamp(s + up, 0, 63);
    if (!isolated && !(masks.supportSpan[C][s] & ownPawns) && (x.pawnAttacks[O] & bit(stop))) add(tw::BACKWARD, 1);
    if (!doubled && !(masks.passedSpan[C][s] & oppPawns)) {
      add(tw::PASSED + r, 1);
      passers |= bit(s);
    }
  }
  return passers;
}

// What stands in front of the passed pawns and how far the kings are.
template <int C, class Sink>
void passerTerms(const Setup &x, Bits passers, Sink &sink) {
  constexpr int O = 1 - C;
  constexpr int up = C == 0 ? 8 : -8;
  SideAdder<C, Sink> add{sink};
  for (Bits m = passers; m; m &= m - 1) {
    const int s = std::countr_zero(m), r = ownRank(C, s);
    const int stop = std::clamp(s + up, 0, 63);
    if (x.all & bit(stop)) add(tw::PASSED_BLOCKED + r, 1);
    add(tw::PASSED_KING_OWN, distance(x.king[C], stop) * (r - 1));
    add(tw::PASSED_KING_OPP, distance(x.king[O], stop) * (r - 1));
  }
}

// Pieces: mobility to squares no enemy pawn guards, the enemy king's
// zone, threats, rook files, outposts.
template <int C, class Sink>
void pieceTerms(const Setup &x, Sink &sink) {
  constexpr int O = 1 - C;
  SideAdder<C, Sink> add{sink};
  const Bits ownPawns = x.pieces[C][PAWN], oppPawns = x.pieces[O][PAWN];
  const Bits zone = masks.king[x.king[O]] | bit(x.king[O]);
  const Bits safe = ~x.occupied[C] & ~x.pawnAttacks[O];
  int attackers = 0;
  auto reach = [&](Bits a, int kindSlot) {
    if (a & zone) {
      attackers++;
      add(tw::KING_ATTACK + kindSlot, bitCount(a & zone));
    }
    return bitCount(a & safe);
  };
  const Bits oppMajors = x.pieces[O][ROOK] | x.pieces[O][QUEEN];
  for (Bits m = x.pieces[C][KNIGHT]; m; m &= m - 1) {
    const int s = std::countr_zero(m), r = ownRank(C, s);
    add(tw::MOB_KNIGHT + reach(masks.knight[s], 3), 1);
    add(tw::THREAT_MINOR, bitCount(masks.knight[s] & oppMajors));
    if (r >= 3 && r <= 5 && (x.pawnAttacks[C] & bit(s)) &&
        !(masks.passedSpan[C][s] & masks.adjacent[s % 8] & oppPawns))
      add(tw::OUTPOST, 1);
  }
  for (Bits m = x.pieces[C][BISHOP]; m; m &= m - 1) {
    const int s = std::countr_zero(m);
    const Bits a = bishopAttacks(s, x.all);
    add(tw::MOB_BISHOP + reach(a, 1), 1);
    add(tw::THREAT_MINOR, bitCount(a & oppMajors));
  }
  if (x.count[C][BISHOP] >= 2) add(tw::BISHOP_PAIR, 1);
  for (Bits m = x.pieces[C][ROOK]; m; m &= m - 1) {
    const int s = std::countr_zero(m), f = s % 8;
    const Bits a = rookAttacks(s, x.all);
    add(tw::MOB_ROOK + reach(a, 0), 1);
    add(tw::THREAT_ROOK, bitCount(a & x.pieces[O][QUEEN]));
    if (!(masks.file[f] & (ownPawns | oppPawns))) add(tw::ROOK_OPEN, 1);
    else if (!(masks.file[f] & ownPawns)) add(tw::ROOK_SEMI, 1);
    if (ownRank(C, s) == 6) add(tw::ROOK_SEVENTH, 1);
  }
  for (Bits m = x.pieces[C][QUEEN]; m; m &= m - 1) {
    const int s = std::countr_zero(m);
    add(tw::MOB_QUEEN + std::min(reach(rookAttacks(s, x.all) | bishopAttacks(s, x.all), 2), 27), 1);
  }
  add(tw::KING_ATTACKERS + std::min(attackers, 7), 1);
  add(tw::PAWN_THREAT, bitCount(x.pawnAttacks[C] & (x.occupied[O] & ~x.pieces[O][PAWN] & ~x.pieces[O][KING])));
}

// The own king's shelter and the storm against it, on its file and
// the two beside it.
template <int C, class Sink>
void shelterTerms(const Setup &x, Sink &sink) {
  constexpr int O = 1 - C;
  SideAdder<C, Sink> add{sink};
  const Bits ownPawns = x.pieces[C][PAWN], oppPawns = x.pieces[O][PAWN];
  const int k = x.king[C], kf = k % 8;
  // The king's rank and those ahead of it.
  const Bits fromRank = C == 0 ? ~Bits(0) << (8 * (k / 8)) : ~Bits(0) >> (8 * (7 - k / 8));
  for (int f = std::max(kf - 1, 0); f <= std::min(kf + 1, 7); f++) {
    const Bits ahead = fromRank & masks.file[f];
    const Bits own = ahead & ownPawns, opp = ahead & oppPawns;
    // The nearest pawn ahead: lowest square for White, highest for Black.
    auto nearest = [&](Bits p) { return C == 0 ? std::countr_zero(p) : 63 - std::countl_zero(p); };
    add(tw::SHELTER + (own ? ownRank(C, nearest(own)) : 0), 1);
    add(tw::STORM + (opp ? ownRank(C, nearest(opp)) : 0), 1);
  }
}

template <int C, class Sink>
void sideTerms(const Setup &x, Sink &sink) {
  for (int kind = ROOK; kind <= KING; kind++)
    for (Bits m = x.pieces[C][kind]; m; m &= m - 1) pieceSquareTerms<C>(kind, std::countr_zero(m), sink);
  passerTerms<C>(x, pawnStructure<C>(x, sink), sink);
  pieceTerms<C>(x, sink);
  shelterTerms<C>(x, sink);
}

struct ScoreSink {
  const TunedWeights &w;
  int64_t mg = 0, eg = 0;
  void add(int i, int n) { mg += int64_t(n) * w.mg[i], eg += int64_t(n) * w.eg[i]; }
};

struct TraceSink {
  TunedTrace &t;
  void add(int i, int n) { t.coef[i] = int16_t(t.coef[i] + n); }
};

template <class Sink>
void allTerms(const Setup &x, Sink &sink) {
  sideTerms<0>(x, sink);
  sideTerms<1>(x, sink);
}

int64_t tapered(int64_t mg, int64_t eg, const Setup &x) {
  return (mg * x.phase + eg * (TUNED_PHASE_MAX - x.phase)) * x.scale;
}

int64_t taperedTimes24(const Board &b, const TunedWeights &w) {
  Setup x;
  setUp(b, x);
  ScoreSink s{w};
  allTerms(x, s);
  return tapered(s.mg, s.eg, x);
}

// ---- The fitted set's fast path -------------------------------------------
// The engine plays with one set only, so its weights are prepared once: each
// as a pair packed into one word (end game in the high half, middle game in
// the low one) so that a term costs one multiply-add, and material with the
// square weight in one table per piece. The sums are the same integers: the
// halves are exact while each stays within 32 bits, which the fitted weights
// (a few hundred centipawns times counts in the hundreds) are far from; a set
// with a weight beyond PACKABLE_WEIGHT goes the general way.
constexpr int32_t PACKABLE_WEIGHT = 100000;
constexpr uint64_t packPair(int64_t mg, int64_t eg) { return (uint64_t(eg) << 32) + uint64_t(mg); }

struct PackedSink {
  const uint64_t *w;
  uint64_t v = 0; // wraps like the two's complement sum it stands for
  void add(int i, int n) { v += uint64_t(int64_t(n)) * w[i]; }
  int64_t mg() const { return int32_t(uint32_t(v)); }
  int64_t eg() const { return int64_t(v - uint64_t(mg())) >> 32; }
};

struct FittedTables {
  bool packable;
  std::array<uint64_t, tw::COUNT> pair;
  PieceSquarePairs pieceSquare; // [colour][kind][square]: material and square, with the side's sign
};

FittedTables makeFittedTables(const TunedWeights &set) {
  FittedTables t{};
  t.packable = true;
  for (int i = 0; i < tw::COUNT; i++) {
    t.pair[size_t(i)] = packPair(set.mg[size_t(i)], set.eg[size_t(i)]);
    if (std::abs(set.mg[size_t(i)]) > PACKABLE_WEIGHT || std::abs(set.eg[size_t(i)]) > PACKABLE_WEIGHT)
      t.packable = false;
  }
  for (int kind = ROOK; kind <= KING; kind++)
    for (int s = 0; s < 64; s++) {
      PackedSink w{t.pair.data()}, b{t.pair.data()};
      pieceSquareTerms<0>(kind, s, w);
      pieceSquareTerms<1>(kind, s, b);
      t.pieceSquare[0][kind][s] = w.v, t.pieceSquare[1][kind][s] = b.v;
    }
  return t;
}
// Made before main from the fitted set, which is constant-initialised (its
// initialiser is constexpr), so the order of the two files' start-up does
// not matter. Made again, with groups of terms at 0, when a group is left out
// of play (setTunedGroup), which only happens while no search runs.
FittedTables fittedTables = makeFittedTables(tunedFitted);

struct TermGroup {
  const char *name;
  int first, end;
  bool on;
};
std::array<TermGroup, 8> termGroups{{
    {"pst", tw::PST, tw::MOB_KNIGHT, true},
    {"mobility", tw::MOB_KNIGHT, tw::DOUBLED, true},
    {"pawns", tw::DOUBLED, tw::PASSED, true},
    {"passed", tw::PASSED, tw::BISHOP_PAIR, true},
    {"pieces", tw::BISHOP_PAIR, tw::SHELTER, true},
    {"shelter", tw::SHELTER, tw::KING_ATTACK, true},
    {"attack", tw::KING_ATTACK, tw::PAWN_THREAT, true},
    {"threats", tw::PAWN_THREAT, tw::COUNT, true},
}};
// Bumped at every change of the set played; each thread compares its own.
std::atomic<uint32_t> playedSetVersion{0};

// The pawn cache: the two groups of terms that read only the pawns (and the
// kings), by the pawns of both sides. An entry holds the pawns it was made
// for and is used only when they are the same bitboards, and its shelter part
// only for the same two king squares, so what the cache holds never changes a
// score: a new game need not empty it. One per thread (the search's helpers
// evaluate at once), of a fixed size, zero (empty) at the thread's start.
//
// Slot, 48 bytes: 0 pawns[2] (White, Black) | 16 passers (both sides') |
// 24 structure pair | 32 shelter pair | 40 u16 kings: 1 + White's + 64 x
// Black's square, 0 when the shelter pair is not made | 42 u8 stored.
struct PawnSlot {
  Bits pawns[2];
  Bits passers;
  uint64_t structure;
  uint64_t shelter;
  uint16_t kings;
  uint8_t stored;
};
static_assert(sizeof(PawnSlot) == 48);
constexpr int PAWN_CACHE_BITS = 13;
thread_local constinit std::array<PawnSlot, size_t(1) << PAWN_CACHE_BITS> pawnCache{};

PawnSlot &pawnSlotOf(Bits wp, Bits bp) {
  const uint64_t h = (wp ^ (bp * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
  return pawnCache[size_t(h >> (64 - PAWN_CACHE_BITS))];
}

const PawnSlot &pawnSlot(const Setup &x) {
  const Bits wp = x.pieces[0][PAWN], bp = x.pieces[1][PAWN];
  PawnSlot &e = pawnSlotOf(wp, bp);
  if (!e.stored || e.pawns[0] != wp || e.pawns[1] != bp) {
    PackedSink s{fittedTables.pair.data()};
    const Bits passers = pawnStructure<0>(x, s) | pawnStructure<1>(x, s);
    e = PawnSlot{{wp, bp}, passers, s.v, 0, 0, 1};
  }
  const auto kings = uint16_t(1 + x.king[0] + 64 * x.king[1]);
  if (e.kings != kings) {
    PackedSink s{fittedTables.pair.data()};
    shelterTerms<0>(x, s);
    shelterTerms<1>(x, s);
    e.shelter = s.v, e.kings = kings;
  }
  return e;
}

int64_t fittedTimes24(const Board &b) {
  Setup x;
  const uint64_t pieceSquare = setUp<true>(b, x, &fittedTables.pieceSquare,
                                           [](Bits wp, Bits bp) { __builtin_prefetch(&pawnSlotOf(wp, bp)); });
  const PawnSlot &p = pawnSlot(x);
  PackedSink s{fittedTables.pair.data(), pieceSquare + p.structure + p.shelter};
  passerTerms<0>(x, p.passers & x.pieces[0][PAWN], s);
  passerTerms<1>(x, p.passers & x.pieces[1][PAWN], s);
  pieceTerms<0>(x, s);
  pieceTerms<1>(x, s);
  return tapered(s.mg(), s.eg(), x);
}

// Without a popcount instruction in the baseline target bitCount takes a
// dozen instructions, some 30 times an evaluation. Where the processor has
// one, the fitted path runs a copy of itself compiled for it (the compilers
// recognise bitCount as a population count); the same integers either way.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("popcnt"), gnu::flatten]] int64_t fittedTimes24Popcnt(const Board &b) { return fittedTimes24(b); }
bool cpuHasPopcnt() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}
const bool hasPopcnt = cpuHasPopcnt();
#else
int64_t fittedTimes24Popcnt(const Board &b) { return fittedTimes24(b); }
constexpr bool hasPopcnt = false;
#endif

int64_t scoreTimes24(const Board &b, const TunedWeights &w) {
  if (&w == &tunedFitted && fittedTables.packable) return hasPopcnt ? fittedTimes24Popcnt(b) : fittedTimes24(b);
  return taperedTimes24(b, w);
}

} // namespace

double tunedEvalExact(const Board &b, const TunedWeights &w) {
  return double(scoreTimes24(b, w)) / (TUNED_PHASE_MAX * TUNED_SCALE_FULL);
}

float tunedEval(const Board &b, const TunedWeights &w) {
  const int64_t v = scoreTimes24(b, w);
  // Centipawns x 24 x 64 to 1/64 pawn; rint rounds a tie to even, the same for
  // both signs, so the colour mirror stays the exact negative.
  return float(std::rint(double(v) * 64.0 / (100.0 * TUNED_PHASE_MAX * TUNED_SCALE_FULL)) / 64.0);
}

void tunedTrace(const Board &b, TunedTrace &t) {
  Setup x;
  setUp(b, x);
  t.phase = x.phase;
  t.scale = x.scale;
  t.coef.fill(0);
  TraceSink s{t};
  allTerms(x, s);
}

namespace {

// The selective search meets many positions again (re-searches, the
// quiescence search below a node just searched): their tuned scores by the
// placement key. The score does not depend on the side to move, castling or
// en passant, which keys[0] leaves out. One per thread: the selective
// search's helper threads evaluate beside the main one.
struct EvalSlot {
  uint64_t key;
  float value;
};
constexpr size_t EVAL_CACHE_SLOTS = size_t(1) << 16;
thread_local constinit std::array<EvalSlot, EVAL_CACHE_SLOTS> evalCache{};

} // namespace

float selectiveDynEval(Board &b) {
  if (!tunedEvaluation.load(std::memory_order_relaxed)) return dynEval(b);
  EvalSlot &slot = evalCache[b.keys[0] & (EVAL_CACHE_SLOTS - 1)];
  // Key 0 (a bare board) would match an empty slot: evaluated afresh.
  if (slot.key != b.keys[0] || b.keys[0] == 0) slot = EvalSlot{b.keys[0], tunedEval(b)};
  return slot.value - b.undoTop->move.score;
}

void clearTunedCaches() {
  pawnCache.fill(PawnSlot{});
  evalCache.fill(EvalSlot{});
}

bool setTunedGroup(const char *name, bool on) {
  TermGroup *g = nullptr;
  for (TermGroup &x : termGroups)
    if (std::strcmp(x.name, name) == 0) g = &x;
  if (!g) return false;
  g->on = on;
  TunedWeights w = tunedFitted;
  for (const TermGroup &x : termGroups)
    if (!x.on)
      for (int i = x.first; i < x.end; i++) w.mg[size_t(i)] = w.eg[size_t(i)] = 0;
  fittedTables = makeFittedTables(w);
  playedSetVersion.fetch_add(1);
  return true;
}

const char *tunedGroup(int g, bool *on) {
  if (g < 0 || g >= int(termGroups.size())) return nullptr;
  if (on) *on = termGroups[size_t(g)].on;
  return termGroups[size_t(g)].name;
}

void syncTunedCaches() {
  thread_local uint32_t seen = 0;
  const uint32_t now = playedSetVersion.load();
  if (seen == now) return;
  seen = now;
  clearTunedCaches();
}

void tunedWeightName(int i, char *buf, size_t n) {
  static const char *const kinds[6] = {"rook", "bishop", "queen", "knight", "pawn", "king"};
  struct Range {
    int first, count;
    const char *name;
  };
  static const Range ranges[] = {
      {tw::MOB_KNIGHT, 9, "mobility.knight"},
      {tw::MOB_BISHOP, 14, "mobility.bishop"},
      {tw::MOB_ROOK, 15, "mobility.rook"},
      {tw::MOB_QUEEN, 28, "mobility.queen"},
      {tw::DOUBLED, 1, "pawn.doubled"},
      {tw::ISOLATED, 1, "pawn.isolated"},
      {tw::BACKWARD, 1, "pawn.backward"},
      {tw::CONNECTED, 8, "pawn.connected.rank"},
      {tw::PASSED, 8, "passed.rank"},
      {tw::PASSED_BLOCKED, 8, "passed.blocked.rank"},
      {tw::PASSED_KING_OWN, 1, "passed.king.own"},
      {tw::PASSED_KING_OPP, 1, "passed.king.opponent"},
      {tw::BISHOP_PAIR, 1, "bishop.pair"},
      {tw::ROOK_OPEN, 1, "rook.open"},
      {tw::ROOK_SEMI, 1, "rook.semiopen"},
      {tw::ROOK_SEVENTH, 1, "rook.seventh"},
      {tw::OUTPOST, 1, "knight.outpost"},
      {tw::SHELTER, 8, "king.shelter.rank"},
      {tw::STORM, 8, "king.storm.rank"},
      {tw::KING_ATTACK, 4, "king.attack"},
      {tw::KING_ATTACKERS, 8, "king.attackers"},
      {tw::PAWN_THREAT, 1, "pawn.threat"},
      {tw::THREAT_MINOR, 1, "threat.minor.on.major"},
      {tw::THREAT_ROOK, 1, "threat.rook.on.queen"},
  };
  if (i >= tw::MATERIAL && i < tw::PST) {
    std::snprintf(buf, n, "material.%s", kinds[i - tw::MATERIAL]);
    return;
  }
  if (i >= tw::PST && i < tw::MOB_KNIGHT) {
    const int j = i - tw::PST;
    std::snprintf(buf, n, "pst.%s.%c%d", kinds[j / 32], 'a' + j % 4, j % 32 / 4 + 1);
    return;
  }
  for (const Range &r : ranges)
    if (i >= r.first && i < r.first + r.count) {
      if (r.count == 1) std::snprintf(buf, n, "%s", r.name);
      else if (r.first == tw::KING_ATTACK) std::snprintf(buf, n, "%s.%s", r.name, kinds[i - r.first]);
      else std::snprintf(buf, n, "%s.%d", r.name, i - r.first);
      return;
    }
  std::snprintf(buf, n, "weight.%d", i);
}
