// The specified evaluation's set of weights: the specified values give the
// evaluations they always gave, every weight of the set is read, and every
// weight has a name of its own.
#include <cstdio>
#include <set>
#include <string>
#include <vector>
#include "eval/weights.h"
#include "evaltestutil.h"

namespace {

// What the evaluation makes of a position: eval's result, the running score
// and the node terms in 1/64 pawn, and a hash of every table value (the
// value of each piece on each square, which the search sums).
struct Outcome {
  int result;
  long long running, dynamic;
  unsigned long long tables;
  bool operator==(const Outcome &) const = default;
};

// The outcome with the tables also read as the colour mirror sees them:
// Black's for White's, ranks flipped, values negated.
struct Both {
  Outcome outcome;
  unsigned long long mirroredTables;
};

struct Known {
  const char *fen;
  Outcome outcome;
};

// Worked out once with the specified set; each case reaches terms the
// benchmark positions reach seldom or never.
const Known known[] = {
    // start position
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {0, 0, 0, 0xb523fc9520998ae3ull}},
    // bishop and knight (dark bishop) against a bare king
    {"8/8/8/4k3/8/8/8/2B1K1N1 w - - 0 1", {0, 452, 27, 0xbd5ceb2b44e8f233ull}},
    // the same for Black, light bishop
    {"8/8/4b3/4k1n1/8/8/8/4K3 b - - 0 1", {0, -478, -20, 0xa23b13ae08333533ull}},
    // rook against rook: equal material without pawns
    {"8/8/3k4/8/8/3K4/8/r6R w - - 0 1", {0, -3, 0, 0x34a41e368efe19b3ull}},
    // queen against a bare king, Black stronger
    {"8/8/3k4/8/q7/3K4/8/8 w - - 0 1", {0, -583, -5, 0xcd2a58024b79cf73ull}},
    // rook against a bare king
    {"8/8/3k4/8/8/3K4/8/7R w - - 0 1", {0, 324, 0, 0x6e273299d48152b3ull}},
    // no castling rights, king g1 shutting in the h1 rook
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ2KR w kq - 0 1", {0, -331, 1, 0xceedd6b800ded44dull}},
    // Black's king b8 shutting in the a8 rook
    {"rk3bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", {0, 910, -1, 0x71828d5beb9c7f31ull}},
    // castling rights, the queen's wing better sheltered
    {"r3k2r/pppppppp/8/8/8/8/PPP5/R3K2R w KQkq - 0 1", {0, -296, -104, 0x91b75859e85038f3ull}},
    // passed pawns on five successive files
    {"4k3/P7/1P6/2P5/3P4/4P3/8/4K3 w - - 0 1", {0, 300, 304, 0xc29bddf08f5139c3ull}},
    // a passed pawn beside its king
    {"4k3/8/8/8/8/5K2/6P1/8 w - - 0 1", {0, 64, -8, 0x84f0e7defbaf0433ull}},
    // six pawns on one file
    {"4k3/4P3/4P3/4P3/4P3/4P3/4P3/4K3 w - - 0 1", {0, 356, -156, 0xc50834f9c7455313ull}},
    // a quiet middle game
    {"r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 1", {0, 8, 1, 0x79366d7306d5f1d7ull}},
    // kings castled on opposite wings
    {"2kr3r/ppp2ppp/2n1b3/2bqp3/8/2NPBN2/PPPQ1PPP/2KR3R w - - 0 1", {0, -27, -22, 0xd1cf323ccdf1ee5full}},
    // three, four and five pawns on a file
    {"4k3/2p5/2p4P/2p4P/P1p4P/P6P/P6P/4K3 w - - 0 1", {0, 231, -64, 0x13635d4ee939db73ull}},
    // passed pawns beside their kings, one and two from promotion
    {"2K5/1P6/8/8/8/6p1/5k2/8 w - - 0 1", {0, -2, 20, 0x57ba380381a07253ull}},
    // three and four from promotion
    {"8/8/3K4/2P3p1/7k/8/8/8 w - - 0 1", {0, 12, 24, 0x680136808dbc5313ull}},
    // five and six from promotion
    {"8/6p1/7k/8/8/KP6/8/8 w - - 0 1", {0, 0, 8, 0x87b76df716cc9593ull}},
    // connected passed pawns, one a step from promotion
    {"4k3/1P6/P7/8/8/8/8/4K3 w - - 0 1", {0, 128, 212, 0x09807bdb96be79b3ull}},
};

