// The game log and the settings commands.

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <regex>

#include "../book/book_helpers.h"
#include "pipe_helper.h"

using booktest::readFile;
using booktest::writeFile;

namespace {

// Tests the settings commands and the game log at three levels: handlers called directly through
// run(), whole command lines through sepParse, and a separate engine process. Handlers change
// global flags and tables and leave their answer in responseBuffer, which reply() copies. For the
// log, cmdLog switches logging on, logSearchStart writes the board into a numbered file, and
// closeLog ends the game so that the next search takes a new number. Tests that expect silence
// have to clear responseBuffer first.
class SettingsCommands : public booktest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    responseBuffer[0] = '\0';
  }

  // Runs a handler on the words after its own, as the dispatcher does.
  int run(int (*handler)(char **), std::vector<std::string> words) {
    // The pointers lead into the strings of `words`, which is this call's own copy. The handler
    // may therefore write to them, but they are gone once run() returns.
    std::vector<char *> args;
    for (std::string &w : words)
      args.push_back(w.data());
    // The null pointer marks the end of the words. With an empty list it is the only element,
    // which is how a missing parameter looks to a handler.
    args.push_back(nullptr);
    return handler(args.data());
  }

  std::string reply() const { return responseBuffer; }
};

// The first four fields of the start position in FEN, without the two move counters. The logs are
// searched for it as a substring.
const char *const startFenText = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

using GameLog = SettingsCommands;

} // namespace

TEST_F(GameLog, LogTakesTheNextFreeNumber) {
  writeFile("vorek0000.log", "first game\n");
  writeFile("vorek0001.log", "second game\n");
  run(cmdLog, {});
  logSearchStart();
  ASSERT_TRUE(std::filesystem::exists("vorek0002.log"));
  EXPECT_EQ(readFile("vorek0000.log"), "first game\n");
  EXPECT_EQ(readFile("vorek0001.log"), "second game\n");
  std::string log = readFile("vorek0002.log");
  EXPECT_NE(log.find(startFenText), std::string::npos) << log;
  EXPECT_NE(log.find("+---+---+"), std::string::npos);
  // The next search of the same game writes into the same file.
  logSearchStart();
  EXPECT_FALSE(std::filesystem::exists("vorek0003.log"));
  std::string twice = readFile("vorek0002.log");
  // No move is made between the two searches, so the second one appends the same text again and
  // the size doubles exactly.
  EXPECT_EQ(twice.size(), 2 * log.size());
}

TEST_F(GameLog, EachGameGetsItsOwnLog) {
  run(cmdLog, {});
  logSearchStart();
  // `new` closes the file and leaves logging on.
  closeLog();
  EXPECT_EQ(flags.log, 1);
  logSearchStart();
  EXPECT_TRUE(std::filesystem::exists("vorek0000.log"));
  EXPECT_TRUE(std::filesystem::exists("vorek0001.log"));
  EXPECT_FALSE(std::filesystem::exists("vorek0002.log"));
}

TEST_F(GameLog, ExistingNamesAreNeverTruncatedOrFollowed) {
  // A dangling link cannot be opened for reading but exists: it is passed
  // over, and nothing is created where it points.
  std::filesystem::create_symlink("elsewhere.txt", "vorek0000.log");
  run(cmdLog, {});
  logSearchStart();
  // exists() follows links, so asking for vorek0000.log would say nothing here. Writing through
  // the link would show as a new elsewhere.txt.
  EXPECT_FALSE(std::filesystem::exists("elsewhere.txt"));
  EXPECT_TRUE(std::filesystem::exists("vorek0001.log"));
}

TEST_F(GameLog, NoLogWithoutTheCommandAndNoneAfterNolog) {
  logSearchStart();
  EXPECT_FALSE(std::filesystem::exists("vorek0000.log"));
  run(cmdLog, {});
  logSearchStart();
  run(cmdNolog, {});
  EXPECT_EQ(flags.log, 0);
  EXPECT_EQ(logfile, nullptr);
  logSearchStart();
  // The search made while logging was on has already taken 0000, so a log written after nolog
  // would appear under 0001.
  EXPECT_FALSE(std::filesystem::exists("vorek0001.log"));
}

TEST_F(GameLog, UncreatableLogIsReportedOnceAndTheSearchGoesOn) {
  // With the working directory removed, a relative file name can no longer be created, whatever
  // rights the test runs with.
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(path("gone"));
  run(cmdLog, {});
  logSearchStart();
  EXPECT_EQ(logfile, nullptr);
  EXPECT_NE(reply().find("cannot create game log vorek0000.log"), std::string::npos) << reply();
  responseBuffer[0] = '\0';
  logSearchStart();
  EXPECT_EQ(reply(), "");
  // A new log command asks again, and so reports again.
  run(cmdLog, {});
  logSearchStart();
  EXPECT_NE(reply().find("cannot create game log"), std::string::npos);
  // Leaves the removed directory, in which even asking for the current path fails.
  std::filesystem::current_path(dir_);
}

