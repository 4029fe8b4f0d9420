#pragma once
// Shared helpers of the move generation and notation tests: position set-up
// with synthetic piece-square tables, square names, move text, mirrored FEN,
// and slow reference versions of the attack and check tests.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "../data_dir.h"
#include "movegen/movegen.h"
#include "position/position.h"

namespace mgt {

inline int sq(const char *name) { return sqCode(name[0] - 'a', name[1] - '1'); }

inline std::string sqName(int code) {
  return {char('a' + fileOf(code)), char('1' + rankOf(code))};
}

// Coordinate text with the promotion letter: e2e4, e7e8q, e1g1.
inline std::string coord(const Move &m) {
  std::string s = sqName(m.from) + sqName(m.to);
  switch (m.type) {
  case MT_PROMO_QUEEN: return s + "q";
  case MT_PROMO_ROOK: return s + "r";
  case MT_PROMO_KNIGHT: return s + "n";
  case MT_PROMO_BISHOP: return s + "b";
  default: return s;
  }
}

// Piece-square tables with a different value on every square, mirror-symmetric
// between the colours and in multiples of 1/64 pawn (so every sum is exact),
// and the running score that goes with them. The stub or real evaluation is
// replaced so that score tests see real differences between squares.
inline float syntheticValue(int piece, int index) {
  static const int base[7] = {0, 320, 208, 608, 192, 64, 0}; // in 1/64 pawn
  const int kind = piece < 0 ? -piece : piece;
  const int file = index & 15, rank = piece > 0 ? index >> 4 : 7 - (index >> 4);
  const int v = base[kind] + (kind * 37 + file * 11 + rank * 7) % 23;
  return float(piece > 0 ? v : -v) / 64.0f;
}

inline float runningScore(const Board &b) {
  float total = 0;
  for (int p = -6; p <= 6; p++) {
    const PieceList &l = b.pieceList[pieceIdx(p)];
    for (int i = 0; i < l.count; i++) total += b.pieceSquare[pieceIdx(p)][sqIndex(l.squares[i])];
  }
  return total;
}

inline void setSyntheticTables(Board &b) {
  for (int p = -6; p <= 6; p++)
    for (int i = 0; i < 128; i++)
      b.pieceSquare[pieceIdx(p)][i] = (p == 0 || (i & 8)) ? 0.0f : syntheticValue(p, i);
  b.undoTop->move.score = runningScore(b);
}

// Sets up a FEN on the global board: fresh check marks, synthetic tables.
inline void load(const std::string &fen) {
  ASSERT_EQ(importEPD(fen.c_str()), 0) << "refused: " << fen;
  resetCheckMarks(board);
  setSyntheticTables(board);
}

// Marks for the side to move, as the search prepares them at a node: the
// combined test run for the other side's king with `side` negated around it.
inline void prepareMarks(Board &b) {
  b.side = -b.side;
  inCheckSig(b);
  b.side = -b.side;
}

inline std::vector<Move> generate(Board &b) {
  Move list[MAX_MOVES];
  return {list, movegen(b, list)};
}

inline std::vector<Move> captures(Board &b) {
  Move list[MAX_MOVES];
  return {list, movegenq(b, list)};
}

inline std::vector<std::string> coords(const std::vector<Move> &moves) {
  std::vector<std::string> out;
  for (const Move &m : moves) out.push_back(coord(m));
  return out;
}

// Makes a move for the side to move and passes the turn.
inline void play(Board &b, const Move &m) {
  doMove(b, m);
  b.side = -b.side;
}

// The generated move with this coordinate text (fails the test if absent).
inline Move find(Board &b, const std::string &text) {
  for (const Move &m : generate(b))
    if (coord(m) == text) return m;
  ADD_FAILURE() << "no move " << text;
  return Move{};
}

// FEN of the colour-mirrored position: ranks flipped, colours and side to
// move swapped, castling and en-passant fields mirrored.
inline std::string mirrorFen(const std::string &fen) {
  std::vector<std::string> f;
  size_t pos = 0;
  while (f.size() < 4) {
    const size_t end = fen.find(' ', pos);
    f.push_back(fen.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  f.resize(4, "-");
  std::vector<std::string> ranks;
  for (size_t p = 0, e; p <= f[0].size(); p = e + 1) {
    e = f[0].find('/', p);
    if (e == std::string::npos) e = f[0].size();
    ranks.push_back(f[0].substr(p, e - p));
  }
  auto swapCase = [](std::string s) {
    for (char &c : s) c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return s;
  };
  std::string placement;
  for (size_t i = ranks.size(); i-- > 0;) placement += swapCase(ranks[i]) + (i ? "/" : "");
  std::string castling = f[2] == "-" ? "-" : "";
  if (f[2] != "-") {
    // Keep the usual KQkq order after swapping the colours.
    for (char c : std::string("KQkq"))
      if (swapCase(f[2]).find(c) != std::string::npos) castling += c;
  }
  std::string ep = f[3];
  if (ep != "-" && ep.size() == 2) ep[1] = char('1' + ('8' - ep[1]));
  return placement + (f[1] == "w" ? " b " : " w ") + castling + " " + ep;
}

inline int mirrorSq(int code) { return sqCode(fileOf(code), 7 - rankOf(code)); }

// Reference attack test: walks from every piece of the colour to the square.
inline bool slowAttacked(const Board &b, int target, int colour) {
  auto pieceAtIdx = [&](int f, int r) { return pieceAt(b, sqCode(f, r)); };
  const int tf = fileOf(target), tr = rankOf(target);
  for (int f = 0; f < 8; f++) {
    for (int r = 0; r < 8; r++) {
      const int p = pieceAtIdx(f, r);
      if (p == 0 || (p > 0) != (colour > 0) || (f == tf && r == tr)) continue;
      const int kind = p < 0 ? -p : p, df = tf - f, dr = tr - r;
      const int adf = std::abs(df), adr = std::abs(dr);
      if (kind == KNIGHT && ((adf == 1 && adr == 2) || (adf == 2 && adr == 1))) return true;
      if (kind == KING && adf <= 1 && adr <= 1) return true;
      if (kind == PAWN && adf == 1 && dr == colour) return true;
      const bool straight = df == 0 || dr == 0, diagonal = adf == adr;
      const bool slides = (kind == ROOK && straight) || (kind == BISHOP && diagonal) ||
                          (kind == QUEEN && (straight || diagonal));
      if (!slides) continue;
      const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
      int cf = f + sf, cr = r + sr;
      while ((cf != tf || cr != tr) && pieceAtIdx(cf, cr) == 0) cf += sf, cr += sr;
      if (cf == tf && cr == tr) return true;
    }
  }
  return false;
}

// Would a piece of this code standing on `at` attack `target`, squares between
// them read in the current position (what stands on `at` itself is ignored)?
inline bool slowAttacksFrom(const Board &b, int piece, int at, int target) {
  const int kind = piece < 0 ? -piece : piece, colour = piece > 0 ? 1 : -1;
  const int df = fileOf(target) - fileOf(at), dr = rankOf(target) - rankOf(at);
  const int adf = std::abs(df), adr = std::abs(dr);
  if (at == target) return false;
  if (kind == KNIGHT) return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
  if (kind == PAWN) return adf == 1 && dr == colour;
  if (kind == KING) return adf <= 1 && adr <= 1;
  const bool straight = df == 0 || dr == 0, diagonal = adf == adr;
  if (!((kind == ROOK && straight) || (kind == BISHOP && diagonal) || (kind == QUEEN && (straight || diagonal))))
    return false;
  const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
  int f = fileOf(at) + sf, r = rankOf(at) + sr;
  while (f != fileOf(target) || r != rankOf(target)) {
    if (pieceAt(b, sqCode(f, r)) != 0) return false;
    f += sf, r += sr;
  }
  return true;
}

// One line of perft.epd: the FEN and the counts by depth (counts[0] = depth 1).
struct PerftCase {
  int line = 0;
  std::string fen;
  std::vector<uint64_t> counts;
};

inline std::vector<PerftCase> loadPerftSuite() {
  std::vector<PerftCase> out;
  std::ifstream in(dataDir() + "/perft.epd");
  std::string text;
  for (int line = 1; std::getline(in, text); line++) {
    const size_t semi = text.find(';');
    if (semi == std::string::npos) continue;
    PerftCase c;
    c.line = line;
    c.fen = text.substr(0, semi);
    while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
    for (size_t p = semi; p != std::string::npos; p = text.find(';', p + 1)) {
      unsigned depth = 0;
      unsigned long long n = 0;
      if (std::sscanf(text.c_str() + p, ";D%u %llu", &depth, &n) == 2 && depth == c.counts.size() + 1)
        c.counts.push_back(n);
    }
    out.push_back(c);
  }
  return out;
}

// Calls visit(where, root) on every position of the perft suite (root true)
// and on every position one legal move after it, set up on the global board.
template <class F> void forPerftPositions(F visit) {
  const std::vector<PerftCase> suite = loadPerftSuite();
  ASSERT_FALSE(suite.empty());
  for (const PerftCase &c : suite) {
    load(c.fen);
    visit(c.fen, true);
    for (const Move &m : generate(board)) {
      doMove(board, m);
      const bool illegal = inCheckSig(board);
      board.side = -board.side;
      if (!illegal) visit(c.fen + " " + coord(m), false);
      board.side = -board.side;
      undoMove(board);
    }
  }
}

} // namespace mgt
