// Benchmarks and test suites: `test` loads a position of "testsuite.epd";
// `bench`, `benchsearch`, `workload` and `lct` time the generators and the
// search on built-in positions or EPD files, print their figures to standard
// output and end the program.
//
// The four benchmarks run the root search on the command thread, with the
// book off and the permanent hash neither read nor appended, so that their
// figures depend only on the program and the positions.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "engine/bench.h"
#include "engine/inputloop.h"
#include "hash/hash.h"
#include "hash/stats.h"
#include "movegen/movegen.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/safefile.h"
#include "position/timelimits.h"
#include "search/control.h"
#include "search/search.h"

uint64_t benchSearchTime = BENCH_SEARCH_TIME;
int benchRounds = BENCH_ROUNDS;
uint64_t workloadTime = WORKLOAD_TIME;
uint64_t benchsearchTime = BENCHSEARCH_TIME;
uint64_t lctTime = LCT_TIME;
void (*benchSearch)(int maxDepth) = searchm;

namespace {

constexpr int SEARCH_DEPTH = 16384;  // 64 plies
constexpr int TEST_LINE_SIZE = 1024; // "testsuite.epd": up to 1023 characters
constexpr int BENCHSEARCH_LINE_SIZE = 499;
constexpr int LCT_LINE_SIZE = 500;
constexpr int LCT_POSITIONS = 35;
constexpr int LCT_BASE_SCORE = 1900;
constexpr int LCT_CMB_FIRST = 14; // positions 14..25 are combinations
constexpr int LCT_END_FIRST = 26; // positions 26..34 are endgames

const char *const ALL_EPD = "all.epd";
const char *const SOLVED_EPD = "100.epd";
const char *const LCT_EPD = "LCT2.EPD";
const char *const LCT_OUT = "out1.txt";
const char *const TEST_EPD = "testsuite.epd";

// The 27 workload positions: FEN fields, bm, id and c0 (only the position is
// used).
const char *const workloadPos[27] = {
    "4r1k1/p1pb1ppp/Qbp1r3/8/1P6/2Pq1B2/R2P1PPP/2B2RK1 b - - bm Qxf3; id \"WL.01\"; c0 \"workload\";",
    "7r/2qpkp2/p3p3/6P1/1p2b2r/7P/PPP2QP1/R2N1RK1 b - - bm f5; id \"WL.02\"; c0 \"workload\";",
    "r1bq1rk1/pp4bp/2np4/2p1p1p1/P1N1P3/1P1P1NP1/1BP1QPKP/1R3R2 b - - bm Bh3+; id \"WL.03\"; c0 \"workload\";",
    "8/2kPR3/5q2/5N2/8/1p1P4/1p6/1K6 w - - bm Nd4; id \"WL.04\"; c0 \"workload\";",
    "2r1r3/p3bk1p/1pnqpppB/3n4/3P2Q1/PB3N2/1P3PPP/3RR1K1 w - - bm Rxe6; id \"WL.05\"; c0 \"workload\";",
    "8/2p5/7p/pP2k1pP/5pP1/8/1P2PPK1/8 w - - bm f3; id \"WL.06\"; c0 \"workload\";",
    "8/5p1p/1p2pPk1/p1p1P3/P1P1K2b/4B3/1P5P/8 w - - bm b4; id \"WL.07\"; c0 \"workload\";",
    "rn2r1k1/pp3ppp/8/1qNp4/3BnQb1/5N2/PPP2PPP/2KR3R b - - bm Bh5; id \"WL.08\"; c0 \"workload\";",
    "r3kb1r/1p1b1p2/p1nppp2/7p/4PP2/qNN5/P1PQB1PP/R4R1K w kq - bm Nb1; id \"WL.09\"; c0 \"workload\";",
    "r3r1k1/pp1bp2p/1n2q1P1/6b1/1B2B3/5Q2/5PPP/1R3RK1 w - - bm Bd2; id \"WL.10\"; c0 \"workload\";",
    "r3k2r/pb3pp1/2p1qnnp/1pp1P3/Q1N4B/2PB1P2/P5PP/R4RK1 w kq - bm exf6; id \"WL.11\"; c0 \"workload\";",
    "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - - bm Bb2; id \"WL.12\"; c0 \"workload\";",
    "rnb1kb1r/1p3ppp/p5q1/4p3/3N4/4BB2/PPPQ1P1P/R3K2R w KQkq - bm O-O-O; id \"WL.13\"; c0 \"workload\";",
    "r1bqr1k1/pp1n1ppp/5b2/4N1B1/3p3P/8/PPPQ1PP1/2K1RB1R w - - bm Nxf7; id \"WL.14\"; c0 \"workload\";",
    "2r2rk1/1bpR1p2/1pq1pQp1/p3P2p/P1PR3P/5N2/2P2PPK/8 w - - bm Kg3; id \"WL.15\"; c0 \"workload\";",
    "8/pR4pk/1b6/2p5/N1p5/8/PP1r2PP/6K1 b - - bm Rxb2; id \"WL.16\"; c0 \"workload\";",
    "r1b1qrk1/ppBnppb1/2n4p/1NN1P1p1/3p4/8/PPP1BPPP/R2Q1R1K w - - bm Ne6; id \"WL.17\"; c0 \"workload\";",
    "8/8/4b1p1/2Bp3p/5P1P/1pK1Pk2/8/8 b - - bm g5; id \"WL.18\"; c0 \"workload\";",
    "r3k2r/pp1n1ppp/1qpnp3/3bN1PP/3P2Q1/2B1R3/PPP2P2/2KR1B2 w kq - bm Be1; id \"WL.19\"; c0 \"workload\";",
    "r1bqk2r/pppp1Npp/8/2bnP3/8/6K1/PB4PP/RN1Q3R b kq - bm O-O; id \"WL.20\"; c0 \"workload\";",
    "r4r1k/pbnq1ppp/np3b2/3p1N2/5B2/2N3PB/PP3P1P/R2QR1K1 w - - bm Ne4; id \"WL.21\"; c0 \"workload\";",
    "r2qr2k/pbp3pp/1p2Bb2/2p5/2P2P2/3R2P1/PP2Q1NP/5RK1 b - - bm Qxd3; id \"WL.22\"; c0 \"workload\";",
    "5r2/1p4r1/3kp1b1/1Pp1p2p/2PpP3/q2B1PP1/3Q2K1/1R5R b - - bm Rxf3; id \"WL.23\"; c0 \"workload\";",
    "8/7p/8/7P/1p6/1p5P/1P2Q1pk/1K6 w - - bm Ka1; id \"WL.24\"; c0 \"workload\";",
    "r5k1/p4n1p/6p1/2qPp3/2p1P1Q1/8/1rB3PP/R4R1K b - - bm Rf8; id \"WL.25\"; c0 \"workload\";",
    "1r4k1/1q2pN1p/3pPnp1/8/2pQ4/P5PP/5P2/3R2K1 b - - bm Qd5; id \"WL.26\"; c0 \"workload\";",
    "2rq1rk1/pb3ppp/1p2pn2/4N3/1b1PPB2/4R1P1/P4PBP/R2Q2K1 w - - bm d5; id \"WL.27\"; c0 \"workload\";",
};

int benchCount() {
  int n = 0;
  while (n < 40 && benchPos[n]) n++;
  return n;
}

// The natural logarithm of a figure that may be 0 (a position answered at
// once, a search that made no move): the floor keeps the mean finite.
double guardedLog(double x, double floor) { return std::log(std::max(x, floor)); }

double seconds(uint64_t microseconds) { return static_cast<double>(microseconds) / 1000000.0; }

// What every benchmark sets up first: no search running, the screen left,
// plain output, the book and the permanent hash out of the way, and no stale
// test-suite solution that could end a search early.
void benchSetup(char post) {
  haltSearch();
  closeMonitor();
  nodeWnd = nullptr;
  flags.xboard = 1;
  flags.post = post;
  flags.nobook = 1;
  usePermanentHash = 0;
  // Closed, not only skipped: the main table appends its deep entries to
  // the file whatever usePermanentHash says.
  closePermHash();
  unbufferOutput();
  breakMove.set(Move{});
}

void searchFor(uint64_t limit) {
  t0 = limit;
  t1 = limit;
  benchSearch(SEARCH_DEPTH);
}

// Loads an EPD line that must hold a playable position; a blank line, a
// comment or a refused placement is no position to search.
bool loadPosition(const char *line) {
  const char *p = line;
  while (*p == ' ' || *p == '\t') p++;
  if (!*p || *p == '#') return false;
  return importEPD(line) == 0;
}

// The solution of the loaded position from its bm value, against a list
// generated for it; a message tells when none of its moves can be read.
void setSolution(const char *bm) {
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  Move m{};
  if (!resolveSolution(bm, list, end, &m))
    printOut("***** solution \"%s\" could not be read\n", bm);
  breakMove.set(m);
}

// The timed loop of one make/unmake or generation phase; returns the number
// of moves of all positions (counted once per position) and the elapsed
// microseconds.
template <bool Captures, bool Make>
uint64_t runPhase(int rounds, int64_t *elapsed) {
  Move list[MAX_MOVES];
  uint64_t moves = 0;
  const int64_t start = searchTime();
  for (int i = 0; i < benchCount(); i++) {
    importEPD(benchPos[i]);
    Move *end = list;
    for (int r = 0; r < rounds; r++) {
      end = Captures ? movegenq(board, list) : movegen(board, list);
      if (Make)
        for (const Move *m = list; m < end; m++) {
          doMove(board, *m);
          undoMove(board);
        }
    }
    moves += static_cast<uint64_t>(end - list);
  }
  *elapsed = std::max<int64_t>(searchTime() - start, 1);
  return moves;
}

void printRate(const char *format, uint64_t moves, int rounds, int64_t elapsed) {
  printOut(format, static_cast<double>(moves) * rounds / static_cast<double>(elapsed));
}

} // namespace