// Known outcomes of the 33 benchmark positions, in their order.
const Outcome knownBench[] = {
    {0, -18, -32, 0xc9c24c12864d96b3ull},
    {0, 36, 0, 0x511ae010bc2ff113ull},
    {0, 52, -12, 0xa60965323fd58e93ull},
    {0, 0, 0, 0xb523fc9520998ae3ull},
    {0, 59, -44, 0x88cf295b17d6a45bull},
    {0, -14, -28, 0x139a3dc4bc6e8c79ull},
    {0, 37, -19, 0xb76362ef5950dfdfull},
    {0, 161, 62, 0x3315b838d3fa80bfull},
    {0, -80, 73, 0xe442257e6747b77bull},
    {0, -28, -20, 0x9c0ef364b324ed7dull},
    {0, 161, -171, 0x3a6fa213b71f76adull},
    {0, 154, -75, 0xf4a3fdc1cfc93be1ull},
    {0, 116, 40, 0x780dcab2e06d70c3ull},
    {0, -5, -45, 0x140221c58096033full},
    {0, -65, 4, 0x25ca8184f5133f3bull},
    {0, 74, 37, 0x174e198f7f2a3e33ull},
    {0, 22, 14, 0xee59c75a1ca0165dull},
    {0, 20, 111, 0xeb97950adff80225ull},
    {0, 3, 1, 0xac42a4008045099full},
    {0, -47, 37, 0x9751672e6f109047ull},
    {0, -129, 47, 0x52531cec9b1a8a1full},
    {0, 11, 95, 0x98f56d9b1872e045ull},
    {0, -28, 9, 0x4ff63dde510a5e21ull},
    {0, 33, 25, 0x7578d100c0f74de5ull},
    {0, 30, 32, 0x95c8845fc6863499ull},
    {0, 33, 95, 0x8f7aa985a58bbfc1ull},
    {0, -150, -103, 0x3e33e831e20f7a93ull},
    {0, -67, -34, 0x06bef39a19ff8387ull},
    {0, 11, 22, 0x66a8307f742bb8d7ull},
    {0, -3, 48, 0x507d8e2e78aef491ull},
    {0, -21, 32, 0xe3b0d52e1ce498f3ull},
    {0, 12, -32, 0xc61b92f599c7347full},
    {0, 6, -33, 0xe7e0db3ea42ef0c9ull},
};

class Weights : public EvalTest {
 protected:
  void TearDown() override {
    evalWeights = specifiedSet;
    initEval();
  }
  // The caches hold terms made with the set they were filled under: a new
  // set starts them empty (small, so that this stays cheap).
  static void emptyCaches() {
    allocHash(pawnHash, 1 << 12);
    allocHash(whiteHash, 1 << 12);
    allocHash(blackHash, 1 << 12);
  }
  static Outcome outcome(const char *fen) { return both(fen).outcome; }
  static Both both(const char *fen) {
    for (auto &table : board.pieceSquare)
      for (float &v : table) v = 0.0f;
    EXPECT_EQ(importEPD(fen), 0) << fen;
    Both x{};
    Outcome &o = x.outcome;
    o.result = eval(board);
    o.running = std::llrint(double(board.undoTop->move.score) * 64);
    o.dynamic = std::llrint(double(dynEval(board)) * 64);
    // FNV-1a over the tables in 1/128 pawn (the mating tables' unit before rounding).
    auto tableHash = [](int sign) {
      unsigned long long h = 1469598103934665603ull;
      for (int p = -6; p <= 6; p++)
        for (int s = 0; s < 128; s++) {
          const int square = sign > 0 ? s : (7 - s / 16) * 16 + s % 16;
          const double value = sign * double(board.pieceSquare[pieceIdx(sign * p)][square]);
          h = (h ^ (unsigned long long)std::llrint(value * 128)) * 1099511628211ull;
        }
      return h;
    };
    o.tables = tableHash(1);
    x.mirroredTables = tableHash(-1);
    return x;
  }
  static std::vector<const char *> fixtures() {
    std::vector<const char *> all;
    for (const Known &k : known) all.push_back(k.fen);
    for (const char *fen : benchFens) all.push_back(fen);
    return all;
  }
  static std::string name(int i) {
    char buf[64];
    evalWeightName(i, buf, sizeof buf);
    return buf;
  }
};

} // namespace

