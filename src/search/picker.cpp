// The staged move picker of the selective search, and the exchange helpers
// its order rests on.

#include "search/picker.h"

#include <algorithm>
#include <climits>
#include "movegen/movegen.h"

namespace {

// Exchange values in centipawns; the king's is beyond any exchange.
constexpr int seeValue[7] = {0, 500, 325, 975, 325, 100, 20000};

inline int kindOf(int piece) { return piece < 0 ? -piece : piece; }

// The kind a capture takes (a pawn for en passant), EMPTY for none.
inline int victimKind(const Board &b, const Move &m) { return m.type == MT_EP ? PAWN : kindOf(pieceAt(b, m.to)); }

// The piece a promotion puts on the square, 0 for any other move.
inline int promotedKind(int type) {
  switch (type) {
  case MT_PROMO_QUEEN: return QUEEN;
  case MT_PROMO_ROOK: return ROOK;
  case MT_PROMO_BISHOP: return BISHOP;
  case MT_PROMO_KNIGHT: return KNIGHT;
  default: return 0;
  }
}

// Least valuable piece of colour `side` attacking square index t, skipping
// the squares in `gone`; its square index, or -1.
int leastAttacker(const Board &b, int t, int side, const uint64_t gone[2]) {
  auto present = [&](int sq) { return !((gone[sq >> 6] >> (sq & 63)) & 1); };
  auto pieceOn = [&](int sq) { return (sq & 0x88) || !present(sq) ? 0 : pieceAt(b, sq * 4); };
  // Pawns stand below the square for White, above it for Black.
  for (int d : {15, 17}) {
    const int sq = side > 0 ? t - d : t + d;
    if (!(sq & 0x88) && present(sq) && pieceAt(b, sq * 4) == PAWN * side) return sq;
  }
  for (int d : {14, 18, 31, 33, -14, -18, -31, -33}) {
    const int sq = t + d;
    if (!(sq & 0x88) && present(sq) && pieceAt(b, sq * 4) == KNIGHT * side) return sq;
  }
  // The first piece along each ray, removed pieces seen through, each ray
  // walked once: a bishop, else a rook, else a queen on a diagonal, else
  // one on a line, each kind in the rays' order.
  auto firstOn = [&](int dir) {
    int sq = t + dir;
    while (!(sq & 0x88) && pieceOn(sq) == 0) sq += dir;
    return (sq & 0x88) ? -1 : sq;
  };
  int queen = -1, lineQueen = -1;
  for (int dir : {15, 17, -15, -17}) {
    const int sq = firstOn(dir);
    if (sq < 0) continue;
    if (pieceAt(b, sq * 4) == BISHOP * side) return sq;
    if (pieceAt(b, sq * 4) == QUEEN * side && queen < 0) queen = sq;
  }
  for (int dir : {1, 16, -1, -16}) {
    const int sq = firstOn(dir);
    if (sq < 0) continue;
    if (pieceAt(b, sq * 4) == ROOK * side) return sq;
    if (pieceAt(b, sq * 4) == QUEEN * side && lineQueen < 0) lineQueen = sq;
  }
  if (queen >= 0) return queen;
  if (lineQueen >= 0) return lineQueen;
  for (int d : {1, 15, 16, 17, -1, -15, -16, -17}) {
    const int s2 = t + d;
    if (!(s2 & 0x88) && present(s2) && pieceAt(b, s2 * 4) == KING * side) return s2;
  }
  return -1;
}

// Keys of the noisy list: a losing capture drops below every winning one,
// and an entry given before the list was made below all of them.
constexpr int KEY_BAD_CAPTURE = -(1 << 28);
constexpr int KEY_GIVEN = INT_MIN;

// Swap list, the mover's hopes in [0]: what survives on the square. It
// runs until a side has no attacker left; `signOnly` cuts it once both
// choices of a side look bad, which keeps the sign but not the amount (the
// pruning margins read the amount, the ordering only the sign).
int swapList(const Board &b, const Move &m, bool signOnly) {
  const int t = sqIndex(m.to), from = sqIndex(m.from);
  uint64_t gone[2] = {0, 0};
  auto remove = [&](int sq) { gone[sq >> 6] |= uint64_t(1) << (sq & 63); };
  int gain[40];
  int d = 0;
  gain[0] = seeValue[victimKind(b, m)];
  int attacker = kindOf(m.piece);
  if (const int promoted = promotedKind(m.type)) {
    gain[0] += seeValue[promoted] - seeValue[PAWN];
    attacker = promoted;
  }
  remove(from);
  if (m.type == MT_EP) remove(m.to / 4 + (m.piece > 0 ? -16 : 16));
  int side = m.piece > 0 ? -1 : 1;
  for (;;) {
    d++;
    gain[d] = seeValue[attacker] - gain[d - 1];
    if ((signOnly && std::max(-gain[d - 1], gain[d]) < 0) || d >= 38) break;
    const int sq = leastAttacker(b, t, side, gone);
    if (sq < 0) break;
    remove(sq);
    attacker = kindOf(pieceAt(b, sq * 4));
    side = -side;
  }
  while (--d) gain[d - 1] = -std::max(-gain[d - 1], gain[d]);
  return gain[0];
}

} // namespace

int exchangeGain(const Board &b, const Move &m) { return swapList(b, m, false); }

bool losesExchange(const Board &b, const Move &m) {
  // The swap list is needed only when the victim is worth less than the
  // capturer (at worst the capturer is taken back).
  const int victim = victimKind(b, m);
  if (m.type != MT_PROMO_QUEEN && seeValue[victim] >= seeValue[kindOf(m.piece)]) return false;
  return swapList(b, m, true) < 0;
}

