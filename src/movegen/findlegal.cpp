// The one legal-move finder of move input, game flow, the protocols and the
// predicted reply, and the exact gives-check test of the moves they show.

#include <array>

#include "movegen/movegen.h"

const Move *findLegalIn(Board &b, const Move *first, const Move *end, const Move *m) {
  for (const Move *p = first; p < end; p++) {
    if (m && !sameMove(*p, *m))
      continue;
    doMove(b, *p);
    const bool legal = !inCheck(b, b.side);
    undoMove(b);
    if (legal)
      return p;
  }
  return nullptr;
}

int findLegalMove(Board &b, const Move *m, Move *out) {
  std::array<Move, MAX_MOVES> list;
  const Move *end = movegen(b, list.data());
  const Move *found = findLegalIn(b, list.data(), end, m);
  if (!found)
    return 0;
  *out = *found;
  out->check = static_cast<uint8_t>(givesCheck(b, *out));
  return 1;
}

int givesCheck(Board &b, const Move &m) {
  // Taking back a capture or a promotion appends the piece to its list
  // again, and the lists' order is the generation order: asking for a move
  // text must not change the tree of the next search.
  const auto lists = b.pieceList;
  const auto slots = b.listSlot;
  doMove(b, m);
  const int check = inCheck(b, -b.side);
  undoMove(b);
  b.pieceList = lists;
  b.listSlot = slots;
  return check;
}

void setExactChecks(Board &b, Move *first, Move *end) {
  for (Move *m = first; m < end; m++)
    m->check = static_cast<uint8_t>(givesCheck(b, *m));
}
