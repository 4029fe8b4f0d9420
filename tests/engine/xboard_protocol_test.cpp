// The engine under the sequences Debian's xboard 4.9 really sends: the
// handshake with accepted/rejected, a game that ends with result, analysis
// with ".", undo, remove and exit, a six-field setboard, an increment clock,
// a fixed time and a fixed depth per move. In a game xboard takes any
// "illegal move" line for a rejected move or a false claim, so none may ever
// appear; every wait is bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gameflow_util.h"

using gft::Lines;
using gft::Replay;
using gft::Thinking;
using vorektest::EngineProcess;

namespace {

constexpr int WAIT_MS = 20000;
using Clock = std::chrono::steady_clock;

// The feature lines the engine announces, and xboard's answer to each: it
// rejects stat and accepts the rest.
const char *const featureNames[] = {"stat", "ping", "setboard", "playother", "time",
                                    "draw", "sigint", "sigterm", "reuse", "analyze",
                                    "colors", "name", "ics", "myname", "option",
                                    "done"};

std::string xboardAnswers() {
  std::string s;
  for (const char *f : featureNames)
    s += std::string(std::string(f) == "stat" ? "rejected " : "accepted ") + f + "\n";
  return s;
}

// The first game's set-up as xboard sends it (the engine's thinking output
// is switched on separately, see withThinking).
const char *const gameSetup = "new\nrandom\nlevel 0 0:10 0.2\nhard\n";

class Session {
 public:
  Session() : in_(e_) {}

  // xboard's start: xboard, protover 2, the answers to the features, then a
  // ping; unless `book`, the book is switched off so that every move is
  // searched. Returns false (with a failure) when the engine does not answer.
  bool handshake(bool book = false) {
    if (!e_.started()) {
      ADD_FAILURE() << "the engine did not start";
      return false;
    }
    e_.send("xboard\nprotover 2\n");
    std::string line;
    if (!in_.until("feature done=1", &line, WAIT_MS)) {
      ADD_FAILURE() << e_.output();
      return false;
    }
    mark_ = e_.output().size();
    e_.send(xboardAnswers() + (book ? "" : "nobook\n") + "ping 1\n");
    if (!in_.until("pong 1", &line, WAIT_MS)) {
      ADD_FAILURE() << e_.output();
      return false;
    }
    // A setting command of another subsystem that this build lacks is
    // reported before the mark, not counted against the protocol words.
    mark_ = e_.output().size();
    return true;
  }

  // Switches the thinking output on; false when this build has no `post`.
  bool withThinking() {
    size_t from = e_.output().size();
    e_.send("post\nping 90\n");
    std::string line;
    EXPECT_TRUE(in_.until("pong 90", &line, WAIT_MS)) << e_.output();
    bool ok = e_.output().find("illegal move: post", from) == std::string::npos;
    mark_ = e_.output().size();
    return ok;
  }

  void send(const std::string &text) { e_.send(text); }

  // Everything sent before has been read and answered.
  void sync() {
    std::string line;
    const std::string n = std::to_string(++pings_);
    e_.send("ping " + n + "\n");
    ASSERT_TRUE(in_.until("pong " + n, &line, WAIT_MS)) << e_.output();
  }

  bool until(const std::string &prefix, std::string *line, int ms = WAIT_MS,
             std::vector<std::string> *seen = nullptr) {
    return in_.until(prefix, line, ms, seen);
  }
  bool next(std::string *line, int ms) { return in_.next(line, ms); }
  void skipAll() { in_.skipAll(); }

  // What the engine wrote since the handshake.
  std::string since() const { return e_.output().substr(mark_); }
  const std::string &all() const { return e_.output(); }

  void expectNoComplaint() const {
    std::string out = since();
    EXPECT_EQ(out.find("illegal move"), std::string::npos) << out;
    EXPECT_EQ(out.find("unknown command"), std::string::npos) << out;
    EXPECT_EQ(out.find("usage"), std::string::npos) << out;
  }

  void quit() {
    e_.send("quit\n");
    EXPECT_EQ(e_.wait(10000), 0) << e_.output();
  }

  EngineProcess &engine() { return e_; }

