#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "eval/tuned.h"
#include "evaltestutil.h"
#include "movegen/movegen.h"

using TunedEval = EvalTest;

namespace {

// Files a..h exchanged; castling rights dropped (a flipped castle is no castle).
std::string flipFilesFen(const std::string &fen) {
  std::istringstream in(fen);
  std::string placement, side;
  in >> placement >> side;
  std::string out, part;
  std::istringstream rs(placement);
  bool first = true;
  while (std::getline(rs, part, '/')) {
    if (!first) out += '/';
    first = false;
    out += std::string(part.rbegin(), part.rend());
  }
  return out + " " + side + " - -";
}

const char *const extraFens[] = {
    "8/5k2/8/3P4/8/8/2K5/8 w - -", // a lone passer
    "4k3/8/8/8/8/8/4P3/4K3 b - -",
    "r3k2r/pp3ppp/2n1b3/3pP3/3P4/2N1B3/PP3PPP/R3K2R w KQkq -", // isolated d-pawns
    "6k1/5ppp/8/8/8/8/1q3PPP/6K1 w - -",
    "8/4k3/8/8/2B5/8/1K6/7r w - -", // pawnless
};

float tunedOf(const std::string &fen) {
  EXPECT_EQ(importEPD(fen.c_str()), 0) << fen;
  return tunedEval(board);
}

// The score the trace's counts give with set w, in centipawns times the
// phase's and the scale's full values (an integer: nothing rounded yet).
int64_t traceSum(const Board &b, const TunedWeights &w) {
  TunedTrace t;
  tunedTrace(b, t);
  int64_t sum = 0;
  for (int i = 0; i < tw::COUNT; i++)
    sum += int64_t(t.coef[i]) * (w.mg[i] * t.phase + w.eg[i] * (TUNED_PHASE_MAX - t.phase));
  return sum * t.scale;
}

// Calls visit at every position of every legal line of `plies` moves.
template <class Visit>
void walkLines(Board &b, int plies, const Visit &visit) {
  visit(b);
  if (plies == 0) return;
  Move list[MAX_MOVES];
  Move *end = movegen(b, list);
  for (Move *m = list; m < end; m++) {
    doMove(b, *m);
    if (!inCheck(b, b.side)) {
      b.side = -b.side;
      walkLines(b, plies - 1, visit);
      b.side = -b.side;
    }
    undoMove(b);
  }
}

// A board of its own for a thread: the undo pointers moved to its own stack.
std::unique_ptr<Board> copyOf(const Board &b) {
  auto c = std::make_unique<Board>(b);
  auto rebase = [&](UndoRecord *p) { return p ? c->undoStack.data() + (p - b.undoStack.data()) : nullptr; };
  c->undoTop = rebase(b.undoTop);
  c->gameTop = rebase(b.gameTop);
  c->searchLimit = rebase(b.searchLimit);
  return c;
}

std::vector<std::string> testFens() {
  std::vector<std::string> fens(benchFens.begin(), benchFens.end());
  for (const char *f : extraFens) fens.emplace_back(f);
  return fens;
}

// The board set up for walking its lines.
void setUpLines(const std::string &fen) {
  ASSERT_EQ(importEPD(fen.c_str()), 0) << fen;
  eval(board);
  resetCheckMarks(board);
}

} // namespace

// Both colours run one body from their own side: a position and its colour
// mirror score exactly opposite, and with the square tables folded a..d so
// does nothing change when the files are exchanged.
TEST_F(TunedEval, ColourMirrorScoresExactlyOpposite) {
  std::vector<std::string> fens(benchFens.begin(), benchFens.end());
  for (const char *f : extraFens) fens.emplace_back(f);
  for (const std::string &fen : fens) {
    SCOPED_TRACE(fen);
    const float v = tunedOf(fen);
    EXPECT_EQ(tunedOf(mirrorFen(fen)), -v);
    EXPECT_EQ(tunedOf(flipFilesFen(fen)), v);
    // And so for the start set, whose weights differ.
    importEPD(fen.c_str());
    const float s = tunedEval(board, tunedStart);
    importEPD(mirrorFen(fen).c_str());
    EXPECT_EQ(tunedEval(board, tunedStart), -s);
  }
}

TEST_F(TunedEval, StartPositionIsLevelAndFullPhase) {
  EXPECT_EQ(tunedOf(startFen), 0.0f);
  TunedTrace t;
  tunedTrace(board, t);
  EXPECT_EQ(t.phase, TUNED_PHASE_MAX);
  for (int i = 0; i < tw::COUNT; i++) EXPECT_EQ(t.coef[i], 0) << i;
}

