// Move ordering: a partial quicksort on the generator's running scores, and
// the transposition-table move brought to the front.
//
// The sort only needs the first few entries in exact order: beyond them a
// cut-off is rare enough that the remaining order hardly matters, so
// partitions that start past the fifth entry are left as they are.

#include "hash/hash.h"
#include "search/search.h"

#include <utility>

Move *maxr;

namespace {

// S = +1: descending (White to move), S = -1: ascending (Black to move).
template <int S>
inline bool before(float a, float b) {
  return S > 0 ? a > b : a < b;
}

template <int S>
void sortRange(Move *first, Move *last) {
  // The better of the two ends goes first; it then bounds the right
  // scan, and the last entry is the pivot.
  bool exchanged = false;
  if (before<S>(last->score, first->score)) {
    std::swap(*first, *last);
    exchanged = true;
  }
  if (last - first < 2) return;

  // Entries equal to the pivot stop both scans. The left scan
  // stops at the pivot itself at the latest, the right scan at the first
  // entry, which is never worse than the pivot once the ends are in order.
  const float pivot = last->score;
  Move *l = exchanged ? first + 1 : first;
  Move *r = last - 1;
  for (;;) {
    while (before<S>(l->score, pivot)) l++;
    while (before<S>(pivot, r->score)) r--;
    if (l >= r) break;
    std::swap(*l, *r);
    l++;
    r--;
  }
  // The pivot to its final place.
  std::swap(*l, *last);

  // Only what can reach the first five places is sorted further.
  if (first > maxr) return;
  if (l - first >= 2) sortRange<S>(first, l - 1);
  if (l + 1 <= maxr && last - (l + 1) >= 1) sortRange<S>(l + 1, last);
}

} // namespace

void sortw(Move *first, Move *last) { sortRange<1>(first, last); }
void sortb(Move *first, Move *last) { sortRange<-1>(first, last); }

int sort(Move *first, Move *last, int side) {
  maxr = first + 4;
  if (last <= first) return 0;
  if (side > 0)
    sortw(first, last);
  else
    sortb(first, last);
  return 0;
}

void orderHashMove(const Board &b, Move *first, Move *end, const MainEntry &e) {
  const int from = e.from & 0x7f;
  const int to = e.to & 0x7f;
  if (from != 0 || to != 0) {
    // The stored move, with its type, to the front.
    const int type = e.typeBound & ENTRY_TYPE_MASK;
    for (Move *m = first; m < end; m++) {
      if (m->from == from * 4 && m->to == to * 4 && m->type == type) {
        std::swap(*first, *m);
        break;
      }
    }
  } else if (e.depth <= 0) {
    // A quiescence entry without a move found no capture worth
    // storing, so the quiet moves go before the captures and queen
    // promotions that the sort put first.
    Move *p = first;
    while (p < end && (pieceAt(b, p->to) != EMPTY || p->type == MT_PROMO_QUEEN)) p++;
    const long count = p - first;
    for (long i = 0; i < count && p + i < end; i++) std::swap(first[i], p[i]);
  }
  stats.ttBestMove.inc();
}