// A full disk stopped the log mid-line with no word. The write error is
// injected by a file-size limit: the write that crosses it is cut short, as
// on a full disk, and fails.
TEST_F(GameLog, FailedWriteIsReportedOnceAndLeavesNoTornLine) {
  run(cmdLog, {});
  logSearchStart();
  const uintmax_t boardBytes = std::filesystem::file_size("vorek0000.log");
  ASSERT_GT(boardBytes, 0u);
  // The pointer is kept in a local variable, so the second call below still reaches the sink after
  // the log has been closed.
  const LineSink sink = thinkingLogSink.load();
  ASSERT_NE(sink, nullptr);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Ignored, it lets the write return an error, which is
  // the case under test.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The line below is 63 bytes long, so a limit 40 bytes past the board falls inside it. Only the
  // soft limit is lowered, which lets the test raise it again without privileges.
  small.rlim_cur = rlim_t(boardBytes + 40);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string line = " 5    0.25   123  e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1\n";
  sink(line.c_str()); // crosses the limit: cut short
  const std::string message = reply();
  responseBuffer[0] = '\0';
  sink(line.c_str()); // the log is closed: nothing, no second message
  logSearchStart();   // nor at the next search of the same game
  // The old limit comes back before the signal handler, so at no point is the small limit in force
  // with the default action. Both are restored before the files are looked at and the next log is
  // written.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("game log vorek0000.log: "), std::string::npos) << message;
  EXPECT_NE(message.find(", logging stopped for this game"), std::string::npos) << message;
  EXPECT_EQ(message.find("cut off"), std::string::npos) << message;
  EXPECT_EQ(reply(), "");
  EXPECT_EQ(logIsOpen(), 0);
  const std::string log = readFile("vorek0000.log");
  EXPECT_EQ(log.size(), boardBytes); // cut back to the last whole item
  EXPECT_EQ(log.back(), '\n');
  EXPECT_FALSE(std::filesystem::exists("vorek0001.log"));
  // The next game logs again.
  closeLog();
  logSearchStart();
  EXPECT_TRUE(std::filesystem::exists("vorek0001.log"));
}

