// Full-width alpha-beta search: fail-soft negamax over the shared board with
// a transposition table, enhanced transposition cut-offs, a verified null
// move, check extensions, internal deepening and frontier futility.

#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/timelimits.h"
#include "search/nodeclock.h"
#include "search/nodesteps.h"
#include "search/report.h"
#include "search/search.h"

#include <algorithm>
#include <array>

int extCheck = 256;
int extLevel = 1280;
int extThreat = 0;
int maxNullMove = 768;

namespace {

// Enhanced transposition cut-off. The child key is computed without
// making the move; moves whose child key would need more than the moving
// piece and its victim (castling rook, en-passant victim, promoted piece) are
// skipped, as their computed key is that of a different position.
bool etcCut(Board &b, const Move *list, const Move *end, int depth, float alpha, float beta,
            float *result) {
  const auto *base = reinterpret_cast<const MainEntry *>(mainHash.base);
  if (base == nullptr) return false;
  for (const Move *m = list; m < end; m++) {
    switch (m->type) {
    case MT_PROMO_QUEEN:
    case MT_PROMO_KNIGHT:
    case MT_PROMO_BISHOP:
    case MT_PROMO_ROOK:
    case MT_EP:
    case MT_CASTLE_QUEEN:
    case MT_CASTLE_KING:
      continue;
    default:
      break;
    }
    const int p = pieceIdx(m->piece);
    const int victim = pieceIdx(pieceAt(b, m->to));
    const uint64_t key = b.keys[0] ^ hashKeys[p][sqIndex(m->from)][0] ^
                         hashKeys[p][sqIndex(m->to)][0] ^ hashKeys[victim][sqIndex(m->to)][0];
    const uint32_t index = (static_cast<uint32_t>(key) ^ static_cast<uint32_t>(-b.side)) & mainHash.mask;
    const uint32_t check = static_cast<uint32_t>(key >> 32);
    const MainEntry *e = &base[index];
    // A bucket of an earlier search is empty: nothing there to cut with.
    if (bucketIsStale(e)) continue;
    if (e->check != check) {
      e++;
      if (e->check != check) continue;
    }
    if (e->depth < depth - ONE_PLY && !entryTerminal(*e)) continue;
    const int bound = entryBound(*e);
    if (bound != BOUND_EXACT && bound != BOUND_UPPER) continue;
    float s = -(e->score / 64.0f);
    if (s >= beta) {
      if (s > SCORE_MATE) s -= 1.0f;
      stats.ttPreCut.inc();
      writeHash(b, depth, s, alpha, beta, m, 0);
      *result = s;
      return true;
    }
  }
  return false;
}

} // namespace

float fiftyMoveScore(Board &b) {
  // Only a node in check can be a mate; a node on the last undo record has
  // no room to try a move and stays a draw.
  if (!inCheck(b, b.side) || undoStackFull(b)) return drawValue;
  std::array<Move, MAX_MOVES> list;
  const Move *end = movegen(b, list.data());
  return findLegalIn(b, list.data(), end, nullptr) ? drawValue : -SCORE_INFINITE;
}

bool pollSearchLimits() {
  searchReport.searchedLine();
  const uint64_t hard = t1.load(std::memory_order_relaxed);
  if (hard != 0 && searchTime() > stats.startTime.get() + static_cast<int64_t>(hard)) {
    stopSearch = 1;
    return true;
  }
  const uint64_t nodes = nodeLimit.load(std::memory_order_relaxed);
  if (nodes != 0 && searchNodes() >= nodes) {
    stopSearch = 1;
    return true;
  }
  return false;
}

