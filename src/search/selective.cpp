// The selective search: a principal-variation search that spends its nodes
// where the game is decided. Null windows with re-search, late-move
// reductions, killer and history ordering, futility pruning and razoring near
// the leaves, an adaptive null move, and a quiescence search that leaves out
// captures losing material by exchange. It shares the board, the generators,
// the evaluation, the main table and the statistics with the full-width
// search, and keeps the table across searches, telling older entries by
// their generation.

#include "search/selective.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "display/display.h"
#include "eval/eval.h"
#include "eval/tuned.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/timelimits.h"
#include "search/nodeclock.h"
#include "search/nodesteps.h"
#include "search/params.h"

std::atomic<char> selectiveSearch{0};

namespace {

// The table is kept across searches: entries of earlier searches are old,
// not stale. The probe and the store therefore take the bucket as it is,
// without the emptying on touch that the full-width search's probe does.
inline MainEntry *keptBucket(const Board &b) {
  return reinterpret_cast<MainEntry *>(mainHash.base) + ((uint32_t(b.keys[0]) ^ uint32_t(b.side)) & mainHash.mask);
}
} // namespace

const MainEntry *keptProbe(const Board &b) {
  mainHash.probes.inc();
  const MainEntry *e = keptBucket(b);
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  if (e[0].check == check) {
    if (e[0].typeBound & BOUND_MASK) mainHash.hits.inc();
    else permHash.hits.inc();
    return e;
  }
  if (e[1].check == check) {
    stats.ttHits2.inc();
    return e + 1;
  }
  return nullptr;
}
namespace {

// How many searches ago the entry was written; 0 for this one.
inline int ageOf(const MainEntry &e) { return uint8_t(mainGeneration - e.generation); }
// Entries older than this are emptied by the sweep, so an age never comes
// round to 0 again (the sweep reaches every bucket in GENERATION_SWEEP_PERIOD
// searches).
constexpr int AGE_HORIZON = 8;
static_assert(AGE_HORIZON + GENERATION_SWEEP_PERIOD < 256);
uint32_t sweepNext = 0;

// Exchange values in centipawns; the king's is beyond any exchange.
constexpr int seeValue[7] = {0, 500, 325, 975, 325, 100, 20000};

constexpr int HISTORY_MAX = 1 << 20;

// Ordering keys: hash move, good captures and queen promotions, killers,
// quiet moves by history, losing captures last.
constexpr int KEY_HASH = 1 << 30;
constexpr int KEY_GOOD_CAPTURE = 1 << 28;
constexpr int KEY_KILLER = 1 << 27;
constexpr int KEY_BAD_CAPTURE = -(1 << 28);

Move killers[SEARCH_PLY_LIMIT + 2][2];
int history[2][128][128]; // [side is Black][from index][to index]
int reduction[64][64];    // [depth plies][move number], plies
// Static scores by ply, to tell a node better than its side's last one.
float evalAt[SEARCH_PLY_LIMIT + 4];

inline int kindOf(int piece) { return piece < 0 ? -piece : piece; }
inline bool isCapture(const Board &b, const Move &m) {
  return m.type == MT_EP || pieceAt(b, m.to) != EMPTY;
}
inline bool isQuiet(const Board &b, const Move &m) {
  return !isCapture(b, m) && m.type != MT_PROMO_QUEEN;
}
inline int &historyOf(const Board &b, const Move &m) {
  return history[b.side < 0][sqIndex(m.from) & 127][sqIndex(m.to) & 127];
}

// Least valuable piece of colour `side` attacking square index t, skipping
// the squares in `gone`; its square index, or -1.
int leastAttacker(const Board &b, int t, int side, const uint64_t gone[2]) {
  auto present = [&](int sq) { return !((gone[sq >> 6] >> (sq & 63)) & 1); };
  auto pieceOn = [&](int sq) { return (sq & 0x88) || !present(sq) ? 0 : pieceAt(b, sq * 4); };
  // Pawns stand below the square for White, above it for Black.
  for (int d : {15, 17}) {
    const int sq = side > 0 ? t - d : t + d;
    if (!(sq & 0x88) && present(sq) && pieceAt(b, sq * 4) == PAWN * side) return sq;
  }
  for (int d : {14, 18, 31, 33, -14, -18, -31, -33}) {
    const int sq = t + d;
    if (!(sq & 0x88) && present(sq) && pieceAt(b, sq * 4) == KNIGHT * side) return sq;
  }
  // The first piece along a ray, removed pieces seen through.
  auto slider = [&](const int *dirs, int kind) {
    for (int i = 0; i < 4; i++) {
      int sq = t + dirs[i];
      while (!(sq & 0x88) && pieceOn(sq) == 0) sq += dirs[i];
      if (!(sq & 0x88) && pieceAt(b, sq * 4) == kind * side) return sq;
    }
    return -1;
  };
  static const int diag[4] = {15, 17, -15, -17}, line[4] = {1, 16, -1, -16};
  int sq = slider(diag, BISHOP);
  if (sq >= 0) return sq;
  if ((sq = slider(line, ROOK)) >= 0) return sq;
  if ((sq = slider(diag, QUEEN)) >= 0) return sq;
  if ((sq = slider(line, QUEEN)) >= 0) return sq;
  for (int d : {1, 15, 16, 17, -1, -15, -16, -17}) {
    const int s2 = t + d;
    if (!(s2 & 0x88) && present(s2) && pieceAt(b, s2 * 4) == KING * side) return s2;
  }
  return -1;
}

// Swap list, the mover's hopes in [0]: what survives on the square.
int seeGain(const Board &b, const Move &m) {
  const int t = sqIndex(m.to), from = sqIndex(m.from);
  uint64_t gone[2] = {0, 0};
  auto remove = [&](int sq) { gone[sq >> 6] |= uint64_t(1) << (sq & 63); };
  int gain[40];
  int d = 0;
  gain[0] = m.type == MT_EP ? seeValue[PAWN] : seeValue[kindOf(pieceAt(b, m.to))];
  int attacker = kindOf(m.piece);
  if (m.type == MT_PROMO_QUEEN) {
    gain[0] += seeValue[QUEEN] - seeValue[PAWN];
    attacker = QUEEN;
  }
  remove(from);
  if (m.type == MT_EP) remove(m.to / 4 + (m.piece > 0 ? -16 : 16));
  int side = m.piece > 0 ? -1 : 1;
  for (;;) {
    d++;
    gain[d] = seeValue[attacker] - gain[d - 1];
    if (std::max(-gain[d - 1], gain[d]) < 0 || d >= 38) break;
    const int sq = leastAttacker(b, t, side, gone);
    if (sq < 0) break;
    remove(sq);
    attacker = kindOf(pieceAt(b, sq * 4));
    side = -side;
  }
  while (--d) gain[d - 1] = -std::max(-gain[d - 1], gain[d]);
  return gain[0];
}

// A capture of a piece worth at least the capturer never loses by
// exchange (at worst the capturer is taken back): the swap list is needed
// only for the others.
inline bool losesExchange(const Board &b, const Move &m) {
  const int victim = m.type == MT_EP ? PAWN : kindOf(pieceAt(b, m.to));
  if (m.type != MT_PROMO_QUEEN && seeValue[victim] >= seeValue[kindOf(m.piece)]) return false;
  return seeGain(b, m) < 0;
}

inline int mvvLva(const Board &b, const Move &m) {
  const int victim = m.type == MT_EP ? PAWN : kindOf(pieceAt(b, m.to));
  return seeValue[victim] * 8 - seeValue[kindOf(m.piece)] / 100;
}

// Ordering keys for a generated list.
void scoreMoves(const Board &b, const Move *list, const Move *end, int *keys, const MainEntry *entry,
                int ply) {
  const int hFrom = entry ? entryFrom(*entry) : 0, hTo = entry ? entryTo(*entry) : 0;
  const int hType = entry ? entryType(*entry) : 0;
  const bool hMove = entry && (hFrom != 0 || hTo != 0);
  const float here = b.undoTop->move.score;
  for (const Move *m = list; m < end; m++) {
    int &k = keys[m - list];
    if (hMove && m->from == hFrom && m->to == hTo && m->type == hType) {
      k = KEY_HASH;
    } else if (isCapture(b, *m) || m->type == MT_PROMO_QUEEN) {
      // Judged by exchange only when its turn comes (most nodes cut off
      // before their later captures).
      k = KEY_GOOD_CAPTURE + mvvLva(b, *m);
    } else if (sameMove(*m, killers[ply][0])) {
      k = KEY_KILLER + 1;
    } else if (sameMove(*m, killers[ply][1])) {
      k = KEY_KILLER;
    } else {
      // History, then the square tables' opinion of the move.
      k = historyOf(b, *m) + int((m->score - here) * float(b.side) * 64.0f);
    }
  }
}

// Brings the best remaining entry to place i.
inline void pickNext(Move *list, int *keys, int i, int n) {
  int best = i;
  for (int j = i + 1; j < n; j++)
    if (keys[j] > keys[best]) best = j;
  if (best != i) {
    std::swap(list[i], list[best]);
    std::swap(keys[i], keys[best]);
  }
}

void rewardQuiet(Board &b, const Move &m, int depth, int ply, const Move *tried, int triedCount) {
  const int bonus = (depth / ONE_PLY) * (depth / ONE_PLY);
  int &h = historyOf(b, m);
  h = std::min(h + 32 * bonus, HISTORY_MAX);
  for (int i = 0; i < triedCount; i++) {
    int &o = historyOf(b, tried[i]);
    o = std::max(o - 32 * bonus, -HISTORY_MAX);
  }
  if (!sameMove(killers[ply][0], m)) {
    killers[ply][1] = killers[ply][0];
    killers[ply][0] = m;
  }
}

// Scores count a mate's distance only by the decrement on the way up (a mate
// is one move further at every node that returns it), so a bound that is a
// mate stands for one move more in a node's move loop than in what the node
// returns. The loop's window is therefore moved by that move: a child that
// mates no sooner than the bound no longer beats it, and a node whose bound
// is a mate sooner than any it can give is cut at once (mate-distance
// bounds).
inline float loopBound(float s) { return s > SCORE_MATE ? s + 1.0f : s; }

float staticScore(Board &b) { return (selectiveDynEval(b) + b.undoTop->move.score) * float(b.side) + SCORE_TOMOVE; }

} // namespace