TEST_F(Weights, SpecifiedSetGivesTheKnownEvaluations) {
  for (const Known &k : known) {
    const Outcome o = outcome(k.fen);
    EXPECT_EQ(o.result, k.outcome.result) << k.fen;
    EXPECT_EQ(o.running, k.outcome.running) << k.fen;
    EXPECT_EQ(o.dynamic, k.outcome.dynamic) << k.fen;
    EXPECT_EQ(o.tables, k.outcome.tables) << k.fen;
  }
  ASSERT_EQ(std::size(knownBench), benchFens.size());
  for (size_t i = 0; i < benchFens.size(); i++) EXPECT_TRUE(outcome(benchFens[i]) == knownBench[i]) << benchFens[i];
}

// A weight the evaluation never reads leaves every outcome as it was when it
// moves by one step; one that a colour reads as a literal of its own (or under
// another index) makes a position and its colour mirror score apart.
TEST_F(Weights, EveryWeightMovesSomeEvaluationForBothColours) {
  const std::vector<const char *> fens = fixtures();
  std::vector<std::string> mirrored;
  std::vector<Outcome> base;
  emptyCaches();
  for (const char *fen : fens) {
    base.push_back(outcome(fen));
    mirrored.push_back(mirrorFen(fen));
  }
  auto moves = [&](int i, int step) {
    evalWeights = specifiedSet;
    evalWeights.v[size_t(i)] += step;
    initEval();
    emptyCaches();
    bool moved = false;
    const char *apart = nullptr;
    for (size_t k = 0; k < fens.size(); k++) {
      const Outcome o = outcome(fens[k]);
      const Both m = both(mirrored[k].c_str());
      moved |= !(o == base[k]);
      if (!apart && !(o.result == m.outcome.result && o.running == -m.outcome.running &&
                      o.dynamic == -m.outcome.dynamic && o.tables == m.mirroredTables))
        apart = fens[k];
    }
    EXPECT_EQ(apart, nullptr) << name(i) << " " << step << " is read apart by the colours: " << apart;
    return moved;
  };
  for (int i = 0; i < sw::COUNT; i++) EXPECT_TRUE(moves(i, 1) || moves(i, -1)) << name(i) << " is never read";
}

TEST_F(Weights, EachWeightHasItsOwnName) {
  std::set<std::string> names;
  for (int i = 0; i < sw::COUNT; i++) {
    const std::string n = name(i);
    EXPECT_EQ(n.find("weight."), std::string::npos) << i;
    EXPECT_TRUE(names.insert(n).second) << n << " twice";
    EXPECT_STRNE(evalWeightUnit(i), "") << n;
  }
  // Names and values side by side, as the tables read from White's side.
  struct Named {
    int index;
    const char *name;
    int value;
  };
  const Named spot[] = {
      {sw::MATERIAL + KNIGHT - 1, "material.knight", 176},
      {sw::PLACE_KNIGHT + 2 * 8 + 2, "placement.knight.c3", 2},
      {sw::PLACE_QUEEN + 6 * 8 + 0, "placement.queen.a7", -2},
      {sw::PLACE_PAWN_MG + 0 * 8 + 3, "placement.pawn.middle.d2", 2},
      {sw::PLACE_PAWN_EG + 5 * 8 + 7, "placement.pawn.end.h7", 10},
      {sw::PLACE_KING_MG + 1 * 8 + 2, "placement.king.middle.c2", -32},
      {sw::STORM + 3, "zone.storm.rank.7", 32},
      {sw::PASSED, "passed.distance.1", 92},
      {sw::DOUBLED + 1, "pawn.file.count.2", -12},
      {sw::CANDIDATE + 1, "pawn.candidate.rank.3", 36},
      {sw::NEAR + QUEEN - 1, "attack.near.queen", 6},
      {sw::ATTACK_BASE, "attack.shelter.base", 300},
  };
  for (const Named &s : spot) {
    EXPECT_EQ(name(s.index), s.name);
    EXPECT_EQ(specifiedSet.v[size_t(s.index)], s.value) << s.name;
  }
}
