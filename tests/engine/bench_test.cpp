// Benchmarks and test suites: EPD reading, `test`, `bench`, `benchsearch`,
// `workload` and `lct`. Every test runs in a fresh working directory of its
// own, where it writes the suite files the commands read; the benchmark
// times are shortened, and where the exact solution times matter a stand-in
// for the root search reports them.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "../search/search_util.h"

namespace {

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::string boardFen() {
  char fen[82];
  convert2EPD(board, fen);
  return fen;
}

// The stand-in for the root search: each call takes the next scripted
// solution time and records what the command set up for it.
struct FakeSearch {
  std::vector<uint64_t> times;
  std::vector<Move> solutions;
  std::vector<uint64_t> limits;
  std::vector<std::string> fens;
  bool bookOff = true, permOff = true;
  size_t calls = 0;
};
FakeSearch fake;

void fakeSearch(int) {
  fake.solutions.push_back(breakMove.get());
  fake.limits.push_back(t1);
  fake.fens.push_back(boardFen());
  fake.bookOff = fake.bookOff && flags.nobook;
  fake.permOff = fake.permOff && !usePermanentHash;
  const uint64_t t = fake.calls < fake.times.size() ? fake.times[fake.calls] : 0;
  fake.calls++;
  stats.moves = 4000;
  stats.qMoves = 1000;
  solutionTime = t;
  solutionMoves = t ? 2000 : 0;
}

class Bench : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSearchGlobals();
    // The commands themselves must turn the book off.
    flags.nobook = 0;
    benchSearch = searchm;
    benchSearchTime = 20000;
    benchRounds = 4;
    workloadTime = 10000;
    benchsearchTime = 200000;
    lctTime = 200000;
    fake = FakeSearch{};
    initBoard();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-bench-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    benchSearch = searchm;
    benchSearchTime = BENCH_SEARCH_TIME;
    benchRounds = BENCH_ROUNDS;
    workloadTime = WORKLOAD_TIME;
    benchsearchTime = BENCHSEARCH_TIME;
    lctTime = LCT_TIME;
    flags = Flags{};
    closePermHash();
    setDefaultSettings();
  }

  // Runs a command body with standard output captured.
  template <class F>
  std::string captured(F run, int *status = nullptr) {
    ::testing::internal::CaptureStdout();
    const int r = run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (status) *status = r;
    return out;
  }

  std::filesystem::path dir_, home_;
};

// Back-rank mate in one; the wrong bm is a king move the mate outscores.
const char *const MATE_FEN = "6k1/5ppp/8/8/8/8/8/R5K1 w - -";

std::string suiteLine(const char *fen, const char *bm, int n) {
  return std::string(fen) + " bm " + bm + "; id \"T." + std::to_string(n) + "\"; c0 \"line " +
         std::to_string(n) + "\";\n";
}

} // namespace

// ---- EPD reading ------------------------------------------------------------

TEST(EpdOperation, TakesTheValueUpToTheSemicolonOrTheEnd) {
  struct Case {
    const char *line, *tag, *value;
    int found;
  } cases[] = {
      {"8/8 w - - bm Qg6; id \"WAC.001\";", "bm ", "Qg6", 1},
      {"8/8 w - - bm Qg6; id \"WAC.001\";", "id ", "\"WAC.001\"", 1}, // quotes stay
      {"8/8 w - - bm Qg6 Qh5; c0 \"two\";", "bm ", "Qg6 Qh5", 1},
      {"8/8 w - - bm Qg6", "bm ", "Qg6", 1},   // no ';': to the end
      {"8/8 w - - bm Qg6; id ", "id ", "", 1}, // tag at the very end
      {"8/8 w - - bm Qg6;", "c0 ", "", 0},
      {"8/8 w - - id;", "id ", "", 0}, // tag without its blank
  };
  for (const Case &c : cases) {
    char out[EPD_VALUE_SIZE] = "stale";
    EXPECT_EQ(epdOperation(c.line, c.tag, out, EPD_VALUE_SIZE), c.found) << c.line;
    EXPECT_STREQ(out, c.value) << c.line << " / " << c.tag;
  }
}

TEST(EpdOperation, CutsALongValueToTheBuffer) {
  std::string line = "8/8 w - - c0 \"" + std::string(400, 'x') + "\"; id \"X\";";
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(epdOperation(line.c_str(), "c0 ", out, sizeof out), 1);
  EXPECT_EQ(std::strlen(out), sizeof out - 1);
  EXPECT_EQ(std::string(out), "\"" + std::string(14, 'x'));
}

