// Root search: book lookup, then iterative deepening over the root moves,
// which are generated and sorted once; a new best move goes to the front and
// stays there for the next iteration.

#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/timelimits.h"
#include "search/report.h"
#include "search/search.h"
#include "search/selective.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

std::atomic<char> stopSearch{0};
SharedMove returnMove;
SharedMove ponderMove;
SharedMove breakMove;
std::atomic<uint64_t> solutionTime{0};
std::atomic<uint64_t> solutionMoves{0};
std::atomic<char> usePermanentHash{1};
std::atomic<uint64_t> nodeLimit{0};
std::atomic<char> analysisSearch{0};
std::atomic<void (*)()> gameLogBoardHook{nullptr};

namespace {

constexpr float FAIL_LOW_MARGIN = 0.25f;             // a drop this large keeps the search beyond t0
constexpr uint64_t SOLUTION_CONFIRM_TIME = 10000000; // 10 s

// Removes entry i, the later entries moving up one place.
inline void removeAt(Move *list, int &count, int i) {
  std::memmove(&list[i], &list[i + 1], sizeof(Move) * static_cast<size_t>(count - i - 1));
  count--;
}

// The first root move that does not leave the own king attacked.
bool firstLegal(Board &b, const Move *list, int count, Move *out) {
  for (int i = 0; i < count; i++) {
    doMove(b, list[i]);
    const bool illegal = inCheck(b, b.side);
    undoMove(b);
    if (!illegal) {
      *out = list[i];
      return true;
    }
  }
  return false;
}

} // namespace

uint64_t elapsedSinceStart() { return static_cast<uint64_t>(searchTime() - stats.startTime.get()); }

void toFront(Move *list, int i) {
  const Move m = list[i];
  std::memmove(&list[1], &list[0], sizeof(Move) * static_cast<size_t>(i));
  list[0] = m;
}

void solutionRule(const Move &m, const Move &target, int &solutionCount) {
  // The test suites name a solution by its squares only.
  if (m.from == target.from && m.to == target.to) {
    const uint64_t now = elapsedSinceStart();
    if (solutionTime == 0) {
      solutionMoves = stats.moves.get() + stats.qMoves.get();
      solutionTime = now;
    } else {
      solutionCount++;
      if (now > SOLUTION_CONFIRM_TIME) stopSearch = 1;
    }
    if (now > t1.load() / 2) stopSearch = 1;
  } else {
    solutionTime = 0;
    solutionMoves = 0;
    solutionCount = 0;
  }
}

int beginRootSearch(Board &b, Move *list) {
  if (flags.log) {
    if (void (*const hook)() = gameLogBoardHook.load()) hook();
  }
  solutionTime = 0;
  solutionMoves = 0;
  stopSearch = 0;
  ponderMove.set(Move{});
  returnMove.set(Move{});
  b.gameTop = b.undoTop;
  resetSearchStats();
  retireHelperCounts();

  // The side not to move in check is an illegal position.
  if (inCheck(b, -b.side)) return -1;

  if (!flags.nobook && !analysisSearch) {
    Move bookMove;
    if (searchReport.bookMove(&bookMove)) {
      returnMove.set(bookMove);
      return -1;
    }
  }

  // The check marks are cleared with the stamps reset, so marks of an
  // earlier search never count.
  eval(b);
  resetCheckMarks(b);
  int count = static_cast<int>(movegen(b, list) - list);
  stats.positions.add(static_cast<uint64_t>(count));
  if (count > 0) sort(list, list + count - 1, b.side);
  return count;
}

void searchm(int maxDepth) {
  if (selectiveSearch.load() && !selectiveHandsOver(board)) {
    searchmSelective(maxDepth);
    return;
  }
  Board &b = board;
  Move list[MAX_MOVES];
  int count = beginRootSearch(b, list);
  if (count < 0) return;
  int solutionCount = 0;
  const Move target = breakMove.get();

  // Start time, tables.
  stats.startTime = searchTime();
  purgeHash();
  if (usePermanentHash) preloadHash(&stopSearch);
  stats.preloadedTime = searchTime();

  float a = -SCORE_MATE;
  int d = 2 * ONE_PLY;
  stats.ply = d;

  // The undo stack must hold the deepest line: a frontier move may be made
  // one record above the limit, and the quiescence search makes none there.
  // A game so long that not even one ply fits gets its first legal move.
  UndoRecord *const stackLimit = &b.undoStack[UNDO_STACK_SIZE - 2];
  const bool searched = maxDepth >= 2 * ONE_PLY;
  const bool stackFull = b.undoTop + 2 > stackLimit;

  // Iterations.
  bool completed = false;
  while (searched && !stackFull) {
    b.searchLimit = std::min(b.undoTop + SEARCH_PLY_LIMIT, stackLimit);
    stats.bestScore = -SCORE_INFINITE;

    for (int i = 0; i < count;) {
      stats.rootMoveIndex = i;
      const Move m = list[i];
      // Illegal moves leave the list for good.
      doMove(b, m);
      if (inCheck(b, b.side)) {
        undoMove(b);
        removeAt(list, count, i);
        continue;
      }
      // The root window is (a, 128), a from -128 every iteration.
      b.side = -b.side;
      const float v = -search(b, maxNullMove, 1, -SCORE_MATE, -a, d - ONE_PLY);
      b.side = -b.side;
      undoMove(b);
      // A stopped search discards the move in progress and ends the
      // iteration: the remaining moves would only be searched to nothing.
      if (stopSearch) break;

      // A new best move.
      bool front = (i == 0);
      if (v > stats.bestScore) {
        returnMove.set(m);
        stats.bestMove.set(m);
        stats.bestScore = v;
        if (stats.positions.get() > flags.postThreshold) searchReport.thinkingLine();
        toFront(list, i);
        front = true;
        solutionRule(m, target, solutionCount);
        if (v >= SCORE_MATE && d > 2 * ONE_PLY) break; // a forced mate

        a = std::max(a, v);
      }

      // The soft limit, between root moves, unless failing low.
      if (usePermanentHash) flushHash();
      const uint64_t soft = t0.load();
      if (stats.bestScore > stats.previousScore - FAIL_LOW_MARGIN && soft != 0 && !front &&
          elapsedSinceStart() > soft) {
        stopSearch = 1;
        break;
      }
      if (stopSearch) break;
      i++;
    }

    // End of the iteration.
    stats.rootMoveCount = count;
    const float best = stats.bestScore;
    if (std::trunc(std::fabs(best)) > SCORE_MATE || stopSearch || count <= 1) break;
    completed = true;
    d += ONE_PLY;
    a = -SCORE_MATE;
    stats.previousScore = best;
    stats.ply = d;
    if (d > maxDepth) break;
  }

  // A search stopped before its first root move completed still answers
  // with a legal move, so the game flow never takes a playable position for
  // the end of the game. Without any iteration the result stays empty.
  if (searched && moveIsEmpty(returnMove.get()) && !undoStackFull(b)) {
    Move m;
    if (firstLegal(b, list, count, &m)) {
      returnMove.set(m);
      stats.bestMove.set(m);
    }
  }

  // An iteration stopped before its first root move finished has no score
  // of its own: the line reported is the last completed iteration's, and
  // without one there is nothing to report (not a score of -512).
  const bool scored = stats.bestScore > -SCORE_INFINITE;
  if (!scored && completed) stats.bestScore = float(stats.previousScore);

  if (stats.ply > maxDepth) stats.ply = stats.ply - 1;
  if (scored || completed) searchReport.finalLine();
}