 private:
  EngineProcess e_;
  Lines in_;
  size_t mark_ = 0;
  int pings_ = 100;
};

#define START(s)      \
  Session s;          \
  if (!s.handshake()) \
  return

#define START_WITH_THINKING(s) \
  START(s);                    \
  if (!s.withThinking())       \
  GTEST_SKIP() << "no thinking output (post) in this build"

bool isMove(const std::string &l) { return l.rfind("move ", 0) == 0; }

// Whether some line of the text is a move.
bool hasMove(const std::string &text) { return ("\n" + text).find("\nmove ") != std::string::npos; }

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The engine's next move, legal in the replayed game; returns the time it took.
long engineMove(Session &s, Replay &game, std::string *text = nullptr) {
  std::string line;
  auto t = Clock::now();
  EXPECT_TRUE(s.until("move ", &line)) << s.all();
  long ms = elapsedMs(t);
  EXPECT_TRUE(game.play(gft::moveText(line))) << "ply " << game.plies() << ": " << line;
  if (text)
    *text = gft::moveText(line);
  return ms;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos)
      nl = text.size();
    out.push_back(text.substr(p, nl - p));
    p = nl + 1;
  }
  return out;
}

} // namespace

TEST(XboardProtocol, HandshakeWithAcceptedAndRejectedDrawsNoComplaint) {
  Session s;
  ASSERT_TRUE(s.handshake(true));
  // protover consumed its number, rejected its feature: nothing reached move
  // input, and stat was not run.
  std::string out = s.all();
  EXPECT_EQ(out.find("illegal move"), std::string::npos) << out;
  EXPECT_EQ(out.find("unknown command"), std::string::npos) << out;
  EXPECT_EQ(out.find("<tr>"), std::string::npos) << out;
  s.send(std::string(gameSetup) + "force\n");
  s.sync();
  s.send(std::string(gameSetup) + "force\n");
  s.sync();
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, GameUnderIncrementClockEndsWithResultAndNothingAfterIt) {
  START(s);
  // xboard's start of a game in which the engine plays White.
  s.send(std::string(gameSetup) + "ping 2\nforce\ncomputer\nwhite\ngo\n");
  Replay game;
  long longest = 0, total = 0;
  for (int i = 0; i < 6; i++) {
    long ms = engineMove(s, game);
    longest = std::max(longest, ms);
    total += ms;
    if (HasFailure() || game.legalMoves() == 0)
      return;
    std::string reply = game.anyMoveBut("");
    ASSERT_TRUE(game.play(reply));
    // xboard sends time and otim only under feature time=1; sent anyway,
    // they are consumed and ignored.
    s.send("time 900\notim 880\n" + reply + "\n");
  }
  // Ten seconds for the game: no move may take a large share of them.
  EXPECT_LT(longest, 3000) << s.since();
  EXPECT_LT(total, 9000) << s.since();
  // The engine's reply to the last move may be on its way; then the result.
  s.send("result 1-0 {White mates}\n");
  s.sync();
  // Once the result is read, nothing is played any more.
  const size_t at = s.all().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  s.sync();
  EXPECT_FALSE(hasMove(s.all().substr(at))) << s.all().substr(at);
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, NewAfterForceOrAnalysisPlaysBlackAndAnswersTheFirstMove) {
  START(s);
  for (const char *previous : {"force\n", "analyze\n"}) {
    SCOPED_TRACE(previous);
    s.send(std::string("new\nlevel 40 0:05 0\n") + previous + "e2e4\n");
    s.sync();
    s.skipAll();
    // A person then starts a new game with White's first move.
    s.send("new\ne2e4\n");
    Replay game;
    ASSERT_TRUE(game.play("e2e4"));
    engineMove(s, game);
    s.send("force\n");
    s.sync();
  }
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, AnalysisWithDotUndoRemoveAndExit) {
  START(s);
  // The moves arrive in force mode, then the analysis starts.
  s.send("new\nlevel 40 0:05 0\nforce\ne2e4\nd7d5\ne4d5\nd8d5\nanalyze\n.\n");
  s.sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Back one move and back two moves (1. e4 remains), each time followed by
  // the status request.
  s.send(".\nundo\n.\n");
  s.sync();
  s.send("remove\n.\n");
  s.sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // exit leaves the analysis; the engine goes on reading commands.
  s.send("exit\n");
  s.sync();
  EXPECT_FALSE(hasMove(s.since())) << s.since();
  // The position is the one after 1. e4: d7d5 is legal again, and the
  // engine, still in force mode, only records it.
  s.send("d7d5\n");
  s.sync();
  EXPECT_FALSE(hasMove(s.since())) << s.since();
  s.send("go\n");
  Replay game;
  ASSERT_TRUE(game.play("e2e4") && game.play("d7d5"));
  engineMove(s, game);
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, AnalysisRestartsOnTheTakenBackPosition) {
  START_WITH_THINKING(s);
  s.send("new\nforce\ne2e4\nd7d5\nanalyze\n");
  std::string line;
  Thinking t;
  ASSERT_TRUE(s.until(" 3 ", &line)) << s.all();
  s.skipAll();
  s.send("undo\n");
  // A new search of the position after 1. e4: its lines start low again and
  // with a move of Black.
  Replay game;
  ASSERT_TRUE(game.play("e2e4"));
  Move m;
  bool fresh = false;
  for (int i = 0; i < 400 && !fresh; i++) {
    ASSERT_TRUE(s.next(&line, WAIT_MS)) << s.all();
    ASSERT_FALSE(isMove(line)) << line;
    fresh = gft::parseThinking(line, &t) && t.depth <= 3 && !t.line.empty() &&
            game.find(t.line[0], &m);
  }
  EXPECT_TRUE(fresh) << s.since();
  s.send("exit\n");
  s.sync();
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, TakeBacksWithoutMovesChangeNothing) {
  START(s);
  s.send("new\nforce\nundo\nremove\ne2e4\nremove\nanalyze\nundo\nundo\nremove\nexit\n");
  s.sync();
  // The start position is on the board, White to move.
  s.send("e2e4\n");
  s.sync();
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, RemoveInAGameTakesBackBothMovesAndTheEnginePlaysOn) {
  START(s);
  s.send("new\nlevel 40 0:05 0\nhard\ne2e4\n");
  Replay game;
  ASSERT_TRUE(game.play("e2e4"));
  engineMove(s, game);
  // The engine may be pondering now; the user takes back his move and the
  // engine's reply, and plays another first move.
  s.send("remove\n");
  s.sync();
  s.send("d2d4\n");
  Replay again;
  ASSERT_TRUE(again.play("d2d4"));
  engineMove(s, again);
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, SixFieldSetboardConsumesClockAndMoveNumber) {
  START(s);
  s.send("new\nlevel 40 0:05 0\nforce\n"
         "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n");
  s.sync();
  s.send("go\n");
  Replay game("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
  ASSERT_TRUE(game.ok());
  engineMove(s, game);
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, FixedTimePerMoveWithSt) {
  // Both searches: the selective one stretches a clock's soft limit, never a
  // fixed time.
  for (const char *search : {"off", "on"}) {
    SCOPED_TRACE(search);
    START(s);
    s.send(std::string("selective ") + search + "\n");
    s.sync();
    s.send("new\nst 2\nforce\n"
           "setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo\n");
    Replay game("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
    long ms = engineMove(s, game);
    // The whole time is used, less what the answer needs to arrive.
    EXPECT_GE(ms, 1300) << s.since();
    EXPECT_LT(ms, 2000 + vorektest::slackMs(500)) << s.since();
    // level ends the fixed time: 40 moves in 2 minutes give about 1.5 s.
    s.send("force\nlevel 40 2 0\n");
    s.sync();
    s.expectNoComplaint();
    s.quit();
  }
}

// The search thread wakes the input loop when it is done: a search that ends
// at once (a single legal move) is answered at once, not at the next tenth
// of a second that the loop would otherwise wait for input.
TEST(XboardProtocol, MoveLeavesAsSoonAsTheSearchEnds) {
  START(s);
  const char *oneMove = "k7/8/8/8/8/8/6P1/r6K w - -";
  std::vector<long> took;
  for (int i = 0; i < 11; i++) {
    s.send(std::string("force\nsetboard ") + oneMove + "\n");
    s.sync();
    Replay game(oneMove);
    s.send("go\n");
    took.push_back(engineMove(s, game));
  }
  std::sort(took.begin(), took.end());
  // The polling loop answered 0 to 100 ms late, 50 ms in the median; room
  // is left for the sanitizer builds.
  EXPECT_LT(took[took.size() / 2], 25) << s.since();
  s.expectNoComplaint();
  s.quit();
}

// A command that stops the search is answered at once whatever phase the
// search is in: a large permanent file is being loaded, the root is being
// prepared, or the iterations run. The stop comes at several moments after
// the start of an analysis.
TEST(XboardProtocol, StopIsAnsweredAtOnceInEveryPhaseOfTheSearch) {
  // 2^22 records (64 MiB): loading the whole file takes far longer than an
  // answer may.
  const std::string perm =
      (std::filesystem::temp_directory_path() / ("vorek-perm-" + std::to_string(getpid()) + ".bin")).string();
  {
    std::ofstream f(perm, std::ios::binary);
    std::vector<uint8_t> block(16 * 4096);
    uint32_t x = 12345;
    for (int b = 0; b < 1024; b++) {
      for (size_t i = 0; i < block.size(); i++) {
        x = x * 1103515245u + 12345u;
        block[i] = uint8_t(x >> 24);
      }
      f.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size()));
    }
  }
  vorektest::EngineOptions opt;
  opt.configExtra = "permHashFileName " + perm + "\n";
  EngineProcess e(opt);
  Lines in(e);
  ASSERT_TRUE(e.started());
  e.send("xboard\nprotover 2\nnobook\nhash 64\nping 0\n");
  std::string line;
  ASSERT_TRUE(in.until("pong 0", &line, WAIT_MS)) << e.output();
  std::vector<long> took;
  int n = 0;
  // Both searches load the permanent file through the same bounded preload.
  for (const char *search : {"selective off\n", "selective on\n"}) {
    e.send(search);
    for (int delayMs : {0, 0, 1, 2, 5, 10, 20, 50, 100, 200, 0}) {
      e.send("analyze\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      const std::string token = std::to_string(++n);
      auto t = Clock::now();
      e.send("force\nping " + token + "\n");
      ASSERT_TRUE(in.until("pong " + token, &line, WAIT_MS)) << e.output();
      took.push_back(elapsedMs(t));
    }
  }
  std::filesystem::remove(perm);
  std::sort(took.begin(), took.end());
  // 50 ms at most, the worst case 250, both stretched for the sanitizer
  // builds: there the search's start (the history tables aged, some 2.4 M
  // entries, each access instrumented) alone takes about 50 ms.
  EXPECT_LT(took[took.size() / 2], vorektest::slackMs(50));
  EXPECT_LT(took.back(), vorektest::slackMs(250));
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0);
}

