// The input loop and the dispatcher, driven through the real binary as an
// interface drives it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "pipe_helper.h"

using vorektest::EngineOptions;
using vorektest::EngineProcess;
using vorektest::Input;
using vorektest::runEngine;
using vorektest::TempDir;

namespace {

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

const std::vector<std::string> featureLines = {
    "feature stat=1",
    "feature ping=1",
    "feature setboard=1",
    "feature playother=0",
    "feature time=0",
    "feature draw=0",
    "feature sigint=0",
    "feature sigterm=0",
    "feature reuse=1",
    "feature analyze=1",
    "feature colors=1",
    "feature name=0",
    "feature ics=0",
    "feature myname=\"Vorek 0.4 by the Vorek team\"",
    // The engine options, then the memory and thread settings, before the end.
    "feature option=\"Main table MiB -spin 1 1 4095\"",
    "feature option=\"Opening book -check 1\"",
    "feature option=\"Permanent hash -check 1\"",
    "feature option=\"Game log -check 0\"",
    "feature option=\"Selective search -check 0\"",
    "feature option=\"Polyglot best by weight -check 0\"",
    "feature option=\"Resign moves -spin 0 0 1000\"",
    "feature option=\"Resign threshold cp -spin 800 1 100000\"",
    "feature option=\"Tuned evaluation -check 1\"",
    "feature option=\"Polyglot book -file \"",
    "feature memory=1",
    "feature smp=1",
    "feature done=1",
};

void expectHandshake(const std::string &out) {
  SCOPED_TRACE(out);
  std::vector<std::string> l = lines(out);
  const size_t end = 7 + featureLines.size();
  ASSERT_EQ(l.size(), end + 3);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1].rfind("Vorek 0.4.4 ", 0), 0u);
  EXPECT_EQ(l[1].back(), ']');
  EXPECT_NE(l[2].find('['), std::string::npos);
  EXPECT_EQ(l[2].back(), ']');
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "Vorek is running now in xboard mode");
  EXPECT_EQ(l[5], "");
  // Where the book was looked for, as a comment xboard only logs.
  EXPECT_EQ(l[6], "# no book: openings.bin was looked for in the working directory");
  for (size_t i = 0; i < featureLines.size(); i++)
    EXPECT_EQ(l[7 + i], featureLines[i]);
  // protover consumes its version number: an interface would take an
  // "illegal move" answer for a rejected move.
  EXPECT_EQ(l[end], "pong 7");
  EXPECT_EQ(l[end + 1], "");
  EXPECT_EQ(l[end + 2], "foobarbaz: unknown command");
  // Every protocol message ends with a line break.
  EXPECT_EQ(out.back(), '\n');
}

} // namespace

TEST(Protocol, HandshakeAnswersIdentificationFeaturesPongAndUnknownWord) {
  auto r = runEngine("xboard\nprotover 2\nping 7\nfoobarbaz\nquit\n");
  expectHandshake(r.out);
  EXPECT_EQ(r.status, 0);
}

TEST(Protocol, EndOfInputEndsWithStatusZero) {
  auto r = runEngine("xboard\nprotover 2\nping 7\nfoobarbaz\n");
  expectHandshake(r.out);
  EXPECT_EQ(r.status, 0);
}

TEST(Protocol, AnswersArriveWhileInputStaysOpen) {
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("ping 1\n");
  ASSERT_TRUE(e.waitFor("pong 1\n", 10000));
  e.send("ping 2\n");
  ASSERT_TRUE(e.waitFor("pong 2\n", 10000));
  e.send("quit\n");
  EXPECT_EQ(e.wait(), 0);
  EXPECT_EQ(e.output(), "pong 1\npong 2\n");
}

