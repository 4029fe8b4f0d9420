// The end of a game under xboard: after its own move the engine claims what
// the rules give (mate, stalemate, the draws), and it resigns by its rule.

#include <gtest/gtest.h>

#include <string>

#include "pipe_helper.h"

using vorektest::EngineOptions;
using vorektest::EngineProcess;

namespace {

constexpr int ANSWER_TIMEOUT_MS = 20000;

// Sets up the game with `lines`, lets the engine move, and returns its
// answer: the lines from its move (or resignation) up to the ping after it.
std::string answer(const std::string &lines, const EngineOptions &opt = {}) {
  EngineProcess e(opt);
  if (!e.started())
    return "not started";
  e.send("xboard\nnobook\n" + lines + "st 0.3\ngo\n");
  const size_t from = e.output().size();
  if (!e.waitFor("move ", ANSWER_TIMEOUT_MS, from) && !e.waitFor("resign", 1, from))
    return "no answer: " + e.output();
  e.send("ping 9\n");
  e.waitFor("pong 9", ANSWER_TIMEOUT_MS);
  e.send("quit\n");
  e.wait();
  const std::string out = e.output();
  size_t start = out.find("\nmove ");
  if (start == std::string::npos)
    start = out.find("\nresign");
  const size_t end = out.find("pong 9");
  if (start == std::string::npos || end == std::string::npos)
    return "incomplete: " + out;
  return out.substr(start + 1, end - start - 1);
}

// The engine's move is forced in the boxed position: a1b1 or b1a1.
const char *const boxed = "setboard 2r4k/8/8/8/8/p7/P7/K7 w - - ";

} // namespace

TEST(GameEndProtocol, DrawClaimsAfterTheEnginesMove) {
  struct Case {
    const char *what, *lines, *expected;
  };
  const Case cases[] = {
      // The position after Kb1 stands for the third time.
      {"threefold repetition", "force\na1b1\nh8g8\nb1a1\ng8h8\na1b1\nh8g8\nb1a1\ng8h8\n",
       "move Ka1-b1\n1/2-1/2 {Draw by repetition}\n"},
      // ... and only for the second time here.
      {"twofold repetition", "force\na1b1\nh8g8\nb1a1\ng8h8\n", "move Ka1-b1\n"},
      {"fifty-move rule", "99 70\n", "move Ka1-b1\n1/2-1/2 {Draw by fifty move rule}\n"},
      {"ninety-nine half-moves", "98 70\n", "move Ka1-b1\n"},
  };
  for (const Case &c : cases) {
    std::string setup = boxed;
    // A game line or the clock fields of the position.
    setup += c.lines[0] == 'f' ? std::string("0 1\n") + c.lines : c.lines;
    EXPECT_EQ(answer(setup), c.expected) << c.what;
  }
}

TEST(GameEndProtocol, MaterialMateAndStalemateAreAnnounced) {
  struct Case {
    const char *what, *fen, *move, *result;
  };
  const Case cases[] = {
      // Taking the queen leaves king and knight against king.
      {"insufficient material", "4k3/8/2q5/8/3N4/8/8/4K3 w - - 0 1", "move Nd4xc6",
       "1/2-1/2 {Draw by insufficient material}\n"},
      {"White mates", "7k/8/6K1/8/8/8/8/R7 w - - 0 1", "move Ra1-a8", "1-0 {White mates}\n"},
      {"Black mates", "r7/8/8/8/8/6k1/8/7K b - - 0 1", "move Ra8-a1", "0-1 {Black mates}\n"},
      // In check, the king takes the rook (anything else loses) and leaves
      // Black without a move.
      {"stalemate", "k1r5/2K5/1P6/8/8/8/8/8 w - - 0 1", "move Kc7xc8", "1/2-1/2 {Stalemate}\n"},
  };
  for (const Case &c : cases) {
    const std::string a = answer(std::string("setboard ") + c.fen + "\n");
    EXPECT_EQ(a.rfind(c.move, 0), 0u) << c.what << ": " << a;
    const size_t nl = a.find('\n');
    EXPECT_EQ(nl == std::string::npos ? a : a.substr(nl + 1), c.result) << c.what;
  }
}

TEST(GameEndProtocol, ResignRuleResignsInsteadOfMoving) {
  // A queen down: far below the threshold from the first move on.
  const std::string lost = "setboard 3qk3/8/8/8/8/8/8/4K3 w - - 0 1\n";
  // Off by default: the engine plays on.
  EXPECT_EQ(answer(lost).rfind("move ", 0), 0u);
  EXPECT_EQ(answer("option Resign moves=1\n" + lost), "resign\n");
  // Two moves in a row are asked for: the first is still played.
  const std::string two = "option Resign moves=2\noption Resign threshold cp=500\n";
  EXPECT_EQ(answer(two + lost).rfind("move ", 0), 0u);
  // A threshold beyond the loss: no resignation.
  EXPECT_EQ(answer("option Resign moves=1\noption Resign threshold cp=2000\n" + lost).rfind("move ", 0), 0u);
  // The configuration file sets the rule too.
  EngineOptions opt;
  opt.configExtra = "resignMoves 1\nresignThreshold 500\n";
  EXPECT_EQ(answer(lost, opt), "resign\n");
}

TEST(GameEndProtocol, ResignRuleCountsMovesInARow) {
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("xboard\nnobook\noption Resign moves=2\nsetboard 3qk3/8/8/8/8/8/8/4K3 w - - 0 1\nst 0.2\ngo\n");
  ASSERT_TRUE(e.waitFor("move K", ANSWER_TIMEOUT_MS)) << e.output();
  // A black king move (whatever the engine played, one of these is legal).
  const size_t from = e.output().size();
  e.send("d8d7\n");
  ASSERT_TRUE(e.waitFor("resign", ANSWER_TIMEOUT_MS, from) || e.waitFor("move ", 1, from)) << e.output();
  EXPECT_NE(e.output().find("resign\n", from), std::string::npos) << e.output().substr(from);
  e.send("quit\n");
  EXPECT_EQ(e.wait(), 0);
}

TEST(GameEndProtocol, ResignOptionsAreOfferedInBothProtocols) {
  auto x = vorektest::runEngine("xboard\nprotover 2\n");
  EXPECT_NE(x.out.find("feature option=\"Resign moves -spin 0 0 1000\"\n"), std::string::npos) << x.out;
  EXPECT_NE(x.out.find("feature option=\"Resign threshold cp -spin 800 1 100000\"\n"), std::string::npos);
  auto u = vorektest::runEngine("uci\nsetoption name ResignMoves value 3\nsetoption name ResignMoves value 1001\n"
                                "setoption name ResignThreshold value 0\nuci\n");
  EXPECT_NE(u.out.find("option name ResignMoves type spin default 0 min 0 max 1000\n"), std::string::npos) << u.out;
  EXPECT_NE(u.out.find("info string setoption ignored: ResignMoves takes 0 to 1000\n"), std::string::npos);
  EXPECT_NE(u.out.find("info string setoption ignored: ResignThreshold takes 1 to 100000\n"), std::string::npos);
  // The second uci shows the value set.
  EXPECT_NE(u.out.find("option name ResignMoves type spin default 3 min 0 max 1000\n"), std::string::npos);
}