TEST(XboardProtocol, FixedDepthWithSd) {
  START(s);
  // Five minutes for 40 moves would allow about 3.7 s; four plies take far less.
  s.send("new\nlevel 40 5 0\nsd 4\nforce\n"
         "setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo\n");
  Replay game("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  long ms = engineMove(s, game);
  EXPECT_LT(ms, vorektest::slackMs(2500)) << s.since();
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, FixedDepthWithSdLimitsTheThinkingLines) {
  START_WITH_THINKING(s);
  s.send("new\nlevel 40 5 0\nsd 4\nforce\n"
         "setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo\n");
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(s.until("move ", &line, WAIT_MS, &seen)) << s.all();
  Thinking t;
  int deepest = 0;
  for (const std::string &l : seen)
    if (gft::parseThinking(l, &t))
      deepest = std::max(deepest, t.depth);
  EXPECT_EQ(deepest, 4) << s.since();
  s.quit();
}

TEST(XboardProtocol, LinesNumberMovesFromTheSetUpPosition) {
  START_WITH_THINKING(s);
  // Black to move at move 7: Black's move first, then White's move 8.
  s.send("new\nlevel 40 5 0\nsd 3\nforce\n"
         "setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 7\ngo\n");
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(s.until("move ", &line, WAIT_MS, &seen)) << s.all();
  int lines = 0;
  for (const std::string &l : seen) {
    Thinking t;
    if (!gft::parseThinking(l, &t) || t.line.size() < 2)
      continue;
    lines++;
    EXPECT_NE(l.find(" ..."), std::string::npos) << l;
    EXPECT_NE(l.find(" 8. "), std::string::npos) << l;
    EXPECT_EQ(l.find(" 1. "), std::string::npos) << l;
  }
  EXPECT_GT(lines, 0) << s.since();
  // The depth of the last line is the depth completed, as sd asked.
  Thinking last;
  for (const std::string &l : seen)
    gft::parseThinking(l, &last);
  EXPECT_EQ(last.depth, 3) << s.since();
  s.quit();
}

TEST(XboardProtocol, MoveNowPlaysAtOnce) {
  START(s);
  s.send("new\nst 60\nforce\n"
         "setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Replay game("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  s.send("?\n");
  EXPECT_LT(engineMove(s, game), vorektest::slackMs(2000)) << s.since();
  // With no search of its own running, ? does nothing.
  s.send("?\n");
  s.sync();
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, HintNamesALegalReplyAndBkListsOrSaysNothing) {
  START(s);
  s.send("new\neasy\nst 0.3\nforce\n"
         "setboard r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo\n");
  Replay game("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  engineMove(s, game);
  const size_t at = s.all().size();
  s.send("hint\nbk\ndraw\n");
  s.sync();
  const std::string answers = s.all().substr(at);
  // The predicted reply of the search just ended, as "Hint: %s".
  std::string hint;
  for (const std::string &l : lines(answers))
    if (l.rfind("Hint: ", 0) == 0)
      hint = l.substr(6);
  ASSERT_FALSE(hint.empty()) << s.since();
  Move m;
  EXPECT_TRUE(game.find(hint, &m)) << hint;
  // No book here: bk answers nothing, or lines that begin with a blank and
  // an empty line after them.
  for (const std::string &l : lines(answers)) {
    if (l.rfind("Hint: ", 0) != 0 && l.rfind("pong ", 0) != 0) {
      EXPECT_TRUE(l.empty() || l[0] == ' ') << l;
    }
  }
  s.expectNoComplaint();
  s.quit();
}

TEST(XboardProtocol, MateScoresFollowTheProtocol) {
  START_WITH_THINKING(s);
  struct Case {
    const char *fen;
    double low, high;
  } cases[] = {
      // White mates with Ra8: mate in one.
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 100001, 100001},
      // Black's only move, Kb8, allows Rh8 mate: mated in one.
      {"k7/8/1K6/8/8/8/8/7R b - -", -100001, -100001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fen);
    s.send(std::string("new\nforce\nsetboard ") + c.fen + "\ngo\n");
    std::string line;
    std::vector<std::string> seen;
    ASSERT_TRUE(s.until("move ", &line, WAIT_MS, &seen)) << s.all();
    double last = 0;
    int count = 0;
    for (const std::string &l : seen) {
      int depth;
      double score;
      if (std::sscanf(l.c_str(), "%d %lf", &depth, &score) == 2) {
        last = score;
        count++;
      }
    }
    ASSERT_GT(count, 0) << s.since();
    EXPECT_GE(last, c.low) << s.since();
    EXPECT_LE(last, c.high) << s.since();
    s.send("force\n");
    s.sync();
    s.skipAll();
  }
  s.quit();
}

TEST(XboardProtocol, ArgumentsNeverReachMoveInput) {
  START(s);
  s.send("new\nforce\n");
  s.sync();
  // Each of these, with its arguments, is answered by nothing at all.
  s.send("protover 2\n");
  s.sync();
  size_t from = s.since().size();
  s.send("accepted ping\nrejected stat\nlevel 0 0:10 0.2\nst 2\nsd 4\ntime 1000\notim 998\n"
         ". draw random computer\nresult 1/2-1/2 {Draw by repetition}\n"
         "result * {Unfinished} ping 7\nlevel 40 5 0\n");
  s.sync();
  std::string after = s.since().substr(from);
  EXPECT_EQ(after.find("pong 7"), std::string::npos) << after; // consumed by result
  for (const std::string &l : lines(after)) {
    EXPECT_TRUE(l.empty() || l.rfind("pong ", 0) == 0) << l;
  }
  // Arguments that are no numbers answer the usage line and drop the line.
  s.send("st\nst x ping 8\nsd -3 ping 8\nsd\n");
  s.sync();
  std::string bad = s.since().substr(from);
  EXPECT_NE(bad.find("usage: st <seconds>"), std::string::npos) << bad;
  EXPECT_NE(bad.find("usage: sd <depth>"), std::string::npos) << bad;
  EXPECT_EQ(bad.find("pong 8"), std::string::npos) << bad;
  EXPECT_EQ(bad.find("illegal move"), std::string::npos) << bad;
  s.quit();
}

TEST(XboardProtocol, EngineOptionsMemoryAndCores) {
  START(s);
  // The option lines come before done=1, each once.
  const std::string announced = s.all();
  const size_t done = announced.find("feature done=1");
  for (const char *o : {"Main table MiB -spin", "Opening book -check 1", "Permanent hash -check 1",
                        "Game log -check 0"}) {
    const size_t at = announced.find(std::string("feature option=\"") + o);
    EXPECT_LT(at, done) << o << "\n"
                        << announced;
  }
  EXPECT_LT(announced.find("feature memory=1"), done) << announced;
  EXPECT_LT(announced.find("feature smp=1"), done) << announced;

  // The tables in k entries, as the report's fill rows give them.
  auto entries = [&s](const char *row) {
    s.skipAll();
    s.send("stat\n");
    std::string line;
    EXPECT_TRUE(s.until("stat <table>", &line)) << s.all();
    const std::string key = std::string("<td>") + row + " fill</td><td>0/";
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
  };
  // 3 MiB of 12-byte entries: 2^18.
  s.send("option Main table MiB=3\n");
  EXPECT_EQ(entries("main TT"), 256);
  // 14 MiB for all: 2 MiB pawn cache (2^17), 2 MiB each piece cache (2^18
  // entries of 8 bytes); the main table keeps the size its option gave it.
  s.send("memory 14\n");
  EXPECT_EQ(entries("main TT"), 256);
  EXPECT_EQ(entries("pawn TT"), 128);
  s.send("cores 4\n");
  std::string line;
  ASSERT_TRUE(s.until("# cores 4", &line)) << s.all();
  // Values outside an option's range and unknown names change nothing and
  // are answered; nothing reaches move input.
  s.send("option Main table MiB=0\noption Opening book=2\noption No such=1\n");
  EXPECT_EQ(entries("main TT"), 256);
  s.send("option Opening book=0\noption Permanent hash=0\noption Game log=0\n");
  s.sync();
  const std::string out = s.since();
  EXPECT_NE(out.find("option Opening book: a value from 0 to 1"), std::string::npos) << out;
  EXPECT_NE(out.find("option No such: no such option"), std::string::npos) << out;
  s.expectNoComplaint();
  s.quit();
}

// `new` leaves nothing of the game before: the same fixed-depth search takes
// the same nodes at the start and after another game's searches (the
// selective search keeps its table and history across one game only).
TEST(XboardProtocol, NewStartsTheSelectiveSearchAfresh) {
  START_WITH_THINKING(s);
  s.send("easy\nselective on\n");
  // The search's largest node count: its last thinking line may come out
  // after the move, so the lines up to a later pong count too.
  auto nodesOf = [&](const std::string &setup) {
    s.sync();
    s.send(setup + "sd 9\ngo\n");
    std::string line;
    std::vector<std::string> seen, after;
    EXPECT_TRUE(s.until("move ", &line, WAIT_MS, &seen)) << s.since();
    s.send("ping 77\n");
    EXPECT_TRUE(s.until("pong 77", &line, WAIT_MS, &after)) << s.since();
    seen.insert(seen.end(), after.begin(), after.end());
    long long nodes = -1;
    for (const std::string &l : seen) {
      std::istringstream words(l);
      long long depth, score, time, n;
      if (words >> depth >> score >> time >> n) nodes = std::max(nodes, n);
    }
    return nodes;
  };
  const std::string game = "new\nforce\ne2e4\ne7e5\n";
  const long long fresh = nodesOf(game);
  EXPECT_GT(fresh, 0);
  nodesOf("force\nsetboard r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - - 0 1\n");
  nodesOf("new\nforce\nd2d4\nd7d5\nc2c4\n");
  EXPECT_EQ(nodesOf(game), fresh);
  s.expectNoComplaint();
  s.quit();
}