// The fit's model (the trace) is the engine's score before rounding, for
// every position and for both sets.
TEST_F(TunedEval, TraceReproducesTheScore) {
  for (const char *fen : benchFens) {
    importEPD(fen);
    TunedTrace t;
    tunedTrace(board, t);
    for (const TunedWeights *w : {&tunedFitted, &tunedStart}) {
      double sum = 0;
      for (int i = 0; i < tw::COUNT; i++)
        sum += double(t.coef[i]) * (w->mg[i] * t.phase + w->eg[i] * (TUNED_PHASE_MAX - t.phase));
      sum *= double(t.scale) / TUNED_SCALE_FULL;
      EXPECT_DOUBLE_EQ(sum / TUNED_PHASE_MAX, tunedEvalExact(board, *w)) << fen;
      EXPECT_EQ(tunedEval(board, *w), float(std::rint(sum * 64 / (100.0 * TUNED_PHASE_MAX)) / 64)) << fen;
    }
  }
}

// The engine's own set is scored through its caches: the score stays the
// trace's sum and the general way's (a copy of the set, scored without them)
// at every node within two plies, from empty caches and from caches that
// hold every structure of the walk (other king squares, other blockers in
// front of the same passed pawns).
TEST_F(TunedEval, CachedScoreIsTheTracesSumColdAndWarm) {
  const auto copy = std::make_unique<TunedWeights>(tunedFitted);
  int nodes = 0;
  for (const std::string &fen : testFens()) {
    setUpLines(fen);
    clearTunedCaches();
    for (const char *pass : {"cold", "warm"}) {
      walkLines(board, 2, [&](const Board &b) {
        const double sum = double(traceSum(b, tunedFitted)) / (TUNED_PHASE_MAX * TUNED_SCALE_FULL);
        const float rounded = float(std::rint(sum * 64 / 100.0) / 64);
        EXPECT_EQ(tunedEvalExact(b, tunedFitted), sum) << fen << " " << pass;
        EXPECT_EQ(tunedEval(b), rounded) << fen << " " << pass;
        EXPECT_EQ(tunedEval(b, *copy), rounded) << fen << " " << pass;
        nodes++;
      });
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(nodes, 20000);
}

// A few terms counted where they belong (White's counts positive).
TEST_F(TunedEval, TermsAreCountedForTheirSide) {
  struct Case {
    const char *fen;
    int weight, count;
  } cases[] = {
      {"4k3/8/8/3P4/8/8/8/4K3 w - -", tw::PASSED + 4, 1},           // d5: own rank index 4
      {"4k3/8/8/3p4/8/8/8/4K3 w - -", tw::PASSED + 3, -1},          // d5 for Black: rank index 3
      {"4k3/8/3n4/3P4/8/8/8/4K3 w - -", tw::PASSED_BLOCKED + 4, 1}, // blocked by a knight
      {"4k3/8/8/8/8/8/P1P5/4K3 w - -", tw::ISOLATED, 2},
      {"4k3/8/8/8/8/P7/P7/4K3 w - -", tw::DOUBLED, 1},       // the rear pawn only
      {"4k3/8/8/8/8/8/PP6/4K3 w - -", tw::CONNECTED + 1, 2}, // side by side
      {"4k3/8/8/8/8/8/8/R3K3 w - -", tw::ROOK_OPEN, 1},
      {"4k3/p7/8/8/8/8/8/R3K3 w - -", tw::ROOK_SEMI, 1},
      {"1b2k1b1/8/8/8/8/8/8/4K3 w - -", tw::BISHOP_PAIR, -1},
      {"4k3/8/8/8/8/8/8/N3K3 w - -", tw::MOB_KNIGHT + 2, 1}, // a1: b3 and c2
      {"4k3/8/8/8/8/8/5PPP/6K1 w - -", tw::SHELTER + 1, 3},  // f2, g2, h2
      {"6k1/8/8/8/8/8/8/6K1 w - -", tw::SHELTER + 0, 0},     // both kings bare: cancels
      {"4k3/8/8/8/8/2p5/1N6/4K3 w - -", tw::PAWN_THREAT, -1},
      {"4k3/8/2r5/3q4/8/3N4/8/4K3 w - -", tw::THREAT_MINOR, 0}, // the knight forks nothing
      {"4k3/8/8/2r1q3/8/3N4/8/4K3 w - -", tw::THREAT_MINOR, 2}, // the rook c5 and the queen e5
      {"4k3/8/8/4q3/8/8/8/4RK2 w - -", tw::THREAT_ROOK, 1},
  };
  for (const Case &c : cases) {
    importEPD(c.fen);
    TunedTrace t;
    tunedTrace(board, t);
    EXPECT_EQ(t.coef[c.weight], c.count) << c.fen;
  }
}

TEST_F(TunedEval, DrawishEndingsAreScaledDown) {
  struct Case {
    const char *fen;
    int scale;
  } cases[] = {
      {"8/4k3/8/8/2b5/8/1K6/7R w - -", 16},      // rook against bishop
      {"8/4k3/8/8/2b5/8/1KP5/7R w - -", 64},     // with a pawn it is played for
      {"8/4k3/8/8/2q5/8/1K6/7R w - -", 64},      // the side ahead is the queen's
      {"8/4k3/8/8/2b5/8/1K6/3R3R w - -", 64},    // two rooks against a bishop
      {"8/4kp2/8/8/2b5/4P3/1K1B4/8 w - -", 32},  // bishops of opposite colours
      {"8/4kp2/8/8/3b4/4P3/1K1B4/8 w - -", 64},  // of the same colour
      {"8/4kp2/8/8/2b5/4P3/1K1B4/7R w - -", 64}, // and a rook
  };
  for (const Case &c : cases)
    for (const std::string &fen : {std::string(c.fen), mirrorFen(c.fen)}) {
      ASSERT_EQ(importEPD(fen.c_str()), 0) << fen;
      TunedTrace t;
      tunedTrace(board, t);
      EXPECT_EQ(t.scale, c.scale) << fen;
    }
}

// The switch decides what the selective search adds to the running score.
TEST_F(TunedEval, SwitchChoosesWhatTheSelectiveSearchAdds) {
  setUpAndEval("r3k2r/pp3ppp/2n1b3/3pP3/3P4/2N1B3/PP3PPP/R3K2R w KQkq -");
  const char saved = tunedEvaluation;
  tunedEvaluation = 0;
  EXPECT_EQ(selectiveDynEval(board), dynEval(board));
  tunedEvaluation = 1;
  // Twice: the second answer comes from the cache of scores.
  for (int i = 0; i < 2; i++) EXPECT_EQ(selectiveDynEval(board) + running(), tunedEval(board));
  // Every position its own score, whatever was cached before it.
  for (const char *fen : benchFens) {
    setUpAndEval(fen);
    EXPECT_EQ(selectiveDynEval(board) + running(), tunedEval(board)) << fen;
  }
  tunedEvaluation = saved;
}

TEST_F(TunedEval, EveryWeightHasAName) {
  char a[64], b[64];
  tunedWeightName(tw::PST + 4 * 32 + 2 * 4 + 2, a, sizeof a);
  EXPECT_STREQ(a, "pst.pawn.c3");
  tunedWeightName(tw::KING_ATTACK + 3, a, sizeof a);
  EXPECT_STREQ(a, "king.attack.knight");
  for (int i = 1; i < tw::COUNT; i++) {
    tunedWeightName(i - 1, a, sizeof a);
    tunedWeightName(i, b, sizeof b);
    EXPECT_STRNE(a, b) << i;
    EXPECT_NE(std::strncmp(b, "weight.", 7), 0) << b;
  }
}

// Threads evaluate at once, each with its caches: every one scores every node
// as the general way does, whatever the others evaluate meanwhile.
TEST_F(TunedEval, ThreadsScoreAtOnceAsOneDoes) {
  constexpr int THREADS = 4;
  const std::vector<std::string> fens = testFens();
  std::vector<std::vector<std::unique_ptr<Board>>> boards(THREADS);
  for (const std::string &fen : fens) {
    setUpLines(fen);
    for (auto &own : boards) own.push_back(copyOf(board));
  }
  const auto copy = std::make_unique<TunedWeights>(tunedFitted);
  std::vector<int> wrong(THREADS, 0), nodes(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      // Each thread from another position on, so the caches fill apart.
      for (size_t k = 0; k < fens.size(); k++)
        walkLines(*boards[t][(k + size_t(t) * 7) % fens.size()], 2, [&](const Board &b) {
          if (tunedEval(b) != tunedEval(b, *copy)) wrong[t]++;
          nodes[t]++;
        });
    });
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < THREADS; t++) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(nodes[t], nodes[0]) << "thread " << t;
  }
}

