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
constexpr int sq64(int code) { return rankOf(code) * 8 + fileOf(code); }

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
    pieces[c] = 300 * bitCount(x.pieces[c][KNIGHT] | x.pieces[c][BISHOP]) + 500 * bitCount(x.pieces[c][ROOK]) +
                900 * bitCount(x.pieces[c][QUEEN]);
    total[c] = pieces[c] + 100 * bitCount(x.pieces[c][PAWN]);
  }
  // Tested for both sides alike, so that the colour mirror gets the same scale.
  for (int c = 0; c < 2; c++)
    if (total[c] >= total[1 - c] && !x.pieces[c][PAWN] && pieces[c] - pieces[1 - c] <= 300) return SCALE_SMALL;
  constexpr Bits DARK = 0xAA55AA55AA55AA55ull;
  const Bits wb = x.pieces[0][BISHOP], bb = x.pieces[1][BISHOP];
  if (pieces[0] == 300 && pieces[1] == 300 && bitCount(wb) == 1 && bitCount(bb) == 1 &&
      !(wb & DARK) != !(bb & DARK))
    return SCALE_HALF;
  return TUNED_SCALE_FULL;
}

void setUp(const Board &b, Setup &x) {
  x = Setup{};
  int phase = 0;
  for (int c = 0; c < 2; c++) {
    const int side = c == 0 ? 1 : -1;
    for (int kind = ROOK; kind <= KING; kind++) {
      const PieceList &l = b.pieceList[pieceIdx(kind * side)];
      Bits m = 0;
      for (int k = 0; k < l.count; k++) m |= bit(sq64(l.squares[k]));
      x.pieces[c][kind] = m;
      x.occupied[c] |= m;
    }
    phase += bitCount(x.pieces[c][KNIGHT] | x.pieces[c][BISHOP]) + 2 * bitCount(x.pieces[c][ROOK]) +
             4 * bitCount(x.pieces[c][QUEEN]);
    x.king[c] = x.pieces[c][KING] ? std::countr_zero(x.pieces[c][KING]) : (c == 0 ? 4 : 60);
  }
  x.all = x.occupied[0] | x.occupied[1];
  x.pawnAttacks[0] = pawnAttacksOf(x.pieces[0][PAWN], 0);
  x.pawnAttacks[1] = pawnAttacksOf(x.pieces[1][PAWN], 1);
  x.phase = std::min(phase, TUNED_PHASE_MAX);
  x.scale = endgameScale(x);
}

inline int ownRank(int c, int s) { return c == 0 ? s / 8 : 7 - s / 8; }
inline int pstIndex(int kind, int c, int s) {
  const int f = s % 8;
  return tw::PST + (kind - 1) * 32 + ownRank(c, s) * 4 + (f < 4 ? f : 7 - f);
}
inline int distance(int a, int b) { return std::max(std::abs(a / 8 - b / 8), std::abs(a % 8 - b % 8)); }

// The terms of side C, added through sink.add(weight index, count) with
// White's counts positive and Black's negative.
template <int C, class Sink>
void sideTerms(const Setup &x, Sink &sink) {
  constexpr int O = 1 - C;
  constexpr int sign = C == 0 ? 1 : -1;
  constexpr int up = C == 0 ? 8 : -8;
  auto add = [&](int i, int n) { sink.add(i, sign * n); };
  const Bits ownPawns = x.pieces[C][PAWN], oppPawns = x.pieces[O][PAWN];
  const Bits zone = masks.king[x.king[O]] | bit(x.king[O]);
  const Bits safe = ~x.occupied[C] & ~x.pawnAttacks[O];
  int attackers = 0;

  // Step 1: material and squares.
  for (int kind = ROOK; kind <= KING; kind++)
    for (Bits m = x.pieces[C][kind]; m; m &= m - 1) {
      const int s = std::countr_zero(m);
      if (kind != KING) add(tw::MATERIAL + kind - 1, 1);
      add(pstIndex(kind, C, s), 1);
    }

  // Step 2: pawns.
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
      if (x.all & bit(stop)) add(tw::PASSED_BLOCKED + r, 1);
      add(tw::PASSED_KING_OWN, distance(x.king[C], stop) * (r - 1));
      add(tw::PASSED_KING_OPP, distance(x.king[O], stop) * (r - 1));
    }
  }

  // Step 3: pieces: mobility to squares no enemy pawn guards, the enemy king's zone.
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
  if (bitCount(x.pieces[C][BISHOP]) >= 2) add(tw::BISHOP_PAIR, 1);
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

  // Step 4: the own king's shelter and the storm against it, on its file and
  // the two beside it.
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

int64_t taperedTimes24(const Board &b, const TunedWeights &w, int &phase) {
  Setup x;
  setUp(b, x);
  ScoreSink s{w};
  allTerms(x, s);
  phase = x.phase;
  return (s.mg * x.phase + s.eg * (TUNED_PHASE_MAX - x.phase)) * x.scale;
}

} // namespace

double tunedEvalExact(const Board &b, const TunedWeights &w) {
  int phase;
  return double(taperedTimes24(b, w, phase)) / (TUNED_PHASE_MAX * TUNED_SCALE_FULL);
}

float tunedEval(const Board &b, const TunedWeights &w) {
  int phase;
  const int64_t v = taperedTimes24(b, w, phase);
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
thread_local std::array<EvalSlot, EVAL_CACHE_SLOTS> evalCache{};

} // namespace

float selectiveDynEval(Board &b) {
  if (!tunedEvaluation.load(std::memory_order_relaxed)) return dynEval(b);
  EvalSlot &slot = evalCache[b.keys[0] & (EVAL_CACHE_SLOTS - 1)];
  // Key 0 (a bare board) would match an empty slot: evaluated afresh.
  if (slot.key != b.keys[0] || b.keys[0] == 0) slot = EvalSlot{b.keys[0], tunedEval(b)};
  return slot.value - b.undoTop->move.score;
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
