// The set the tuned evaluation's first fit started from: material and passed
// pawns, every other weight 0. The fitted set is tunedfitted.cpp.
#include "eval/tuned.h"

namespace {

constexpr TunedWeights makeStart() {
  TunedWeights w{};
  const int mg[5] = {500, 310, 900, 300, 90}, eg[5] = {500, 310, 900, 300, 110};
  for (int k = 0; k < 5; k++) w.mg[tw::MATERIAL + k] = mg[k], w.eg[tw::MATERIAL + k] = eg[k];
  const int passed[8] = {0, 10, 15, 25, 45, 70, 110, 0};
  for (int r = 0; r < 8; r++) w.mg[tw::PASSED + r] = passed[r] / 2, w.eg[tw::PASSED + r] = passed[r];
  return w;
}

} // namespace

const TunedWeights tunedStart = makeStart();
