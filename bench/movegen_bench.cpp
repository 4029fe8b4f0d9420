// Speed of move generation over the 33 bench positions: the full generator,
// the capture generator, make+unmake of every generated move, the combined
// legality test with its check marks, and perft 6 from the start position.

#include <span>
#include "display/display.h"
#include "search/search.h"
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "movegen/movegen.h"
#include "position/position.h"

namespace {

// The benchmark positions are the engine's own (the `bench` command's).
const std::span<const char *const> benchFens{benchPos, 33};

// The 33 positions, each in a board record of its own, set up once.
std::vector<std::unique_ptr<Board>> &benchBoards() {
  static std::vector<std::unique_ptr<Board>> boards = [] {
    initKeys();
    std::vector<std::unique_ptr<Board>> out;
    for (const char *fen : benchFens) {
      importEPD(fen);
      out.push_back(std::make_unique<Board>(board));
      Board &b = *out.back();
      b.undoTop = b.undoStack.data() + (board.undoTop - board.undoStack.data());
      b.gameTop = b.undoStack.data() + (board.gameTop - board.undoStack.data());
      resetCheckMarks(b);
    }
    return out;
  }();
  return boards;
}

void BM_Movegen(benchmark::State &state) {
  auto &boards = benchBoards();
  Move list[MAX_MOVES];
  int64_t moves = 0;
  for (auto _ : state) {
    for (auto &b : boards) {
      Move *end = movegen(*b, list);
      benchmark::DoNotOptimize(end);
      moves += end - list;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_Movegen);

void BM_Movegenq(benchmark::State &state) {
  auto &boards = benchBoards();
  Move list[MAX_MOVES];
  int64_t moves = 0;
  for (auto _ : state) {
    for (auto &b : boards) {
      Move *end = movegenq(*b, list);
      benchmark::DoNotOptimize(end);
      moves += end - list;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_Movegenq);

// Generation once per position, then doMove and undoMove of every entry.
void BM_MakeUnmake(benchmark::State &state) {
  auto &boards = benchBoards();
  Move list[MAX_MOVES];
  int64_t moves = 0;
  for (auto _ : state) {
    for (auto &bp : boards) {
      Board &b = *bp;
      Move *end = movegen(b, list);
      for (Move *m = list; m < end; m++) {
        doMove(b, *m);
        undoMove(b);
      }
      moves += end - list;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_MakeUnmake);

// The legality test with the marks it leaves, as the search runs it at the
// start of each node (side negated around the call).
void BM_InCheckSig(benchmark::State &state) {
  auto &boards = benchBoards();
  int64_t calls = 0;
  for (auto _ : state) {
    for (auto &bp : boards) {
      Board &b = *bp;
      b.side = -b.side;
      benchmark::DoNotOptimize(inCheckSig(b));
      b.side = -b.side;
      calls++;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_InCheckSig);

// Perft 6 from the start position, every leaf made and taken back.
void BM_Perft6Start(benchmark::State &state) {
  Board &b = *benchBoards()[3];
  uint64_t nodes = 0;
  for (auto _ : state) {
    const uint64_t n = perft(b, 6);
    benchmark::DoNotOptimize(n);
    nodes += n;
  }
  state.SetItemsProcessed(int64_t(nodes));
}
BENCHMARK(BM_Perft6Start)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