float search(Board &b, int nullR, int verify, float alpha, float beta, int depth) {
  // Clock, limits, and the copy of the searched line for the monitor.
  if (searchLimitReached()) return drawValue;

  // Repetition on the line of play or in the game history, and the
  // fifty-move rule. A full table (only a game far beyond the undo stack's
  // room could fill it) finds no repetition and marks nothing.
  const uint64_t repeat = repKey(b);
  const int slot = repProbe(b, repeat);
  if (slot < 0) return drawValue;
  const bool markRep = slot < REP_TABLE_SIZE;
  if (b.halfmoveClock >= 100) return fiftyMoveScore(b);

  // Table probe. The entry is copied: the searches below (null move,
  // in-check probe, internal deepening) may overwrite its slot before the
  // hash move is taken from it.
  MainEntry entry{};
  const MainEntry *found = probeHash(b);
  bool haveEntry = found != nullptr;
  if (haveEntry) entry = *found;
  float best = -SCORE_INFINITE;
  float a = alpha;

  // A stored score inside the window switches the null move off.
  if (haveEntry && (entry.depth >= depth || entryTerminal(entry))) {
    float s;
    const TableStep step = tableStep(entry, alpha, beta, s);
    if (step == TableStep::Cut) return s;
    if (step == TableStep::Inside) nullR = 0;
  }

  // Recognised endgames.
  {
    float v;
    if (endgame(b, &v)) return v;
  }

  const int inChk = inCheck(b, b.side);

  // Null move, confirmed by a reduced search unless below one.
  if (nullR != 0 && !inChk && depth > ONE_PLY && nullWeight(b) > 10) {
    stats.nullTries.inc();
    const int r = depth - nullR - ONE_PLY;
    b.side = -b.side;
    const float v = -(r > 0 ? search(b, 0, verify, -beta, -beta + SCORE_WINDOW, r)
                            : searchq(b, -beta, -beta + SCORE_WINDOW, r));
    b.side = -b.side;
    if (v < beta) {
      stats.zugzwangs.inc();
    } else if (verify == 0) {
      stats.nullCutoffs.inc();
      return v;
    } else {
      const int vd = depth - ONE_PLY;
      const float w = vd > 0 ? search(b, maxNullMove, 0, beta - SCORE_WINDOW, beta, vd)
                             : searchq(b, beta - SCORE_WINDOW, beta, vd);
      if (w >= beta) {
        stats.nullCutoffs.inc();
        return v;
      }
    }
  }

  // In check, extend unless the checking move was already extended
  // at the parent; a probe that fails low takes a ply back.
  if (inChk) {
    if (!b.undoTop->move.check) depth += extCheck;
    const int pd = depth - 3 * ONE_PLY;
    const float v = pd > 0 ? search(b, maxNullMove, verify, alpha, alpha + SCORE_WINDOW, pd)
                           : searchq(b, alpha, alpha + SCORE_WINDOW, pd);
    if (v <= alpha && depth > ONE_PLY) depth -= ONE_PLY;
  }

  // Check marks for this node's own generation.
  b.side = -b.side;
  inCheckSig(b);
  b.side = -b.side;

  Move list[MAX_MOVES];
  Move *const end = movegen(b, list);
  const long count = end - list;
  stats.positions.add(count);

  if (depth >= 3 * ONE_PLY) {
    float v;
    if (etcCut(b, list, end, depth, alpha, beta, &v)) return v;
  }

  // Ordering; internal deepening when the table knows no move.
  if (end > list) sort(list, end - 1, b.side);
  if (haveEntry && hashMoveUsable(entry.depth, depth)) {
    orderHashMove(b, list, end, entry);
  } else if (depth > 2 * ONE_PLY) {
    search(b, maxNullMove, verify, alpha, beta, depth - 2 * ONE_PLY);
    if (!haveEntry) {
      if (const MainEntry *again = probeHash(b)) {
        entry = *again;
        orderHashMove(b, list, end, entry);
      }
    }
  }
  Move bestMove{};

  // The position is on the current line from here on.
  if (markRep) b.repTable[slot] = repeat;

  const float e = dynEval(b);
  bool noMove = true;

  for (Move *m = list; m < end; m++) {
    // Check extension, smaller at large depths; every move of a
    // node with few moves gets at least half a ply.
    int x = 0;
    if (m->check) {
      stats.checkExtensions.inc();
      x = std::min(extCheck, extCheck * extLevel / depth);
    }
    if (count <= 10) x = std::max(x, ONE_PLY / 2);
    const int nd = depth + x - ONE_PLY;
    float v;
    if (nd > 0 && b.undoTop < b.searchLimit) {
      // Full-width child.
      stats.moves.inc();
      doMove(b, *m);
      if (inCheckSig(b)) {
        undoMove(b);
        continue;
      }
      noMove = false;
      b.side = -b.side;
      v = -search(b, maxNullMove, verify, -beta, -a, nd);
      b.side = -b.side;
      undoMove(b);
    } else {
      // Frontier. Only a legal move clears noMove, so a frontier
      // node without legal moves is scored as a mate or a stalemate below,
      // exactly like one searched at full depth.
      if ((e + m->score) * b.side - SCORE_TOMOVE + 1.0f <= best) continue;
      stats.moves.inc();
      doMove(b, *m);
      if (inCheck(b, b.side)) {
        undoMove(b);
        continue;
      }
      noMove = false;
      b.side = -b.side;
      v = -searchq(b, -beta, -a, nd);
      b.side = -b.side;
      undoMove(b);
    }
    // A stopped search discards the move in progress.
    if (stopSearch.load(std::memory_order_relaxed)) break;
    if (raiseBest(v, *m, beta, best, bestMove, a)) break;
  }

  // No legal move: mate or stalemate, true at any depth.
  float storeAlpha = alpha, storeBeta = beta;
  if (noMove) {
    best = inChk ? -SCORE_INFINITE : drawValue;
    storeAlpha = -SCORE_INFINITE;
    storeBeta = SCORE_INFINITE;
  }

  // A mate is one move further away from here.
  if (best > SCORE_MATE) best -= 1.0f;

  if (!stopSearch.load(std::memory_order_relaxed))
    writeHash(b, depth, best, storeAlpha, storeBeta, &bestMove, noMove ? 1 : 0);

  if (markRep) b.repTable[slot] = 0;
  return best;
}