void initSelective() {
  for (int d = 0; d < 64; d++)
    for (int n = 0; n < 64; n++)
      reduction[d][n] = d == 0 || n == 0 ? 0 : int(0.5 + std::log(double(d)) * std::log(double(n)) / selParams.lmrDivisor);
}

void newSelectiveSearch() {
  static bool ready = false;
  if (!ready) {
    initSelective();
    ready = true;
  }
  // A new generation, and one slice of the table swept of entries past the
  // horizon (written as a purge leaves an entry).
  mainGeneration++;
  auto *e = reinterpret_cast<MainEntry *>(mainHash.base);
  const uint32_t buckets = mainHash.entries / 2;
  const uint32_t slice = (buckets + GENERATION_SWEEP_PERIOD - 1) / GENERATION_SWEEP_PERIOD;
  for (uint32_t i = 0; i < slice; i++) {
    if (sweepNext >= buckets) sweepNext = 0;
    for (int k = 0; k < 2; k++) {
      MainEntry &x = e[2 * uint64_t(sweepNext) + k];
      if (ageOf(x) > AGE_HORIZON) {
        x.check = 0, x.score = 0, x.depth = 0, x.from = 0, x.to = ENTRY_REPLACEABLE;
        x.typeBound &= uint8_t(~(ENTRY_TYPE_MASK | BOUND_MASK));
        x.generation = mainGeneration;
      }
    }
    sweepNext++;
  }
  std::memset(killers, 0, sizeof killers);
  // Old history counts still order, with less weight.
  for (auto &s : history)
    for (auto &f : s)
      for (int &h : f) h /= 8;
}

