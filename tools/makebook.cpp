// Builds the starter opening book: plays every opening line of the input
// (coordinate moves, one line per opening) from the start position with the
// engine's own move generator and make/unmake, writes one record per position
// reached under its book key, sorted, and then values the records with the
// engine's book minimax.
//
// usage: makebook [--input FILE] [--output FILE] [--ply N] [--no-minimax]
// Run from the project root: the default input is data/openings_coord.txt,
// the default output data/openings.bin.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "book/book.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"

namespace {

struct Options {
  std::string input = "data/openings_coord.txt";
  std::string output = "data/openings.bin";
  int ply = 10;
  bool minimax = true;
};

int promotionType(char c) {
  switch (c) {
  case 'q': return MT_PROMO_QUEEN;
  case 'n': return MT_PROMO_KNIGHT;
  case 'b': return MT_PROMO_BISHOP;
  case 'r': return MT_PROMO_ROOK;
  default: return -1;
  }
}

bool isPromotion(int type) {
  return type == MT_PROMO_QUEEN || type == MT_PROMO_KNIGHT || type == MT_PROMO_BISHOP || type == MT_PROMO_ROOK;
}

// The generated move written as "e2e4" (castling as the king's move,
// promotions with a fifth letter), or from = to = 0.
Move findCoordinateMove(const std::string &text) {
  Move none{};
  if (text.size() < 4 || text.size() > 5)
    return none;
  int ff = text[0] - 'a', fr = text[1] - '1', tf = text[2] - 'a', tr = text[3] - '1';
  if (ff < 0 || ff > 7 || fr < 0 || fr > 7 || tf < 0 || tf > 7 || tr < 0 || tr > 7)
    return none;
  int promo = text.size() == 5 ? promotionType(text[4]) : -1;
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  for (Move *m = list; m < end; m++)
    if (m->from == sqCode(ff, fr) && m->to == sqCode(tf, tr) &&
        (isPromotion(m->type) ? m->type == promo : promo == -1))
      return *m;
  return none;
}

// Plays one line from the start position and collects the book key of every
// position reached. Returns false (and leaves the keys of the legal prefix)
// when a move is not legal in its position.
bool playLine(const std::string &line, std::vector<uint64_t> &keys, int lineNo) {
  initBoard();
  std::istringstream words(line);
  int plies = 0;
  bool ok = true;
  for (std::string w; words >> w;) {
    Move m = findCoordinateMove(w);
    if (m.from == 0 && m.to == 0) {
      std::fprintf(stderr, "line %d: %s is no move here\n", lineNo, w.c_str());
      ok = false;
      break;
    }
    doMove(board, m);
    if (inCheck(board, board.side)) {
      undoMove(board);
      std::fprintf(stderr, "line %d: %s leaves the king in check\n", lineNo, w.c_str());
      ok = false;
      break;
    }
    // The key with the mover's side, as the lookup forms it.
    keys.push_back(bookKey(board));
    board.side = -board.side;
    plies++;
    if (plies >= UNDO_STACK_SIZE / 2)
      break;
  }
  return ok;
}

bool parseOptions(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--input" && i + 1 < argc)
      o.input = argv[++i];
    else if (a == "--output" && i + 1 < argc)
      o.output = argv[++i];
    else if (a == "--ply" && i + 1 < argc)
      o.ply = std::atoi(argv[++i]);
    else if (a == "--no-minimax")
      o.minimax = false;
    else
      return false;
  }
  return o.ply > 0;
}

void initEngine() {
  flags = Flags{};
  // No monitor, no thinking lines, no permanent hash: the tool's searches
  // must not depend on files of an earlier run.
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

} // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parseOptions(argc, argv, opt)) {
    std::fprintf(stderr, "usage: makebook [--input FILE] [--output FILE] [--ply N] [--no-minimax]\n");
    return 2;
  }
  std::ifstream in(opt.input);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", opt.input.c_str());
    return 1;
  }
  initEngine();

  // Step 1: every position of every line.
  std::vector<uint64_t> keys;
  int lines = 0, bad = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \t\r") != std::string::npos)
      bad += !playLine(line, keys, ++lines);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<BookRecord> records;
  for (uint64_t k : keys)
    records.push_back(makeBookRecord(k, 0.0f));
  std::printf("%d lines (%d not playable), %zu positions\n", lines, bad, records.size());

  // Step 2: the sorted, unvalued book.
  setBook(records.data(), int(records.size()));
  if (!writeBookFile(opt.output.c_str(), bookBuf, bookNum)) {
    std::fprintf(stderr, "cannot write %s\n", opt.output.c_str());
    return 1;
  }
  if (!opt.minimax)
    return 0;

  // Step 3: value it. The minimax writes "openings.tmp" in the working
  // directory; it becomes the output.
  initBoard();
  bookMinmaxPly = opt.ply;
  clearHashhash();
  minmaxBook();
  std::fflush(stdout);
  if (std::rename("openings.tmp", opt.output.c_str()) != 0) {
    std::fprintf(stderr, "cannot move openings.tmp to %s\n", opt.output.c_str());
    return 1;
  }
  return 0;
}