// A group left out of play scores as the fitted set with that group's
// weights at 0 (the fast path's tables made again, the caches emptied at the
// next search), and put back scores as before; an unknown group changes
// nothing.
TEST_F(TunedEval, GroupLeftOutScoresAsItsWeightsAtZero) {
  const auto fitted = std::make_unique<TunedWeights>(tunedFitted);
  const auto without = std::make_unique<TunedWeights>(tunedFitted);
  for (int i = tw::KING_ATTACK; i < tw::PAWN_THREAT; i++) without->mg[i] = without->eg[i] = 0;
  EXPECT_FALSE(setTunedGroup("kingsafety", false));
  struct Step {
    bool on;
    const TunedWeights *as;
  } const steps[] = {{false, without.get()}, {true, fitted.get()}};
  int differ = 0;
  for (const Step &s : steps) {
    ASSERT_TRUE(setTunedGroup("attack", s.on));
    syncTunedCaches();
    bool on = !s.on;
    for (int g = 0; const char *name = tunedGroup(g, &on); g++)
      if (std::strcmp(name, "attack") == 0) break;
    EXPECT_EQ(on, s.on);
    for (const char *fen : benchFens) {
      importEPD(fen);
      EXPECT_EQ(tunedEval(board), tunedEval(board, *s.as)) << fen << (s.on ? " on" : " off");
      differ += tunedEval(board, *without) != tunedEval(board, *fitted);
    }
  }
  EXPECT_GT(differ, 0);
}
