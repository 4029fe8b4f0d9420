// The full pseudo-legal move generator: every move of the side to move with
// its running score, type, capture and check flags. Castling alone is
// generated only when legal; other moves that leave the king attacked are
// rejected after doMove by the legality test.

#include "movegen/movegen.h"
#include "movegen/generate.h"

Move *movegen(Board &b, Move *first) {
  if (b.side <= 0) return movegenb(b, first);
  return scan::generate<1, true>(b, first);
}

Move *movegenb(Board &b, Move *first) { return scan::generate<-1, true>(b, first); }
