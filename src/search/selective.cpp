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
#include <cstdlib>
#include <cstring>
#include "eval/eval.h"
#include "eval/tuned.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/timelimits.h"
#include "search/nodeclock.h"
#include "search/nodesteps.h"
#include "search/params.h"
#include "search/picker.h"

std::atomic<char> selectiveSearch{0};
SearchThread mainSearch;

namespace {

// The table is kept across searches: entries of earlier searches are old,
// not stale. The probe and the store therefore take the bucket as it is,
// without the emptying on touch that the full-width search's probe does.
inline MainEntry *keptBucket(const Board &b) {
  return reinterpret_cast<MainEntry *>(mainHash.base) + ((uint32_t(b.keys[0]) ^ uint32_t(b.side)) & mainHash.mask);
}
} // namespace

bool keptProbe(const SearchThread &t, const Board &b, MainEntry &out) {
  const bool counts = t.main();
  if (counts) mainHash.probes.inc();
  const MainEntry *e = keptBucket(b);
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  if (loadEntry(e[0], out) && out.check == check) {
    if (!counts) return true;
    if (out.typeBound & BOUND_MASK) mainHash.hits.inc();
    else permHash.hits.inc();
    return true;
  }
  if (loadEntry(e[1], out) && out.check == check) {
    if (counts) stats.ttHits2.inc();
    return true;
  }
  return false;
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

// The bound a history entry saturates at (continuation entries are 16-bit).
constexpr int HISTORY_MAX = 1 << 14;
static_assert(HISTORY_MAX <= INT16_MAX);

// The quiescence search's evasions: captures first, most valuable victim
// first.
constexpr int KEY_GOOD_CAPTURE = 1 << 28;

int reduction[64][64]; // [depth plies][move number], plies

// A helper looks at the node limit only (the main thread keeps the clock),
// every CLOCK_POLL_NODES nodes like the main thread: a main thread that the
// system holds back does not let the helpers run past the limit.
inline bool helperLimitReached(SearchThread &t) {
  if (t.clockCounter <= CLOCK_POLL_NODES) {
    t.clockCounter++;
    return false;
  }
  t.clockCounter = 0;
  const uint64_t nodes = nodeLimit.load(std::memory_order_relaxed);
  if (nodes == 0 || searchNodes() < nodes) return false;
  stopSearch = 1;
  return true;
}
inline bool stopping(const SearchThread &t) {
  return stopSearch.load(std::memory_order_relaxed) || (!t.main() && helpersStop.load(std::memory_order_relaxed));
}

// Moves the entry towards the bonus's bound by the bonus's share of the
// room left: an entry near the bound moves little, so the counts of a long
// search stay comparable with fresh ones and never pass HISTORY_MAX.
template <typename T> inline void gravity(T &h, int bonus) {
  const int v = h;
  h = T(v + bonus - v * std::abs(bonus) / HISTORY_MAX);
}

inline void addHistory(SearchThread &t, const Board &b, ContinuationRow *const rows[2], const Move &m, int bonus) {
  gravity(historyOf(t.history, b, m), bonus);
  const int p = contPiece(m.piece), q = contSquare(m.to);
  for (int i = 0; i < 2; i++)
    if (rows[i]) gravity((*rows[i])[p][q], bonus);
}

// The counter slot is that of the opponent's move before the node (none
// after a null move); the continuation rows those the node's moves are
// ordered by.
void rewardQuiet(SearchThread &t, Board &b, const Move &m, int depth, int ply, const Move *tried, int triedCount,
                 Move *counter, ContinuationRow *const rows[2]) {
  const int d = depth / ONE_PLY;
  const int bonus = std::min(selParams.historyBonusPerPly * d + selParams.historyBonusSquare * d * d, selParams.historyBonusMax);
  addHistory(t, b, rows, m, bonus);
  for (int i = 0; i < triedCount; i++) addHistory(t, b, rows, tried[i], -bonus);
  if (!sameMove(t.killers[ply][0], m)) {
    t.killers[ply][1] = t.killers[ply][0];
    t.killers[ply][0] = m;
  }
  if (counter) *counter = m;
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
  ageOrdering(mainSearch);
  syncTunedCaches();
}

void ageOrdering(SearchThread &t) {
  std::memset(t.killers, 0, sizeof t.killers);
  // Old history counts still order, with less weight. A shift, not a
  // division: it is done at every search, over some 2.4 M entries, and a
  // shift is vectorised where a division by a run-time number is not.
  const int k = selParams.historyAgeShift;
  if (k == 0) return;
  for (auto &s : t.history)
    for (auto &f : s)
      for (int &h : f) h >>= k;
  for (auto &table : t.continuation)
    for (auto &piece : table)
      for (ContinuationRow &row : piece)
        for (auto &r : row)
          for (int16_t &h : r) h = int16_t(h >> k);
}

namespace {
void clearHistory(SearchThread &t) {
  std::memset(t.killers, 0, sizeof t.killers);
  std::memset(t.history, 0, sizeof t.history);
  std::memset(t.continuation, 0, sizeof t.continuation);
  std::memset(t.counters, 0, sizeof t.counters);
}
} // namespace

void clearOrdering(SearchThread &t) {
  clearHistory(t);
  std::memset(t.evalAt, 0, sizeof t.evalAt);
}

void clearSelective() {
  sweepNext = 0;
  clearHistory(mainSearch);
  clearHelpers();
}

void newGameSearch() {
  clearSelective();
  std::memset(mainSearch.evalAt, 0, sizeof mainSearch.evalAt);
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

int staticExchange(const Board &b, const Move &m) { return exchangeGain(b, m); }

void continuationRows(SearchThread &t, const Board &b, ContinuationRow *rows[2]) {
  rows[0] = rows[1] = nullptr;
  const Move &previous = b.undoTop->move;
  if (previous.piece * b.side >= 0) return;
  rows[0] = &contRow(t.continuation[0], previous);
  if (b.undoTop == b.undoStack.data()) return;
  const Move &before = b.undoTop[-1].move;
  if (before.piece * b.side > 0) rows[1] = &contRow(t.continuation[1], before);
}

void writeSelective(SearchThread &t, Board &b, int depth, float score, float alpha, float beta, const Move *best,
                    int terminal) {
  MainEntry *bucket = keptBucket(b);
  const uint32_t check = uint32_t(b.keys[0] >> 32);
  // Copies of both entries: the decision is taken on them and the result
  // stored whole, as other threads may store into the bucket meanwhile. A
  // bucket that another thread is writing now is left to it.
  MainEntry slots[2];
  for (int i = 0; i < 2; i++)
    if (!loadEntry(bucket[i], slots[i])) return;
  const uint32_t seen[2] = {slots[0].check, slots[1].check};
  int target = -1;
  for (int i = 0; i < 2; i++)
    if (slots[i].check == check && !entryReplaceable(slots[i])) target = i;
  const int bound = resultBound(score, alpha, beta, terminal);
  if (target >= 0) {
    // The same position: a deeper result of this search stays, unless
    // the new one is exact where the old one was only a bound.
    const MainEntry &old = slots[target];
    const bool current = ageOf(old) == 0;
    if (current && old.depth > depth && !(bound == BOUND_EXACT && entryBound(old) != BOUND_EXACT)) return;
  } else {
    // Another position: an empty or older entry goes first, then the
    // shallower one.
    auto worth = [&](const MainEntry &e) {
      if (entryReplaceable(e) || e.check == 0) return -1000000;
      return int(e.depth) - (ageOf(e) == 0 ? 0 : 16 * ONE_PLY);
    };
    target = worth(slots[0]) <= worth(slots[1]) ? 0 : 1;
  }
  MainEntry &e = slots[target];
  if (t.main()) {
    if (target == 0) mainHash.stores.inc();
    else stats.ttStores2.inc();
    if (entryReplaceable(e)) mainHash.fill.inc();
  }
  const int from = best ? best->from : 0, to = best ? best->to : 0, type = best ? best->type : 0;
  const bool keepMove = from == 0 && to == 0 && e.check == check;
  e.check = check;
  e.score = storedScore(score);
  e.depth = int16_t(std::clamp(depth, -32767, 32767));
  const uint8_t oldFrom = e.from & ENTRY_SQUARE_MASK, oldTo = e.to & ENTRY_SQUARE_MASK;
  const uint8_t oldType = e.typeBound & ENTRY_TYPE_MASK;
  e.from = uint8_t((keepMove ? oldFrom : ((from >> 2) & ENTRY_SQUARE_MASK)) | (terminal ? ENTRY_TERMINAL : 0));
  e.to = uint8_t(keepMove ? oldTo : ((to >> 2) & ENTRY_SQUARE_MASK));
  e.typeBound = uint8_t((e.typeBound & 0xc0) | (bound << BOUND_SHIFT) | ((keepMove ? oldType : type) & ENTRY_TYPE_MASK));
  e.generation = mainGeneration;
  if (t.main() && depth >= permPly) appendPermanent(uint32_t(b.keys[0]) ^ uint32_t(b.side), e);
  // The other readers of the table (thinking output, browser, predicted
  // reply) take a bucket whose first entry is of an earlier search as
  // empty: a current entry goes first.
  if (target == 1 && ageOf(slots[0]) != 0) {
    if (!lockEntry(bucket[0], seen[0])) return;
    if (!lockEntry(bucket[1], seen[1])) {
      unlockEntry(bucket[0], seen[0]);
      return;
    }
    fillEntry(bucket[0], slots[1]);
    fillEntry(bucket[1], slots[0]);
  } else if (lockEntry(bucket[target], seen[target])) {
    fillEntry(bucket[target], e);
  }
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
inline bool quiesceAfter(SearchThread &t, Board &b, const Move &m, float alpha, float beta, float &v) {
  doMove(b, m);
  t.st->qMoves.inc();
  if (inCheck(b, b.side)) {
    undoMove(b);
    return false;
  }
  b.side = -b.side;
  v = -selectiveQuiesce(t, b, -beta, -alpha);
  b.side = -b.side;
  undoMove(b);
  return true;
}

// In check the side to move may not stand pat: every evasion is searched,
// and none at all is a mate.
float quiesceEvasions(SearchThread &t, Board &b, float alpha, float beta) {
  float a = loopBound(alpha);
  beta = loopBound(beta);
  if (a >= SCORE_INFINITE) return alpha;
  Move list[MAX_MOVES];
  int keys[MAX_MOVES];
  const int n = int(generateMarked(b, list) - list);
  t.st->qPositions.add(uint64_t(n));
  for (int i = 0; i < n; i++) keys[i] = isCapture(b, list[i]) ? mvvLva(b, list[i]) + KEY_GOOD_CAPTURE : 0;
  float best = -SCORE_INFINITE;
  Move bestMove{};
  for (int i = 0; i < n; i++) {
    pickNext(list, keys, i, n);
    float v;
    if (!quiesceAfter(t, b, list[i], a, beta, v)) continue;
    if (raiseBest(v, list[i], beta, best, bestMove, a)) break;
  }
  if (best > SCORE_MATE) best -= 1.0f;
  return best;
}
} // namespace

float selectiveQuiesce(SearchThread &t, Board &b, float alpha, float beta, bool checks) {
  t.clockCounter++;
  {
    float v;
    if (endgame(b, &v)) return v;
  }
  if (b.undoTop < b.searchLimit && inCheck(b, b.side)) return quiesceEvasions(t, b, alpha, beta);
  const float e = selectiveDynEval(b);
  const float sp = (e + b.undoTop->move.score) * float(b.side) + SCORE_TOMOVE;
  if (sp >= beta) return sp;
  float best = std::max(alpha, sp);
  float bb = beta;

  {
    float s;
    MainEntry found;
    if (quiesceTableStep(keptProbe(t, b, found) ? &found : nullptr, beta, best, bb, s, *t.st)) return s;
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
    t.st->qPositions.add(uint64_t(n));
    for (int i = 0; i < n; i++) keys[i] = mvvLva(b, list[i]) + (list[i].type == MT_PROMO_QUEEN ? 100000 : 0);
    for (int i = 0; i < n; i++) {
      pickNext(list, keys, i, n);
      const Move &m = list[i];
      // Futility from the parent's dynamic part, then captures that
      // lose material by exchange.
      if ((e + m.score) * float(b.side) - SCORE_TOMOVE + 1.0f <= lo) continue;
      if (m.type != MT_PROMO_QUEEN && losesExchange(b, m)) continue;
      float v;
      if (!quiesceAfter(t, b, m, lo, hi, v)) continue;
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
      if (!quiesceAfter(t, b, *m, lo, hi, v)) continue;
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

float selectiveSearchNode(SearchThread &t, Board &b, float alpha, float beta, int depth, int ply, bool nullOk,
                          int verify, const Move *excluded) {
  if (depth < ONE_PLY) return selectiveQuiesce(t, b, alpha, beta);

  // Only the main thread looks at the clock.
  if (t.main() ? searchLimitReached(t.clockCounter) : helperLimitReached(t)) return drawValue;
  if (stopping(t)) return drawValue;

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
  bool haveEntry = keptProbe(t, b, entry);
  if (!haveEntry) entry = MainEntry{};
  // Cut-offs from the table outside the principal line only, so that the
  // line keeps its moves; a terminal result holds everywhere. A draw stored
  // by an earlier search may come from a repetition of that search's line,
  // which the game may no longer allow: it orders moves but cuts nothing.
  const bool staleDraw = ageOf(entry) != 0 && entry.score == 0 && !entryTerminal(entry);
  if (!excluded && haveEntry && !staleDraw && (entry.depth >= depth || entryTerminal(entry)) && (!pv || entryTerminal(entry))) {
    float s;
    if (tableStep(entry, alpha, beta, s, *t.st) == TableStep::Cut) return s;
  }
  // From here on the window is the move loop's (see loopBound); the stored
  // bound and internal deepening take the node's own.
  const float nodeAlpha = alpha, nodeBeta = beta;
  alpha = loopBound(alpha);
  beta = loopBound(beta);
  if (alpha >= SCORE_INFINITE) return nodeAlpha;

  const int inChk = inCheck(b, b.side);
  // The ply limit: the stand pat decides, as in the quiescence search.
  if (b.undoTop >= b.searchLimit) return selectiveQuiesce(t, b, nodeAlpha, nodeBeta);

  const int plies = depth / ONE_PLY;
  const float eval = inChk ? -SCORE_INFINITE : staticScore(b);
  const int eply = std::min(ply, SEARCH_PLY_LIMIT + 3);
  t.evalAt[eply] = eval;
  // Whether the side to move stands better than two plies ago (in check,
  // or with no score to compare, it counts as better): a worsening node
  // gets fewer quiet moves and deeper reductions.
  const bool improving = inChk || ply < 2 || t.evalAt[eply - 2] == -SCORE_INFINITE || eval > t.evalAt[eply - 2];
  const bool mateBounds = std::fabs(beta) >= SCORE_MATE || std::fabs(alpha) >= SCORE_MATE;

  if (!pv && !inChk && !mateBounds) {
    // Reverse futility: far above beta with few plies left.
    if (plies <= selParams.reverseFutilityPlies && eval - selParams.reverseFutilityPerPly * float(plies) >= beta)
      return eval - selParams.reverseFutilityPerPly * float(plies);
    // Razoring: far below alpha near the leaves, the captures and checks
    // decide. A side this far behind has mostly given material for an
    // attack on the king, and captures alone left its quiet mates unseen.
    if (plies <= 2 && eval + selParams.razorMargin[plies] <= alpha) {
      const float v = selectiveQuiesce(t, b, alpha, alpha + SCORE_WINDOW, true);
      if (plies == 1 || v <= alpha) return v;
    }
    // Null move, reduced more the deeper the node and the larger the
    // margin over beta; a deep cut-off is verified by a reduced search
    // of the node itself, once on a line, as the full-width search does.
    if (nullOk && !excluded && plies >= selParams.nullMinPlies && eval >= beta && nullWeight(b) > 10) {
      t.st->nullTries.inc();
      const int r = selParams.nullBasePlies + plies / selParams.nullDepthDivisor +
                    std::min(selParams.nullMarginPlies, int((eval - beta) / selParams.nullMarginStep));
      const int nd = depth - r * ONE_PLY;
      b.side = -b.side;
      float v = -selectiveSearchNode(t, b, -beta, -beta + SCORE_WINDOW, nd, ply + 1, false, verify);
      b.side = -b.side;
      if (stopping(t)) return drawValue;
      if (v >= beta) {
        if (v > SCORE_MATE) v = beta;
        if (!verify || plies < selParams.nullVerifyPlies) {
          t.st->nullCutoffs.inc();
          return v;
        }
        const float w = selectiveSearchNode(t, b, beta - SCORE_WINDOW, beta, nd, ply, false, 0);
        if (w >= beta) {
          t.st->nullCutoffs.inc();
          return v;
        }
      } else {
        t.st->zugzwangs.inc();
      }
    }
  }

  // A node in check looks one ply further.
  if (inChk) {
    depth += extCheck;
    t.st->checkExtensions.inc();
  }

  // Internal deepening for a move to start with, or instead (the
  // internal reduction) a node the table knows no move for searched a ply
  // shallower: one the earlier iterations never reached deeply is seldom
  // one that decides.
  const bool hashMove = haveEntry && (entry.from & ENTRY_SQUARE_MASK || entry.to & ENTRY_SQUARE_MASK);
  if (selParams.iirPlies < PLIES_OFF) {
    if (!excluded && !hashMove && plies >= selParams.iirPlies) depth -= ONE_PLY;
  } else if (!excluded && !hashMove && plies >= (pv ? selParams.iidPvPlies : selParams.iidCutPlies)) {
    selectiveSearchNode(t, b, nodeAlpha, nodeBeta, depth - 2 * ONE_PLY, ply, nullOk, verify);
    MainEntry again;
    if (keptProbe(t, b, again)) {
      entry = again;
      haveEntry = true;
    }
  }

  const int kply = std::min(ply, SEARCH_PLY_LIMIT + 1);
  Move tableMove{};
  if (haveEntry) tableMove.from = entryFrom(entry), tableMove.to = entryTo(entry), tableMove.type = int8_t(entryType(entry));

  // Singular extension: a table move that every other move, searched at
  // half the depth, fails to come near is all the node has, and gets a ply
  // more. A mate score is left out (its window would be a mate's), and the
  // extensions stop at a multiple of the root's depth, so that a line of
  // singular moves cannot run the search away.
  int tableExtension = 0;
  if (!excluded && plies >= selParams.singularMinPlies && (tableMove.from != 0 || tableMove.to != 0) &&
      (entryBound(entry) == BOUND_LOWER || entryBound(entry) == BOUND_EXACT) &&
      entry.depth >= depth - selParams.singularDepthMargin * ONE_PLY && std::fabs(entryScore(entry)) < SCORE_MATE &&
      !(ageOf(entry) != 0 && entry.score == 0) && ply < selParams.singularPlyFactor * t.rootPlies) {
    const float tableScore = entryScore(entry);
    const float singularBeta = tableScore - selParams.singularMargin * float(plies);
    const float v =
        selectiveSearchNode(t, b, singularBeta - SCORE_WINDOW, singularBeta, depth / 2, ply, false, verify, &tableMove);
    if (stopping(t)) return drawValue;
    if (v < singularBeta) {
      tableExtension = ONE_PLY;
    } else if (selParams.singularMultiCut && !pv && singularBeta >= nodeBeta) {
      // Another move as good as the table's also reaches beta: two moves
      // would cut, which the node need not show.
      return singularBeta;
    } else if (selParams.singularNegative && tableScore >= nodeBeta) {
      tableExtension = -ONE_PLY;
    }
  }
  // A counter move answers the opponent's move; after a null move the
  // last move is the side's own.
  const Move &previous = b.undoTop->move;
  Move *const counterSlot = previous.piece * b.side < 0 ? &counterOf(t.counters, previous) : nullptr;
  ContinuationRow *rows[2];
  continuationRows(t, b, rows);
  const QuietHistory quietHistory{&t.history, {rows[0], rows[1]}, selParams.contHistWeight};
  MovePicker picker(b, tableMove, t.killers[kply], counterSlot ? *counterSlot : Move{}, quietHistory, t.noise);

  if (markRep) b.repTable[slot] = repeat;

  float best = -SCORE_INFINITE;
  float a = alpha;
  Move bestMove{};
  int legal = 0;
  // Moves the exchange pruning left out still count in the move number of
  // the reductions and the move-count limit: they stood in the list where
  // a searched move would otherwise take their place, less reduced.
  int skipped = 0;
  Move quietsTried[MAX_MOVES];
  int quietCount = 0;
  const bool canPrune = !pv && !inChk && !mateBounds;

  while (const Move *picked = picker.next()) {
    t.st->picked.inc();
    const Move m = *picked;
    if (excluded && sameMove(m, *excluded)) continue;
    const bool quiet = isQuiet(b, m);
    const bool gives = m.check != 0;
    const PickKind kind = picker.kind();
    const bool special = kind == PickKind::Table || kind == PickKind::GoodCapture || kind == PickKind::Killer;
    const bool late = quiet && !gives && !special;

    // Futility and move-count pruning of quiet moves near the leaves.
    if (canPrune && late && legal > 0) {
      if (plies <= 3 && eval + selParams.futilityMargin[plies] <= a) {
        best = std::max(best, eval + selParams.futilityMargin[plies]);
        continue;
      }
      if (plies <= 3 && legal + skipped >= (selParams.moveCountBase + plies * plies * selParams.moveCountFactor) / (improving ? 1 : 2)) {
        // Every later quiet move would be skipped too: the picker drops
        // them at once rather than give each in turn.
        picker.dropQuiets();
        continue;
      }
    }
    // Exchange pruning: a losing capture that gives away more than a
    // margin growing with the depth, a quiet move that leaves its piece
    // where the opponent wins more than that.
    if (canPrune && !gives && kind != PickKind::Table && legal > 0) {
      if (kind == PickKind::BadCapture && plies <= selParams.seeCapturePlies &&
          losesExchangeBeyond(b, m, int(selParams.seeCaptureMargin * 100.0f * float(plies)))) {
        skipped++;
        continue;
      }
      if (quiet && plies <= selParams.seeQuietPlies &&
          losesExchangeBeyond(b, m, int(selParams.seeQuietMargin * 100.0f * float(plies * plies)))) {
        skipped++;
        continue;
      }
    }

    // Read before the move is made: only the reductions need it, and only
    // for a move that no pruning above left out.
    const int history = late ? quietHistory.of(b, m) : 0;
    t.st->moves.inc();
    doMove(b, m);
    if (inCheck(b, b.side)) {
      undoMove(b);
      continue;
    }
    legal++;
    b.side = -b.side;
    const int nd = depth - ONE_PLY + (kind == PickKind::Table ? tableExtension : 0);
    float v;
    if (legal == 1) {
      v = -selectiveSearchNode(t, b, -beta, -a, nd, ply + 1, true, verify);
    } else {
      // Late quiet moves are searched shallower first, and so are the
      // losing captures (they come last).
      int r = 0;
      const bool lateBadCapture = kind == PickKind::BadCapture && selParams.lmrBadCaptures && !gives;
      if ((late || lateBadCapture) && !inChk && plies >= selParams.lmrMinPlies && legal > selParams.lmrFirstMove) {
        r = reduction[std::min(plies, 63)][std::min(legal + skipped, 63)];
        if (pv) r--;
        if (late) r -= (history - selParams.lmrHistoryBias) / selParams.lmrHistoryDivisor;
        if (!improving) r++;
        r = std::clamp(r, 0, plies - 2);
      }
      v = -selectiveSearchNode(t, b, -a - SCORE_WINDOW, -a, nd - r * ONE_PLY, ply + 1, true, verify);
      if (r > 0 && v > a) v = -selectiveSearchNode(t, b, -a - SCORE_WINDOW, -a, nd, ply + 1, true, verify);
      if (pv && v > a && v < beta) v = -selectiveSearchNode(t, b, -beta, -a, nd, ply + 1, true, verify);
    }
    b.side = -b.side;
    undoMove(b);
    if (stopping(t)) break;
    if (raiseBest(v, m, beta, best, bestMove, a)) {
      if (quiet) rewardQuiet(t, b, m, depth, kply, quietsTried, quietCount, counterSlot, rows);
      break;
    }
    if (quiet && quietCount < MAX_MOVES) quietsTried[quietCount++] = m;
  }
  t.st->positions.add(uint64_t(picker.offered()));

  if (markRep) b.repTable[slot] = 0;
  if (stopping(t)) return drawValue;

  // The search without the table move answers only whether another move
  // comes near it; none at all is a fail low, not a mate or a stalemate.
  if (excluded) {
    if (legal == 0) return nodeAlpha;
    return best > SCORE_MATE ? best - 1.0f : best;
  }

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
  writeSelective(t, b, depth, best, storeAlpha, storeBeta, &bestMove, noMove ? 1 : 0);
  return best;
}