TEST(ReadEpdLine, CutsLongLinesAndReadsTheLastLineOnce) {
  std::string text = "first\r\n" + std::string(50, 'a') + "TAIL\n\nlast\n";
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::rewind(f);
  char buf[21];
  std::vector<std::string> got;
  while (readEpdLine(f, buf, sizeof buf)) got.push_back(buf);
  std::fclose(f);
  // The rest of the long line is dropped, not read as a line of its own;
  // the final line break yields no extra empty line.
  EXPECT_EQ(got, (std::vector<std::string>{"first", std::string(20, 'a'), "", "last"}));

  f = tmpfile();
  std::fputs("only", f); // no line break at the end
  std::rewind(f);
  got.clear();
  while (readEpdLine(f, buf, sizeof buf)) got.push_back(buf);
  std::fclose(f);
  EXPECT_EQ(got, (std::vector<std::string>{"only"}));
}

TEST_F(Bench, SolutionIsTheFirstBmMoveThatResolves) {
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  struct Case {
    const char *bm;
    int resolved, from, to;
  } cases[] = {
      {"e4", 1, sqCode(4, 1), sqCode(4, 3)},
      {"Nf3 e4", 1, sqCode(6, 0), sqCode(5, 2)},
      {"Ke2 Nf3", 1, sqCode(6, 0), sqCode(5, 2)}, // Ke2 is no move here
      {"e2e4+ d4", 1, sqCode(4, 1), sqCode(4, 3)},
      {"Nc3 Nf3", 1, sqCode(1, 0), sqCode(2, 2)},
      {"e7e8", 0, 0, 0}, // no such move
      {"Qh5 Ke2", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case &c : cases) {
    Move m{};
    m.from = 99, m.to = 99;
    EXPECT_EQ(resolveSolution(c.bm, list, end, &m), c.resolved) << c.bm;
    EXPECT_EQ(m.from, c.from) << c.bm;
    EXPECT_EQ(m.to, c.to) << c.bm;
  }
}

TEST(LctPoints, FollowTheSolutionTimeTable) {
  struct Case {
    uint64_t t;
    int points;
  } cases[] = {
      {1, 30},
      {9999999, 30},
      {10000000, 25},
      {29999999, 25},
      {30000000, 20},
      {89999999, 20},
      {90000000, 15},
      {179999999, 15},
      {180000000, 10},
      {389999999, 10},
      {390000000, 5},
      {599999999, 5},
      {600000000, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(lctPoints(c.t), c.points) << c.t;
}

TEST(SolvedForFile, KeepsMoreThanOneAndLessThanAHundredSeconds) {
  struct Case {
    uint64_t t;
    int kept;
  } cases[] = {
      {0, 0},
      {1000000, 0},
      {1000001, 1},
      {50000000, 1},
      {99999999, 1},
      {100000000, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(solvedForFile(c.t, BENCHSEARCH_TIME), c.kept) << c.t;
}

// ---- test <match> --------------------------------------------------------------

TEST_F(Bench, TestLoadsTheFirstLineContainingTheMatchAnywhere) {
  writeFile("testsuite.epd",
            "# comment without a position\n"
            "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Bb5; id \"S.101\"; c0 \"one\";\n"
            "8/8/8/8/8/8/8/K1k5 b - - id \"S.001\";\n"
            "4k3/8/8/3p4/8/8/8/4K3 w - - id \"S.003\";\n");
  flags.xboard = 0;
  // "01" first stands inside the id "S.101", not in "S.001".
  EXPECT_EQ(loadTestPosition("01"), 0);
  EXPECT_EQ(boardFen(), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
  EXPECT_STREQ(responseBuffer, "position \"S.101\" (\"one\") loaded");
  // A match inside the FEN; the side to move comes from the FEN.
  EXPECT_EQ(loadTestPosition("3p4"), 0);
  EXPECT_EQ(boardFen(), "4k3/8/8/3p4/8/8/8/4K3 w - -");
  EXPECT_EQ(loadTestPosition("K1k5"), 0);
  EXPECT_EQ(board.side, -1);
}

TEST_F(Bench, NewGameForgetsATestSolution) {
  Move solution{};
  solution.from = sqCode(5, 0);
  solution.to = sqCode(1, 4);
  setBreakMove(solution);
  // A game after a test-suite search must not stop early on its solution.
  sepParse("new");
  EXPECT_EQ(breakMove.get().from, 0);
  EXPECT_EQ(breakMove.get().to, 0);
}

TEST_F(Bench, TestWithIdAndNoC0NamesTheIdWithItsQuotes) {
  writeFile("testsuite.epd", "8/8/8/8/8/8/8/K1k5 b - - bm Kb3; id \"S.002\";\n"
                             "8/8/8/8/8/8/8/K2k4 w - - bm Kb2;\n");
  flags.xboard = 0;
  EXPECT_EQ(loadTestPosition("S.002"), 0);
  EXPECT_STREQ(responseBuffer, "position \"S.002\" loaded");
  // A line without id is loaded silently.
  responseBuffer[0] = '\0';
  EXPECT_EQ(loadTestPosition("K2k4"), 0);
  EXPECT_STREQ(responseBuffer, "");
  EXPECT_EQ(boardFen(), "8/8/8/8/8/8/8/K2k4 w - -");
}

TEST_F(Bench, TestMessagesLetTheLineGoOnOrDropIt) {
  const std::string before = boardFen();
  std::string out = captured([] {
    sepParse("test 01 ping 1");
    return 0;
  });
  EXPECT_EQ(out, "file testsuite.epd not found\npong 1\n");
  EXPECT_EQ(boardFen(), before);

  writeFile("testsuite.epd", "8/8/8/8/8/8/8/K1k5 b - - id \"S.1\";\n");
  out = captured([] {
    sepParse("test zz ping 2");
    sepParse("test");
    return 0;
  });
  EXPECT_EQ(out, "position zz not found\npong 2\ntest takes one parameter\n");
  EXPECT_EQ(boardFen(), before);
}

TEST_F(Bench, TestReadsPastALongLineWithoutWritingPastItsBuffer) {
  // The match stands beyond the 1023 characters kept of the first line, whose
  // rest must not come back as a line of its own.
  std::string longLine = "8/8/8/8/8/8/8/K1k5 b - - c0 \"" + std::string(1100, 'x') + " FINDME id\";\n";
  writeFile("testsuite.epd", longLine + "4k3/8/8/8/8/8/8/4K3 w - - id \"FINDME\";\n");
  flags.xboard = 0;
  EXPECT_EQ(loadTestPosition("FINDME"), 0);
  EXPECT_EQ(boardFen(), "4k3/8/8/8/8/8/8/4K3 w - -");
  EXPECT_STREQ(responseBuffer, "position \"FINDME\" loaded");
}

// ---- bench and workload ----------------------------------------------------------

TEST_F(Bench, BenchPrintsRatesPositionsAndNpsThenExitsZero) {
  // A book that answers the start position (bench position 3): bench must
  // search it all the same.
  Move list[MAX_MOVES], e4{};
  ASSERT_EQ(str2move("e2e4", &e4, list, movegen(board, list)), 1);
  doMove(board, e4);
  const BookRecord record = makeBookRecord(bookKey(board), 0.5f);
  undoMove(board);
  setBook(&record, 1);
  Move chosen{};
  ASSERT_EQ(bookChoice(&chosen), 1);
  EXPECT_EXIT(
      {
        if (!std::freopen("bench.out", "w", stdout)) std::exit(3);
        char *none[] = {nullptr};
        cmdBench(none);
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> lines = linesOf(readFile("bench.out"));
  ASSERT_EQ(lines.size(), 4u + 33u + 1u) << readFile("bench.out");
  const std::regex rates[4] = {
      std::regex(R"(doing/undoing +[0-9]+\.[0-9]{2} M moves per sec)"),
      std::regex(R"(generating +[0-9]+\.[0-9]{2} M moves per sec)"),
      std::regex(R"(doing/undoing +[0-9]+\.[0-9]{2} M cap moves per sec)"),
      std::regex(R"(generating +[0-9]+\.[0-9]{2} M cap moves per sec)"),
  };
  for (int i = 0; i < 4; i++) EXPECT_TRUE(std::regex_match(lines[i], rates[i])) << lines[i];
  const std::regex position(R"(position ([ 0-9]{2}): pos: +[0-9]+, time: [0-9]+\.[0-9]{3})");
  for (int i = 0; i < 33; i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[4 + i], m, position)) << lines[4 + i];
    EXPECT_EQ(std::stoi(m[1].str()), i);
  }
  const std::string start = lines[4 + 3];
  EXPECT_GT(std::stod(start.substr(start.find("pos:") + 4)), 0.0) << start; // searched, not from the book
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[37], m, std::regex(R"( *([0-9]+) nps)"))) << lines[37];
  EXPECT_GT(std::stod(m[1].str()), 0.0);
  setBook(nullptr, 0);
}

// The stand-in makes the deep store that the main table would hand to the
// permanent file: once a benchmark has begun, nothing reaches the file.
void appendingSearch(int depth) {
  MainEntry e{};
  e.check = 0x12345678, e.depth = 4096;
  appendPermanent(0x9abcdef0u, e);
  flushHash();
  fakeSearch(depth);
}

TEST_F(Bench, BenchmarksNeitherReadNorAppendThePermanentHash) {
  writeFile("perminfo.bin", std::string(PERM_INFO_BYTES, '\0'));
  writeFile("permhash.bin", "");
  std::snprintf(permInfoFileName, PATH_SIZE, "%s/perminfo.bin", dir_.c_str());
  std::snprintf(permHashFileName, PATH_SIZE, "%s/permhash.bin", dir_.c_str());
  openPermHash();
  appendingSearch(0); // open: the record is appended
  ASSERT_EQ(std::filesystem::file_size("permhash.bin"), uint64_t(PERM_RECORD_BYTES));
  usePermanentHash = 1;
  fake = FakeSearch{};
  benchSearch = appendingSearch;
  captured(runWorkload);
  EXPECT_EQ(fake.calls, 27u);
  EXPECT_TRUE(fake.permOff);
  EXPECT_EQ(std::filesystem::file_size("permhash.bin"), uint64_t(PERM_RECORD_BYTES));
  closePermHash();
}

TEST_F(Bench, WorkloadSearchesItsPositionsPrintingADotEach) {
  benchSearch = fakeSearch;
  flags.nobook = 0;
  int status = -1;
  const std::string out = captured(runWorkload, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, std::string(27, '.'));
  ASSERT_EQ(fake.calls, 27u);
  EXPECT_EQ(fake.fens[0], "4r1k1/p1pb1ppp/Qbp1r3/8/1P6/2Pq1B2/R2P1PPP/2B2RK1 b - -");
  EXPECT_EQ(fake.fens[26], "2rq1rk1/pb3ppp/1p2pn2/4N3/1b1PPB2/4R1P1/P4PBP/R2Q2K1 w - -");
  for (uint64_t limit : fake.limits) EXPECT_EQ(limit, workloadTime);
  // No stale solution, no book, no permanent hash.
  for (const Move &m : fake.solutions) EXPECT_TRUE(m.from == 0 && m.to == 0);
  EXPECT_TRUE(fake.bookOff);
  EXPECT_TRUE(fake.permOff);
}

// ---- benchsearch -------------------------------------------------------------------

TEST_F(Bench, BenchsearchCopiesOnlyPositionsSolvedInOneToHundredSeconds) {
  benchSearch = fakeSearch;
  benchsearchTime = BENCHSEARCH_TIME; // the real window; the stand-in takes no time
  const std::string a = suiteLine(MATE_FEN, "Ra8", 1), b = suiteLine(MATE_FEN, "Ra8", 2),
                    c = suiteLine(MATE_FEN, "Ra8", 3), d = suiteLine(MATE_FEN, "Ra8", 4),
                    e = suiteLine(MATE_FEN, "Ra8", 5);
  writeFile("100.epd", "kept from before\n");
  // Blank and comment lines hold no position and are skipped; the file ends
  // with a line break, and its last line is searched once.
  writeFile("all.epd", a + "\n# a comment\n" + b + c + "   \n" + d + e);
  fake.times = {1000000, 1000001, 99999999, 100000000, 0};
  int status = -1;
  const std::string out = captured(runBenchsearch, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake.calls, 5u);
  EXPECT_EQ(readFile("100.epd"), "kept from before\n" + b + c);
  // The unsolved one counts the full 100 s.
  EXPECT_NE(out.find("\"T.5\": 100.000 solution time\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("***** \"line 1\" ***** Ra8\n"), std::string::npos) << out;
  const double mean = std::exp((std::log(1.0) + std::log(1.000001) + std::log(99.999999) + 2 * std::log(100.0)) / 5);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Mean time (geometric) %4.3f s\n", mean);
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  for (uint64_t limit : fake.limits) EXPECT_EQ(limit, BENCHSEARCH_TIME);
  for (const Move &m : fake.solutions) {
    EXPECT_EQ(m.from, sqCode(0, 0));
    EXPECT_EQ(m.to, sqCode(0, 7));
  }
  EXPECT_TRUE(fake.bookOff);
  EXPECT_TRUE(fake.permOff);
}

TEST_F(Bench, BenchsearchNeverScoresAgainstAnEarlierSolution) {
  benchSearch = fakeSearch;
  writeFile("all.epd", suiteLine(MATE_FEN, "Ra8", 1) + suiteLine(MATE_FEN, "Qd8", 2) +
                           suiteLine("4k3/8/8/8/8/8/8/R3K3 w - -", "Qd8 Ra8", 3) +
                           "6k1/5ppp/8/8/8/8/8/R5K1 w - - id \"T.4\";\n");
  const std::string out = captured(runBenchsearch);
  ASSERT_EQ(fake.solutions.size(), 4u);
  EXPECT_EQ(fake.solutions[0].to, sqCode(0, 7));
  EXPECT_EQ(fake.solutions[1].from | fake.solutions[1].to, 0); // no queen: cleared, said so
  EXPECT_NE(out.find("***** solution \"Qd8\" could not be read\n"), std::string::npos) << out;
  EXPECT_EQ(fake.solutions[2].to, sqCode(0, 7));               // the first of two moves that resolves
  EXPECT_EQ(fake.solutions[3].from | fake.solutions[3].to, 0); // no bm at all
  EXPECT_NE(out.find("***** solution \"\" could not be read\n"), std::string::npos) << out;
}

TEST_F(Bench, BenchsearchOverAnEmptyFilePrintsNoNan) {
  writeFile("all.epd", "\n# nothing here\n");
  int status = -1;
  const std::string out = captured(runBenchsearch, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "Mean time (geometric) 0.000 s\n");
}

TEST_F(Bench, BenchsearchWithTheRealSearchSolvesAMateAtOnce) {
  // A mate ends the search at once; the window starts at 1/100 of the limit.
  benchsearchTime = 10000000;
  writeFile("all.epd", suiteLine(MATE_FEN, "Ra8#", 1));
  const std::string out = captured(runBenchsearch);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"("T.1": ([0-9.]+) solution time)"))) << out;
  EXPECT_LT(std::stod(m[1].str()), 0.1);
  EXPECT_EQ(readFile("100.epd"), ""); // under 1/100 of the limit: not copied
}

TEST_F(Bench, BenchsearchEndsWithStatusOneWithoutItsFiles) {
  int status = -1;
  std::string out = captured(runBenchsearch, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "file all.epd not found\n");
  writeFile("all.epd", suiteLine(MATE_FEN, "Ra8", 1));
  std::filesystem::create_directory("100.epd");
  out = captured(runBenchsearch, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "file 100.epd cannot be written\n");
  std::filesystem::remove("100.epd");
  std::filesystem::remove("all.epd");
  EXPECT_EXIT(
      {
        if (!std::freopen("exit.out", "w", stdout)) std::exit(3);
        char *none[] = {nullptr};
        cmdBenchsearch(none);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(readFile("exit.out"), "file all.epd not found\n");
}

// Under umask 000 both result files were 0666: a file made here is 0644, and
// out1.txt is written anew, shorter than before.
TEST_F(Bench, ResultFilesAreMadeWithTheirOwnModeWhateverTheUmask) {
  benchSearch = fakeSearch;
  fake.times = {1000000, 1000000, 1000000, 1000000};
  writeFile("all.epd", suiteLine(MATE_FEN, "Ra8", 1));
  writeFile("LCT2.EPD", suiteLine(MATE_FEN, "Ra8", 1));
  writeFile("out1.txt", std::string(10000, 'x'));
  const mode_t saved = umask(0);
  captured(runBenchsearch);
  std::filesystem::remove("out1.txt");
  captured(runLct);
  umask(saved);
  struct stat st;
  ASSERT_EQ(stat("100.epd", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat("out1.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  writeFile("out1.txt", std::string(10000, 'x'));
  captured(runLct);
  EXPECT_EQ(readFile("out1.txt").find('x'), std::string::npos);
  EXPECT_EQ(linesOf(readFile("out1.txt")).size(), 3u);
}

// ---- lct ------------------------------------------------------------------------------

namespace {

std::string lctSuite(const char *bm, int lines) {
  std::string text;
  for (int i = 0; i < lines; i++) text += suiteLine(MATE_FEN, bm, i);
  return text;
}

std::string summaryOf(const std::string &text) {
  std::smatch m;
  std::regex_search(text, m, std::regex(R"(\*\*\*\*\* [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ 300 pos [^\n]*)"));
  return m.str();
}

} // namespace

TEST_F(Bench, LctScoresNineteenHundredWhenNothingIsSolved) {
  // The mate outscores the king move of every bm, so none is ever settled.
  writeFile("LCT2.EPD", lctSuite("Kf2", 35));
  int status = -1;
  const std::string out = captured(runLct, &status);
  EXPECT_EQ(status, 0);
  const std::string summary = summaryOf(out);
  EXPECT_NE(summary.find("pos 0, cmb 0, end 0, total 1900, mean time 600.000 s"), std::string::npos) << out;
  const std::vector<std::string> file = linesOf(readFile("out1.txt"));
  ASSERT_EQ(file.size(), 36u);
  EXPECT_EQ(file[0].substr(0, 30), "\"T.0\": 600.000 solution time, ");
  EXPECT_EQ(file[35], summary);
}

TEST_F(Bench, LctScoresTwentyNineFiftyWhenAllAreSolvedFast) {
  writeFile("LCT2.EPD", lctSuite("Ra8#", 35) + lctSuite("Ra8#", 3)); // only 35 are run
  int status = -1;
  const std::string out = captured(runLct, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(summaryOf(out).find("pos 420, cmb 360, end 270, total 2950"), std::string::npos) << out;
  EXPECT_EQ(linesOf(readFile("out1.txt")).size(), 36u);
  EXPECT_EQ(maxNullMove, 768);
}

TEST_F(Bench, LctScoresEachGroupByItsPlacesAndSolutionTimes) {
  benchSearch = fakeSearch;
  // Places 0..13 positional, 14..25 combinations, 26..34 endgames.
  fake.times.assign(35, 0);
  fake.times[0] = 9999999;    // 30
  fake.times[13] = 29999999;  // 25
  fake.times[14] = 89999999;  // 20
  fake.times[25] = 179999999; // 15
  fake.times[26] = 389999999; // 10
  fake.times[34] = 599999999; // 5
  writeFile("LCT2.EPD", lctSuite("Ra8", 35));
  const std::string out = captured(runLct);
  EXPECT_NE(summaryOf(out).find("pos 55, cmb 35, end 15, total 2005"), std::string::npos) << out;
  // Unsolved: 600 s and the moves of the whole search.
  EXPECT_NE(out.find("\"T.1\": 600.000 solution time,      5 kmoves\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"T.0\": 10.000 solution time,      2 kmoves\n"), std::string::npos) << out;
  for (uint64_t limit : fake.limits) EXPECT_EQ(limit, lctTime);
}

TEST_F(Bench, LctRunsAShortSuiteAndSaysHowMany) {
  benchSearch = fakeSearch;
  fake.times = {1000000, 1000000, 1000000};
  writeFile("LCT2.EPD", "\n" + lctSuite("Ra8", 3) + "# end\n");
  const std::string out = captured(runLct);
  EXPECT_EQ(fake.calls, 3u);
  EXPECT_NE(out.find("LCT2.EPD holds only 3 positions of 35\n"), std::string::npos) << out;
  EXPECT_NE(summaryOf(out).find("pos 90, cmb 0, end 0, total 1990, mean time 1.000 s, mean kmoves      2"),
            std::string::npos)
      << out;
}

TEST_F(Bench, LctEndsWithStatusOneWithoutItsFiles) {
  int status = -1;
  std::string out = captured(runLct, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "file LCT2.EPD not found\n");
  EXPECT_FALSE(std::filesystem::exists("out1.txt"));
  writeFile("LCT2.EPD", lctSuite("Ra8", 1));
  std::filesystem::create_directory("out1.txt");
  out = captured(runLct, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "file out1.txt cannot be written\n");
}