bool losesExchangeBeyond(const Board &b, const Move &m, int margin) {
  // At worst the mover gives its piece for the victim and stops there.
  const int victim = victimKind(b, m);
  if (!promotedKind(m.type) && seeValue[victim] - seeValue[kindOf(m.piece)] >= -margin) return false;
  return exchangeGain(b, m) < -margin;
}

int mvvLva(const Board &b, const Move &m) {
  const int victim = victimKind(b, m);
  return seeValue[victim] * 8 - seeValue[kindOf(m.piece)] / 100;
}

MovePicker::MovePicker(Board &pos, const Move &tableMove, const Move *killers, const Move &counter,
                       const QuietHistory &h, uint32_t orderNoise)
    : b(pos), history(h), noise(orderNoise), candidates{tableMove, killers[0], killers[1], counter} {}

// History, then the square tables' opinion of the move; a helper thread's
// own small preference on top (within a third of a pawn of the tables'
// opinion), so that the threads' trees part.
int MovePicker::quietKey(const Move &m) const {
  int k = history.of(b, m) + int((m.score - b.undoTop->move.score) * float(b.side) * 64.0f);
  if (noise) {
    const uint64_t h = splitmix64(uint64_t(noise) << 32 | uint64_t(m.from) << 16 | uint64_t(m.to));
    k += int(h & 31) - 16;
  }
  return k;
}

bool MovePicker::given(const Move &m) const {
  for (int i = 0; i < earlyCount; i++)
    if (sameMove(early[i], m)) return true;
  return false;
}

// The check flags of the side to move are read from marks that a search
// below this node overwrites: they are made again before the first
// generation after each move given.
void MovePicker::markChecks() {
  if (marksReady) return;
  marksReady = true;
  b.side = -b.side;
  inCheckSig(b);
  b.side = -b.side;
}

// A move of the tables, as the generator writes it for this position, when
// the position has it and it was not given yet.
bool MovePicker::take(const Move &candidate) {
  if (moveIsEmpty(candidate) || given(candidate)) return false;
  markChecks();
  if (!generatedMove(b, candidate.from, candidate.to, candidate.type, &current)) return false;
  early[earlyCount++] = current;
  offeredCount++;
  return true;
}

void MovePicker::generateQuiets() {
  markChecks();
  quietNext = noisyEnd;
  Move *const first = list + noisyEnd;
  Move *const end = movegenQuiet(b, first, list + MAX_MOVES);
  int n = noisyEnd;
  for (const Move *m = first; m < end; m++) {
    if (given(*m)) continue;
    offeredCount++;
    if (quietsDropped && !m->check) continue;
    list[n] = *m;
    keys[n++] = quietKey(*m);
  }
  quietEnd = n;
}

void MovePicker::dropQuiets() {
  quietsDropped = true;
  if (stage != QUIETS) return;
  int kept = quietNext;
  for (int j = quietNext; j < quietEnd; j++)
    if (list[j].check) {
      list[kept] = list[j];
      keys[kept++] = keys[j];
    }
  quietEnd = kept;
}

const Move *MovePicker::next() {
  marksReady = false;
  for (;;) {
    switch (stage) {
    case TABLE:
      stage = NOISY;
      if (take(candidates[0])) {
        lastKind = PickKind::Table;
        lastKey = INT_MAX;
        return &current;
      }
      break;
    case NOISY: {
      markChecks();
      noisyEnd = int(movegenNoisy(b, list, list + MAX_MOVES) - list);
      for (int i = 0; i < noisyEnd; i++) {
        if (given(list[i])) keys[i] = KEY_GIVEN;
        else keys[i] = mvvLva(b, list[i]), offeredCount++;
      }
      stage = GOOD_NOISY;
      break;
    }
    case GOOD_NOISY:
      if (noisyNext < noisyEnd) {
        pickNext(list, keys, noisyNext, noisyEnd);
        if (keys[noisyNext] > KEY_BAD_CAPTURE / 2) {
          // Judged by exchange only when its turn comes (most nodes cut off
          // before their later captures); a losing one waits for the end.
          if (losesExchange(b, list[noisyNext])) {
            keys[noisyNext] += KEY_BAD_CAPTURE;
            break;
          }
          lastKind = PickKind::GoodCapture;
          lastKey = keys[noisyNext];
          return &list[noisyNext++];
        }
      }
      stage = KILLER1;
      break;
    case KILLER1:
    case KILLER2:
    case COUNTER: {
      const Stage s = stage;
      stage = Stage(stage + 1);
      // A killer or counter move that captures here came with the captures.
      if (take(candidates[s - KILLER1 + 1])) {
        if (!isQuiet(b, current)) {
          earlyCount--, offeredCount--;
          break;
        }
        lastKind = s == COUNTER ? PickKind::CounterMove : PickKind::Killer;
        lastKey = quietKey(current);
        return &current;
      }
      break;
    }
    case QUIET:
      generateQuiets();
      stage = QUIETS;
      break;
    case QUIETS:
      if (quietNext < quietEnd) {
        pickNext(list, keys, quietNext, quietEnd);
        lastKind = PickKind::Quiet;
        lastKey = keys[quietNext];
        return &list[quietNext++];
      }
      stage = BAD_NOISY;
      break;
    case BAD_NOISY:
      if (noisyNext < noisyEnd) {
        pickNext(list, keys, noisyNext, noisyEnd);
        if (keys[noisyNext] != KEY_GIVEN) {
          lastKind = PickKind::BadCapture;
          lastKey = keys[noisyNext];
          return &list[noisyNext++];
        }
      }
      stage = DONE;
      break;
    case DONE:
      return nullptr;
    }
  }
}
