// UCI mode through the real binary, driven as a UCI GUI drives it: every
// bestmove and principal line is checked on a board of the test's own, every
// wait is bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gameflow_util.h"

using gft::Lines;
using gft::Replay;
using vorektest::EngineProcess;

namespace {

constexpr int TIMEOUT_MS = 20000;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> split(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

// An engine in UCI mode with the book off (an installed book would answer
// the start position without a search).
class UciEngine {
 public:
  UciEngine() : in(e) {}

  void start() {
    ASSERT_TRUE(e.started());
    e.send("uci\n");
    std::string line;
    ASSERT_TRUE(in.until("uciok", &line, TIMEOUT_MS)) << e.output();
    e.send("setoption name OwnBook value false\n");
    sync();
  }

  // Everything sent so far has been read.
  void sync() {
    std::string line;
    e.send("isready\n");
    ASSERT_TRUE(in.until("readyok", &line, TIMEOUT_MS)) << e.output();
  }

  // Waits for the bestmove line; its words after "bestmove" go to `words`,
  // the info lines before it to `infos`.
  bool bestmove(std::vector<std::string> *words, std::vector<std::string> *infos = nullptr,
                int timeoutMs = TIMEOUT_MS) {
    std::vector<std::string> seen;
    std::string line;
    bool got = in.until("bestmove", &line, timeoutMs, &seen);
    if (infos)
      *infos = seen;
    if (got) {
      std::vector<std::string> w = split(line);
      *words = std::vector<std::string>(w.begin() + 1, w.end());
    }
    return got && !words->empty();
  }

  int count(const std::string &prefix) const {
    int n = 0;
    std::istringstream out(e.output());
    for (std::string l; std::getline(out, l);)
      n += l.rfind(prefix, 0) == 0;
    return n;
  }

  void quit() {
    e.send("quit\n");
    EXPECT_EQ(e.wait(10000), 0) << e.output();
  }

  EngineProcess e;
  Lines in;
};

// The info line of the search, split into its fields.
struct Info {
  int depth = -1;
  std::string score; // "cp 12" or "mate -3"
  std::vector<std::string> pv;
};

const std::regex infoLine(
    R"(info depth (\d+) score ((?:cp|mate) -?\d+) time \d+ nodes \d+ nps \d+ pv ((?:[a-h][1-8][a-h][1-8][qrbn]?)(?: [a-h][1-8][a-h][1-8][qrbn]?)*))");

bool parseInfo(const std::string &line, Info *info) {
  std::smatch m;
  if (!std::regex_match(line, m, infoLine))
    return false;
  info->depth = std::stoi(m[1]);
  info->score = m[2];
  info->pv = split(m[3]);
  return true;
}

// Every move of the line is legal in turn on a copy of the position.
::testing::AssertionResult lineIsLegal(const char *fen, const std::vector<std::string> &moves,
                                       const std::vector<std::string> &line) {
  Replay r(fen);
  for (const std::string &m : moves)
    if (!r.play(m))
      return ::testing::AssertionFailure() << "the test's own move " << m << " is illegal";
  for (const std::string &m : line)
    if (!r.play(m))
      return ::testing::AssertionFailure() << m << " is not legal after ply " << r.plies();
  return ::testing::AssertionSuccess();
}

// The whole position command for a FEN (or startpos) and moves.
std::string positionCommand(const std::string &fen, const std::vector<std::string> &moves) {
  std::string c = fen == startFen ? "position startpos" : "position fen " + fen;
  if (!moves.empty()) {
    c += " moves";
    for (const std::string &m : moves)
      c += " " + m;
  }
  return c + "\n";
}

// A position with a single legal move (the king out of a rook's check).
const char *const ONE_MOVE_FEN = "k7/8/8/8/8/8/6P1/r6K w - - 0 1";

} // namespace

TEST(UciProtocol, HandshakeNamesTheEngineAndItsOptions) {
  UciEngine u;
  ASSERT_TRUE(u.e.started());
  u.e.send("uci\n");
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(u.in.until("uciok", &line, TIMEOUT_MS, &seen)) << u.e.output();
  ASSERT_EQ(seen.size(), 13u) << u.e.output();
  EXPECT_EQ(seen[0], "id name Vorek 0.4.4");
  EXPECT_EQ(seen[1].rfind("id author ", 0), 0u);
  // The test configuration starts with a main table of 1 MiB.
  EXPECT_EQ(seen[2], "option name Hash type spin default 1 min 1 max 4096");
  EXPECT_EQ(seen[3], "option name Ponder type check default false");
  EXPECT_EQ(seen[4], "option name OwnBook type check default true");
  EXPECT_EQ(seen[5], "option name MoveOverhead type spin default 30 min 0 max 5000");
  EXPECT_EQ(seen[6], "option name Selective type check default false");
  EXPECT_EQ(seen[7], "option name BookFile type string default <empty>");
  EXPECT_EQ(seen[8], "option name BestBookMove type check default false");
  EXPECT_EQ(seen[9], "option name ResignMoves type spin default 0 min 0 max 1000");
  EXPECT_EQ(seen[10], "option name ResignThreshold type spin default 800 min 1 max 100000");
  EXPECT_EQ(seen[11], "option name Evaluation type combo default tuned var specified var tuned");
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(seen[12], "option name Threads type spin default 1 min 1 max " + std::to_string(cores));
  EXPECT_EQ(line, "uciok");
  // From here on lines are UCI commands: isready is answered at once, the
  // options are taken, and nothing is read as an xboard command or a move.
  u.e.send("isready\nsetoption name Hash value 2\nsetoption name Ponder value true\n"
           "setoption name OwnBook value false\nsetoption name MoveOverhead value 50\n"
           "setoption name MoveOverhead value -1\nsetoption name Selective value true\n"
           "setoption name Evaluation value specified\nsetoption name Evaluation value best\n"
           "ucinewgame\nisready\n");
  ASSERT_TRUE(u.in.until("readyok", &line, TIMEOUT_MS)) << u.e.output();
  ASSERT_TRUE(u.in.until("readyok", &line, TIMEOUT_MS, &seen)) << u.e.output();
  EXPECT_NE(u.e.output().find("info string Hash: main table of "), std::string::npos);
  // Only the bad value is refused.
  EXPECT_EQ(u.count("info string setoption ignored: MoveOverhead takes 0 to 5000 (ms)"), 1) << u.e.output();
  EXPECT_EQ(u.count("info string setoption ignored: Evaluation takes specified or tuned"), 1) << u.e.output();
  EXPECT_EQ(u.e.output().find("illegal move"), std::string::npos) << u.e.output();
  EXPECT_EQ(u.e.output().find("unknown command"), std::string::npos) << u.e.output();
  u.quit();
}

TEST(UciProtocol, BadInputIsIgnoredWithAnInfoStringAndNeverAnswered) {
  UciEngine u;
  u.start();
  const size_t mark = u.e.output().size();
  const char *const bad[] = {
      "xyzzy",                                      // unknown command
      "new",                                        // an xboard word means nothing here
      "position",                                   // nothing after it
      "position somewhere",                         // neither startpos nor fen
      "position fen 8/8/8 w",                       // too few fields
      "position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", // no side to move
      "position startpos e2e4",                     // moves without the word
      "setoption name Hash value 0",                // out of range
      "setoption name Hash value -1",               // out of range
      "setoption name Hash value lots",             // no number
      "setoption name Ponder value maybe",          // no check value
      "setoption name Colour value red",            // no such option
      "setoption Hash 4",                           // no name
      "ponderhit",                                  // no ponder search
      "stop",                                       // nothing to stop: silent
  };
  for (const char *line : bad)
    u.e.send(std::string(line) + "\n");
  u.sync();
  const std::string out = u.e.output().substr(mark);
  std::istringstream lines(out);
  int infoStrings = 0;
  for (std::string l; std::getline(lines, l);) {
    if (l == "readyok")
      continue;
    EXPECT_EQ(l.rfind("info string ", 0), 0u) << l;
    infoStrings++;
  }
  // One info string for every bad line but the silent stop.
  EXPECT_EQ(infoStrings, static_cast<int>(std::size(bad)) - 1) << out;
  EXPECT_EQ(u.count("bestmove"), 0) << out;
  u.quit();
}

TEST(UciProtocol, IsreadyDuringASearchIsAnsweredAtOnce) {
  UciEngine u;
  u.start();
  u.e.send("position startpos\ngo infinite\n");
  std::string line;
  ASSERT_TRUE(u.in.until("info depth", &line, TIMEOUT_MS)) << u.e.output();
  auto asked = Clock::now();
  u.e.send("isready\n");
  ASSERT_TRUE(u.in.until("readyok", &line, TIMEOUT_MS)) << u.e.output();
  // The input loop looks at its input every 100 ms at most.
  EXPECT_LT(msSince(asked), vorektest::slackMs(600));
  EXPECT_EQ(u.count("bestmove"), 0) << u.e.output();
  u.e.send("stop\n");
  std::vector<std::string> best;
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_TRUE(lineIsLegal(startFen, {}, {best[0]}));
  u.quit();
}

// Each position is set up with moves of a special kind, after which White
// has exactly one mate in one, which exists only if the engine made those
// moves right: the rook of the castling on f1, the pawn taken en passant
// gone from d5, the promoted piece a knight.
struct SpecialMoveCase {
  const char *name;
  const char *fen;
  std::vector<std::string> moves;
  const char *mate;
};

const SpecialMoveCase specialMoves[] = {
    {"castling", "7k/p5pp/8/8/8/8/8/4K2R w K - 0 1", {"e1g1", "a7a6"}, "f1f8"},
    {"en passant", "7k/p2pN1pp/8/4P3/8/8/Q7/4K3 b - - 0 1", {"d7d5", "e5d6", "a7a6"}, "a2g8"},
    {"promotion", "6rk/p2P2pp/8/8/8/8/8/4K3 w - - 0 1", {"d7d8n", "a7a6"}, "d8f7"},
};

TEST(UciProtocol, PositionPlaysCastlingEnPassantAndPromotion) {
  UciEngine u;
  u.start();
  for (const SpecialMoveCase &c : specialMoves) {
    SCOPED_TRACE(c.name);
    // The case itself: the mate is there, and it is the only one.
    Replay r(c.fen);
    for (const std::string &m : c.moves)
      ASSERT_TRUE(r.play(m)) << m;
    ASSERT_TRUE(r.play(c.mate));
    ASSERT_EQ(r.legalMoves(), 0);

    u.e.send(positionCommand(c.fen, c.moves) + "go depth 3\n");
    std::vector<std::string> best, infos;
    ASSERT_TRUE(u.bestmove(&best, &infos)) << u.e.output();
    EXPECT_EQ(best[0], c.mate) << u.e.output();
    ASSERT_FALSE(infos.empty());
    Info last;
    ASSERT_TRUE(parseInfo(infos.back(), &last)) << infos.back();
    EXPECT_EQ(last.score, "mate 1");
    EXPECT_EQ(last.pv.front(), c.mate);
  }
  // No info string but the word on the book after uciok.
  EXPECT_EQ(u.count("info string") - u.count("info string no book: "), 0) << u.e.output();
  u.quit();
}

TEST(UciProtocol, LongGameLineIsReadWholeAndInfoLinesAreLegal) {
  // A game of up to 160 plies with both castlings and an en-passant capture
  // among them: a position line of more than 800 characters, far beyond the
  // 254 bytes of an xboard input line.
  UciEngine u;
  u.start();
  Replay r;
  std::vector<std::string> moves = {"e2e4", "g8f6", "e4e5", "d7d5", "e5d6", "c8e6", "g1f3",
                                    "b8c6", "f1e2", "d8d7", "e1g1", "e8c8"};
  for (const std::string &m : moves)
    ASSERT_TRUE(r.play(m)) << m;
  // Then each side plays the first legal move of the test's own generator,
  // as long as the game goes on.
  while (r.plies() < 160) {
    std::string m = r.anyMoveBut("");
    ASSERT_FALSE(m.empty()) << "the walk ended early";
    ASSERT_TRUE(r.play(m));
    moves.push_back(m);
    if (r.legalMoves() == 0) {
      moves.pop_back();
      break;
    }
  }
  const std::string cmd = positionCommand(startFen, moves);
  ASSERT_GT(cmd.size(), 800u);
  u.e.send(cmd + "go depth 4\n");
  std::vector<std::string> best, infos;
  ASSERT_TRUE(u.bestmove(&best, &infos)) << u.e.output();
  // No info string but the word on the book after uciok.
  EXPECT_EQ(u.count("info string") - u.count("info string no book: "), 0) << u.e.output();
  EXPECT_TRUE(lineIsLegal(startFen, moves, {best[0]}));
  int parsed = 0;
  for (const std::string &l : infos) {
    Info info;
    ASSERT_TRUE(parseInfo(l, &info)) << l;
    EXPECT_TRUE(lineIsLegal(startFen, moves, info.pv)) << l;
    parsed++;
  }
  EXPECT_GT(parsed, 0);
  u.quit();
}

TEST(UciProtocol, IllegalMoveEndsTheMovesAndBadPositionKeepsTheLastOne) {
  UciEngine u;
  u.start();
  // e1e3 is no move: the position is the one after e2e4 e7e5, White to move.
  u.e.send("position startpos moves e2e4 e7e5 e1e3 g1f3\n");
  u.sync();
  EXPECT_NE(u.e.output().find("info string position: illegal move e1e3"), std::string::npos)
      << u.e.output();
  u.e.send("go depth 2\n");
  std::vector<std::string> best;
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_TRUE(lineIsLegal(startFen, {"e2e4", "e7e5"}, {best[0]})) << best[0];

  // A position the engine cannot play, or a malformed one, changes nothing:
  // Black is still to move after e2e4.
  u.e.send("position startpos moves e2e4\n"
           "position fen 8/8/8/8/8/8/8/8 w - - 0 1\n"
           "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - zero 1\n");
  u.sync();
  EXPECT_EQ(u.count("info string position ignored"), 2) << u.e.output();
  for (const char *again : {"", "position fen 8/8/8/8/8/8/8/8 w - - 0 1\n"}) {
    u.e.send(std::string(again) + "go depth 2\n");
    ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
    EXPECT_TRUE(lineIsLegal(startFen, {"e2e4"}, {best[0]})) << best[0];
  }
  u.quit();
}

// go with clocks: the answer comes after the soft limit and before the hard
// limit of the allocation (with R = 30 ms + 3 inc + 2% T, O = 30 ms:
// 0.5 (T - R) / (M + 1) + 0.75 (inc - O) and 2 (T - R) / (M + 1) + inc - O,
// M = 30 without movestogo), measured from the side to move's own clock.
struct ClockCase {
  const char *name;
  std::vector<std::string> moves;
  const char *go;
  double softMs, hardMs;
};

const ClockCase clockCases[] = {
    {"white with increment", {}, "go wtime 8000 btime 8000 winc 500 binc 500", 454, 877},
    // Black's clock decides; White's large one would allow far more.
    {"black with increment", {"e2e4"}, "go wtime 100000 btime 8000 winc 0 binc 500", 454, 877},
    {"moves to go", {"e2e4", "e7e5"}, "go wtime 3000 btime 90000 movestogo 2", 485, 1940},
    // A fixed time keeps back the move overhead.
    {"move time", {}, "go movetime 800", 770, 770},
};

TEST(UciProtocol, GoWithClocksAnswersWithinTheAllocatedTime) {
  UciEngine u;
  u.start();
  // The selective search scales its time by how settled the best move is,
  // so only the hard limit binds it under a clock; a fixed time is used
  // whole by both.
  for (const bool selective : {false, true})
    for (const ClockCase &c : clockCases) {
      SCOPED_TRACE(std::string(c.name) + (selective ? " (selective)" : ""));
      u.e.send(std::string("setoption name Selective value ") + (selective ? "true\n" : "false\n"));
      u.e.send(positionCommand(startFen, c.moves));
      u.sync();
      auto sent = Clock::now();
      u.e.send(std::string(c.go) + "\n");
      std::vector<std::string> best;
      ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
      const long long took = msSince(sent);
      if (!selective || c.softMs == c.hardMs) {
        EXPECT_GE(took, 0.9 * c.softMs);
      }
      // Tolerance for a loaded machine, stretched under the sanitizers.
      EXPECT_LE(took, c.hardMs + vorektest::slackMs(300));
      EXPECT_TRUE(lineIsLegal(startFen, c.moves, {best[0]}));
    }
  u.quit();
}

// A game of the selective search on a short clock, each side charged with
// what its answers took from go to bestmove, never runs a clock out: the
// time it scales by the stability of the best move stays within the hard
// limit.
TEST(UciProtocol, SelectiveSearchKeepsWithinTheClock) {
  UciEngine u;
  u.start();
  u.e.send("setoption name Selective value true\n");
  // Two seconds and 20 ms a move each (the clock stretched where the build
  // is slower), 80 plies.
  u.e.send("ucinewgame\n");
  const long long inc = 20;
  long long clock[2] = {vorektest::slackMs(2000), vorektest::slackMs(2000)};
  std::vector<std::string> moves;
  Replay game;
  for (int ply = 0; ply < 80 && game.legalMoves() > 0; ply++) {
    SCOPED_TRACE("ply " + std::to_string(ply));
    const int side = ply % 2;
    u.e.send(positionCommand(startFen, moves));
    u.sync();
    auto sent = Clock::now();
    u.e.send("go wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) + " winc " +
             std::to_string(inc) + " binc " + std::to_string(inc) + "\n");
    std::vector<std::string> best;
    ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
    clock[side] -= msSince(sent);
    ASSERT_GT(clock[side], 0) << "lost on time";
    clock[side] += inc;
    ASSERT_TRUE(game.play(best[0])) << best[0];
    moves.push_back(best[0]);
  }
  u.quit();
}

// Every go that is neither infinite nor ponder ends with a bestmove by
// itself: the limits of depth, nodes and mate, movetime 0 as a minimal
// search, and clock words without a time for the side to move (which get
// the default clock, with an info string).
struct EndsCase {
  const char *name;
  const char *fen; // nullptr: the start position
  const char *go;
  long long withinMs;
  bool fallback; // the info string of the default clock
};

const EndsCase endsCases[] = {
    {"nodes", nullptr, "go nodes 20000", 5000, false},
    {"mate in two", "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", "go mate 2", 5000, false},
    {"movetime 0", nullptr, "go movetime 0", 1000, false},
    {"bare go", nullptr, "go", 8000, true},
    {"increments only", nullptr, "go winc 100 binc 100", 8000, true},
    {"only the other side's time", nullptr, "go btime 5000", 8000, true},
    {"moves to go only", nullptr, "go movestogo 20", 15000, true},
};

namespace {
// The node count of the last info line with one.
long long lastNodes(const std::vector<std::string> &infos) {
  std::smatch m;
  long long nodes = -1;
  for (const std::string &l : infos)
    if (std::regex_search(l, m, std::regex(" nodes (\\d+) "))) nodes = std::stoll(m[1]);
  return nodes;
}
} // namespace

TEST(UciProtocol, EveryTimedOrBoundedGoEndsByItself) {
  UciEngine u;
  u.start();
  // Both searches: each limit must hold in the selective one too.
  for (const bool selective : {false, true})
    for (const EndsCase &c : endsCases) {
      SCOPED_TRACE(std::string(c.name) + (selective ? " (selective)" : ""));
      u.e.send(std::string("setoption name Selective value ") + (selective ? "true\n" : "false\n"));
      u.e.send(c.fen ? std::string("position fen ") + c.fen + "\n" : "position startpos\n");
      u.sync();
      const size_t mark = u.e.output().size();
      auto sent = Clock::now();
      u.e.send(std::string(c.go) + "\n");
      std::vector<std::string> best, infos;
      ASSERT_TRUE(u.bestmove(&best, &infos, c.withinMs + 5000)) << u.e.output().substr(mark);
      EXPECT_LE(msSince(sent), c.withinMs);
      EXPECT_TRUE(lineIsLegal(c.fen ? c.fen : startFen, {}, {best[0]})) << best[0];
      const std::string out = u.e.output().substr(mark);
      EXPECT_EQ(out.find("info string go: no time for the side to move") != std::string::npos, c.fallback) << out;
      Info last;
      for (const std::string &l : infos)
        parseInfo(l, &last);
      if (std::string(c.name) == "mate in two") {
        EXPECT_EQ(last.score, "mate 2") << out;
      }
      if (std::string(c.name) == "nodes") {
        // The last info line's node count: about the limit (the count is
        // looked at every thousand nodes or so).
        const long long nodes = lastNodes(infos);
        EXPECT_GT(nodes, 0) << out;
        EXPECT_LE(nodes, 30000) << out;
      }
    }
  u.quit();
}

// A malformed part of a go is left out with a message naming it; the search
// runs with the rest and ends with its bestmove, also when stopped early.
TEST(UciProtocol, MalformedGoIsAnsweredWithWhatCouldBeRead) {
  struct Case {
    const char *go, *message;
    bool fallback; // nothing left that ends the search: the default clock
  };
  const Case cases[] = {
      {"go nodes 99999999999999999999 depth 3", "go: nodes needs a number, nodes 99999999999999999999 is left out", false},
      {"go depth 3 wtime abc", "go: wtime needs a number, wtime abc is left out", false},
      {"go btime depth 3", "go: btime needs a number, it is left out", false},
      {"go depth 3 movetime", "go: movetime needs a number, it is left out", false},
      {"go searchmoves e2e5 z9 e2e4 depth 3", "go: searchmoves is not supported and is left out", false},
      {"go sideways depth 3", "go: unknown word sideways is left out", false},
      // The clock word without its time is no clock either.
      {"go wtime abc", "go: wtime needs a number, wtime abc is left out", true},
  };
  UciEngine u;
  u.start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.go);
    u.e.send("position startpos\n");
    u.sync();
    const size_t mark = u.e.output().size();
    u.e.send(std::string(c.go) + "\n");
    std::vector<std::string> best;
    ASSERT_TRUE(u.bestmove(&best, nullptr, TIMEOUT_MS)) << u.e.output().substr(mark);
    EXPECT_TRUE(lineIsLegal(startFen, {}, {best[0]})) << best[0];
    const std::string out = u.e.output().substr(mark);
    EXPECT_NE(out.find(std::string("info string ") + c.message + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("info string go: no time for the side to move") != std::string::npos, c.fallback) << out;
  }
  // Stopped at once, and in a position without a move.
  const size_t mark = u.e.output().size();
  u.e.send("position startpos\ngo nodes many\nstop\n");
  std::vector<std::string> best;
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output().substr(mark);
  EXPECT_TRUE(lineIsLegal(startFen, {}, {best[0]})) << best[0];
  u.e.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\ngo mate x\n");
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output().substr(mark);
  EXPECT_EQ(best[0], "0000");
  u.sync();
  EXPECT_EQ(u.count("bestmove"), 9) << u.e.output();
  u.quit();
}

