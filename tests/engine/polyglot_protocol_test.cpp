// A Polyglot book set through each of its four ways (command, xboard file
// option, UCI string option, configuration key), played from and listed by
// bk through the real binary; a refused file leaves the engine running.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "book/polyglot.h"
#include "pipe_helper.h"

using vorektest::EngineOptions;
using vorektest::EngineProcess;
using vorektest::TempDir;

namespace {

constexpr uint64_t START_KEY = 0x463b96181691fc9cULL;
// Stored moves: to file | to rank << 3 | from file << 6 | from rank << 9.
constexpr uint16_t E2E4 = 4 | 3 << 3 | 4 << 6 | 1 << 9;
constexpr uint16_t D2D4 = 3 | 3 << 3 | 3 << 6 | 1 << 9;

// The start position with 1. e4 (weight 3) and 1. d4 (weight 1), in a
// directory whose name holds a blank, as a file chooser may give.
std::string writeSmallBook(const std::string &dir) {
  const std::string sub = dir + "/my books";
  std::filesystem::create_directory(sub);
  std::ofstream out(sub + "/small.bin", std::ios::binary);
  for (const PolyglotEntry &e : {PolyglotEntry{START_KEY, E2E4, 3, 0}, PolyglotEntry{START_KEY, D2D4, 1, 0}}) {
    uint8_t bytes[POLYGLOT_ENTRY_BYTES];
    encodePolyglotEntry(e, bytes);
    out.write(reinterpret_cast<const char *>(bytes), sizeof bytes);
  }
  return sub + "/small.bin";
}

} // namespace

TEST(PolyglotProtocol, XboardFileOptionSetsTheBookThatBkListsAndPlayFollows) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string book = writeSmallBook(dir.path);
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("xboard\nprotover 2\n");
  ASSERT_TRUE(e.waitFor("feature done=1")) << e.output();
  EXPECT_NE(e.output().find("feature option=\"Polyglot book -file \"\n"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find("feature option=\"Polyglot best by weight -check 0\"\n"), std::string::npos);

  e.send("option Polyglot book=" + book + "\nbk\nping 1\n");
  ASSERT_TRUE(e.waitFor("pong 1")) << e.output();
  EXPECT_NE(e.output().find(": 2 entries"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find(" e2-e4 3 75.0% polyglot\n d2-d4 1 25.0% polyglot\n"), std::string::npos) << e.output();

  // The heaviest move, played at once without a thinking line.
  e.send("option Polyglot best by weight=1\npost\nnew\ngo\n");
  ASSERT_TRUE(e.waitFor("move ")) << e.output();
  const std::string out = e.output();
  EXPECT_NE(out.find("move e2-e4\n"), std::string::npos) << out;

  // An empty value turns the book off.
  const size_t mark = e.output().size();
  e.send("option Polyglot book=\nbk\nping 2\n");
  ASSERT_TRUE(e.waitFor("pong 2", vorektest::DEFAULT_TIMEOUT_MS, mark)) << e.output();
  EXPECT_EQ(e.output().find("polyglot", mark), std::string::npos) << e.output().substr(mark);
}

TEST(PolyglotProtocol, UciBookFileOption) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string book = writeSmallBook(dir.path);
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("uci\n");
  ASSERT_TRUE(e.waitFor("uciok")) << e.output();
  EXPECT_NE(e.output().find("option name BookFile type string default <empty>\n"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find("option name BestBookMove type check default false\n"), std::string::npos);
  e.send("setoption name BookFile value " + book + "\nsetoption name BestBookMove value true\n" +
         "position startpos\ngo depth 3\n");
  ASSERT_TRUE(e.waitFor("bestmove")) << e.output();
  EXPECT_NE(e.output().find("info string BookFile: " + book + ", 2 entries\n"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find("bestmove e2e4"), std::string::npos) << e.output();
  e.send("setoption name BookFile value <empty>\nisready\n");
  ASSERT_TRUE(e.waitFor("readyok")) << e.output();
  EXPECT_NE(e.output().find("info string BookFile: none\n"), std::string::npos) << e.output();
  // A refusal is an info line too.
  const size_t mark = e.output().size();
  e.send("setoption name BookFile value " + dir.path + "\nisready\n");
  ASSERT_TRUE(e.waitFor("readyok", vorektest::DEFAULT_TIMEOUT_MS, mark)) << e.output();
  EXPECT_NE(e.output().find("info string BookFile: " + dir.path + " is not a regular file: no Polyglot book used\n", mark),
            std::string::npos)
      << e.output().substr(mark);
}

TEST(PolyglotProtocol, ConfigurationKeyAndCommandRefusalsKeepTheEngineRunning) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string book = writeSmallBook(dir.path);
  {
    EngineOptions opt;
    opt.configExtra = "polyglotBook " + book.substr(0, book.find(' ')) + "\n"; // a path cut at the blank
    opt.configExtra += "polyglotBest on\n";
    EngineProcess e(opt);
    ASSERT_TRUE(e.started());
    e.send("ping 1\n");
    ASSERT_TRUE(e.waitFor("pong 1")) << e.output();
    EXPECT_NE(e.output().find("is missing: no Polyglot book used"), std::string::npos) << e.output();
  }
  const std::string plain = dir.path + "/plain.bin";
  std::filesystem::copy_file(book, plain);
  EngineOptions opt;
  opt.configExtra = "polyglotBook " + plain + "\npolyglotBest on\n";
  EngineProcess e(opt);
  ASSERT_TRUE(e.started());
  e.send("xboard\nprotover 2\nnew\ngo\n");
  ASSERT_TRUE(e.waitFor("move ")) << e.output();
  EXPECT_NE(e.output().find("move e2-e4\n"), std::string::npos) << e.output();

  // A FIFO and a directory are refused at once, never waited on; the command
  // without a path turns the book off.
  ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
  e.send("polyglotbook " + dir.path + "/fifo\npolyglotbook " + dir.path + "\npolyglotbook\npolyglotbest maybe\nping 2\n");
  ASSERT_TRUE(e.waitFor("pong 2", 5000)) << e.output();
  EXPECT_NE(e.output().find("fifo is not a regular file"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find("no Polyglot book\n"), std::string::npos) << e.output();
  EXPECT_NE(e.output().find("usage: polyglotbest on|off\n"), std::string::npos) << e.output();
}
