// The ends of a game by rule: what the engine claims after its own move.

#include <gtest/gtest.h>

#include <string>

#include "movegen_util.h"

using namespace mgt;

namespace {

class RuleEnd : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }

  // Plays the coordinate moves from the position on the board.
  static void playAll(std::initializer_list<const char *> moves) {
    for (const char *m : moves) {
      prepareMarks(board);
      play(board, find(board, m));
    }
  }
};

struct EndCase {
  const char *name;
  const char *fen;
  int halfmoves;
  GameEnd expected;
};

const EndCase endCases[] = {
    {"StartGoesOn", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0, GAME_GOES_ON},
    {"BackRankMate", "R6k/8/6K1/8/8/8/8/8 b - -", 0, GAME_MATED},
    {"Stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - -", 0, GAME_STALEMATE},
    // Mate on the hundredth half-move is mate, not a draw.
    {"MateBeforeFiftyMoves", "R6k/8/6K1/8/8/8/8/8 b - -", 100, GAME_MATED},
    {"FiftyMoves", "2r4k/8/8/8/8/p7/P7/1K6 b - -", 100, GAME_FIFTY_MOVES},
    {"NinetyNineHalfMovesGoOn", "2r4k/8/8/8/8/p7/P7/1K6 b - -", 99, GAME_GOES_ON},
    {"BareKings", "8/8/4k3/8/8/3K4/8/8 w - -", 0, GAME_NO_MATERIAL},
    {"KingAndKnight", "8/8/4k3/8/8/3K4/8/6N1 b - -", 0, GAME_NO_MATERIAL},
    {"KingAndBishop", "8/8/4k3/8/8/3K4/8/6b1 w - -", 0, GAME_NO_MATERIAL},
    {"BishopsOnOneColour", "8/8/4k3/6b1/8/3K4/8/B1B5 w - -", 0, GAME_NO_MATERIAL},
    // These can still be mated: no claim.
    {"BishopsOnBothColours", "8/8/4k3/8/8/3K4/8/B4b2 w - -", 0, GAME_GOES_ON},
    {"TwoKnights", "8/8/4k3/8/8/3K4/8/5NN1 w - -", 0, GAME_GOES_ON},
    {"KnightAgainstBishop", "8/8/4k3/8/8/3K4/8/5nB1 w - -", 0, GAME_GOES_ON},
    {"OnePawn", "8/8/4k3/8/8/3K4/7P/8 w - -", 0, GAME_GOES_ON},
};

class GameEndCases : public RuleEnd, public ::testing::WithParamInterface<EndCase> {};

TEST_P(GameEndCases, ByRule) {
  const EndCase &c = GetParam();
  load(c.fen);
  board.halfmoveClock = c.halfmoves;
  EXPECT_EQ(gameEndByRule(board), c.expected) << c.fen;
}

INSTANTIATE_TEST_SUITE_P(Positions, GameEndCases, ::testing::ValuesIn(endCases),
                         [](const ::testing::TestParamInfo<EndCase> &p) { return std::string(p.param.name); });

} // namespace

TEST_F(RuleEnd, RepetitionIsClaimedAtTheThirdOccurrenceOnly) {
  load("2r4k/8/8/8/8/p7/P7/K7 w - -");
  // The kings go back and forth: the start position stands again after
  // every fourth half-move.
  playAll({"a1b1", "h8g8", "b1a1", "g8h8"});
  EXPECT_EQ(repetitionCount(board), 2);
  EXPECT_EQ(gameEndByRule(board), GAME_GOES_ON);
  playAll({"a1b1"});
  EXPECT_EQ(repetitionCount(board), 2);
  playAll({"h8g8", "b1a1", "g8h8"});
  EXPECT_EQ(repetitionCount(board), 3);
  EXPECT_EQ(gameEndByRule(board), GAME_REPETITION);
  EXPECT_EQ(board.halfmoveClock, 8);
}

TEST_F(RuleEnd, SamePlacementWithOtherRightsOrSideIsNoRepetition) {
  // The rook goes out and back: the placement repeats, the castling right
  // it lost does not come back.
  load("4k3/8/8/8/8/8/8/R3K3 w Q -");
  playAll({"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a1", "d8e8"});
  EXPECT_EQ(repetitionCount(board), 2);
  EXPECT_EQ(gameEndByRule(board), GAME_GOES_ON);
  // A triangle of the king: the same placement with the other side to move.
  load("8/8/8/8/8/2k5/8/K7 w - -");
  playAll({"a1a2", "c3c2", "a2b1", "c2c3", "b1a1"});
  EXPECT_EQ(repetitionCount(board), 1);
}

TEST_F(RuleEnd, PositionsBeforeAPawnMoveDoNotCount) {
  // The kings' placement stands twice before the pawn move and twice after
  // it: two occurrences, not four.
  load("4k3/7p/8/8/8/8/8/4K3 b - -");
  playAll({"e8d8", "e1d1", "d8e8", "d1e1", "h7h6", "e1d1", "e8d8", "d1e1", "d8e8"});
  EXPECT_EQ(board.halfmoveClock, 4);
  playAll({"e1d1", "e8d8", "d1e1", "d8e8"});
  EXPECT_EQ(repetitionCount(board), 3);
  EXPECT_EQ(board.halfmoveClock, 8);
}
