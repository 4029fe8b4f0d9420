#pragma once
// The selective search's move picker: a node's moves in stages, each stage
// generated only when the one before it has not cut the node off. The table
// move before any generation, then captures and queen promotions that win or
// hold material by exchange (most valuable victim first), the two killers and
// the counter move, the quiet moves by history, the losing captures last.
// The picker reads the tables it is handed and writes none of them.

#include <cstdint>
#include <utility>
#include "position/position.h"

// Quiet-move history: [side to move is Black][from index][to index].
using HistoryTable = int[2][128][128];
// The reply that refuted a move, by that move's piece code and target index.
using CounterTable = Move[16][128];

inline int &historyOf(HistoryTable &h, const Board &b, const Move &m) {
  return h[b.side < 0][sqIndex(m.from) & 127][sqIndex(m.to) & 127];
}
inline int historyOf(const HistoryTable &h, const Board &b, const Move &m) {
  return h[b.side < 0][sqIndex(m.from) & 127][sqIndex(m.to) & 127];
}
inline Move &counterOf(CounterTable &c, const Move &previous) { return c[previous.piece & 15][sqIndex(previous.to) & 127]; }

// The exchange helpers of the ordering (the quiescence search uses them too).
inline bool isCapture(const Board &b, const Move &m) { return m.type == MT_EP || pieceAt(b, m.to) != EMPTY; }
inline bool isQuiet(const Board &b, const Move &m) { return !isCapture(b, m) && m.type != MT_PROMO_QUEEN; }
// Most valuable victim first, then the least valuable capturer.
int mvvLva(const Board &b, const Move &m);
// Swap list of the exchange a move starts on its target square: material
// won (centipawns, >= 0) or lost. For a quiet move the opponent opens it by
// taking the moved piece where it stands, if that pays: 0 for a square the
// piece is safe on. A promotion counts as the new piece on the square.
int exchangeGain(const Board &b, const Move &m);
// Whether the capture (or queen promotion) loses material by exchange; a
// capture of a piece worth at least the capturer never does.
bool losesExchange(const Board &b, const Move &m);
// Whether the exchange the move starts (a capture, or a quiet move whose
// piece the opponent can win) loses more than `margin` centipawns; the swap
// list is made only when losing the moved piece for the victim would.
bool losesExchangeBeyond(const Board &b, const Move &m, int margin);

// Brings the best remaining entry of list[i..n) to place i (the rest keep
// no order).
inline void pickNext(Move *list, int *keys, int i, int n) {
  int best = i;
  for (int j = i + 1; j < n; j++)
    if (keys[j] > keys[best]) best = j;
  if (best != i) {
    std::swap(list[i], list[best]);
    std::swap(keys[i], keys[best]);
  }
}

// What a picked move was picked as; the node's pruning and reductions read it.
enum class PickKind : uint8_t { Table,
                                GoodCapture,
                                Killer,
                                CounterMove,
                                Quiet,
                                BadCapture };

struct MovePicker {
  // The table move (empty for none), the ply's two killers and the counter
  // move of the move before (empty for none): candidates, each played only
  // if the position has it as a pseudo-legal move, and each at most once.
  // A noise seed other than 0 stirs the quiet moves' order a little (the
  // helper threads of a search).
  MovePicker(Board &pos, const Move &tableMove, const Move *killers, const Move &counter, const HistoryTable &history,
             uint32_t noise = 0);
  // The next move, or nullptr when every move has been given.
  const Move *next();
  // The stage of the move next() gave last, and its ordering key (for a
  // quiet move, a killer or the counter move: its history plus the square
  // tables' gain of the move).
  PickKind kind() const { return lastKind; }
  int key() const { return lastKey; }
  // The quiet moves still to come that give no check are skipped (the move
  // count limit of a node near the leaves).
  void dropQuiets();
  // Moves generated or taken from the tables, and those given so far.
  int offered() const { return offeredCount; }

 private:
  enum Stage : uint8_t { TABLE,
                         NOISY,
                         GOOD_NOISY,
                         KILLER1,
                         KILLER2,
                         COUNTER,
                         QUIET,
                         QUIETS,
                         BAD_NOISY,
                         DONE };
  bool given(const Move &m) const;
  int quietKey(const Move &m) const;
  bool take(const Move &candidate);
  void markChecks();
  void generateQuiets();

  Board &b;
  const HistoryTable &history;
  uint32_t noise;
  Move candidates[4]; // table move, killers, counter
  Move early[4];      // those of them given before their stage's list
  int earlyCount = 0;
  Stage stage = TABLE;
  bool quietsDropped = false;
  bool marksReady = false;
  int noisyNext = 0, noisyEnd = 0, quietNext = 0, quietEnd = 0;
  int offeredCount = 0;
  PickKind lastKind = PickKind::Table;
  int lastKey = 0;
  Move current{};
  Move list[MAX_MOVES];
  int keys[MAX_MOVES];
};
