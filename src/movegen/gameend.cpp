// The ends of a game by rule, for the position on the board: mate and
// stalemate, threefold repetition, the fifty-move rule and the material with
// which no mate is possible. An interface checks every claim made from these,
// so each test errs on the side of claiming nothing.

#include <algorithm>

#include "movegen/movegen.h"

namespace {

// Half-moves without capture or pawn move after which a draw can be claimed.
constexpr int FIFTY_MOVE_PLIES = 100;
constexpr int REPETITION_CLAIM = 3;

int count(const Board &b, int code) { return b.pieceList[size_t(pieceIdx(code))].count; }

// 0 for a dark square, 1 for a light one.
int squareColour(int code) { return (fileOf(code) + rankOf(code)) & 1; }

} // namespace

int repetitionCount(const Board &b) {
  const uint64_t now = repKey(b);
  // Only positions since the last capture or pawn move can be the same; the
  // side to move alternates back through the game's moves.
  const int plies = std::min(undoDepth(b), b.halfmoveClock);
  int seen = 1;
  int side = b.side;
  for (int i = 0; i < plies; i++) {
    const size_t k = size_t(undoDepth(b) - i);
    const UndoRecord &u = b.undoStack[k];
    side = -side;
    if (repKeyOf(b.keysBefore[k][0], u.prevCastling, u.prevEp, side) == now)
      seen++;
  }
  return seen;
}

bool insufficientMaterial(const Board &b) {
  for (int kind : {1, 3, 5})
    if (count(b, kind) || count(b, -kind))
      return false;
  const int knights = count(b, 4) + count(b, -4);
  const int bishops = count(b, 2) + count(b, -2);
  // King against king, or with a single minor piece.
  if (knights + bishops <= 1)
    return true;
  // Bishops only, all on squares of one colour: no square of the other
  // colour can ever be attacked, and a mated king needs one.
  if (knights)
    return false;
  int colours = 0;
  for (int code : {2, -2}) {
    const PieceList &l = b.pieceList[size_t(pieceIdx(code))];
    for (int i = 0; i < l.count; i++)
      colours |= 1 << squareColour(l.squares[size_t(i)]);
  }
  return colours != 3;
}

GameEnd gameEndByRule(Board &b) {
  Move any;
  if (!findLegalMove(b, nullptr, &any))
    return inCheck(b, b.side) ? GAME_MATED : GAME_STALEMATE;
  if (b.halfmoveClock >= FIFTY_MOVE_PLIES)
    return GAME_FIFTY_MOVES;
  if (repetitionCount(b) >= REPETITION_CLAIM)
    return GAME_REPETITION;
  if (insufficientMaterial(b))
    return GAME_NO_MATERIAL;
  return GAME_GOES_ON;
}
