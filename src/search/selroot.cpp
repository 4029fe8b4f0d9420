// Root of the selective search: iterative deepening with an aspiration
// window around the last iteration's score, the first root move with the
// whole window and the others with a null window, re-searched when they
// beat it. The table is kept from the last search (its entries age by
// generation); the permanent file still preloads into it.

#include "search/selective.h"
#include "search/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "eval/eval.h"
#include "eval/tuned.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/timelimits.h"
#include "search/report.h"

namespace {

// The clock's soft limit stretched, and scaled by timeScale, never past the
// hard limit.
uint64_t softLimit(double scale) {
  const uint64_t soft = t0.load(), hard = t1.load();
  if (soft == 0) return 0;
  const uint64_t stretched = uint64_t(double(soft) * selParams.softStretch * scale);
  return hard != 0 ? std::min(stretched, hard) : stretched;
}

// The share of the soft limit a search may use once its best move has stayed
// the same for `stable` iterations and took `share` of the last iteration's
// nodes: a settled move gives back time, a move still changing or one whose
// rivals took most of the nodes takes more.
double timeScale(int stable, double share) {
  const SelectiveParams &p = selParams;
  const double stability = std::max(p.stabilityMin, p.stabilityBase - p.stabilityStep * stable);
  const double effort = p.nodeShareBase - p.nodeShareSlope * share;
  return std::max(p.scaleMin, std::min(p.scaleMax, stability * effort));
}

inline uint64_t nodeCount() { return stats.moves.get() + stats.qMoves.get(); }

// One root move searched: the first with the whole window, the others with a
// null window and again with the whole one when they beat it (not once the
// search is stopped, whose nodes return at once).
float searchRootMove(SearchThread &t, Board &b, const Move &m, bool first, float a, float beta, int d) {
  t.rootPlies = d / ONE_PLY;
  doMove(b, m);
  b.side = -b.side;
  float v;
  if (first) {
    v = -selectiveSearchNode(t, b, -beta, -a, d - ONE_PLY, 1, true, 1);
  } else {
    v = -selectiveSearchNode(t, b, -a - SCORE_WINDOW, -a, d - ONE_PLY, 1, true, 1);
    if (v > a && v < beta && !stopSearch) v = -selectiveSearchNode(t, b, -beta, -a, d - ONE_PLY, 1, true, 1);
  }
  b.side = -b.side;
  undoMove(b);
  return v;
}

// An iteration's first window: the aspiration window around the last
// iteration's score from aspirationFromPlies on (not around a mate), the
// whole window before.
void openWindow(int d, float lastScore, float &alpha, float &beta, float &delta) {
  delta = selParams.aspirationWindow;
  alpha = -SCORE_INFINITE, beta = SCORE_INFINITE;
  if (d >= selParams.aspirationFromPlies * ONE_PLY && std::fabs(lastScore) < SCORE_MATE) {
    alpha = lastScore - delta;
    beta = lastScore + delta;
  }
}

// After an aspiration pass: the side of the window that failed widened by
// delta, which doubles (the whole window once it passes four pawns); false
// when the score fell inside the window.
bool widenWindow(bool failedHigh, float iterBest, float &alpha, float &beta, float &delta) {
  if (failedHigh) {
    beta = std::min(SCORE_INFINITE, beta + delta);
  } else if (iterBest <= alpha && alpha > -SCORE_INFINITE) {
    alpha = std::max(-SCORE_INFINITE, alpha - delta);
  } else {
    return false;
  }
  delta *= 2.0f;
  if (delta > 4.0f) alpha = -SCORE_INFINITE, beta = SCORE_INFINITE;
  return true;
}

} // namespace

bool selectiveHandsOver(const Board &b) {
  auto count = [&](int code) { return b.pieceList[pieceIdx(code)].count; };
  if (count(PAWN) + count(-PAWN) != 0) return false;
  int white = 0, black = 0;
  for (int kind = ROOK; kind <= KNIGHT; kind++) white += count(kind), black += count(-kind);
  return white == 0 || black == 0;
}