// ---- EPD operations ---------------------------------------------------------

int readEpdLine(FILE *f, char *buf, int size) {
  int len = 0, c = 0;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Beyond the buffer the rest of the line is read and dropped, so that it
    // never comes back as a line of its own.
    if (len < size - 1) buf[len++] = static_cast<char>(c);
  }
  if (len > 0 && buf[len - 1] == '\r') len--;
  buf[len] = '\0';
  return any ? 1 : 0;
}

int epdOperation(const char *line, const char *tag, char *out, int size) {
  out[0] = '\0';
  const char *p = std::strstr(line, tag);
  if (!p) return 0;
  p += std::strlen(tag);
  int len = 0;
  while (p[len] && p[len] != ';' && len < size - 1) {
    out[len] = p[len];
    len++;
  }
  out[len] = '\0';
  return 1;
}

int resolveSolution(const char *bm, const Move *first, const Move *end, Move *out) {
  // A bm naming several moves ("Qg6 Qh5") is read move by move: the first
  // that names exactly one generated move is the solution.
  std::array<char, EPD_VALUE_SIZE> token;
  const char *p = bm;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    size_t len = 0;
    while (p[len] && p[len] != ' ' && p[len] != '\t') len++;
    const size_t keep = std::min(len, token.size() - 1);
    std::memcpy(token.data(), p, keep);
    token[keep] = '\0';
    p += len;
    Move m{};
    if (str2move(token.data(), &m, first, end) == 1) {
      *out = m;
      return 1;
    }
  }
  // None resolves: the empty move, which no root move equals, so the
  // position is never scored against an earlier position's solution.
  *out = Move{};
  return 0;
}