// Standard input that is no terminal means an interface (or a script) drives
// the engine: replies go to standard output, no prompt, no screen.
TEST(Protocol, InputOtherThanTerminalSelectsProtocolMode) {
  EngineOptions devNull;
  devNull.input = Input::DevNull;
  devNull.args = {"ping", "3"};
  auto r = runEngine("", devNull);
  EXPECT_EQ(r.out, "pong 3\n");
  EXPECT_EQ(r.status, 0);

  EngineOptions file;
  file.input = Input::File;
  file.inputFile = "commands.txt";
  // The last line has no line break: it still runs before the end.
  file.inputText = "ping 4\nping 5";
  r = runEngine("", file);
  EXPECT_EQ(r.out, "pong 4\npong 5\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Protocol, CommandLineWordsRunAsCommandsWithDashesStripped) {
  EngineOptions opt;
  opt.input = Input::DevNull;
  opt.args = {"-xboard", "--ping", "6"};
  auto r = runEngine("", opt);
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 8u) << r.out;
  EXPECT_EQ(l[4], "Vorek is running now in xboard mode");
  EXPECT_EQ(l[6].rfind("# no book: ", 0), 0u) << r.out;
  EXPECT_EQ(l[7], "pong 6");
  EXPECT_EQ(r.status, 0);
}

struct LineCase {
  const char *name;
  std::string input;
  std::string expected;
};

// Keeps the test names that ctest lists short.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ProtocolLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProtocolLines, Answer) {
  auto r = runEngine(GetParam().input);
  EXPECT_EQ(r.out, GetParam().expected);
  EXPECT_EQ(r.status, 0);
}

static const std::string x249(249, 'x');

INSTANTIATE_TEST_SUITE_P(
    Protocol, ProtocolLines,
    ::testing::Values(
        // 254 bytes make a line; the rest is a line of its own.
        LineCase{"LongLineIsSplitAt254Bytes", "ping " + x249 + std::string(11, 'y') + "\n",
                 "pong " + x249 + "\n\nyyyyyyyyyyy: unknown command\n"},
        LineCase{"LineOfExactly254BytesThenNewline", "ping " + x249 + "\nping 8\n",
                 "pong " + x249 + "\npong 8\n"},
        LineCase{"LineOf253Bytes", "ping " + std::string(248, 'x') + "\nping 8\n",
                 "pong " + std::string(248, 'x') + "\npong 8\n"},
        LineCase{"CarriageReturnIsABlank", "ping 7\r\nping\r\nquit\r\n", "pong 7\npong \n"},
        LineCase{"NulByteIsABlank", std::string("ping\0 5\n", 8), "pong 5\n"},
        LineCase{"PingAtEndOfLineAnswersEmptyToken", "ping\nping 9\n", "pong \npong 9\n"},
        LineCase{"AcceptedAtEndOfLineIsIgnored", "accepted\naccepted ping\nping 1\n",
                 "pong 1\n"},
        LineCase{"AcceptedConsumesItsFeature", "accepted ping 2\n", "\nillegal move: 2\n"},
        LineCase{"RunsOfBlanksSeparateCommands", "  ping  1   ping 2  \n", "pong 1\npong 2\n"},
        LineCase{"TabIsNoSeparator", "ping\t77\n", "\nping\t77: unknown command\n"},
        LineCase{"EmptyLinesAreHarmless", "\n\n \nping 1\n", "pong 1\n"},
        LineCase{"QuitEndsBeforeTheRestOfTheLine", "ping 1 quit ping 2\nping 3\n", "pong 1\n"},
        LineCase{"ExitEndsLikeQuit", "ping 1 exit ping 2\n", "pong 1\n"},
        LineCase{"RandomAndComputerDoNothing", "random computer ping 1\n", "pong 1\n"},
        LineCase{"ShortUnknownWordIsAMove", "xyz abcdef\n",
                 "\nillegal move: xyz\n\nillegal move: abcdef\n"},
        LineCase{"LongUnknownWordIsUnknownCommand", "abcdefg playother variant\n",
                 "\nabcdefg: unknown command\n\nplayother: unknown command\n"
                 "\nvariant: unknown command\n"},
        LineCase{"CommandWordsAreCaseSensitive", "PING\n", "\nillegal move: PING\n"},
        LineCase{"DashesAloneMakeAnEmptyWord", "-- ping 1\n", "pong 1\n"},
        LineCase{"SetboardWithoutPositionAnswersUsage", "setboard\nping 1\n",
                 "usage: setboard <fen-board-position>\npong 1\n"},
        LineCase{"SetboardConsumesFourFields",
                 "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 ping 5\n",
                 "pong 5\n"},
        LineCase{"SetboardRefusesBadPlacement", "setboard rnbqkbnr/ppxppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n",
                 "tellusererror Illegal position\n"},
        LineCase{"NewAnswersNothing", "new\nping 1\n", "pong 1\n"},
        LineCase{"SelectiveSwitchesAndAnswers", "selective on\nselective off ping 1\n",
                 "selective search on\nselective search off\npong 1\n"},
        LineCase{"SelectiveWithoutOnOrOffAnswersUsage", "selective\nselective yes ping 1\nping 2\n",
                 "usage: selective on|off\nusage: selective on|off\npong 2\n"},
        LineCase{"EvaluationSwitchesAndAnswers", "evaluation specified\nevaluation tuned ping 1\n",
                 "evaluation specified\nevaluation tuned\npong 1\n"},
        // A refused word keeps the setting: the answer after it still says specified.
        LineCase{"EvaluationWithAnUnknownWordAnswersUsageAndKeepsTheSetting",
                 "evaluation specified\nevaluation foo\nevaluation\noption Tuned evaluation=0\nping 2\n",
                 "evaluation specified\nusage: evaluation specified|tuned\nusage: evaluation specified|tuned\n"
                 "pong 2\n"},
        // The option's name holds a blank: the rest of the line is the setting.
        LineCase{"SelectiveOptionIsTakenSilently", "option Selective search=1\noption Selective search=0\nping 2\n",
                 "pong 2\n"},
        // Numbers beyond any range are refused, not clamped or taken.
        LineCase{"CoresAndMemoryRefuseNumbersOutOfRange",
                 "cores 99999999999999999999\ncores 0\nmemory 99999999999999999999\nmemory 2000000\nping 1\n",
                 "usage: cores <number>\nusage: cores <number>\nusage: memory <MByte for all tables>\n"
                 "usage: memory <MByte for all tables>\npong 1\n"},
        LineCase{"PerftWithoutDepthAnswersUsageAndDropsTheLine",
                 "perft ping 1\nperft\nperft 0 ping 2\nperft -1\nperft 2x\nping 3\n",
                 "usage: perft <depth>\nusage: perft <depth>\nusage: perft <depth>\n"
                 "usage: perft <depth>\nusage: perft <depth>\npong 3\n"}),
    [](const ::testing::TestParamInfo<LineCase> &p) { return std::string(p.param.name); });