void clearSelective() {
  sweepNext = 0;
  std::memset(killers, 0, sizeof killers);
  std::memset(history, 0, sizeof history);
}

void newGameSearch() {
  clearSelective();
  std::memset(evalAt, 0, sizeof evalAt);
  // Every table as created: all zero, the main one at generation 0, so a new
  // game starts as a fresh process does. The evaluation caches are keyed by
  // all they read, so emptying them changes no score; it only makes the
  // start alike in every respect (their fill and hit counts too).
  for (HashTable *t : {&mainHash, &pawnHash, &whiteHash, &blackHash}) {
    if (t->base) std::memset(t->base, 0, size_t(t->size));
    t->fill = 0;
  }
  mainGeneration = 0;
}

int staticExchange(const Board &b, const Move &m) { return seeGain(b, m); }

void writeSelective(Board &b, int depth, float score, float alpha, float beta, const Move *best, int terminal) {
  MainEntry *bucket = keptBucket(b);
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  MainEntry *target = nullptr;
  for (int i = 0; i < 2; i++)
    if (bucket[i].check == check && !entryReplaceable(bucket[i])) target = bucket + i;
  const int bound = resultBound(score, alpha, beta, terminal);
  if (target) {
    // The same position: a deeper result of this search stays, unless
    // the new one is exact where the old one was only a bound.
    const bool current = ageOf(*target) == 0;
    if (current && target->depth > depth && !(bound == BOUND_EXACT && entryBound(*target) != BOUND_EXACT))
      return;
  } else {
    // Another position: an empty or older entry goes first, then the
    // shallower one.
    auto worth = [&](const MainEntry &e) {
      if (entryReplaceable(e) || e.check == 0) return -1000000;
      return int(e.depth) - (ageOf(e) == 0 ? 0 : 16 * ONE_PLY);
    };
    target = worth(bucket[0]) <= worth(bucket[1]) ? bucket : bucket + 1;
  }
  if (target == bucket) mainHash.stores.inc();
  else stats.ttStores2.inc();
  if (entryReplaceable(*target)) mainHash.fill.inc();
  const int from = best ? best->from : 0, to = best ? best->to : 0, type = best ? best->type : 0;
  const bool keepMove = from == 0 && to == 0 && target->check == check;
  target->check = check;
  target->score = storedScore(score);
  target->depth = int16_t(std::clamp(depth, -32767, 32767));
  const uint8_t oldFrom = target->from & ENTRY_SQUARE_MASK, oldTo = target->to & ENTRY_SQUARE_MASK;
  const uint8_t oldType = target->typeBound & ENTRY_TYPE_MASK;
  target->from = uint8_t((keepMove ? oldFrom : ((from >> 2) & ENTRY_SQUARE_MASK)) | (terminal ? ENTRY_TERMINAL : 0));
  target->to = uint8_t(keepMove ? oldTo : ((to >> 2) & ENTRY_SQUARE_MASK));
  target->typeBound = uint8_t((target->typeBound & 0xc0) | (bound << BOUND_SHIFT) |
                              ((keepMove ? oldType : type) & ENTRY_TYPE_MASK));
  target->generation = mainGeneration;
  if (depth >= permPly) appendPermanent(uint32_t(b.keys[0]) ^ uint32_t(b.side), *target);
  // The other readers of the table (thinking output, browser, predicted
  // reply) take a bucket whose first entry is of an earlier search as
  // empty: a current entry goes first.
  if (target == bucket + 1 && ageOf(bucket[0]) != 0) std::swap(bucket[0], bucket[1]);
}

