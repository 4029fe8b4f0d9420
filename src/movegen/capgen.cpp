// The capture generator of the quiescence search: every pseudo-legal capture
// and every queen promotion, in the order and with the scores of the full
// generator, without quiet moves, castling, en passant and under-promotions.
//
// Every field of every entry is set, also `piece`, `check` and `capture` of
// captures by pieces: the monitor prints undo records of the running search
// with moveToStr, which reads all three, and no byte may be left
// uninitialised. The check flag costs one mark look-up, as in the full list.

#include "movegen/movegen.h"
#include "movegen/generate.h"

Move *movegenq(Board &b, Move *first) {
  if (b.side > 0) return scan::generate<1, scan::GEN_QUIESCE>(b, first, first + MAX_MOVES);
  return scan::generate<-1, scan::GEN_QUIESCE>(b, first, first + MAX_MOVES);
}
