// Position text: the FEN reader and writer and the text diagram. Setting up
// the game position from a text (evaluation, move list, book) is the
// refresh's job (display/refresh.cpp).

#include <cassert>
#include <cstdio>

#include "position/position.h"

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

static const char *skipBlanks(const char *s) {
  while (isBlank(*s)) s++;
  return s;
}

// Piece code of a FEN letter, 0 for anything else.
static int letterCode(char c) {
  if (c == ' ' || c == 0) return 0;
  for (int i = 0; i < 13; i++)
    if (pieceLetters[i] == c) return i - 6;
  return 0;
}

// Is square code `sq` attacked by a piece of colour `by`? A plain walk over
// the square words, enough for the one test the reader needs.
static bool attackedBy(const Board &b, int sq, int by) {
  const int w = wordOf(sq);
  auto code = [&](int word) { return b.squares[word].lo >> 9; };
  auto occupied = [&](int word) { return b.squares[word].lo != 0; };
  // A pawn of `by` attacks forward diagonally.
  if (code(w - 16 * by - 1) == PAWN * by || code(w - 16 * by + 1) == PAWN * by) return true;
  for (int d : kdirtab)
    if (code(w + d / 4) == KNIGHT * by) return true;
  for (int i = 0; i < 8; i++) {
    const int step = dirtab[i] / 4;
    if (code(w + step) == KING * by) return true;
    const bool diagonal = (i & 1) != 0; // dirtab alternates straight and diagonal steps
    int t = w + step;
    while (!occupied(t)) t += step;
    const int p = code(t);
    if (p == QUEEN * by || p == (diagonal ? BISHOP : ROOK) * by) return true;
  }
  return false;
}

// A position the engine can play from: one king each, at most 16 men and 8
// pawns a side, no pawn on the first or last rank, the side not to move not in
// check. Anything else would leave the king list's first entry stale, let the
// search list a sixteenth piece, or capture a king.
static bool isPlayable(const Board &b) {
  for (int s = -1; s <= 1; s += 2) {
    if (b.pieceList[pieceIdx(KING * s)].count != 1) return false;
    if (b.pieceList[pieceIdx(PAWN * s)].count > 8) return false;
    int men = 0;
    for (int k = ROOK; k <= KING; k++) men += b.pieceList[pieceIdx(k * s)].count;
    if (men > 16) return false;
    const PieceList &pawns = b.pieceList[pieceIdx(PAWN * s)];
    for (int i = 0; i < pawns.count; i++)
      if (rankOf(pawns.squares[i]) == 0 || rankOf(pawns.squares[i]) == 7) return false;
  }
  const int enemyKing = b.pieceList[pieceIdx(-KING * b.side)].squares[0];
  return !attackedBy(b, enemyKing, b.side);
}

// Castling rights only where king and rook stand at home. A right without its
// rook would let any rook that later reaches the corner castle.
static int sanitizeCastling(const Board &b, int castling) {
  if (pieceAt(b, sqCode(4, 0)) != KING) castling &= ~(CASTLE_WQ | CASTLE_WK);
  if (pieceAt(b, sqCode(0, 0)) != ROOK) castling &= ~CASTLE_WQ;
  if (pieceAt(b, sqCode(7, 0)) != ROOK) castling &= ~CASTLE_WK;
  if (pieceAt(b, sqCode(4, 7)) != -KING) castling &= ~(CASTLE_BQ | CASTLE_BK);
  if (pieceAt(b, sqCode(0, 7)) != -ROOK) castling &= ~CASTLE_BQ;
  if (pieceAt(b, sqCode(7, 7)) != -ROOK) castling &= ~CASTLE_BK;
  return castling;
}

// The pawn square of an en-passant field, or 0 when the field names no pawn
// that has just made a double step: then an en-passant capture would take an
// empty square (or land on an occupied one), so the field is ignored.
static int epPawnSquare(const Board &b, const char *s) {
  if (s[0] < 'a' || s[0] > 'h' || s[1] <= '0' || s[2] > '2') return 0;
  if (s[1] != (b.side > 0 ? '6' : '3')) return 0;
  const int named = sqCode(s[0] - 'a', s[1] - '1');
  const int pawn = named - 64 * b.side;
  const int origin = named + 64 * b.side;
  if (pieceAt(b, pawn) != -PAWN * b.side) return 0;
  if (pieceAt(b, named) != 0 || pieceAt(b, origin) != 0) return 0;
  return pawn;
}