namespace {
// The full move list with its gives-check flags: the marks they read are set
// by the legality test of the side that just moved.
inline Move *generateMarked(Board &b, Move *list) {
  b.side = -b.side;
  inCheckSig(b);
  b.side = -b.side;
  return movegen(b, list);
}

// Makes m, searches the position after it in quiescence and takes it back;
// false, with nothing searched, when m leaves the mover's king attacked.
inline bool quiesceAfter(Board &b, const Move &m, float alpha, float beta, float &v) {
  doMove(b, m);
  stats.qMoves.inc();
  if (inCheck(b, b.side)) {
    undoMove(b);
    return false;
  }
  b.side = -b.side;
  v = -selectiveQuiesce(b, -beta, -alpha);
  b.side = -b.side;
  undoMove(b);
  return true;
}

// In check the side to move may not stand pat: every evasion is searched,
// and none at all is a mate.
float quiesceEvasions(Board &b, float alpha, float beta) {
  float a = loopBound(alpha);
  beta = loopBound(beta);
  if (a >= SCORE_INFINITE) return alpha;
  Move list[MAX_MOVES];
  int keys[MAX_MOVES];
  const int n = int(generateMarked(b, list) - list);
  stats.qPositions.add(uint64_t(n));
  for (int i = 0; i < n; i++) keys[i] = isCapture(b, list[i]) ? mvvLva(b, list[i]) + KEY_GOOD_CAPTURE : 0;
  float best = -SCORE_INFINITE;
  Move bestMove{};
  for (int i = 0; i < n; i++) {
    pickNext(list, keys, i, n);
    float v;
    if (!quiesceAfter(b, list[i], a, beta, v)) continue;
    if (raiseBest(v, list[i], beta, best, bestMove, a)) break;
  }
  if (best > SCORE_MATE) best -= 1.0f;
  return best;
}
} // namespace

