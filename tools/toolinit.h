#pragma once
// The engine's start-up as the tools run it: no monitor, no thinking lines,
// no permanent hash, the tables at their default sizes. A tool's searches
// must not depend on files of an earlier run.

#include "book/book.h"
#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"

inline void initToolEngine() {
  flags = Flags{};
  flags.xboard = 1;
  permInfoFileName[0] = permHashFileName[0] = permTempFileName[0] = '\0';
  bookDataDir = "";
  initEval();
  initHash();
  allocHash(mainHash, DEFAULT_MAIN_HASH_SIZE);
  allocHash(pawnHash, DEFAULT_PAWN_HASH_SIZE);
  allocHash(whiteHash, DEFAULT_PIECE_HASH_SIZE);
  allocHash(blackHash, DEFAULT_PIECE_HASH_SIZE);
  initBoard();
}