// Refused text: the start position instead, result 1 (the caller reports it).
// A refused text leaves a half-placed board: the caller sets up the start
// position instead.
static int refuse() { return 1; }

int placeEPD(const char *text) {
  Board &b = board;
  const char *s = text ? text : "";
  clearBoard(b);

  // Placement. Squares off the board and a sixteenth piece of one
  // code are refused like an unknown character.
  s = skipBlanks(s);
  int rank = 7, file = 0;
  for (; *s && !isBlank(*s); s++) {
    const char c = *s;
    if (c >= '1' && c <= '8') {
      file += c - '0';
      if (file > 8) return refuse();
    } else if (c == '/') {
      if (--rank < 0) return refuse();
      file = 0;
    } else if (const int p = letterCode(c)) {
      if (file > 7 || b.pieceList[pieceIdx(p)].count >= 15) return refuse();
      putPiece(b, sqCode(file, rank), p);
      file++;
    } else {
      return refuse();
    }
  }

  // Side to move; whatever character stands there is passed over.
  s = skipBlanks(s);
  if (*s == 'b' || *s == 'B') b.side = -1;
  if (*s) s++;

  // Castling rights.
  s = skipBlanks(s);
  int castling = 0;
  for (; *s && !isBlank(*s); s++) {
    if (*s == 'K') castling |= CASTLE_WK;
    if (*s == 'Q') castling |= CASTLE_WQ;
    if (*s == 'k') castling |= CASTLE_BK;
    if (*s == 'q') castling |= CASTLE_BQ;
  }

  if (!isPlayable(b)) return refuse();
  b.castling = sanitizeCastling(b, castling);

  // En-passant field (never read past the end of the text).
  s = skipBlanks(s);
  b.epSquare = epPawnSquare(b, s);
  assert(boardIsOk(b));

  return 0;
}

void convert2EPD(const Board &b, char *buffer) {
  char *out = buffer;
  // Placement.
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const int p = pieceAt(b, sqCode(file, rank));
      if (p == 0) {
        empty++;
        continue;
      }
      if (empty) *out++ = char('0' + empty);
      empty = 0;
      *out++ = pieceLetters[pieceIdx(p)];
    }
    if (empty) *out++ = char('0' + empty);
    if (rank > 0) *out++ = '/';
  }
  // Side.
  *out++ = ' ';
  *out++ = b.side > 0 ? 'w' : 'b';
  *out++ = ' ';
  // Castling.
  if (b.castling == 0) *out++ = '-';
  if (b.castling & CASTLE_WK) *out++ = 'K';
  if (b.castling & CASTLE_WQ) *out++ = 'Q';
  if (b.castling & CASTLE_BK) *out++ = 'k';
  if (b.castling & CASTLE_BQ) *out++ = 'q';
  // En passant, named by the square the pawn passed over.
  *out++ = ' ';
  if (b.epSquare == 0) {
    *out++ = '-';
  } else {
    const int named = b.epSquare + 64 * b.side;
    *out++ = char('a' + fileOf(named));
    *out++ = char('1' + rankOf(named));
  }
  *out = 0;
}

void printBoard(const Board &b, FILE *stream) {
  static const char *const rule = "       +---+---+---+---+---+---+---+---+\n";
  fprintf(stream, "\n%s", rule);
  for (int rank = 7; rank >= 0; rank--) {
    fprintf(stream, "   %2d  ", rank + 1);
    for (int file = 0; file < 8; file++) fprintf(stream, "| %c ", pieceLetters[pieceIdx(pieceAt(b, sqCode(file, rank)))]);
    fprintf(stream, "|\n%s", rule);
  }
  fprintf(stream, "         a   b   c   d   e   f   g   h\n\n");
  char fen[82];
  convert2EPD(b, fen);
  fprintf(stream, "%s\n\n", fen);
}