float selectiveQuiesce(Board &b, float alpha, float beta, bool checks) {
  clockCounter++;
  {
    float v;
    if (endgame(b, &v)) return v;
  }
  if (b.undoTop < b.searchLimit && inCheck(b, b.side)) return quiesceEvasions(b, alpha, beta);
  const float e = selectiveDynEval(b);
  const float sp = (e + b.undoTop->move.score) * float(b.side) + SCORE_TOMOVE;
  if (sp >= beta) return sp;
  float best = std::max(alpha, sp);
  float bb = beta;

  {
    float s;
    if (quiesceTableStep(keptProbe(b), beta, best, bb, s)) return s;
  }

  Move list[MAX_MOVES];
  int keys[MAX_MOVES];
  Move *const end = movegenq(b, list);
  const int n = int(end - list);
  // The move loop's window (see loopBound).
  float lo = loopBound(best);
  const float hi = loopBound(bb);
  bool fromChild = false;
  if (n > 0 && b.undoTop < b.searchLimit) {
    stats.qPositions.add(uint64_t(n));
    for (int i = 0; i < n; i++) keys[i] = mvvLva(b, list[i]) + (list[i].type == MT_PROMO_QUEEN ? 100000 : 0);
    for (int i = 0; i < n; i++) {
      pickNext(list, keys, i, n);
      const Move &m = list[i];
      // Futility from the parent's dynamic part, then captures that
      // lose material by exchange.
      if ((e + m.score) * float(b.side) - SCORE_TOMOVE + 1.0f <= lo) continue;
      if (m.type != MT_PROMO_QUEEN && losesExchange(b, m)) continue;
      float v;
      if (!quiesceAfter(b, m, lo, hi, v)) continue;
      if (v > lo) {
        lo = v;
        fromChild = true;
        if (v >= hi) break;
      }
    }
  }
  // Then the quiet checks, when asked for.
  if (checks && !(fromChild && lo >= hi) && b.undoTop < b.searchLimit) {
    Move *const qend = generateMarked(b, list);
    for (Move *m = list; m < qend; m++) {
      if (!m->check || !isQuiet(b, *m)) continue;
      float v;
      if (!quiesceAfter(b, *m, lo, hi, v)) continue;
      if (v > lo) {
        lo = v;
        fromChild = true;
        if (v >= hi) break;
      }
    }
  }
  // Not stored: the table keeps its room for the nodes above (measured in
  // games, the stores of the quiescence search cost more than they saved).
  if (fromChild) best = lo > SCORE_MATE ? lo - 1.0f : lo;
  return best;
}

