#pragma once
// Shared by the search tests: a fixture that resets every global the searches
// read, and helpers to set a node up as the root search does.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../position/position_util.h"
#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "search/selective.h"

// Small tables keep the fixtures cheap; the searches in these tests are short.
constexpr uint64_t TEST_MAIN_BYTES = 1u << 22;  // 2^18 entries: 256 x 1024
constexpr uint64_t TEST_CACHE_BYTES = 1u << 18; // pawn 2^14 (16 x 1024), piece 2^15 (32 x 1024)

// The evaluation tables (once per test process) and the four hash tables at
// the test sizes: made again whenever another suite of the process left a
// table of another size.
inline void allocTestTables() {
  static bool ready = false;
  if (!ready) {
    initEval();
    initHash();
    ready = true;
  }
  for (HashTable *t : {&mainHash, &pawnHash, &whiteHash, &blackHash}) {
    const uint64_t bytes = t == &mainHash ? TEST_MAIN_BYTES : TEST_CACHE_BYTES;
    if (t->size != bytes) allocHash(*t, bytes);
  }
}

inline void resetSearchGlobals() {
  allocTestTables();
  clearStats();
  evalDump = 0;
  flags = Flags{};
  flags.xboard = 1;
  flags.nobook = 1;
  mode = MODE_FORCE;
  t0 = 0;
  t1 = 0;
  stopSearch = 0;
  usePermanentHash = 0;
  breakMove.set(Move{});
  thinkingConsoleSink = nullptr;
  extCheck = 256;
  extLevel = 1280;
  maxNullMove = 768;
  selectiveSearch = 0;
  searchThreads = 1;
  clearSelective();
  purgeHash();
}

// The position set up and prepared as the root search prepares its root, so
// that search() and searchq() can be called on it directly.
inline void prepareNode(const char *fen) {
  ASSERT_EQ(importEPD(fen), 0) << fen;
  eval(board);
  resetCheckMarks(board);
  board.searchLimit = board.undoTop + SEARCH_PLY_LIMIT;
  board.gameTop = board.undoTop;
  purgeHash();
  stats.startTime = searchTime();
}

// Whether the search's answer is a legal move of the position on the board.
inline bool isLegalRootMove(const Move &m) {
  Move found;
  return findLegalMove(board, &m, &found) != 0;
}

// A full-window search of the prepared node.
inline float searchNode(int depth) {
  return search(board, maxNullMove, 1, -SCORE_INFINITE, SCORE_INFINITE, depth);
}

// The move of the text in the board's generated list (empty move if none).
inline Move findMove(const char *text) {
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  Move m{};
  if (!str2move(text, &m, list, end)) return Move{};
  return m;
}

// Coordinate text of a move ("e2e4"), "(none)" for the empty move.
inline std::string moveName(const Move &m) {
  if (m.from == 0 && m.to == 0) return "(none)";
  const char t[5] = {char('a' + fileOf(m.from)), char('1' + rankOf(m.from)), char('a' + fileOf(m.to)),
                     char('1' + rankOf(m.to)), 0};
  return t;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSearchGlobals(); }
};
