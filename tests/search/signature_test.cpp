// The search signature: a fixed-depth search of the bench positions whose
// node count is kept in tests/data/signature.txt. A change that alters the
// search updates the file (and says "Bench: N" in its commit message).

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "search_util.h"

namespace {

// Lines "<depth in plies> <signature>"; '#' starts a comment.
std::map<int, uint64_t> recordedSignatures() {
  std::ifstream in(std::string(VOREK_SOURCE_DIR) + "/tests/data/signature.txt");
  std::map<int, uint64_t> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    int depth = 0;
    uint64_t value = 0;
    if (words >> depth >> value) out[depth] = value;
  }
  return out;
}

void expectSignature(int depth) {
  resetSearchGlobals();
  const auto recorded = recordedSignatures();
  const auto it = recorded.find(depth / ONE_PLY);
  ASSERT_NE(it, recorded.end()) << "no signature recorded for depth " << depth / ONE_PLY;
  // The game position (the board, the list typed moves are read against,
  // the board shown) is the same afterwards.
  ASSERT_EQ(importEPD(startFen), 0);
  const Snapshot before(board);
  const std::vector<Move> moves(mList, eList);
  const auto shown = visibleBoard;
  EXPECT_EQ(searchSignature(depth), it->second) << "depth " << depth / ONE_PLY;
  expectSame(Snapshot(board), before);
  ASSERT_EQ(eList - mList, static_cast<std::ptrdiff_t>(moves.size()));
  EXPECT_EQ(std::memcmp(mList, moves.data(), sizeof(Move) * moves.size()), 0);
  EXPECT_EQ(std::memcmp(shown.data(), visibleBoard.data(), sizeof shown), 0);
}

} // namespace

TEST(Signature, MatchesTheRecordedNumber) { expectSignature(SIGNATURE_DEPTH_FAST); }

TEST(Signature, CommandDepthMatchesTheRecordedNumberSlow) { expectSignature(SIGNATURE_DEPTH); }
