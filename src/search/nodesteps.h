#pragma once
// The steps both node searches take the same way, so that a mend lands in
// both: the table's verdict on a node's window, the quiescence searches'
// table step, the cut-off bookkeeping of a move loop and the null move's
// material rule.

#include <algorithm>
#include "hash/hash.h"
#include "position/position.h"

// Material of the side to move that makes a null move safe enough.
inline int nullWeight(const Board &b) {
  auto count = [&](int kind) { return b.pieceList[pieceIdx(kind * b.side)].count; };
  return 10 * count(ROOK) + 6 * count(BISHOP) + 18 * count(QUEEN) + 6 * count(KNIGHT) + count(PAWN);
}

// What an entry deep enough for the node says about its window: Cut, with
// the score, when it decides the node; Inside when its bound lies inside the
// window (a null move is then no use); None otherwise.
enum class TableStep { None,
                       Cut,
                       Inside };
// The counts go to `st` (a helper thread of the selective search has its own).
inline TableStep tableStep(const MainEntry &e, float alpha, float beta, float &s, Stats &st = stats) {
  s = entryScore(e);
  switch (entryBound(e)) {
  case BOUND_EXACT:
    st.ttReturn.inc();
    return TableStep::Cut;
  case BOUND_LOWER:
    if (s >= beta) {
      st.ttBetaReturn.inc();
      return TableStep::Cut;
    }
    st.alphaCount.inc();
    return alpha < s ? TableStep::Inside : TableStep::None;
  case BOUND_UPPER:
    if (s <= alpha) {
      st.ttAlphaReturn.inc();
      return TableStep::Cut;
    }
    st.betaCount.inc();
    return s < beta ? TableStep::Inside : TableStep::None;
  default:
    return TableStep::None;
  }
}

// The quiescence searches' table step: the stored bound narrows the window
// (best is its floor, bb its ceiling), whatever its depth. True, with the
// score, when it decides the node.
inline bool quiesceTableStep(const MainEntry *e, float beta, float &best, float &bb, float &s, Stats &st = stats) {
  if (e == nullptr) return false;
  s = entryScore(*e);
  switch (entryBound(*e)) {
  case BOUND_EXACT:
    return true;
  case BOUND_UPPER:
    if (best >= s) return true;
    bb = std::min(bb, s);
    st.betaCount.inc();
    return false;
  case BOUND_LOWER:
    if (s >= beta) return true;
    best = std::max(best, s);
    st.alphaCount.inc();
    return false;
  default:
    return false;
  }
}

// The cut-off bookkeeping of a move loop: a better score becomes the best,
// with its move; true when it reaches beta (the loop stops), else it raises
// alpha.
inline bool raiseBest(float v, const Move &m, float beta, float &best, Move &bestMove, float &a) {
  if (v <= best) return false;
  best = v;
  bestMove = m;
  if (v >= beta) return true;
  a = std::max(a, v);
  return false;
}