TEST_F(SettingsCommands, TableSizeRepliesShowTheSizeObtained) {
  struct Case {
    int (*handler)(char **);
    const char *arg;
    const char *reply;
    const HashTable *table;
    uint32_t entries;
  };
  // The entry count is the largest power of two that fits the size asked for. Main and pawn
  // entries take 12 bytes: 64 MBytes hold about 5.6 million, so 4096 k are made, and these fill 48
  // MBytes. Piece entries take 8 bytes, so 8 MBytes are used in full. A table of 64 k entries
  // fills 768 KBytes, shown as 0 MBytes.
  const Case cases[] = {
      {cmdHash, "64", "main hashtable set to 48 MBytes, 4096 k Entrys", &mainHash, 1u << 22},
      {cmdHash, "100", "main hashtable set to 96 MBytes, 8192 k Entrys", &mainHash, 1u << 23},
      {cmdHash, "1", "main hashtable set to 0 MBytes, 64 k Entrys", &mainHash, 1u << 16},
      {cmdHashp, "8", "pawn hashtable set to 6 MBytes, 512 k Entrys", &pawnHash, 1u << 19},
      {cmdHasha, "8", "piece hashtables set to 8 MBytes, 1024 k Entrys each", &blackHash, 1u << 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    // The return value is the number of words the handler used up: 1 here, although a second word
    // follows. -1 stands for a usage error.
    EXPECT_EQ(run(c.handler, {c.arg, "next"}), 1);
    EXPECT_EQ(reply().rfind(c.reply, 0), 0u) << reply();
    EXPECT_EQ(c.table->entries, c.entries);
  }
  EXPECT_EQ(whiteHash.entries, 1u << 20);
}

TEST_F(SettingsCommands, AllTablesTogetherStayWithinTheMemoryLimit) {
  hashMemoryLimit = 64u << 20;
  auto total = [] { return mainHash.size + pawnHash.size + whiteHash.size + blackHash.size; };
  struct Case {
    int (*handler)(char **);
    const char *arg;
    const char *said; // protocol mode: every line the command gave
  };
  // The cases build on each other, as each finds the tables the earlier ones left. After the
  // first, 48 of the 64 MBytes are taken, and what remains is shared by two piece tables, just
  // under 8 MBytes each. That is too little for 1024 k entries of 8 bytes, so they get 512 k. The
  // pawn table then has 64 - 48 - 2 * 4 = 8 MBytes.
  const Case cases[] = {
      {cmdHash, "100",
       "hash: 100 MBytes asked, 63 MBytes left beside the other tables (half of physical memory)\n"
       "main hashtable set to 48 MBytes, 4096 k Entrys\n"},
      {cmdHasha, "16",
       "hasha: 16 MBytes asked, 7 MBytes left beside the other tables (half of physical memory)\n"
       "piece hashtables set to 4 MBytes, 512 k Entrys each\n"},
      {cmdHashp, "4096",
       "hashp: 4095 MBytes asked, 8 MBytes left beside the other tables (half of physical memory)\n"
       "pawn hashtable set to 6 MBytes, 512 k Entrys\n"},
      {cmdHasha, "0.5", "piece hashtables set to 0 MBytes, 64 k Entrys each\n"}, // fits: said as ever
  };
  flags.xboard = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(c.handler, {c.arg}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
    EXPECT_LE(total(), hashMemoryLimit);
    EXPECT_EQ(whiteHash.size, blackHash.size);
  }
  flags.xboard = 0;
  hashMemoryLimit = 0;
}

TEST_F(SettingsCommands, UnusableTableSizeAnswersUsageAndKeepsTheTable) {
  struct Case {
    int (*handler)(char **);
    const char *usage;
    const HashTable *table;
  };
  const Case commands[] = {{cmdHash, "usage: hash <hashsize in MByte>", &mainHash},
                           {cmdHashp, "usage: hashp <hashsize in MByte>", &pawnHash},
                           {cmdHasha, "usage: hasha <hashsize in MByte>", &whiteHash}};
  for (const Case &c : commands) {
    // Size and address are both remembered, so a table freed and allocated again at the same size
    // would normally be noticed too.
    uint32_t entries = c.table->entries;
    const uint8_t *base = c.table->base;
    for (const char *arg : {"", "abc", "0", "-3", "nan", "-inf", "inf", "1e300", "5e3junk", "4097", "8x"}) {
      SCOPED_TRACE(std::string(c.usage) + " / " + arg);
      responseBuffer[0] = '\0';
      EXPECT_EQ(run(c.handler, {arg}), -1);
      EXPECT_EQ(reply().rfind(c.usage, 0), 0u) << reply();
      EXPECT_EQ(c.table->entries, entries);
      EXPECT_EQ(c.table->base, base);
    }
    EXPECT_EQ(run(c.handler, {}), -1);
    EXPECT_EQ(reply().rfind(c.usage, 0), 0u);
  }
}

TEST(HashArgument, SizesUpToTheSizeFieldAndNothingOdd) {
  EXPECT_EQ(hashArgBytes("1"), 1048576u);
  EXPECT_EQ(hashArgBytes("0.5"), 524288u);
  EXPECT_EQ(hashArgBytes("5e1"), 50u * 1048576u);
  EXPECT_EQ(hashArgBytes("4095.9"), uint64_t(std::rint(4095.9 * 1048576.0)));
  // 4096 MiB would wrap the 32-bit size to zero: the largest table that fits.
  EXPECT_EQ(hashArgBytes("4096"), uint64_t(UINT32_MAX));
  // Beyond it, or not a whole number word: refused.
  for (const char *bad : {"", "x", "0", "-1", "nan", "0.0000001", "4097", "5000", "1e30", "1e300", "inf",
                          "5e3junk", "64MB", "64 "})
    EXPECT_EQ(hashArgBytes(bad), 0u) << bad;
}

TEST_F(SettingsCommands, DebugTakesOneIntegerParameter) {
  flags.debug = 3;
  EXPECT_EQ(run(cmdDebug, {}), -1);
  EXPECT_EQ(reply().rfind("debug takes one parameter", 0), 0u);
  responseBuffer[0] = '\0';
  EXPECT_EQ(run(cmdDebug, {""}), -1);
  EXPECT_EQ(reply().rfind("debug takes one parameter", 0), 0u);
  // A missing or empty parameter is a usage error, but a word that is no number is used up and
  // answered with 1, so the rest of a command line would still run.
  EXPECT_EQ(run(cmdDebug, {"high", "next"}), 1);
  EXPECT_EQ(reply().rfind("debug: wrong parameter", 0), 0u);
  EXPECT_EQ(flags.debug, 3);
  EXPECT_EQ(run(cmdDebug, {"-7"}), 1);
  EXPECT_EQ(flags.debug, -7);
  // Beyond 32 bits: refused, the level stays.
  for (const char *big : {"99999999999", "2147483648", "-2147483649", "999999999999999999999999"}) {
    responseBuffer[0] = '\0';
    EXPECT_EQ(run(cmdDebug, {big}), 1);
    EXPECT_EQ(reply().rfind("debug: wrong parameter", 0), 0u) << big;
    EXPECT_EQ(flags.debug, -7) << big;
  }
  EXPECT_EQ(run(cmdDebug, {"2147483647"}), 1);
  EXPECT_EQ(flags.debug, 2147483647);
}

TEST_F(SettingsCommands, SwitchesAndTheirReplies) {
  EXPECT_EQ(run(cmdNobook, {"x"}), 0);
  EXPECT_EQ(flags.nobook, 1);
  EXPECT_EQ(reply().rfind("not using opening book", 0), 0u);
  EXPECT_EQ(run(cmdBook, {}), 0);
  EXPECT_EQ(flags.nobook, 0);
  EXPECT_EQ(reply().rfind("using opening book", 0), 0u);
  // Cleared so that the empty reply at the end shows that post and nopost answer nothing.
  responseBuffer[0] = '\0';
  run(cmdPost, {});
  EXPECT_EQ(flags.post, 1);
  run(cmdNopost, {});
  EXPECT_EQ(flags.post, 0);
  EXPECT_EQ(reply(), "");
}

namespace {

// Engines started while it lives find no book outside their working
// directory, so every `go` searches.
struct NoBookEnv {
  NoBookEnv() { setenv(BOOK_DIR_ENV, "", 1); }
  ~NoBookEnv() { unsetenv(BOOK_DIR_ENV); }
};

} // namespace

TEST(GameLogProtocol, LogSearchNewSearchWritesOneFilePerGame) {
  // Declared before the engine, so the variable is set when the process starts and is removed only
  // after the engine object is gone.
  NoBookEnv env;
  vorektest::EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("xboard\nprotover 2\nlog\nlevel 40 0:10 0\nnew\ngo\n");
  ASSERT_TRUE(e.waitFor("move ", 30000)) << e.output();
  // The second wait looks only at output from here on. Without the mark it would find the first
  // game's move and return at once.
  size_t mark = e.output().size();
  e.send("new\ngo\n");
  ASSERT_TRUE(e.waitFor("move ", 30000, mark)) << e.output();
  e.send("quit\n");
  EXPECT_EQ(e.wait(), 0);
  std::string dir = e.workDir() + "/";
  ASSERT_TRUE(std::filesystem::exists(dir + "vorek0000.log"));
  ASSERT_TRUE(std::filesystem::exists(dir + "vorek0001.log"));
  EXPECT_FALSE(std::filesystem::exists(dir + "vorek0002.log"));
  // Each holds the board of its search and the search's console-style
  // thinking lines ("%4.1f %s %8.1f %s").
  for (const char *name : {"vorek0000.log", "vorek0001.log"}) {
    std::string log = readFile(dir + name);
    SCOPED_TRACE(name + std::string(":\n") + log);
    EXPECT_NE(log.find(startFenText), std::string::npos);
    // The pattern wants a line that starts with a number with one decimal, then a score column and
    // a second such number, as the format gives them. The leading newline means that the line
    // cannot be the first of the file.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n *\d+\.\d [-+ ][^\n]* +\d+\.\d )")));
  }
}

TEST_F(SettingsCommands, DispatcherRunsTheCommandsAndDropsTheLineAfterAUsageError) {
  flags.debug = 0;
  sepParse("nobook hash 1 debug 5 post");
  EXPECT_EQ(flags.nobook, 1);
  EXPECT_EQ(mainHash.entries, 1u << 16);
  EXPECT_EQ(flags.debug, 5);
  EXPECT_EQ(flags.post, 1);
  // "lots" is a usage error, so `debug 9 nopost` must not run: the level stays 5 and post stays
  // on.
  sepParse("hashp lots debug 9 nopost");
  EXPECT_EQ(reply().rfind("usage: hashp <hashsize in MByte>", 0), 0u) << reply();
  EXPECT_EQ(flags.debug, 5);
  EXPECT_EQ(flags.post, 1);
  sepParse("debug");
  EXPECT_EQ(reply().rfind("debug takes one parameter", 0), 0u);
  sepParse("log nolog book");
  EXPECT_EQ(flags.log, 0);
  EXPECT_EQ(flags.nobook, 0);
}