TEST(UciProtocol, GoInfiniteAnswersOnlyOnStopAndOnlyOnce) {
  UciEngine u;
  u.start();
  // A single legal move: the search is over at once, the answer waits.
  ASSERT_EQ(Replay(ONE_MOVE_FEN).legalMoves(), 1);
  u.e.send(std::string("position fen ") + ONE_MOVE_FEN + "\ngo infinite\n");
  pause(500);
  u.sync();
  EXPECT_EQ(u.count("bestmove"), 0) << u.e.output();
  u.e.send("stop\n");
  std::vector<std::string> best;
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_EQ(best[0], "h1h2");

  // A search with no end of its own stops at once.
  u.e.send("position startpos moves d2d4\ngo infinite\n");
  pause(700);
  EXPECT_EQ(u.count("bestmove"), 1) << u.e.output();
  auto sent = Clock::now();
  u.e.send("stop\n");
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_LT(msSince(sent), vorektest::slackMs(500));
  EXPECT_TRUE(lineIsLegal(startFen, {"d2d4"}, {best[0]}));
  // A second stop and the time after it bring no second answer.
  u.e.send("stop\n");
  pause(200);
  u.sync();
  EXPECT_EQ(u.count("bestmove"), 2) << u.e.output();
  u.quit();
}

TEST(UciProtocol, GoPonderWaitsForPonderhitThenAnswersInTime) {
  UciEngine u;
  u.start();
  // The GUI ponders on 1...e5 after 1. e4.
  u.e.send("position startpos moves e2e4 e7e5\ngo ponder wtime 2000 btime 2000\n");
  pause(600);
  u.sync();
  EXPECT_EQ(u.count("bestmove"), 0) << u.e.output();
  // The hard limit (2 x 2000 / 31 ms from the start of the ponder search)
  // has passed: the hit is answered at once.
  auto hit = Clock::now();
  u.e.send("ponderhit\n");
  std::vector<std::string> best;
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_LT(msSince(hit), vorektest::slackMs(400));
  EXPECT_TRUE(lineIsLegal(startFen, {"e2e4", "e7e5"}, {best[0]}));
  // Over half a second of search has a line of two moves at least: the
  // answer names the move to ponder on, and it is legal after the best move.
  ASSERT_EQ(best.size(), 3u) << u.e.output();
  EXPECT_EQ(best[1], "ponder");
  EXPECT_TRUE(lineIsLegal(startFen, {"e2e4", "e7e5"}, {best[0], best[2]}));

  // A hit before the limits are used up: the search goes on under them.
  u.e.send("position startpos moves e2e4 e7e5 g1f3\ngo ponder wtime 30000 btime 30000\n");
  u.sync();
  hit = Clock::now();
  u.e.send("ponderhit\n");
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_GE(msSince(hit), 300); // soft limit 484 ms from the start
  EXPECT_LE(msSince(hit), 1935 + vorektest::slackMs(300));
  EXPECT_TRUE(lineIsLegal(startFen, {"e2e4", "e7e5", "g1f3"}, {best[0]}));

  // A ponder search over before the hit keeps its answer for it.
  u.e.send(std::string("position fen ") + ONE_MOVE_FEN + "\ngo ponder wtime 5000 btime 5000\n");
  pause(300);
  u.sync();
  EXPECT_EQ(u.count("bestmove"), 2) << u.e.output();
  u.e.send("ponderhit\n");
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_EQ(best[0], "h1h2");

  // A ponder miss: stop answers (the GUI drops it), the real move is searched.
  u.e.send("position startpos moves e2e4 e7e5\ngo ponder wtime 5000 btime 5000\n");
  pause(200);
  u.e.send("stop\n");
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  u.e.send("position startpos moves e2e4 c7c5\ngo wtime 5000 btime 5000\n");
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_TRUE(lineIsLegal(startFen, {"e2e4", "c7c5"}, {best[0]}));
  u.sync();
  EXPECT_EQ(u.count("bestmove"), 5) << u.e.output();
  u.quit();
}

