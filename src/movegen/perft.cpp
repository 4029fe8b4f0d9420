// Perft: the number of leaf positions of the legal move tree to a fixed depth.
// It walks the tree the way the search does, pseudo-legal generation, doMove,
// the legality test with `side` still the mover's, then the child, so a count
// that matches the published ones proves the generator, make/unmake and the
// legality test together. Every move is made and taken back down to the
// leaves; nothing is counted in bulk.

#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <algorithm>
#include <cstdint>

#include "movegen/movegen.h"
#include "movegen/scan.h"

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

inline int lineStepOf(int from, int to) { return lineStep[size_t(((to - from) >> 2) + 119)]; }

// What the last ply needs to decide legality without check marks: whether the
// side to move is in check, and its pinned pieces, each with the step from the
// king toward its pinner. Not in check, a move can only expose the king along
// the line through the square its piece left, so only a pinned piece leaving
// its line, a king move and an en-passant capture (which empties a second
// square) can be illegal; the last two, and every move out of check, get the
// full attack test after doMove.
struct LeafGuard {
  bool inCheck;
  int pinned;
  int pinSquare[8];
  int pinStep[8];
};

// Lines of a step: 1 rank or file, 2 diagonal (0 for a step of 0).
constexpr std::array<uint8_t, 239> makeLineKind() {
  std::array<uint8_t, 239> t{};
  for (size_t i = 0; i < t.size(); i++) {
    const int d = lineStep[i];
    t[i] = d == 0 ? 0 : (d == 4 || d == -4 || d == 64 || d == -64) ? 1
                                                                   : 2;
  }
  return t;
}
constexpr std::array<uint8_t, 239> lineKind = makeLineKind();

// S is the side to move. The attacks on its king are those inCheck finds:
// knights, pawns and the king next to it, then every enemy slider on a line
// of its kind with the king, walked toward from the king: nothing between
// gives check, one piece of S's own between is pinned. Only the few sliders
// on such a line are walked.
template <int S> void scanKing(const Board &b, int king, LeafGuard &g) {
  constexpr int E = -S;
  constexpr int EN = KNIGHT * E * 512, EP = PAWN * E * 512;
  const SquareWord *sq = scan::squareBase(b);
  auto check = [&] { g.inCheck = true; };
  for (int d : {132, 72, 124, 56, -132, -72, -124, -56})
    if (scan::lo(sq, king + d) == EN) return check();
  // Enemy pawns attack toward S's side: from above a white king, from below
  // a black one.
  constexpr int up = 64 * S;
  if (scan::lo(sq, king + up + 4) == EP || scan::lo(sq, king + up - 4) == EP) return check();
  const PieceList &ek = b.pieceList[pieceIdx(KING * E)];
  for (int i = 0; i < ek.count; i++) {
    const int df = fileOf(ek.squares[i]) - fileOf(king), dr = rankOf(ek.squares[i]) - rankOf(king);
    if (df >= -1 && df <= 1 && dr >= -1 && dr <= 1) return check();
  }
  // kinds: 1 lines of a rook, 2 of a bishop, 3 both.
  auto sliders = [&](int code, unsigned kinds) {
    const PieceList &l = b.pieceList[pieceIdx(code)];
    for (int i = 0; i < l.count; i++) {
      const int at = l.squares[i];
      const size_t line = size_t(((at - king) >> 2) + 119);
      if ((lineKind[line] & kinds) == 0) continue;
      const int d = lineStep[line];
      int between = 0, own = 0;
      for (int t = king + d; t != at; t += d)
        if (scan::lo(sq, t) != 0) {
          own = t;
          if (++between == 2) break;
        }
      if (between == 0) return true;
      if (between == 1 && scan::mine<S>(sq, own) > 1 && g.pinned < 8) {
        g.pinSquare[g.pinned] = own;
        g.pinStep[g.pinned] = d;
        g.pinned++;
      }
    }
    return false;
  };
  if (sliders(ROOK * E, 1) || sliders(BISHOP * E, 2) || sliders(QUEEN * E, 3)) return check();
}

inline void prepareLeaf(const Board &b, LeafGuard &g) {
  const PieceList &kl = b.pieceList[pieceIdx(KING * b.side)];
  g.inCheck = false;
  g.pinned = 0;
  if (kl.count == 0) return; // no king (FEN only): every move is legal
  const int king = kl.squares[0];
  if (b.side > 0)
    scanKing<1>(b, king, g);
  else
    scanKing<-1>(b, king, g);
}

