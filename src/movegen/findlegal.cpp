// The one legal-move finder of move input, game flow, the protocols and the
// predicted reply.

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
  return 1;
}
