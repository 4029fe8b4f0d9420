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

// Continuation history: how a quiet move fared after a move before it, by
// that move's piece and target and this move's piece and target (the piece
// with its colour, 12 kinds; 64 squares). One table for the move one ply
// before (the opponent's reply it answers) and one for the move two plies
// before (the side's own move it follows up).
constexpr int CONT_PIECES = 12, CONT_SQUARES = 64;
using ContinuationRow = int16_t[CONT_PIECES][CONT_SQUARES];
using ContinuationTable = ContinuationRow[CONT_PIECES][CONT_SQUARES];
inline int contPiece(int piece) { return piece > 0 ? piece - 1 : 5 - piece; }
inline int contSquare(int code) {
  const int i = sqIndex(code) & 127;
  return (i & 7) | ((i >> 1) & 0x38);
}
inline ContinuationRow &contRow(ContinuationTable &t, const Move &before) {
  return t[contPiece(before.piece)][contSquare(before.to)];
}

// What a quiet move's history is read from at a node: the side's history
// and the continuation rows of the moves one and two plies before (null
// where there is no such move: none in the game yet, or a null move in
// between), the rows counted contWeight times.
struct QuietHistory {
  const HistoryTable *side;
  const ContinuationRow *cont[2] = {nullptr, nullptr};
  int contWeight = 1;
  int of(const Board &b, const Move &m) const {
    int s = historyOf(*side, b, m);
    const int p = contPiece(m.piece), q = contSquare(m.to);
    for (const ContinuationRow *r : cont)
      if (r) s += contWeight * (*r)[p][q];
    return s;
  }
};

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
  MovePicker(Board &pos, const Move &tableMove, const Move *killers, const Move &counter, const QuietHistory &history,
             uint32_t noise = 0);
  // The next move, or nullptr when every move has been given.
  const Move *next();
  // The stage of the move next() gave last, and its ordering key (for a
  // quiet move, a killer or the counter move: its history, continuation
  // rows included, plus the square tables' gain of the move).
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
  QuietHistory history;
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