// Every weight a line, named, then a count; a word after the list is the
// next command's.
TEST(Protocol, EvalweightsListsEachSetByName) {
  auto r = runEngine("evalweights\nevalweights tuned ping 1\nevalweights specified ping 2\n");
  const std::vector<std::string> l = lines(r.out);
  auto after = [&](size_t from, const std::string &prefix) {
    for (size_t i = from; i < l.size(); i++)
      if (l[i].rfind(prefix, 0) == 0) return i;
    return l.size();
  };
  const size_t specified = after(0, "evalweights specified: ");
  ASSERT_EQ(specified, 572u) << r.out;
  EXPECT_EQ(l[specified], "evalweights specified: 572 weights");
  for (const char *line : {"material.rook 320 (1/64 pawn)", "placement.knight.c3 2 (1/64 pawn)",
                           "passed.distance.1 92 (1/64 pawn)", "attack.curve.slope 121 (1/1000)",
                           "mate.edge 3 (1/128 pawn)", "shelter.castle.rank2 2 (count)"})
    EXPECT_LT(std::find(l.begin(), l.end(), line) - l.begin(), std::ptrdiff_t(specified)) << line;
  // The tuned set: name, middle game, end game.
  const size_t tuned = after(specified, "evalweights tuned: ");
  ASSERT_LT(tuned, l.size()) << r.out;
  EXPECT_EQ(l[tuned], "evalweights tuned: " + std::to_string(tuned - specified - 1) +
                          " weights, middle game and end game in centipawns");
  EXPECT_EQ(l[specified + 1].rfind("material.rook ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(l[specified + 1].begin(), l[specified + 1].end(), ' '), 2);
  ASSERT_GT(l.size(), tuned + 1 + 573);
  EXPECT_EQ(l[tuned + 1], "pong 1");
  EXPECT_EQ(l[tuned + 2], "material.rook 320 (1/64 pawn)");
  EXPECT_EQ(l[tuned + 2 + 572], "evalweights specified: 572 weights");
  EXPECT_EQ(l[tuned + 2 + 573], "pong 2");
  EXPECT_EQ(l.size(), tuned + 2 + 574);
  EXPECT_EQ(r.status, 0);
}

TEST(Protocol, HelpInASessionPrintsTheCommandListAndGoesOn) {
  auto r = runEngine("help\nping 1\n--h ping 2\n");
  std::vector<std::string> l = lines(r.out);
  ASSERT_GT(l.size(), 60u) << r.out;
  EXPECT_EQ(l[0], "vorekengine commands:");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "new                 reset board to start position, set computer to black");
  // The first log file is vorek0000.log: four digits.
  EXPECT_EQ(l[6], "log                 log the game in a file vorek0000.log");
  // level takes minutes, and no typo in nopost's line.
  EXPECT_EQ(l[16], "level <moves> <time> <increment> set time control to <moves> moves in <time>,");
  EXPECT_EQ(l[18], "                    minutes or in minutes:seconds");
  EXPECT_EQ(l[22], "nopost              don't do so");
  EXPECT_EQ(l[25], "bench               do a short benchmark");
  // The session went on after each help, the second one given with dashes.
  const size_t help = l.size() / 2;
  ASSERT_EQ(l.size(), 2 * help) << r.out;
  EXPECT_EQ(l[help - 1], "pong 1");
  EXPECT_EQ(l[2 * help - 1], "pong 2");
  const size_t first = r.out.find("pong 1\n");
  EXPECT_EQ(r.out.substr(0, first), r.out.substr(first + 7, r.out.find("pong 2") - first - 7));
  EXPECT_EQ(r.status, 0);
}

TEST(Protocol, HelpOnTheCommandLinePrintsAndEnds) {
  const std::string session = runEngine("help\n").out;
  for (const char *word : {"--help", "-h", "help"}) {
    EngineOptions opt;
    opt.args = {word, "ping", "2"};
    auto r = runEngine("ping 3\n", opt);
    EXPECT_EQ(r.out, session) << word;
    EXPECT_EQ(r.status, 0) << word;
  }
}

TEST(Protocol, OverlongSetboardFromCommandLineIsCutNotOverrun) {
  EngineOptions opt;
  opt.input = Input::DevNull;
  opt.args = {"setboard", std::string(300, '8'), std::string(300, 'w'), "-", "-", "ping", "6"};
  auto r = runEngine("", opt);
  EXPECT_EQ(r.out, "tellusererror Illegal position\npong 6\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Protocol, PerftDividesTheTreeOfTheGamePosition) {
  auto r = runEngine("perft 2\n"
                     "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\n"
                     "perft 1\nperft 65\nping 1\n");
  EXPECT_EQ(r.status, 0);
  size_t first = r.out.find("Nodes searched: 400\n");
  size_t second = r.out.find("Nodes searched: 48\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  int rootMoves = 0;
  for (const std::string &l : lines(r.out.substr(0, first)))
    rootMoves += l.size() > 4 && l.find(": 20") == 4;
  EXPECT_EQ(rootMoves, 20) << r.out;
  EXPECT_NE(r.out.find("a2a3: 20\n"), std::string::npos);
  // Deeper than the engine searches: the usage line; the rest still runs.
  EXPECT_NE(r.out.find("usage: perft <depth>\npong 1\n", second), std::string::npos) << r.out;
}

// Starts a count that would not end before its stop and is not refused
// either: some minutes in the Release build; in the much slower sanitizer
// builds one ply less if the first would take more than a day. The position
// has many moves, so the count takes over 10 s also on a much faster machine.
// Returns once the count is announced.
bool startLongPerft(EngineProcess &e, const std::string &before = "") {
  e.send("xboard\nsetboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\n" + before +
         "perft 6\n");
  // "perft 6 takes ..." or "perft 6 would take ...: refused".
  if (!e.waitFor("perft 6 ", vorektest::slackMs(3000)))
    return false;
  const size_t at = e.output().find("perft 6 ");
  if (!e.waitFor("\n", vorektest::slackMs(1000), at))
    return false;
  if (e.output().compare(at, 13, "perft 6 would") == 0)
    e.send("perft 5\n");
  return e.waitFor("(? stops it)\n", vorektest::slackMs(3000));
}

// perft ran deaf to every command until killed: now it stops as a search
// does, answers ping meanwhile, and refuses a count that could never end.
TEST(Protocol, PerftStopsLikeASearchAndAnswersPingMeanwhile) {
  {
    EngineProcess e;
    e.send("xboard\nperft 20\n");
    EXPECT_TRUE(e.waitFor("perft 20 would take more than a billion years: refused\n", vorektest::slackMs(3000)))
        << e.output();
    e.send("ping 1\n");
    EXPECT_TRUE(e.waitFor("pong 1", vorektest::slackMs(1000))) << e.output();
    EXPECT_EQ(e.output().find("Nodes searched"), std::string::npos) << e.output();
  }
  EngineProcess e;
  ASSERT_TRUE(startLongPerft(e)) << e.output();
  auto sent = std::chrono::steady_clock::now();
  e.send("ping 1\n");
  ASSERT_TRUE(e.waitFor("pong 1\n", vorektest::slackMs(1000))) << e.output();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, vorektest::slack(500));
  EXPECT_EQ(e.output().find("perft stopped"), std::string::npos) << e.output();
  // Other commands wait in order, ping among them; ? then stops the count.
  e.send("post\nping 2\n?\nping 3\n");
  ASSERT_TRUE(e.waitFor("pong 3\n", vorektest::slackMs(1000))) << e.output();
  const std::string &out = e.output();
  EXPECT_LT(out.find("perft stopped\n"), out.find("pong 2\n")) << out;
  EXPECT_EQ(out.find("Nodes searched"), std::string::npos) << out;
  e.send("quit\n");
  EXPECT_EQ(e.wait(vorektest::slackMs(2000)), 0);
}

TEST(Protocol, PerftEndsAtNewExitQuitAndTheEndOfInput) {
  struct Case {
    const char *name, *input;
    bool ends; // the program ends (else it answers ping 9 after the stop)
  };
  const Case cases[] = {
      {"new", "new\n", false},
      {"exit during analysis", "exit\n", false},
      {"exit", "exit\n", true},
      {"quit", "quit\n", true},
      {"end of input", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EngineProcess e;
    const bool analysing = std::string(c.name) == "exit during analysis";
    ASSERT_TRUE(startLongPerft(e, analysing ? "analyze\n" : "")) << e.output();
    e.send(c.input);
    if (c.ends) {
      if (!*c.input) e.closeInput();
      EXPECT_EQ(e.wait(vorektest::slackMs(1000)), 0) << e.output();
    } else {
      e.send("ping 9\n");
      EXPECT_TRUE(e.waitFor("pong 9\n", vorektest::slackMs(1000))) << e.output();
      EXPECT_NE(e.output().find("perft stopped\n"), std::string::npos) << e.output();
    }
  }
}

// The result files of lct and benchsearch sit in the working directory: a
// link planted there must not make the engine truncate, overwrite or create
// its target. (No search runs: the result file is refused first.)
TEST(Protocol, BenchmarkResultFilesRefuseLinks) {
  struct Case {
    const char *command, *suite, *results;
    bool dangling;
  };
  const Case cases[] = {
      {"lct", "LCT2.EPD", "out1.txt", false},
      {"lct", "LCT2.EPD", "out1.txt", true},
      {"benchsearch", "all.epd", "100.epd", false},
      {"benchsearch", "all.epd", "100.epd", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.dangling ? " dangling" : ""));
    EngineProcess e;
    const std::string dir = e.workDir();
    std::ofstream(dir + "/" + c.suite) << "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"T.1\"; c0 \"mate\";\n";
    const std::string target = dir + "/target.txt";
    if (!c.dangling) std::ofstream(target) << "precious\n";
    std::filesystem::create_symlink("target.txt", dir + "/" + c.results);
    e.send(std::string(c.command) + "\n");
    EXPECT_EQ(e.wait(vorektest::slackMs(5000)), 1) << e.output();
    EXPECT_NE(e.output().find(std::string("file ") + c.results + " cannot be written\n"), std::string::npos)
        << e.output();
    if (c.dangling) {
      EXPECT_FALSE(std::filesystem::exists(target));
    } else {
      std::ifstream in(target);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "precious\n");
    }
  }
}

// On a full disk the log stopped mid-line, unsaid, while the game went on. A
// small file system of its own (a tmpfs in a user namespace, where the
// machine allows one) holds the log; a filler leaves it one page.
TEST(Protocol, FullDiskEndsTheLogWithOneCommentAndNoTornLine) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no user namespace for a small tmpfs (unshare -rm); the write error is tested in-process";
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-fulldisk-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string disk = tmpl + "/disk", keep = tmpl + "/log";
  std::filesystem::create_directory(disk);
  const std::string script =
      "mount -t tmpfs -o size=8k tmpfs '" + disk + "' || exit 90; cd '" + disk +
      "' && head -c 4096 /dev/zero >filler && (printf 'xboard\\nlog\\npost\\nsd 3\\n'; "
      "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo go; sleep 0.2; done; echo 'ping 1'; sleep 0.5) | "
      "VOREK_CONFIG=/dev/null XDG_STATE_HOME='" +
      tmpl + "/state' VOREK_BOOKDIR= '" VOREK_BINARY "'; "
             "cp vorek0000.log '" +
      keep + "'";
  FILE *p = popen(("unshare -rm sh -c \"" + script + "\" 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
    out.append(buffer, n);
  const int status = pclose(p);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 90) {
    std::filesystem::remove_all(tmpl);
    GTEST_SKIP() << "no tmpfs mount in a user namespace here";
  }
  std::ifstream in(keep);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(tmpl);
  const std::string comment = "# game log vorek0000.log: No space left on device, logging stopped for this game\n";
  const size_t at = out.find(comment);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(comment, at + 1), std::string::npos) << out;
  // The game went on after it.
  EXPECT_NE(out.find("move ", at), std::string::npos) << out;
  EXPECT_NE(out.find("pong 1\n", at), std::string::npos) << out;
  ASSERT_FALSE(log.empty());
  EXPECT_LE(log.size(), 4096u);
  EXPECT_EQ(log.back(), '\n') << log;
}

