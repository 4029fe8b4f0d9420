// Speed of the evaluation over the 33 benchmark positions: the root-time
// table build (eval) and the node evaluation (dynEval) with warm and cold
// caches, and the tuned evaluation with its caches and without. Each
// iteration walks all 33 positions.
#include <span>
#include "display/display.h"
#include "search/search.h"
#include <benchmark/benchmark.h>
#include <vector>
#include "eval/eval.h"
#include "eval/tuned.h"
#include "hash/hash.h"

namespace {

// The benchmark positions are the engine's own (the `bench` command's).
const std::span<const char *const> fens{benchPos, 33};

// Copies of the board set up for each position; the undo pointers are moved
// into the copy's own stack.
std::vector<Board> &positions() {
  static std::vector<Board> v = [] {
    evalDump = 0;
    initEval();
    initHash();
    allocHash(mainHash, MAIN_HASH_BYTES);
    allocHash(pawnHash, PAWN_HASH_BYTES);
    allocHash(whiteHash, PIECE_HASH_BYTES);
    allocHash(blackHash, PIECE_HASH_BYTES);
    std::vector<Board> boards(33);
    for (int i = 0; i < 33; i++) {
      importEPD(fens[i]);
      boards[i] = board;
      boards[i].undoTop = boards[i].undoStack.data() + (board.undoTop - board.undoStack.data());
      boards[i].gameTop = boards[i].undoTop;
    }
    return boards;
  }();
  return v;
}

void invalidateCaches(const Board &b) {
  bool hit;
  probePawn(b.keys[1], hit)->stored = 0;
  probePiece(whiteHash, b.keys[2], hit)->check ^= 1;
  probePiece(blackHash, b.keys[3], hit)->check ^= 1;
}

void evalRoot(benchmark::State &state) {
  auto &ps = positions();
  for (auto _ : state)
    for (Board &b : ps) benchmark::DoNotOptimize(eval(b));
  state.SetItemsProcessed(int64_t(state.iterations()) * 33);
}

void dynEvalWarm(benchmark::State &state) {
  auto &ps = positions();
  for (Board &b : ps) dynEval(b);
  for (auto _ : state)
    for (Board &b : ps) benchmark::DoNotOptimize(dynEval(b));
  state.SetItemsProcessed(int64_t(state.iterations()) * 33);
}

void dynEvalCold(benchmark::State &state) {
  auto &ps = positions();
  for (auto _ : state)
    for (Board &b : ps) {
      invalidateCaches(b);
      benchmark::DoNotOptimize(dynEval(b));
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * 33);
}

// The tuned evaluation with the engine's set: its pawn cache warm after the
// first walk.
void tunedEvalNode(benchmark::State &state) {
  auto &ps = positions();
  for (auto _ : state)
    for (Board &b : ps) benchmark::DoNotOptimize(tunedEval(b));
  state.SetItemsProcessed(int64_t(state.iterations()) * 33);
}

// The same terms the general way (a copy of the set: no cache, no packed
// weights), as the tools score other sets.
void tunedEvalGeneral(benchmark::State &state) {
  auto &ps = positions();
  static const TunedWeights copy = tunedFitted;
  for (auto _ : state)
    for (Board &b : ps) benchmark::DoNotOptimize(tunedEval(b, copy));
  state.SetItemsProcessed(int64_t(state.iterations()) * 33);
}

} // namespace

BENCHMARK(evalRoot);
BENCHMARK(tunedEvalNode);
BENCHMARK(tunedEvalGeneral);
BENCHMARK(dynEvalWarm);
BENCHMARK(dynEvalCold);
