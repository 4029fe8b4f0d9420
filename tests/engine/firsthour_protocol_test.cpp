// What an interface meets at its first start, through the real binary: an
// analysis in a book position, the last line of a search, the word on the
// book, the main table's size as the user set it, and a UCI GUI that sends
// its options before `uci`. Every wait is bounded.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gameflow_util.h"

using gft::Lines;
using gft::Thinking;
using vorektest::EngineOptions;
using vorektest::EngineProcess;

namespace {

constexpr int WAIT_MS = 20000;

const std::string shippedBookDir = std::string(VOREK_SOURCE_DIR) + "/data";

bool haveShippedBook() { return std::filesystem::exists(shippedBookDir + "/openings.bin"); }

EngineOptions withShippedBook() {
  EngineOptions opt;
  opt.environment = {"VOREK_BOOKDIR=" + shippedBookDir};
  return opt;
}

int countLines(const std::string &text, const std::string &prefix) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    n += l.rfind(prefix, 0) == 0;
  return n;
}

// An xboard thinking line without its time and move count: depth, score and
// principal line, what a row of the interface's window says.
bool thinkingRow(const std::string &l, std::string *row) {
  int depth, used = 0;
  double score, time;
  long long nodes;
  if (std::sscanf(l.c_str(), "%d %lf %lf %lld%n", &depth, &score, &time, &nodes, &used) != 4)
    return false;
  *row = std::to_string(depth) + " " + std::to_string(score) + l.substr(static_cast<size_t>(used));
  return true;
}

// The same of a UCI info line: everything but time, nodes and nps.
bool infoRow(const std::string &l, std::string *row) {
  if (l.rfind("info depth ", 0) != 0)
    return false;
  std::istringstream in(l);
  row->clear();
  for (std::string w; in >> w;) {
    if (w == "time" || w == "nodes" || w == "nps") {
      in >> w;
      continue;
    }
    *row += w + " ";
  }
  return true;
}

// Reads up to the line starting with `end`; the rows (`row`) of the lines
// before it, at least two, each differ from the one before.
void expectNoRowTwice(EngineProcess &e, Lines &in, const char *end,
                      bool (*row)(const std::string &, std::string *)) {
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(in.until(end, &line, WAIT_MS, &seen)) << e.output();
  std::vector<std::string> rows;
  for (const std::string &l : seen) {
    std::string r;
    if (row(l, &r))
      rows.push_back(r);
  }
  ASSERT_GE(rows.size(), 2u) << e.output();
  for (size_t i = 1; i < rows.size(); i++)
    EXPECT_NE(rows[i], rows[i - 1]) << e.output();
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0);
}

void xboardHandshake(EngineProcess &e, Lines &in) {
  e.send("xboard\nprotover 2\n");
  std::string line;
  ASSERT_TRUE(in.until("feature done=1", &line, WAIT_MS)) << e.output();
}

} // namespace

// The book is for choosing a move to play: an analysis searches, in a book
// position too, under both protocols.
struct BookAnalysisCase {
  bool uci;
  const char *moves; // coordinate moves from the start position, blank-separated
};

TEST(FirstHourProtocol, AnalysisInABookPositionPrintsLines) {
  if (!haveShippedBook())
    GTEST_SKIP() << "no shipped book in data/";
  const BookAnalysisCase cases[] = {{false, ""}, {false, "e2e4 b8c6"}, {true, ""}, {true, "e2e4 b8c6"}};
  for (const BookAnalysisCase &c : cases) {
    SCOPED_TRACE(std::string(c.uci ? "uci " : "xboard ") + c.moves);
    EngineProcess e(withShippedBook());
    ASSERT_TRUE(e.started());
    Lines in(e);
    std::string line;
    if (c.uci) {
      e.send("uci\n");
      ASSERT_TRUE(in.until("uciok", &line, WAIT_MS)) << e.output();
      e.send(std::string("position startpos") + (*c.moves ? " moves " : "") + c.moves + "\ngo infinite\n");
      ASSERT_TRUE(in.until("info depth ", &line, WAIT_MS)) << e.output();
      // Nothing is played before stop, which is then answered once.
      EXPECT_EQ(e.output().find("bestmove"), std::string::npos) << e.output();
      e.send("stop\n");
      ASSERT_TRUE(in.until("bestmove ", &line, WAIT_MS)) << e.output();
    } else {
      xboardHandshake(e, in);
      std::istringstream moves(c.moves);
      e.send("new\nforce\n");
      for (std::string m; moves >> m;)
        e.send(m + "\n");
      // The position is one of the book's: bk lists its moves.
      e.send("bk\nping 1\n");
      std::vector<std::string> seen;
      ASSERT_TRUE(in.until("pong 1", &line, WAIT_MS, &seen)) << e.output();
      ASSERT_FALSE(seen.empty()) << e.output();
      EXPECT_EQ(seen[0][0], ' ') << e.output();
      e.send("post\nanalyze\n");
      Thinking t;
      bool thinking = false;
      while (!thinking && in.next(&line, WAIT_MS))
        thinking = gft::parseThinking(line, &t);
      ASSERT_TRUE(thinking) << e.output();
      EXPECT_FALSE(t.line.empty()) << line;
      e.send("exit\n");
    }
    e.send("quit\n");
    EXPECT_EQ(e.wait(10000), 0) << e.output();
    EXPECT_EQ(countLines(e.output(), "move "), 0) << e.output();
  }
}