int lctPoints(uint64_t solution) {
  static const struct {
    uint64_t upTo;
    int points;
  } table[] = {
      {9999999, 30},
      {29999999, 25},
      {89999999, 20},
      {179999999, 15},
      {389999999, 10},
      {599999999, 5},
  };
  for (const auto &row : table)
    if (solution <= row.upTo) return row.points;
  return 0;
}

int solvedForFile(uint64_t solution, uint64_t limit) {
  // The window is 1/100 of the limit to the limit, both ends excluded: with
  // the real 100 s, 1000001 to 99999999 microseconds.
  return solution >= limit / 100 + 1 && solution + 1 <= limit;
}

// ---- test <match> -------------------------------------------------------------

// The text from three characters after the tag up to the next ';' (or the end
// of the line); a tag at the very end gives an empty text. Returns the place
// after the ';', or nullptr when the text ran to the end of the line.
static const char *tagText(const char *tag, char *out, int size) {
  const size_t avail = std::strlen(tag);
  const char *p = tag + std::min<size_t>(3, avail);
  int len = 0;
  while (p[len] && p[len] != ';') {
    if (len < size - 1) out[len] = p[len];
    len++;
  }
  out[std::min(len, size - 1)] = '\0';
  return p[len] == ';' ? p + len + 1 : nullptr;
}

