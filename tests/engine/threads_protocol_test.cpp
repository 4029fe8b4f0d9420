// The selective search on several threads through the real binary: the
// thread count set by each protocol's word, a search on four threads that
// answers, stops at once and leaves no helper running, `go nodes` over all
// threads, and a quit in the middle of such a search. The suite's name
// matches the sanitizer stage's filter (ThreadSanitizer runs it).

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gameflow_util.h"

using gft::Lines;
using vorektest::EngineProcess;

namespace {

constexpr int TIMEOUT_MS = 20000;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Threads of a running process.
int threadsOf(pid_t pid) {
  int n = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// The number after `key` in an info line, -1 without one.
long long infoNumber(const std::string &line, const std::string &key) {
  std::istringstream in(line);
  for (std::string w; in >> w;)
    if (w == key && in >> w) return std::atoll(w.c_str());
  return -1;
}

class UciThreads {
 public:
  UciThreads() : in(e) {}
  void start(int threads) {
    ASSERT_TRUE(e.started());
    e.send("uci\nsetoption name OwnBook value false\nsetoption name Selective value true\n"
           "setoption name Threads value " +
           std::to_string(threads) + "\n");
    sync();
  }
  void sync() {
    std::string line;
    e.send("isready\n");
    ASSERT_TRUE(in.until("readyok", &line, TIMEOUT_MS)) << e.output();
  }
  // The bestmove line; the info lines before it in `infos`.
  bool bestmove(std::string *move, std::vector<std::string> *infos, int timeoutMs = TIMEOUT_MS) {
    std::string line;
    infos->clear();
    if (!in.until("bestmove", &line, timeoutMs, infos)) return false;
    std::istringstream w(line);
    w >> *move >> *move;
    return true;
  }
  EngineProcess e;
  Lines in;
};

const char *const MIDDLEGAME = "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - - 0 1";

} // namespace

// The count as each protocol sets it: UCI's Threads (refused outside 1 to
// the machine's cores), xboard's cores (the standard search still says one
// thread), and threads N fixed, which a later cores leaves alone.
TEST(ThreadsProtocol, EachProtocolSetsTheCountAndFixedHoldsAgainstCores) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  {
    UciThreads u;
    u.start(1);
    u.e.send("setoption name Threads value 0\nsetoption name Threads value " + std::to_string(cores + 1) + "\n");
    u.sync();
    EXPECT_NE(u.e.output().find("info string setoption ignored: Threads takes 1 to " + std::to_string(cores)),
              std::string::npos)
        << u.e.output();
    u.e.send("quit\n");
    EXPECT_EQ(u.e.wait(10000), 0);
  }
  EngineProcess e;
  Lines in(e);
  ASSERT_TRUE(e.started());
  std::string line;
  e.send("xboard\ncores 3\n");
  ASSERT_TRUE(in.until("# cores 3", &line, TIMEOUT_MS)) << e.output();
  EXPECT_EQ(line, "# cores 3: Vorek searches with one thread");
  e.send("selective on\ncores 3\n");
  ASSERT_TRUE(in.until("# cores 3", &line, TIMEOUT_MS)) << e.output();
  EXPECT_EQ(line, "# cores 3: the selective search uses " + std::to_string(std::min(3u, cores)) + " threads");
  e.send("threads 2 fixed\ncores 4\nthreads\n");
  ASSERT_TRUE(in.until("# cores 4", &line, TIMEOUT_MS)) << e.output();
  EXPECT_EQ(line, "# cores 4: the selective search uses " + std::to_string(std::min(2u, cores)) + " threads");
  ASSERT_TRUE(in.until("selective search threads", &line, TIMEOUT_MS)) << e.output();
  EXPECT_EQ(line, "selective search threads " + std::to_string(std::min(2u, cores)) + " (fixed: cores ignored)");
  e.send("threads 1\ncores 4\nthreads\n");
  ASSERT_TRUE(in.until("# cores 4", &line, TIMEOUT_MS)) << e.output();
  ASSERT_TRUE(in.until("selective search threads", &line, TIMEOUT_MS)) << e.output();
  EXPECT_EQ(line, "selective search threads " + std::to_string(std::min(4u, cores)));
  e.send("quit\n");
  EXPECT_EQ(e.wait(10000), 0) << e.output();
}

// Four threads: a timed search answers with the nodes of all threads, an
// infinite one stops at once on stop, and afterwards the engine has no more
// threads than before the first search.
TEST(ThreadsProtocol, FourThreadsAnswerStopAtOnceAndLeaveNoHelper) {
  UciThreads u;
  u.start(4);
  const int idle = threadsOf(u.e.pid());
  ASSERT_GT(idle, 0);
  u.e.send(std::string("position fen ") + MIDDLEGAME + "\ngo depth 8\n");
  std::string move;
  std::vector<std::string> infos;
  ASSERT_TRUE(u.bestmove(&move, &infos)) << u.e.output();
  EXPECT_EQ(move.size(), 4u) << u.e.output();
  EXPECT_EQ(threadsOf(u.e.pid()), idle) << "helpers left after the search";

  u.e.send("position startpos moves d2d4\ngo infinite\n");
  // The helpers start once the root is set up and the history aged, which
  // under the sanitizers on a loaded machine can take most of a second.
  int searching = 0;
  for (auto until = Clock::now() + vorektest::slack(700); Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if ((searching = threadsOf(u.e.pid())) == idle + 3) break;
  }
  auto sent = Clock::now();
  u.e.send("stop\n");
  ASSERT_TRUE(u.bestmove(&move, &infos)) << u.e.output();
  EXPECT_LT(msSince(sent), vorektest::slackMs(500));
  EXPECT_EQ(searching, idle + 3) << "three helpers beside the search thread";
  u.sync();
  EXPECT_EQ(threadsOf(u.e.pid()), idle) << "helpers left after stop";
  u.e.send("quit\n");
  EXPECT_EQ(u.e.wait(10000), 0) << u.e.output();
}

// go nodes counts the moves of every thread: the search ends by itself, and
// no info line reports more than the limit overshot by what the threads
// search between two looks. (The final line is left out when it would repeat
// the last one, so the lines need not reach the limit; the direct test
// checks the total itself.)
TEST(ThreadsProtocol, GoNodesCountsAllThreads) {
  UciThreads u;
  u.start(4);
  constexpr long long LIMIT = 400000;
  u.e.send(std::string("position fen ") + MIDDLEGAME + "\ngo nodes " + std::to_string(LIMIT) + "\n");
  std::string move;
  std::vector<std::string> infos;
  ASSERT_TRUE(u.bestmove(&move, &infos)) << u.e.output();
  long long nodes = -1;
  for (const std::string &l : infos)
    if (infoNumber(l, "nodes") >= 0) nodes = infoNumber(l, "nodes");
  EXPECT_GT(nodes, 0) << u.e.output();
  EXPECT_LE(nodes, LIMIT + LIMIT / 10) << u.e.output();
  u.e.send("quit\n");
  EXPECT_EQ(u.e.wait(10000), 0) << u.e.output();
}

// quit in the middle of a four-thread search ends the program at once and
// cleanly: the helpers are stopped and joined, none is left running.
TEST(ThreadsProtocol, QuitDuringAFourThreadSearchEndsCleanly) {
  UciThreads u;
  u.start(4);
  u.e.send(std::string("position fen ") + MIDDLEGAME + "\ngo infinite\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto sent = Clock::now();
  u.e.send("quit\n");
  EXPECT_EQ(u.e.wait(10000), 0) << u.e.output();
  EXPECT_LT(msSince(sent), vorektest::slackMs(1000));
}