// Each search's last report is not a second copy of the line before it, in
// a search ended by its depth and in one ended by its time.
TEST(FirstHourProtocol, NoSearchRepeatsItsLastLine) {
  for (const char *limit : {"sd 4", "st 0.3"}) {
    SCOPED_TRACE(limit);
    EngineProcess e;
    ASSERT_TRUE(e.started());
    Lines in(e);
    xboardHandshake(e, in);
    e.send(std::string("nobook\npost\neasy\nnew\nforce\n") + limit + "\ngo\n");
    expectNoRowTwice(e, in, "move ", thinkingRow);
  }
  // The same under UCI.
  EngineProcess e;
  ASSERT_TRUE(e.started());
  Lines in(e);
  e.send("uci\nsetoption name OwnBook value false\nposition startpos\ngo depth 4\n");
  expectNoRowTwice(e, in, "bestmove ", infoRow);
}

// Where the book was looked for is said once: a comment line in xboard's
// handshake, an info string after uciok; bk says it too. A book that is
// found is named with its size.
TEST(FirstHourProtocol, MissingBookIsSaidOnceAndFoundBookNamed) {
  const std::string missing = "no book: openings.bin was looked for in the working directory";
  {
    EngineProcess e;
    ASSERT_TRUE(e.started());
    Lines in(e);
    xboardHandshake(e, in);
    e.send("xboard\nbk\nping 1\n");
    std::string line;
    ASSERT_TRUE(in.until("pong 1", &line, WAIT_MS)) << e.output();
    EXPECT_EQ(countLines(e.output(), "# " + missing), 1) << e.output();
    EXPECT_EQ(countLines(e.output(), " " + missing), 1) << e.output();
    e.send("quit\n");
    EXPECT_EQ(e.wait(10000), 0);
  }
  {
    EngineProcess e;
    ASSERT_TRUE(e.started());
    Lines in(e);
    e.send("uci\nisready\n");
    std::string line;
    ASSERT_TRUE(in.until("readyok", &line, WAIT_MS)) << e.output();
    EXPECT_EQ(countLines(e.output(), "info string " + missing), 1) << e.output();
    // After uciok, not among the lines the handshake is read from.
    EXPECT_GT(e.output().find("info string " + missing), e.output().find("uciok")) << e.output();
    e.send("quit\n");
    EXPECT_EQ(e.wait(10000), 0);
  }
  if (!haveShippedBook())
    return;
  EngineProcess e(withShippedBook());
  ASSERT_TRUE(e.started());
  Lines in(e);
  xboardHandshake(e, in);
  const std::string found = "# book: " + shippedBookDir + "/openings.bin, ";
  EXPECT_EQ(countLines(e.output(), found), 1) << e.output();
  EXPECT_NE(e.output().find(" positions\n", e.output().find(found)), std::string::npos) << e.output();
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0);
}