void searchmSelective(int maxDepth) {
  Board &b = board;
  SearchThread &t = mainSearch;
  Move list[MAX_MOVES];
  int count = beginRootSearch(b, list);
  if (count < 0) return;
  int solutionCount = 0;
  const Move target = breakMove.get();
  // Illegal root moves leave the list at once.
  for (int i = 0; i < count;) {
    doMove(b, list[i]);
    const bool illegal = inCheck(b, b.side);
    undoMove(b);
    if (illegal) {
      std::memmove(&list[i], &list[i + 1], sizeof(Move) * static_cast<size_t>(count - i - 1));
      count--;
    } else {
      i++;
    }
  }
  stats.rootMoveCount = count;
  // The table's move for the root (an earlier search's) goes first.
  if (MainEntry e; keptProbe(t, b, e)) {
    for (int i = 1; i < count; i++)
      if (list[i].from == entryFrom(e) && list[i].to == entryTo(e) && list[i].type == entryType(e)) {
        toFront(list, i);
        break;
      }
  }

  // The table stays; the running score of every position is rebuilt by the
  // root evaluation, so entries of an earlier root can disagree with this
  // one's tables by a little, which a new generation outweighs in time.
  stats.startTime = searchTime();
  newSelectiveSearch();
  if (usePermanentHash) preloadHash(&stopSearch);
  stats.preloadedTime = searchTime();
  // The helpers start on the root as it stands now, its list and table set.
  startHelpers(maxDepth, list, count);

  int d = 2 * ONE_PLY;
  stats.ply = d;
  UndoRecord *const stackLimit = &b.undoStack[UNDO_STACK_SIZE - 2];
  const bool searched = maxDepth >= 2 * ONE_PLY;
  const bool stackFull = b.undoTop + 2 > stackLimit;
  bool completed = false;
  bool answered = false; // a root move has been chosen
  float lastScore = 0.0f;
  // The time scale (1 until an iteration has completed), the iterations the
  // best move has stayed, and each root move's nodes in this iteration (in
  // the list's order).
  double scale = 1.0, lastShare = 1.0;
  int stable = 0;
  Move lastBest{};
  uint64_t moveNodes[MAX_MOVES];

  while (searched && !stackFull && count > 0) {
    b.searchLimit = std::min(b.undoTop + SEARCH_PLY_LIMIT, stackLimit);
    float alpha, beta, delta;
    openWindow(d, lastScore, alpha, beta, delta);
    bool mateFound = false;
    float iterBest = -SCORE_INFINITE;
    std::fill(moveNodes, moveNodes + count, uint64_t(0));

    // Until the score falls inside the window (or the time ends).
    for (;;) {
      iterBest = -SCORE_INFINITE;
      float a = alpha;
      bool failedHigh = false;
      for (int i = 0; i < count; i++) {
        stats.rootMoveIndex = i;
        const Move m = list[i];
        const uint64_t nodesBefore = nodeCount();
        const float v = searchRootMove(t, b, m, i == 0, a, beta, d);
        moveNodes[i] += nodeCount() - nodesBefore;
        if (stopSearch) break;

        bool front = (i == 0);
        if (v > iterBest) iterBest = v;
        // A new best: it beat the window's floor, or it is the first move
        // of the first iteration (which must answer with something).
        if (v > a || (i == 0 && !completed && !answered)) {
          returnMove.set(m);
          answered = true;
          stats.bestMove.set(m);
          stats.bestScore = v;
          if (stats.positions.get() > flags.postThreshold) searchReport.thinkingLine();
          toFront(list, i);
          std::rotate(moveNodes, moveNodes + i, moveNodes + i + 1);
          front = true;
          // Another move than the last iteration's: the time of a move
          // that has just changed.
          if (completed && t0.load() != t1.load() && !sameMove(m, lastBest))
            scale = std::max(scale, timeScale(0, lastShare));
          solutionRule(m, target, solutionCount);
          if (v >= SCORE_MATE && d > 2 * ONE_PLY) {
            mateFound = true;
            break;
          }
          if (v >= beta && beta < SCORE_INFINITE) {
            failedHigh = true;
            break;
          }
          a = std::max(a, v);
        }

        if (usePermanentHash) flushHash();
        const uint64_t soft = softLimit(scale);
        const bool failingLow = iterBest <= alpha || iterBest <= stats.previousScore - selParams.failLowMargin;
        if (!failingLow && soft != 0 && !front && elapsedSinceStart() > soft) {
          stopSearch = 1;
          break;
        }
        if (stopSearch) break;
      }
      if (stopSearch || mateFound) break;
      // Widen the side that failed and search again.
      if (!widenWindow(failedHigh, iterBest, alpha, beta, delta)) break;
    }

    stats.rootMoveCount = count;
    if (stopSearch || mateFound) break;
    const float best = stats.bestScore;
    lastScore = best;
    if (std::trunc(std::fabs(best)) > SCORE_MATE || count <= 1) break;
    completed = true;
    stats.previousScore = best;
    // The root's result, for the next search of this position.
    {
      const Move bm = returnMove.get();
      // As a node would return it: a mate one move further away.
      writeSelective(t, b, d, best > SCORE_MATE ? best - 1.0f : best, -SCORE_INFINITE, SCORE_INFINITE, &bm, 0);
    }
    // A fixed time a move (the soft limit is the hard one) is used whole, as
    // the full-width search uses it: the iterations go on until the limit
    // stops one, and it is never scaled.
    const bool fixedTime = t0.load() == t1.load();
    stable = sameMove(list[0], lastBest) ? stable + 1 : 0;
    lastBest = list[0];
    uint64_t total = 0;
    for (int i = 0; i < count; i++) total += moveNodes[i];
    lastShare = total ? double(moveNodes[0]) / double(total) : 1.0;
    scale = fixedTime ? 1.0 : timeScale(stable, lastShare);
    const uint64_t soft = softLimit(scale);
    if (soft != 0 && !fixedTime && double(elapsedSinceStart()) > selParams.newIterationShare * double(soft)) break;
    d += ONE_PLY;
    stats.ply = d;
    if (d > maxDepth) break;
  }

  stopHelpers();

  // A search stopped before its first root move completed still answers
  // with a legal move (the list holds legal moves only).
  if (searched && !answered && count > 0 && !stackFull) {
    returnMove.set(list[0]);
    stats.bestMove.set(list[0]);
  }

  const bool scored = stats.bestScore > -SCORE_INFINITE;
  if (!scored && completed) stats.bestScore = float(stats.previousScore);
  if (stats.ply > maxDepth) stats.ply = stats.ply - 1;
  if (scored || completed) searchReport.finalLine();
}