// A configuration that is no regular file held start-up for ever (a FIFO) or
// fed it without end (/dev/zero): it is passed over with a message.
TEST(Protocol, ConfigurationThatIsNoRegularFileIsNotRead) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-config-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string fifo = tmpl + "/vorekenginerc", big = tmpl + "/big";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(big) << "mainHashSize 1048576\n"
                     << std::string(70000, '#') << "\n";
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {fifo, "configuration file " + fifo + " is not a regular file: not read\n"},
      {"/dev/zero", "configuration file /dev/zero is not a regular file: not read\n"},
      {tmpl, "configuration file " + tmpl + " is not a regular file: not read\n"},
      {big, "configuration file " + big + " is larger than 65536 bytes: not read\n"},
      {"/dev/null", ""}, // the usual "no configuration"
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EngineOptions opt;
    opt.environment = {"VOREK_CONFIG=" + c.path};
    auto r = runEngine("ping 1\n", opt, vorektest::slackMs(3000));
    EXPECT_EQ(r.out, c.message + "pong 1\n");
    EXPECT_EQ(r.status, 0);
  }
  std::filesystem::remove_all(tmpl);
}

TEST(Protocol, MissingConfigurationFileChangesNothing) {
  EngineOptions opt;
  opt.writeConfig = false;
  auto r = runEngine("ping 1\n", opt);
  EXPECT_EQ(r.out, "pong 1\n");
  EXPECT_EQ(r.status, 0);
}