// Legality of the move just made at a leaf (`side` still the mover's).
inline bool leafLegal(const Board &b, const Move &m, const LeafGuard &g) {
  if (g.inCheck || m.piece == KING * b.side || m.type == MT_EP) return !inCheck(b, b.side);
  for (int i = 0; i < g.pinned; i++)
    if (g.pinSquare[i] == m.from) {
      // Along the pin line, toward the pinner (it cannot pass it), is legal.
      const int king = b.pieceList[pieceIdx(KING * b.side)].squares[0];
      return lineStepOf(king, m.to) == g.pinStep[i];
    }
  return true;
}

// The last ply of a node neither in check nor with a pinned piece.
template <bool EP> uint64_t freeLeaves(Board &b, const Move *list, const Move *end) {
  const int side = b.side, king = KING * side;
  uint64_t nodes = 0;
  for (const Move *m = list; m < end; m++) {
    const bool test = m->piece == king || (EP && m->type == MT_EP);
    doMove(b, *m);
    nodes += !test || !inCheck(b, side);
    undoMove(b);
  }
  return nodes;
}

// The last ply. Most nodes are neither in check nor hold a pinned piece: then
// only king moves and en-passant captures need a test.
uint64_t perftLeaves(Board &b, const Move *list, const Move *end) {
  LeafGuard g;
  prepareLeaf(b, g);
  uint64_t nodes = 0;
  if (g.inCheck || g.pinned != 0) {
    for (const Move *m = list; m < end; m++) {
      doMove(b, *m);
      nodes += leafLegal(b, *m, g);
      undoMove(b);
    }
    return nodes;
  }
  // Without an en-passant pawn the generator made no en-passant capture.
  return b.epSquare != 0 ? freeLeaves<true>(b, list, end) : freeLeaves<false>(b, list, end);
}

// The caller's question "stop now?" of a count that may run long, asked at
// nodes three or more plies above the leaves (some thousand leaves apart);
// once it says yes, the walk unwinds with a partial count.
PerftStop stopAsked = nullptr;
bool perftStopped = false;

inline bool stopNow() { return perftStopped || (stopAsked && (perftStopped = stopAsked())); }

// Interior nodes decide legality with inCheckSig, as the search does, so the
// counts prove it too; the last ply uses the cheaper leaf test.
uint64_t perftTree(Board &b, int depth) {
  Move list[MAX_MOVES];
  const Move *end = movegen(b, list);
  if (depth == 1) return perftLeaves(b, list, end);
  if (depth >= 3 && stopNow()) return 0;
  uint64_t nodes = 0;
  for (const Move *m = list; m < end && !perftStopped; m++) {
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
  stopAsked = nullptr;
  perftStopped = false;
  return perftTree(b, depth);
}

double perftEstimate(Board &b, int depth, PerftStop stop) {
  if (!perftDepthOk(b, depth)) return 0.0;
  stopAsked = stop;
  perftStopped = false;
  using clock = std::chrono::steady_clock;
  double seconds = 0.0, ratio = 0.0;
  uint64_t last = 0;
  int k = 1;
  // Each step costs about the branching factor times the one before: the
  // last one taken stays well under a second.
  for (; k <= depth; k++) {
    // Asked between the steps of a deep count too (the shallow steps ask
    // nothing themselves); a count of one or two plies never asks.
    if (k >= 3 && stopNow()) return -1.0;
    const auto start = clock::now();
    const uint64_t nodes = perftTree(b, k);
    if (perftStopped) return -1.0;
    seconds = std::chrono::duration<double>(clock::now() - start).count();
    ratio = last ? double(nodes) / double(last) : double(nodes);
    last = nodes;
    if (nodes == 0 || seconds > PERFT_PROBE_SECONDS) break;
  }
  if (k >= depth || last == 0) return seconds;
  if (depth >= 3 && stopNow()) return -1.0;
  return seconds * std::pow(std::max(ratio, 1.0), depth - k);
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

int perftDivide(Board &b, int depth, FILE *out, PerftStop stop) {
  if (!perftDepthOk(b, depth)) return 0;
  stopAsked = stop;
  perftStopped = false;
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
      if (perftStopped) {
        // The count of the move in hand is partial: it is not printed.
        undoMove(b);
        std::fprintf(out, "\nperft stopped\n");
        std::fflush(out);
        return 2;
      }
      char text[6];
      coordText(*m, text);
      std::fprintf(out, "%s: %" PRIu64 "\n", text, nodes);
      total += nodes;
    }
    undoMove(b);
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const uint64_t nps = us > 0 ? uint64_t(double(total) * 1e6 / double(us)) : 0;
  std::fprintf(out, "\nNodes searched: %" PRIu64 "\n", total);
  std::fprintf(out, "Time: %lld ms, %" PRIu64 " nps\n", static_cast<long long>(us / 1000), nps);
  std::fflush(out);
  return 1;
}