float selectiveSearchNode(Board &b, float alpha, float beta, int depth, int ply, bool nullOk, int verify) {
  if (depth < ONE_PLY) return selectiveQuiesce(b, alpha, beta);

  if (searchLimitReached()) return drawValue;
  if (stopSearch.load(std::memory_order_relaxed)) return drawValue;

  // Repetition and the fifty-move rule, as in the full-width search.
  const uint64_t repeat = repKey(b);
  const int slot = repProbe(b, repeat);
  if (slot < 0) return drawValue;
  const bool markRep = slot < REP_TABLE_SIZE;
  if (b.halfmoveClock >= 100) return fiftyMoveScore(b);

  {
    float v;
    if (endgame(b, &v)) return v;
  }

  const bool pv = beta - alpha > SCORE_WINDOW;
  MainEntry entry{};
  const MainEntry *found = keptProbe(b);
  bool haveEntry = found != nullptr;
  if (haveEntry) entry = *found;
  // Cut-offs from the table outside the principal line only, so that the
  // line keeps its moves; a terminal result holds everywhere. A draw stored
  // by an earlier search may come from a repetition of that search's line,
  // which the game may no longer allow: it orders moves but cuts nothing.
  const bool staleDraw = ageOf(entry) != 0 && entry.score == 0 && !entryTerminal(entry);
  if (haveEntry && !staleDraw && (entry.depth >= depth || entryTerminal(entry)) && (!pv || entryTerminal(entry))) {
    float s;
    if (tableStep(entry, alpha, beta, s) == TableStep::Cut) return s;
  }
  // From here on the window is the move loop's (see loopBound); the stored
  // bound and internal deepening take the node's own.
  const float nodeAlpha = alpha, nodeBeta = beta;
  alpha = loopBound(alpha);
  beta = loopBound(beta);
  if (alpha >= SCORE_INFINITE) return nodeAlpha;

  const int inChk = inCheck(b, b.side);
  // The ply limit: the stand pat decides, as in the quiescence search.
  if (b.undoTop >= b.searchLimit) return selectiveQuiesce(b, nodeAlpha, nodeBeta);

  const int plies = depth / ONE_PLY;
  const float eval = inChk ? -SCORE_INFINITE : staticScore(b);
  const int eply = std::min(ply, SEARCH_PLY_LIMIT + 3);
  evalAt[eply] = eval;
  // Whether the side to move stands better than two plies ago (in check,
  // or with no score to compare, it counts as better): a worsening node
  // gets fewer quiet moves and deeper reductions.
  const bool improving = inChk || ply < 2 || evalAt[eply - 2] == -SCORE_INFINITE || eval > evalAt[eply - 2];
  const bool mateBounds = std::fabs(beta) >= SCORE_MATE || std::fabs(alpha) >= SCORE_MATE;

  if (!pv && !inChk && !mateBounds) {
    // Reverse futility: far above beta with few plies left.
    if (plies <= selParams.reverseFutilityPlies && eval - selParams.reverseFutilityPerPly * float(plies) >= beta)
      return eval - selParams.reverseFutilityPerPly * float(plies);
    // Razoring: far below alpha near the leaves, the captures and checks
    // decide. A side this far behind has mostly given material for an
    // attack on the king, and captures alone left its quiet mates unseen.
    if (plies <= 2 && eval + selParams.razorMargin[plies] <= alpha) {
      const float v = selectiveQuiesce(b, alpha, alpha + SCORE_WINDOW, true);
      if (plies == 1 || v <= alpha) return v;
    }
    // Null move, reduced more the deeper the node and the larger the
    // margin over beta; a deep cut-off is verified by a reduced search
    // of the node itself, once on a line, as the full-width search does.
    if (nullOk && plies >= selParams.nullMinPlies && eval >= beta && nullWeight(b) > 10) {
      stats.nullTries.inc();
      const int r = selParams.nullBasePlies + plies / selParams.nullDepthDivisor +
                    std::min(selParams.nullMarginPlies, int((eval - beta) / selParams.nullMarginStep));
      const int nd = depth - r * ONE_PLY;
      b.side = -b.side;
      float v = -selectiveSearchNode(b, -beta, -beta + SCORE_WINDOW, nd, ply + 1, false, verify);
      b.side = -b.side;
      if (stopSearch.load(std::memory_order_relaxed)) return drawValue;
      if (v >= beta) {
        if (v > SCORE_MATE) v = beta;
        if (!verify || plies < selParams.nullVerifyPlies) {
          stats.nullCutoffs.inc();
          return v;
        }
        const float w = selectiveSearchNode(b, beta - SCORE_WINDOW, beta, nd, ply, false, 0);
        if (w >= beta) {
          stats.nullCutoffs.inc();
          return v;
        }
      } else {
        stats.zugzwangs.inc();
      }
    }
  }

  // A node in check looks one ply further.
  if (inChk) {
    depth += extCheck;
    stats.checkExtensions.inc();
  }

  // Internal deepening for a move to start with.
  const bool hashMove = haveEntry && (entry.from & ENTRY_SQUARE_MASK || entry.to & ENTRY_SQUARE_MASK);
  if (!hashMove && plies >= (pv ? selParams.iidPvPlies : selParams.iidCutPlies)) {
    selectiveSearchNode(b, nodeAlpha, nodeBeta, depth - 2 * ONE_PLY, ply, nullOk, verify);
    if (const MainEntry *again = keptProbe(b)) {
      entry = *again;
      haveEntry = true;
    }
  }

  Move list[MAX_MOVES];
  int keys[MAX_MOVES];
  Move *const end = generateMarked(b, list);
  int n = int(end - list);
  stats.positions.add(uint64_t(n));
  scoreMoves(b, list, end, keys, haveEntry ? &entry : nullptr, std::min(ply, SEARCH_PLY_LIMIT + 1));

  if (markRep) b.repTable[slot] = repeat;

  float best = -SCORE_INFINITE;
  float a = alpha;
  Move bestMove{};
  int legal = 0;
  Move quietsTried[MAX_MOVES];
  int quietCount = 0;
  const int kply = std::min(ply, SEARCH_PLY_LIMIT + 1);
  const bool canPrune = !pv && !inChk && !mateBounds;

  for (int i = 0; i < n; i++) {
    pickNext(list, keys, i, n);
    if (keys[i] >= KEY_GOOD_CAPTURE && keys[i] < KEY_HASH && losesExchange(b, list[i])) {
      keys[i] += KEY_BAD_CAPTURE - KEY_GOOD_CAPTURE;
      i--; // picked again among the rest
      continue;
    }
    const Move m = list[i];
    const bool quiet = isQuiet(b, m);
    const bool gives = m.check != 0;
    const bool special = keys[i] >= KEY_KILLER;

    // Futility and move-count pruning of quiet moves near the leaves.
    if (canPrune && quiet && !gives && !special && legal > 0) {
      if (plies <= 3 && eval + selParams.futilityMargin[plies] <= a) {
        best = std::max(best, eval + selParams.futilityMargin[plies]);
        continue;
      }
      if (plies <= 3 && legal >= (selParams.moveCountBase + plies * plies * selParams.moveCountFactor) / (improving ? 1 : 2)) {
        // Every later quiet move would be skipped too: drop them from the
        // list at once rather than pick each in turn.
        int kept = i + 1;
        for (int j = i + 1; j < n; j++)
          if (!isQuiet(b, list[j]) || list[j].check || keys[j] >= KEY_KILLER) {
            list[kept] = list[j];
            keys[kept++] = keys[j];
          }
        n = kept;
        continue;
      }
    }

    stats.moves.inc();
    doMove(b, m);
    if (inCheck(b, b.side)) {
      undoMove(b);
      continue;
    }
    legal++;
    b.side = -b.side;
    const int nd = depth - ONE_PLY;
    float v;
    if (legal == 1) {
      v = -selectiveSearchNode(b, -beta, -a, nd, ply + 1, true, verify);
    } else {
      // Late quiet moves are searched shallower first.
      int r = 0;
      if (quiet && !gives && !special && !inChk && plies >= selParams.lmrMinPlies && legal > selParams.lmrFirstMove) {
        r = reduction[std::min(plies, 63)][std::min(legal, 63)];
        if (pv) r--;
        if (keys[i] < 0) r++; // a move with a poor history
        if (!improving) r++;
        r = std::clamp(r, 0, plies - 2);
      }
      v = -selectiveSearchNode(b, -a - SCORE_WINDOW, -a, nd - r * ONE_PLY, ply + 1, true, verify);
      if (r > 0 && v > a) v = -selectiveSearchNode(b, -a - SCORE_WINDOW, -a, nd, ply + 1, true, verify);
      if (pv && v > a && v < beta) v = -selectiveSearchNode(b, -beta, -a, nd, ply + 1, true, verify);
    }
    b.side = -b.side;
    undoMove(b);
    if (stopSearch.load(std::memory_order_relaxed)) break;
    if (raiseBest(v, m, beta, best, bestMove, a)) {
      if (quiet) rewardQuiet(b, m, depth, kply, quietsTried, quietCount);
      break;
    }
    if (quiet && quietCount < MAX_MOVES) quietsTried[quietCount++] = m;
  }

  if (markRep) b.repTable[slot] = 0;
  if (stopSearch.load(std::memory_order_relaxed)) return drawValue;

  // No legal move (a pruned move needs a legal one before it): a mate or
  // a stalemate, true at any depth.
  float storeAlpha = nodeAlpha, storeBeta = nodeBeta;
  const bool noMove = legal == 0;
  if (noMove) {
    best = inChk ? -SCORE_INFINITE : drawValue;
    storeAlpha = -SCORE_INFINITE;
    storeBeta = SCORE_INFINITE;
  }
  if (best > SCORE_MATE) best -= 1.0f;
  writeSelective(b, depth, best, storeAlpha, storeBeta, &bestMove, noMove ? 1 : 0);
  return best;
}