namespace {

unsigned modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// With no configuration file the permanent files are the user's own: the
// state directory and the directories made above it are owner-only, the files
// owner read/write, even under umask 000; the info file starts zeroed.
TEST(Protocol, DefaultPermanentFilesLiveInThePrivateStateDirectory) {
  TempDir home;
  ASSERT_FALSE(home.path.empty());
  struct Case {
    const char *what;
    std::vector<std::string> environment;
    std::string base; // "" for the work directory
    std::string made; // the directories the engine creates, under base
  };
  const Case cases[] = {
      {"XDG_STATE_HOME", {}, "", "state/vorekengine"},
      {"HOME only", {"XDG_STATE_HOME", "HOME=" + home.path}, home.path, ".local/state/vorekengine"},
      {"relative XDG_STATE_HOME is ignored", {"XDG_STATE_HOME=rel", "HOME=" + home.path}, home.path, ".local/state/vorekengine"},
  };
  for (const Case &c : cases) {
    std::filesystem::remove_all(home.path + "/.local");
    EngineOptions opt;
    opt.writeConfig = false;
    opt.environment = c.environment;
    mode_t keep = umask(0);
    EngineProcess e(opt);
    umask(keep);
    ASSERT_TRUE(e.started());
    e.send("ping 1\n");
    ASSERT_TRUE(e.waitFor("pong 1\n")) << c.what;
    const std::string base = c.base.empty() ? e.workDir() : c.base;
    // Every directory the engine made, from the first missing one down.
    std::string walk = base;
    for (size_t from = 0; from < c.made.size();) {
      size_t slash = c.made.find('/', from);
      walk += "/" + c.made.substr(from, slash - from);
      EXPECT_EQ(modeOf(walk), 0700u) << c.what << ": " << walk;
      from = slash == std::string::npos ? c.made.size() : slash + 1;
    }
    EXPECT_EQ(modeOf(walk + "/permhash.bin"), 0600u) << c.what;
    EXPECT_EQ(modeOf(walk + "/perminfo.bin"), 0600u) << c.what;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(walk + "/perminfo.bin", ec), 48u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(walk + "/permtemp.bin")) << c.what;
  }
  // Paths named by the configuration: no state directory is made.
  EngineProcess configured;
  ASSERT_TRUE(configured.started());
  configured.send("ping 2\n");
  ASSERT_TRUE(configured.waitFor("pong 2\n"));
  EXPECT_FALSE(std::filesystem::exists(configured.workDir() + "/state"));
  EXPECT_EQ(modeOf(configured.workDir() + "/permhash.bin"), 0600u);
}