TEST(UciProtocol, GoDepthOneWithoutLegalMoveAnswersNullMove) {
  UciEngine u;
  u.start();
  struct {
    const char *fen;
    const char *score;
  } const cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "mate 0"}, // mated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "cp 0"},   // stalemated
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(Replay(c.fen).legalMoves(), 0);
    u.e.send(std::string("position fen ") + c.fen + "\ngo depth 1\n");
    std::vector<std::string> best, infos;
    ASSERT_TRUE(u.bestmove(&best, &infos)) << u.e.output();
    EXPECT_EQ(best, std::vector<std::string>{"0000"});
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back(), std::string("info depth 0 score ") + c.score);
  }
  // depth 1 on a playable position still answers with a move.
  u.e.send("position startpos\ngo depth 1\n");
  std::vector<std::string> best;
  ASSERT_TRUE(u.bestmove(&best)) << u.e.output();
  EXPECT_TRUE(lineIsLegal(startFen, {}, {best[0]}));
  u.quit();
}


// A new game leaves nothing of the game before: the same fixed-depth search
// takes the same nodes in a fresh process and after another game's searches
// and ucinewgame (the selective search keeps its table and history across
// the searches of one game only).
TEST(UciProtocol, UcinewgameStartsTheSelectiveSearchAfresh) {
  UciEngine u;
  u.start();
  u.e.send("setoption name Selective value true\n");
  auto searchOf = [&](const char *position) {
    u.e.send(std::string(position) + "\ngo depth 9\n");
    std::vector<std::string> best, infos;
    EXPECT_TRUE(u.bestmove(&best, &infos)) << u.e.output();
    return lastNodes(infos);
  };
  const char *const game = "position startpos moves e2e4 e7e5";
  u.e.send("ucinewgame\n");
  const long long fresh = searchOf(game);
  EXPECT_GT(fresh, 0);
  searchOf("position fen r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - - 0 1");
  searchOf("position startpos moves d2d4 d7d5 c2c4");
  u.e.send("ucinewgame\n");
  EXPECT_EQ(searchOf(game), fresh);
  u.quit();
}
