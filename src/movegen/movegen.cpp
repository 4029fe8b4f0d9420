// The full pseudo-legal move generator: every move of the side to move with
// its running score, type, capture and check flags. Castling alone is
// generated only when legal; other moves that leave the king attacked are
// rejected after doMove by the legality test.

#include <array>

#include "movegen/movegen.h"
#include "movegen/generate.h"

Move *movegen(Board &b, Move *first) {
  if (b.side <= 0) return movegenb(b, first);
  return scan::generate<1, scan::GEN_ALL>(b, first, first + MAX_MOVES);
}

Move *movegenb(Board &b, Move *first) { return scan::generate<-1, scan::GEN_ALL>(b, first, first + MAX_MOVES); }

Move *movegenNoisy(Board &b, Move *first, Move *last) {
  if (b.side > 0) return scan::generate<1, scan::GEN_NOISY>(b, first, last);
  return scan::generate<-1, scan::GEN_NOISY>(b, first, last);
}

Move *movegenQuiet(Board &b, Move *first, Move *last) {
  if (b.side > 0) return scan::generate<1, scan::GEN_QUIET>(b, first, last);
  return scan::generate<-1, scan::GEN_QUIET>(b, first, last);
}

Move *movegenFrom(Board &b, int from, Move *first) {
  if (b.side > 0) return scan::generateFrom<1>(b, from, first);
  return scan::generateFrom<-1>(b, from, first);
}

bool generatedMove(Board &b, int from, int to, int type, Move *out) {
  // A square of the table's seven bits may lie off the board.
  if (((from >> 2) & 0x88) || ((to >> 2) & 0x88)) return false;
  std::array<Move, scan::ROOM_QUEEN> list;
  const Move *end = movegenFrom(b, from, list.data());
  for (const Move *m = list.data(); m < end; m++)
    if (m->to == to && m->type == type) {
      *out = *m;
      return true;
    }
  return false;
}