int loadTestPosition(const char *match) {
  haltSearch();
  FILE *f = std::fopen(TEST_EPD, "r");
  if (!f) {
    output("file %s not found\n", TEST_EPD);
    return 1;
  }
  std::array<char, TEST_LINE_SIZE> line;
  bool found = false;
  while (readEpdLine(f, line.data(), TEST_LINE_SIZE))
    if (std::strstr(line.data(), match)) {
      found = true;
      break;
    }
  std::fclose(f);
  if (!found) {
    output("position %s not found\n", match);
    return 1;
  }
  // A matching line that holds no playable position leaves the start
  // position, as setboard does, and says so.
  const int refused = importEPD(line.data());
  gameSide = board.side;
  copyBoard();
  if (refused) {
    output(flags.xboard ? "tellusererror Illegal position\n" : "Illegal position");
    return 1;
  }

  const char *id = std::strstr(line.data(), "id");
  if (!id) return 0;
  std::array<char, TEST_LINE_SIZE> idText, c0Text;
  std::array<char, 2 * TEST_LINE_SIZE + 32> message;
  const char *rest = tagText(id, idText.data(), TEST_LINE_SIZE);
  int len = std::snprintf(message.data(), message.size(), "position %s ", idText.data());
  const char *c0 = rest ? std::strstr(rest, "c0") : nullptr;
  if (c0) {
    tagText(c0, c0Text.data(), TEST_LINE_SIZE);
    len += std::snprintf(message.data() + len, message.size() - static_cast<size_t>(len), "(%s) ", c0Text.data());
  }
  std::snprintf(message.data() + len, message.size() - static_cast<size_t>(len), "loaded");
  output("%s", message.data());
  return 0;
}

int cmdTest(char **args) {
  if (!args[0]) {
    output("test takes one parameter");
    return -1;
  }
  loadTestPosition(args[0]);
  return 1;
}

// ---- bench ----------------------------------------------------------------------

int runBench() {
  benchSetup(0);
  const int n = benchCount();
  int64_t elapsed = 0;

  // Make/unmake and generation, all moves and captures only.
  const uint64_t all = runPhase<false, true>(benchRounds, &elapsed);
  printRate("doing/undoing %6.2f M moves per sec\n", all, benchRounds, elapsed);
  runPhase<false, false>(benchRounds * 10, &elapsed);
  printRate("generating %6.2f M moves per sec\n", all, benchRounds * 10, elapsed);
  const uint64_t caps = runPhase<true, true>(benchRounds * 3, &elapsed);
  printRate("doing/undoing %6.2f M cap moves per sec\n", caps, benchRounds * 3, elapsed);
  runPhase<true, false>(benchRounds * 30, &elapsed);
  printRate("generating %6.2f M cap moves per sec\n", caps, benchRounds * 30, elapsed);

  // A timed search of every position.
  double sumLogP = 0.0, sumLogT = 0.0;
  for (int i = 0; i < n; i++) {
    importEPD(benchPos[i]);
    searchFor(benchSearchTime);
    const double p = static_cast<double>(stats.positions.get() + stats.qPositions.get());
    const double t = static_cast<double>(searchTime() - stats.preloadedTime.get()) / 1000000.0;
    printOut("position %2d: pos: %10.0f, time: %3.3f\n", i, p / 1000.0, t);
    sumLogP += guardedLog(p, 1.0);
    sumLogT += guardedLog(t, 1e-6);
  }

  // Geometric mean of the counts over geometric mean of the times.
  const double nps = n ? std::exp(sumLogP / n) / std::exp(sumLogT / n) : 0.0;
  printOut("%10.0f nps\n", nps);
  return 0;
}

int cmdBench(char **) { endProgram(runBench()); }

// ---- workload -------------------------------------------------------------------

int runWorkload() {
  benchSetup(flags.post);
  for (const char *pos : workloadPos) {
    printOut(".");
    importEPD(pos);
    searchFor(workloadTime);
  }
  return 0;
}

int cmdWorkload(char **) { endProgram(runWorkload()); }

// ---- benchsearch ------------------------------------------------------------------

// Opens a suite for reading and its result file, appended to or written
// anew, saying which one failed. The suite is opened first, so a missing
// suite leaves the results of an earlier run in place. The result file sits
// in the working directory, which may be shared: a link at its name (or a
// second hard link, a FIFO) is refused rather than written through, and a
// file made here is 0644 whatever the umask. It is not replaced by a rename
// at the end: the lines of a long run are there as they come, also after an
// interrupted one.
static bool openSuite(const char *suite, const char *results, bool append, FILE **in, FILE **out) {
  *in = std::fopen(suite, "r");
  if (!*in) {
    printOut("file %s not found\n", suite);
    return false;
  }
  *out = nullptr;
  OpenResult r = openRegular(results, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0644, NAME_UNIQUE);
  if (r.status == OPEN_OK && (append || ftruncate(r.fd, 0) == 0))
    *out = fdopen(r.fd, append ? "a" : "w");
  if (!*out) {
    if (r.fd >= 0)
      close(r.fd);
    std::fclose(*in);
    printOut("file %s cannot be written\n", results);
    return false;
  }
  return true;
}