// The main table's size is one number: the configured 5 MiB (a table of 3
// MiB once rounded to whole entries) is announced as 5 in both protocols,
// a value set is announced as set, and xboard's `memory` never overrides a
// size the user gave the table itself.
TEST(FirstHourProtocol, MainTableShowsTheUsersSizeAndOwnSizeWinsOverMemory) {
  EngineOptions opt;
  opt.configExtra = "mainHashSize 5242880\n";
  auto spinOf = [](const std::string &text) {
    const std::string key = "feature option=\"Main table MiB -spin ";
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
  };
  // The main table's entries in k, from the report's fill row.
  auto mainEntries = [](EngineProcess &e, Lines &in) {
    in.skipAll();
    e.send("stat\n");
    std::string line;
    EXPECT_TRUE(in.until("stat <table>", &line, WAIT_MS)) << e.output();
    const std::string key = "<td>main TT fill</td><td>0/";
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
  };
  {
    EngineProcess e(opt);
    ASSERT_TRUE(e.started());
    Lines in(e);
    xboardHandshake(e, in);
    EXPECT_EQ(spinOf(e.output()), 5) << e.output();
    // memory alone sizes the main table: 14 MiB gives it 8.
    e.send("memory 14\nprotover 2\n");
    std::string line;
    ASSERT_TRUE(in.until("feature done=1", &line, WAIT_MS)) << e.output();
    EXPECT_EQ(spinOf(e.output()), 8) << e.output();
    EXPECT_NE(e.output().find("# memory 14 MiB: main table 8.0 MiB, pawn cache 2.0 MiB, each piece cache 2.0 MiB"),
              std::string::npos)
        << e.output();
    // 64 MiB asked: 2^22 entries of 12 bytes (48 MiB), announced as 64.
    e.send("option Main table MiB=64\nprotover 2\n");
    ASSERT_TRUE(in.until("feature done=1", &line, WAIT_MS)) << e.output();
    EXPECT_EQ(spinOf(e.output()), 64) << e.output();
    EXPECT_EQ(mainEntries(e, in), 4096);
    // xboard's memory before the next game leaves that table alone.
    e.send("new\nmemory 68\nprotover 2\n");
    ASSERT_TRUE(in.until("feature done=1", &line, WAIT_MS)) << e.output();
    EXPECT_EQ(spinOf(e.output()), 64) << e.output();
    EXPECT_EQ(mainEntries(e, in), 4096);
    EXPECT_NE(e.output().find("# memory 68 MiB: main table kept at its own size, pawn cache 9.7 MiB"),
              std::string::npos)
        << e.output();
    e.send("quit\n");
    EXPECT_EQ(e.wait(10000), 0);
  }
  // UCI: the same default; Hash as set is what uci announces next, and the
  // console's hash holds against memory as the option does.
  EngineProcess e(opt);
  ASSERT_TRUE(e.started());
  Lines in(e);
  e.send("uci\n");
  std::string line;
  ASSERT_TRUE(in.until("uciok", &line, WAIT_MS)) << e.output();
  EXPECT_NE(e.output().find("option name Hash type spin default 5 min 1 max 4096"), std::string::npos)
      << e.output();
  e.send("setoption name Hash value 6\nuci\n");
  ASSERT_TRUE(in.until("uciok", &line, WAIT_MS)) << e.output();
  EXPECT_NE(e.output().find("option name Hash type spin default 6 min 1 max 4096"), std::string::npos)
      << e.output();
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0);

  EngineProcess c(opt);
  ASSERT_TRUE(c.started());
  Lines cin(c);
  c.send("hash 3\nmemory 14\n");
  EXPECT_EQ(mainEntries(c, cin), 256);
  c.send("quit\n");
  EXPECT_EQ(c.wait(10000), 0);
}

// scid's game mode sends its options and isready before uci: a first line
// that only UCI has selects UCI mode and is carried out; isready is answered
// in either protocol at any time.
TEST(FirstHourProtocol, UciCommandsBeforeUciAreTaken) {
  const char *const firstLines[] = {
      "setoption name OwnBook value false",
      "isready",
      "ucinewgame",
      "position startpos moves e2e4",
  };
  for (const char *first : firstLines) {
    SCOPED_TRACE(first);
    EngineProcess e;
    ASSERT_TRUE(e.started());
    Lines in(e);
    e.send(std::string(first) + "\nsetoption name Hash value 2\nsetoption name Selective value true\nisready\n");
    std::string line;
    ASSERT_TRUE(in.until("readyok", &line, WAIT_MS)) << e.output();
    e.send("uci\n");
    ASSERT_TRUE(in.until("uciok", &line, WAIT_MS)) << e.output();
    // The options sent before uci are in force.
    EXPECT_NE(e.output().find("option name Hash type spin default 2 "), std::string::npos) << e.output();
    EXPECT_NE(e.output().find("option name Selective type check default true"), std::string::npos) << e.output();
    e.send("position startpos\ngo depth 3\n");
    ASSERT_TRUE(in.until("bestmove ", &line, WAIT_MS)) << e.output();
    EXPECT_EQ(e.output().find("unknown command"), std::string::npos) << e.output();
    EXPECT_EQ(e.output().find("illegal move"), std::string::npos) << e.output();
    EXPECT_EQ(e.output().find("info string setoption ignored"), std::string::npos) << e.output();
    e.send("quit\n");
    EXPECT_EQ(e.wait(10000), 0);
  }
  // Under xboard isready is answered too, and it selects nothing.
  EngineProcess e;
  ASSERT_TRUE(e.started());
  Lines in(e);
  xboardHandshake(e, in);
  e.send("isready\nping 3\n");
  std::string line;
  ASSERT_TRUE(in.until("readyok", &line, WAIT_MS)) << e.output();
  ASSERT_TRUE(in.until("pong 3", &line, WAIT_MS)) << e.output();
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0);
}
