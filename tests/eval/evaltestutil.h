#pragma once
// Shared by the evaluation tests: a fixture that prepares the evaluation and
// small caches, the colour mirror of a FEN, and the benchmark positions.
#include <span>
#include "display/display.h"
#include "search/search.h"
#include <gtest/gtest.h>
#include <cctype>
#include <sstream>
#include <string>
#include "eval/eval.h"
#include "hash/hash.h"

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    evalDump = 0;
    for (auto &table : board.pieceSquare)
      for (float &v : table) v = 0.0f;
    initEval();
    initHash();
    allocHash(mainHash, 1 << 16);
    allocHash(pawnHash, 1 << 16);
    allocHash(whiteHash, 1 << 16);
    allocHash(blackHash, 1 << 16);
  }
  // Sets up the position and evaluates it; returns eval's result.
  static int setUpAndEval(const std::string &fen) {
    EXPECT_EQ(importEPD(fen.c_str()), 0) << fen;
    return eval(board);
  }
  static float running() { return board.undoTop->move.score; }
  static float ps(int piece, int rank, int file) { return board.pieceSquare[pieceIdx(piece)][16 * rank + file]; }
};

// Colours exchanged, ranks flipped, the other side to move.
inline std::string mirrorFen(const std::string &fen) {
  std::istringstream in(fen);
  std::string placement, side, castling = "-", ep = "-";
  in >> placement >> side >> castling >> ep;
  std::string ranks[8], part;
  std::istringstream rs(placement);
  for (int i = 0; i < 8 && std::getline(rs, part, '/'); i++) ranks[i] = part;
  std::string out;
  for (int i = 7; i >= 0; i--) {
    for (char c : ranks[i]) out += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
    if (i) out += '/';
  }
  std::string c2;
  for (char c : castling) c2 += c == '-' ? c : std::isupper(c) ? char(std::tolower(c))
                                                               : char(std::toupper(c));
  if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
  return out + (side == "w" ? " b " : " w ") + c2 + " " + ep;
}

// The 33 benchmark positions.
// The benchmark positions are the engine's own (the `bench` command's).
inline const std::span<const char *const> benchFens{benchPos, 33};
