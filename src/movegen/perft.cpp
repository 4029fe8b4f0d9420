// Perft: the number of leaf positions of the legal move tree to a fixed depth.
// It walks the tree the way the search does, pseudo-legal generation, doMove,
// the legality test with `side` still the mover's, then the child, so a count
// that matches the published ones proves the generator, make/unmake and the
// legality test together. Every move is made and taken back down to the
// leaves; nothing is counted in bulk.

#include <array>
#include <chrono>
#include <cinttypes>

#include "movegen/movegen.h"

namespace {

// Step from a king toward a square on the same rank, file or diagonal, by the
// difference of their square codes; 0 when they share no line.
constexpr std::array<int, 239> makeLineStep() {
  std::array<int, 239> t{};
  for (int d : {4, 64, -4, -64, 68, 60, -68, -60})
    for (int n = 1; n < 8; n++) t[size_t((d * n >> 2) + 119)] = d;
  return t;
}
constexpr std::array<int, 239> lineStep = makeLineStep();

// Legality of the move just made at a leaf, where no check marks are needed.
// A side that was not in check can only have exposed its king along the line
// through the square its piece left, unless the king itself moved or an
// en-passant capture emptied a second square: those, and every move out of
// check, get the full attack test.
inline bool leafLegal(const Board &b, const Move &m, int king, bool wasInCheck) {
  const int side = b.side;
  if (wasInCheck || m.piece == KING * side || m.type == MT_EP) return !inCheck(b, side);
  const int step = lineStep[size_t(((m.from - king) >> 2) + 119)];
  if (step == 0) return true;
  int t = king + step;
  while (b.squares[wordOf(t)].lo == 0) t += step;
  const int p = pieceAt(b, t) * -side; // an enemy piece reads positive
  const bool diagonal = step == 68 || step == 60 || step == -68 || step == -60;
  return !(p == QUEEN || p == (diagonal ? BISHOP : ROOK));
}

// Interior nodes decide legality with inCheckSig, as the search does, so the
// counts prove it too; the last ply uses the cheaper leaf test.
uint64_t perftTree(Board &b, int depth) {
  Move list[MAX_MOVES];
  const Move *end = movegen(b, list);
  uint64_t nodes = 0;
  if (depth == 1) {
    const int king = b.pieceList[pieceIdx(KING * b.side)].squares[0];
    const bool wasInCheck = inCheck(b, b.side);
    for (const Move *m = list; m < end; m++) {
      doMove(b, *m);
      nodes += leafLegal(b, *m, king, wasInCheck);
      undoMove(b);
    }
    return nodes;
  }
  for (const Move *m = list; m < end; m++) {
    doMove(b, *m);
    if (!inCheckSig(b)) {
      b.side = -b.side;
      nodes += perftTree(b, depth - 1);
      b.side = -b.side;
    }
    undoMove(b);
  }
  return nodes;
}

} // namespace

// The walk pushes one undo record per ply above the current position, which
// may already hold a long game: refuse a depth that would run off the stack.
static bool perftDepthOk(const Board &b, int depth) {
  return depth >= 1 && depth <= PERFT_MAX_DEPTH && depth < UNDO_STACK_SIZE - int(b.undoTop - b.undoStack.data());
}

uint64_t perft(Board &b, int depth) {
  if (depth <= 0) return 1;
  if (!perftDepthOk(b, depth)) return 0;
  return perftTree(b, depth);
}

// Coordinate text of a move: e2e4, e7e8q; castling as the king's move e1g1.
static void coordText(const Move &m, char out[6]) {
  out[0] = char('a' + fileOf(m.from));
  out[1] = char('1' + rankOf(m.from));
  out[2] = char('a' + fileOf(m.to));
  out[3] = char('1' + rankOf(m.to));
  int n = 4;
  switch (m.type) {
  case MT_PROMO_QUEEN: out[n++] = 'q'; break;
  case MT_PROMO_ROOK: out[n++] = 'r'; break;
  case MT_PROMO_KNIGHT: out[n++] = 'n'; break;
  case MT_PROMO_BISHOP: out[n++] = 'b'; break;
  default: break;
  }
  out[n] = '\0';
}

int perftDivide(Board &b, int depth, FILE *out) {
  if (!perftDepthOk(b, depth)) return 0;
  const auto start = std::chrono::steady_clock::now();
  Move list[MAX_MOVES];
  const Move *end = movegen(b, list);
  uint64_t total = 0;
  for (const Move *m = list; m < end; m++) {
    doMove(b, *m);
    if (!inCheckSig(b)) {
      uint64_t nodes = 1;
      if (depth > 1) {
        b.side = -b.side;
        nodes = perftTree(b, depth - 1);
        b.side = -b.side;
      }
      char text[6];
      coordText(*m, text);
      std::fprintf(out, "%s: %" PRIu64 "\n", text, nodes);
      total += nodes;
    }
    undoMove(b);
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start).count();
  const uint64_t nps = us > 0 ? uint64_t(double(total) * 1e6 / double(us)) : 0;
  std::fprintf(out, "\nNodes searched: %" PRIu64 "\n", total);
  std::fprintf(out, "Time: %lld ms, %" PRIu64 " nps\n", static_cast<long long>(us / 1000), nps);
  std::fflush(out);
  return 1;
}