// The program built in the checkout and run from its build directory plays
// with the shipped book of its source tree; VOREK_BOOKDIR set empty turns
// every fallback off, and a copy of the program elsewhere does not read the
// source tree.
TEST(Protocol, BuildTreeProgramFindsTheShippedBook) {
  if (!std::filesystem::exists(std::string(VOREK_SOURCE_DIR) + "/data/openings.bin"))
    GTEST_SKIP() << "no shipped book in data/";
  EngineOptions fromTree;
  fromTree.environment = {"VOREK_BOOKDIR"};
  auto r = runEngine("bk\nquit\n", fromTree);
  EXPECT_NE(r.out.find(" Ng1-f3 "), std::string::npos) << r.out;
  auto none = runEngine("bk\nquit\n");
  EXPECT_EQ(none.out.find("Ng1-f3"), std::string::npos) << none.out;

  TempDir elsewhere;
  ASSERT_FALSE(elsewhere.path.empty());
  const std::string copy = elsewhere.path + "/vorekengine";
  std::filesystem::copy_file(VOREK_BINARY, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const std::string cmd = "cd '" + elsewhere.path + "' && printf 'bk\\nquit\\n' | env -u VOREK_BOOKDIR VOREK_CONFIG=/dev/null XDG_STATE_HOME='" +
                          elsewhere.path + "/state' ./vorekengine >out.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(elsewhere.path + "/out.txt");
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The installed book may answer (the copy still looks where it would be
  // installed), so only the source tree must not.
  if (!std::filesystem::exists(std::string(VOREK_DATADIR) + "/openings.bin")) {
    EXPECT_EQ(out.find("Ng1-f3"), std::string::npos) << out;
  }
}

// On a terminal the engine serves a person: a prompt, and the reply to each
// line printed after it.
TEST(Console, TerminalGetsPromptAndReplies) {
  EngineOptions opt;
  opt.input = Input::Terminal;
  // Monitor: a terminal type and a size that holds the whole screen.
  setenv("TERM", "xterm", 1);
  setenv("LINES", "40", 1);
  setenv("COLUMNS", "120", 1);
  EngineProcess e(opt);
  ASSERT_TRUE(e.started());
  ASSERT_TRUE(e.waitFor("vorek: ", 10000)) << e.output();
  size_t mark = e.output().size();
  e.send("ping 5\n");
  ASSERT_TRUE(e.waitFor("pong 5", 10000, mark)) << e.output();
  // (The monitor redraws only what changed, so the prompt is not sent again.)
  e.closeInput();
  EXPECT_EQ(e.wait(), 0);
}

TEST(Protocol, SelectiveSearchThinksAndMovesLikeTheOther) {
  // The same thinking line and move answer in both searches; `stat`
  // reports the selective search's counters as well.
  for (const char *mode : {"off", "on"}) {
    EngineProcess e;
    ASSERT_TRUE(e.started());
    e.send(std::string("xboard\nnobook\nselective ") + mode + "\npost\nsd 6\n"
                                                              "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\ngo\n");
    ASSERT_TRUE(e.waitFor("move ", 60000)) << mode << "\n"
                                           << e.output();
    e.send("stat\nping 9\n");
    ASSERT_TRUE(e.waitFor("pong 9\n", 20000)) << mode;
    e.send("quit\n");
    EXPECT_EQ(e.wait(), 0);
    const std::vector<std::string> out = lines(e.output());
    int thinking = 0, deepest = 0;
    for (const std::string &l : out) {
      int depth, score, cs;
      long long nodes;
      char pv[64];
      if (std::sscanf(l.c_str(), "%2d %5d %8d %12lld %63s", &depth, &score, &cs, &nodes, pv) == 5) {
        thinking++;
        deepest = std::max(deepest, depth);
      }
    }
    EXPECT_GT(thinking, 3) << mode << "\n"
                           << e.output();
    EXPECT_EQ(deepest, 6) << mode;
    EXPECT_NE(e.output().find("</table>"), std::string::npos) << mode;
  }
}

// Messages of start-up are held until the mode is known, then given out as
// protocol lines before any reply: a refused configuration value and a link
// planted where the permanent data file should be.
TEST(Protocol, StartUpMessagesComeOutInProtocolModeAndALinkedPermanentFileIsLeftAlone) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-trap-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string trapDir = tmpl, victim = trapDir + "/victim", trap = trapDir + "/permhash.bin";
  std::ofstream(victim) << "twenty-one bytes long";
  std::filesystem::create_symlink(victim, trap);
  EngineOptions opt;
  opt.configExtra = "permHashFileName " + trap + "\nmainHashSize lots\n";
  auto r = runEngine("ping 1\nquit\n", opt);
  EXPECT_EQ(r.out, "mainHashSize: size must be 1 to 1099511627776 bytes, 1048576 kept\n"
                   "permanent hash file " +
                       trap + " is a link: running without the permanent hash\n"
                              "pong 1\n");
  EXPECT_EQ(r.status, 0);
  std::ifstream in(victim);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "twenty-one bytes long");
  std::filesystem::remove_all(trapDir);
}