void selectiveHelperSearch(SearchThread &t, int maxDepth) {
  Board &b = t.board;
  Move *const list = t.root;
  const int count = t.rootCount;
  if (count == 0) return;
  // Every other helper starts a ply deeper, so that the threads are not all
  // on the same iteration; each orders its quiet moves with its own noise.
  UndoRecord *const stackLimit = &b.undoStack[UNDO_STACK_SIZE - 2];
  if (b.undoTop + 2 > stackLimit) return;
  syncTunedCaches();
  float lastScore = 0.0f;
  for (int d = (2 + (t.id & 1)) * ONE_PLY; d <= maxDepth; d += ONE_PLY) {
    b.searchLimit = std::min(b.undoTop + SEARCH_PLY_LIMIT, stackLimit);
    float alpha, beta, delta;
    openWindow(d, lastScore, alpha, beta, delta);
    float iterBest = -SCORE_INFINITE;
    Move bestMove = list[0];
    for (;;) {
      iterBest = -SCORE_INFINITE;
      float a = alpha;
      bool failedHigh = false;
      for (int i = 0; i < count; i++) {
        const Move m = list[i];
        const float v = searchRootMove(t, b, m, i == 0, a, beta, d);
        if (stopSearch.load(std::memory_order_relaxed) || helpersStop.load(std::memory_order_relaxed)) return;
        iterBest = std::max(iterBest, v);
        if (v > a) {
          bestMove = m;
          toFront(list, i);
          if (v >= beta) {
            failedHigh = true;
            break;
          }
          a = v;
        }
      }
      if (!widenWindow(failedHigh, iterBest, alpha, beta, delta)) break;
    }
    lastScore = iterBest;
    if (std::trunc(std::fabs(iterBest)) > SCORE_MATE) return;
    writeSelective(t, b, d, iterBest > SCORE_MATE ? iterBest - 1.0f : iterBest, -SCORE_INFINITE, SCORE_INFINITE,
                   &bestMove, 0);
  }
}