int runBenchsearch() {
  benchSetup(1);
  FILE *in, *solved;
  if (!openSuite(ALL_EPD, SOLVED_EPD, true, &in, &solved)) return 1;
  std::array<char, BENCHSEARCH_LINE_SIZE + 1> line;
  std::array<char, EPD_VALUE_SIZE> bm, id, c0;
  int n = 0;
  double sumLog = 0.0;
  while (readEpdLine(in, line.data(), static_cast<int>(line.size()))) {
    if (!loadPosition(line.data())) continue;
    epdOperation(line.data(), "bm ", bm.data(), EPD_VALUE_SIZE);
    epdOperation(line.data(), "id ", id.data(), EPD_VALUE_SIZE);
    epdOperation(line.data(), "c0 ", c0.data(), EPD_VALUE_SIZE);
    printOut("***** %s ", c0.data());
    printOut("***** %s\n", bm.data());
    setSolution(bm.data());
    copyBoard();
    printBoard(board, stdout);
    std::fflush(stdout);

    searchFor(benchsearchTime);
    if (solutionTime == 0) solutionTime = benchsearchTime;
    const uint64_t st = solutionTime;
    printOut("%s: %4.3f solution time\n\n", id.data(), seconds(st));
    sumLog += guardedLog(seconds(st), 1e-6);
    if (solvedForFile(st, benchsearchTime)) {
      std::fprintf(solved, "%s\n", line.data());
      std::fflush(solved);
    }
    n++;
  }
  // An empty file has no mean: 0 instead of the NaN of 0/0.
  printOut("Mean time (geometric) %4.3f s\n", n ? std::exp(sumLog / n) : 0.0);
  std::fclose(in);
  std::fclose(solved);
  return 0;
}

int cmdBenchsearch(char **) { endProgram(runBenchsearch()); }

// ---- lct ------------------------------------------------------------------------

// One line to the result file and to standard output.
static void lctLine(FILE *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void lctLine(FILE *out, const char *format, ...) {
  std::array<char, 1024> text;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  std::fputs(text.data(), out);
  std::fflush(out);
  printOut("%s", text.data());
}

int runLct() {
  benchSetup(1);
  FILE *in, *out;
  if (!openSuite(LCT_EPD, LCT_OUT, false, &in, &out)) return 1;
  maxNullMove = 768;
  int score[3] = {0, 0, 0}; // positional, combinations, endgames
  double sumLogT = 0.0, sumLogK = 0.0;
  std::array<char, LCT_LINE_SIZE + 1> line;
  std::array<char, EPD_VALUE_SIZE> bm, id, c0;
  int i = 0;
  while (i < LCT_POSITIONS && readEpdLine(in, line.data(), static_cast<int>(line.size()))) {
    if (!loadPosition(line.data())) continue;
    epdOperation(line.data(), "bm ", bm.data(), EPD_VALUE_SIZE);
    epdOperation(line.data(), "id ", id.data(), EPD_VALUE_SIZE);
    epdOperation(line.data(), "c0 ", c0.data(), EPD_VALUE_SIZE);
    printOut("*** %s", c0.data());
    printOut(" *** %s\n", bm.data());
    setSolution(bm.data());

    searchFor(lctTime);
    // Unsolved counts the full 600 s even when a shorter search time was
    // set, so it scores no points.
    if (solutionTime == 0) {
      solutionTime = LCT_TIME;
      solutionMoves = stats.moves.get() + stats.qMoves.get();
    }
    const uint64_t st = solutionTime, sm = solutionMoves;
    score[i < LCT_CMB_FIRST ? 0 : i < LCT_END_FIRST ? 1
                                                    : 2] += lctPoints(st);
    const double kmoves = static_cast<double>(sm) / 1000.0;
    lctLine(out, "%s: %4.3f solution time, %6.0f kmoves\n", id.data(), seconds(st), kmoves);
    sumLogT += guardedLog(seconds(st), 1e-6);
    sumLogK += guardedLog(kmoves, 0.001);
    i++;
  }
  std::fclose(in);
  if (i < LCT_POSITIONS) lctLine(out, "%s holds only %d positions of %d\n", LCT_EPD, i, LCT_POSITIONS);
  const int total = score[0] + score[1] + score[2] + LCT_BASE_SCORE;
  lctLine(out, "***** %x %x %x %x pos %d, cmb %d, end %d, total %d, mean time %4.3f s, mean kmoves %6.0f\n",
          extThreat, extCheck, extLevel, maxNullMove, score[0], score[1], score[2], total,
          i ? std::exp(sumLogT / i) : 0.0, i ? std::exp(sumLogK / i) : 0.0);
  std::fclose(out);
  return 0;
}

int cmdLct(char **) { endProgram(runLct()); }
