// Quiescence search: captures and queen promotions until the position is
// quiet, with a stand-pat score and a futility test before each capture.

#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "search/nodeclock.h"
#include "search/nodesteps.h"
#include "search/search.h"

#include <algorithm>

float searchq(Board &b, float alpha, float beta, int depth) {
  clockCounter++;

  // A dead draw stands as one here too: a capture into it must not count
  // as winning the captured material.
  {
    float v;
    if (endgame(b, &v)) return v;
  }

  // The dynamic part of the evaluation, reused for every capture.
  const float e = dynEval(b);

  // Stand pat.
  const float sp = (e + b.undoTop->move.score) * b.side + SCORE_TOMOVE;
  if (sp >= beta) return sp;

  float best = std::max(alpha, sp);
  float bb = beta;

  // The table narrows the window; its depth does not matter here.
  {
    float s;
    if (quiesceTableStep(probeHash(b), beta, best, bb, s)) return s;
  }

  Move list[MAX_MOVES];
  Move *const end = movegenq(b, list);
  Move bestMove{};
  bool fromChild = false;

  // No capture is tried at the ply limit above the root.
  if (end > list && b.undoTop < b.searchLimit) {
    stats.qPositions.add(end - list);
    sort(list, end - 1, b.side);
    for (Move *m = list; m < end; m++) {
      // Futility, from the parent's dynamic part.
      if ((e + m->score) * b.side - SCORE_TOMOVE + 1.0f <= best) continue;
      doMove(b, *m);
      stats.qMoves.inc();
      if (inCheck(b, b.side)) {
        undoMove(b);
        continue;
      }
      b.side = -b.side;
      const float v = -searchq(b, -bb, -best, depth - ONE_PLY);
      b.side = -b.side;
      undoMove(b);
      if (v > best) {
        best = v;
        bestMove = *m;
        fromChild = true;
        if (v >= bb) break;
      }
    }
  }

  // A mate score coming up from a child is one move further away here, on
  // every return and not only on a cut-off, as the full-width search counts
  // it. A score that is only the window bound or a stored bound is left as it
  // is: it was never a distance to mate of this node.
  if (fromChild && best > SCORE_MATE) best -= 1.0f;

  writeHash(b, 0, best, alpha, beta, &bestMove, 0);
  return best;
}
