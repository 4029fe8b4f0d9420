// A relay between the engine and Debian's fairymax: it passes the moves
// between the two programs as an interface would, keeps both clocks, and
// replays the game on the test's own board to end it (mate, stalemate,
// repetition, fifty moves, bare material) and to check every move.
//
// It runs only when VOREK_PEER_RELAY is set (tests/scripts/relay_fairymax.sh
// sets it after making sure fairymax is there); otherwise it is skipped, so
// the ordinary runs need no peer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gameflow_util.h"

using gft::Replay;
using vorektest::EngineOptions;
using vorektest::EngineProcess;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PERIOD_MOVES = 40;
constexpr long PERIOD_MS = 20000;
constexpr int MAX_PLIES = 400; // adjudicated a draw after this many plies

// The peer: a child process with pipes on both ends.
class Peer {
 public:
  explicit Peer(const char *path) {
    signal(SIGPIPE, SIG_IGN);
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[1]);
      close(from[0]);
      execl(path, path, static_cast<char *>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    in_ = to[1];
    out_ = from[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0)
      close(in_);
    if (out_ >= 0)
      close(out_);
  }
  bool started() const { return pid_ > 0; }
  bool alive() {
    if (pid_ <= 0)
      return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = 0;
      return false;
    }
    return true;
  }
  void send(const std::string &text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) < 0)
      return;
  }
  // Reads what arrived, waiting at most ms; the complete lines go to `lines`.
  void read(int ms, std::vector<std::string> *lines) {
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n > 0)
        buf_.append(chunk, static_cast<size_t>(n));
    }
    for (size_t nl; (nl = buf_.find('\n')) != std::string::npos; buf_.erase(0, nl + 1))
      lines->push_back(buf_.substr(0, nl));
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buf_;
};

// The engine under test behind the same small interface.
class Ours {
 public:
  explicit Ours(const EngineOptions &opt) : e_(opt) {}
  bool started() const { return e_.started(); }
  void send(const std::string &text) { e_.send(text); }
  void read(int ms, std::vector<std::string> *lines) {
    e_.waitFor("\n", ms, pos_);
    for (size_t nl; (nl = e_.output().find('\n', pos_)) != std::string::npos; pos_ = nl + 1)
      lines->push_back(e_.output().substr(pos_, nl - pos_));
  }
  EngineProcess &process() { return e_; }

 private:
  EngineProcess e_;
  size_t pos_ = 0;
};

struct Result {
  std::string text; // "1-0", "0-1", "1/2-1/2"
  std::string why;
  std::string moves; // the game in coordinates
  int plies = 0;
};

bool complaint(const std::string &l) {
  return l.find("llegal") != std::string::npos || l.find("Error") != std::string::npos ||
         l.find("unknown command") != std::string::npos;
}

// Bare kings, or a king and one minor piece against a bare king.
bool bareMaterial() {
  int others = 0, minors = 0;
  for (int code = -6; code <= 6; code++) {
    int n = board.pieceList[pieceIdx(code)].count;
    if (code == 0 || code == KING || code == -KING)
      continue;
    others += n;
    if (code == KNIGHT || code == -KNIGHT || code == BISHOP || code == -BISHOP)
      minors += n;
  }
  return others == 0 || (others == 1 && minors == 1);
}

// The key of a position for the repetition count: the board's key with the
// side to move, the castling rights and the en-passant pawn mixed in.
uint64_t positionKey() {
  return board.keys[0] ^ uint64_t(board.side > 0) ^ uint64_t(board.castling) << 1 ^
         uint64_t(board.epSquare) << 8;
}

// Starts a new game on one side and waits until it has read everything sent
// before (whatever the last game left in its output is dropped).
template <class Program>
bool newGame(Program &p, int n) {
  p.send("new\nping " + std::to_string(n) + "\n");
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    std::vector<std::string> lines;
    p.read(50, &lines);
    for (const std::string &l : lines)
      if (l == "pong " + std::to_string(n))
        return true;
  }
  return false;
}

// Plays one game; `oursWhite` chooses the colours. Failures are reported
// through gtest and end the game.
Result playGame(Ours &ours, Peer &peer, bool oursWhite, int number) {
  Result r;
  Replay game;
  std::vector<uint64_t> history = {positionKey()};
  long clockMs[2] = {PERIOD_MS, PERIOD_MS}; // [0] ours, [1] the peer
  int periodMoves[2] = {0, 0};
  std::string level = "level " + std::to_string(PERIOD_MOVES) + " 0:" + std::to_string(PERIOD_MS / 1000) + " 0\n";
  if (!newGame(ours, 100 + number) || !newGame(peer, 100 + number)) {
    ADD_FAILURE() << "game " << number << ": no answer to ping";
    return r;
  }
  // The engine ponders; the peer does not, so the two share no core.
  ours.send("hard\n" + level);
  peer.send(level + "easy\n");
  auto peerTimes = [&] {
    peer.send("time " + std::to_string(clockMs[1] / 10) + "\notim " + std::to_string(clockMs[0] / 10) + "\n");
  };
  if (oursWhite) {
    ours.send("go\n");
  } else {
    peerTimes();
    peer.send("go\n");
  }
  for (;;) {
    bool oursToMove = (board.side > 0) == oursWhite;
    int who = oursToMove ? 0 : 1;
    auto started = Clock::now();
    std::string move;
    // Wait for the mover's move; watch both programs for complaints.
    while (move.empty()) {
      long used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      if (used > clockMs[who] + 2000) {
        r.text = oursToMove == oursWhite ? "0-1" : "1-0";
        r.why = oursToMove ? "the engine lost on time" : "fairymax lost on time";
        EXPECT_FALSE(oursToMove) << "game " << number << ": the engine lost on time\n"
                                 << r.moves;
        return r;
      }
      std::vector<std::string> a, b;
      ours.read(20, &a);
      peer.read(oursToMove ? 0 : 20, &b);
      for (const std::string &l : a) {
        EXPECT_FALSE(complaint(l)) << "game " << number << ", engine: " << l << "\n"
                                   << r.moves;
        if (complaint(l))
          return r;
        if (l.rfind("move ", 0) == 0 && oursToMove && move.empty())
          move = l.substr(5);
        if (l.find("game has ended.") != std::string::npos && oursToMove) {
          EXPECT_EQ(game.legalMoves(), 0) << "game " << number << ": gave up with moves left\n"
                                          << r.moves;
          return r;
        }
      }
      for (const std::string &l : b) {
        EXPECT_FALSE(complaint(l)) << "game " << number << ", fairymax: " << l << "\n"
                                   << r.moves;
        if (complaint(l))
          return r;
        if (l.rfind("move ", 0) == 0 && !oursToMove && move.empty())
          move = l.substr(5);
        if (l.rfind("resign", 0) == 0) {
          r.text = oursWhite ? "1-0" : "0-1";
          r.why = "fairymax resigns";
          return r;
        }
        if (l.rfind("1/2-1/2 {", 0) == 0) {
          r.text = "1/2-1/2";
          r.why = "fairymax claims " + l.substr(8);
          return r;
        }
      }
      if (!peer.alive()) {
        ADD_FAILURE() << "fairymax ended";
        return r;
      }
    }
    long used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    clockMs[who] -= used;
    if (clockMs[who] < 0) {
      EXPECT_FALSE(oursToMove) << "game " << number << ": the engine lost on time\n"
                               << r.moves;
      r.text = oursToMove == oursWhite ? "0-1" : "1-0";
      r.why = oursToMove ? "the engine lost on time" : "fairymax lost on time";
      return r;
    }
    if (++periodMoves[who] == PERIOD_MOVES) {
      periodMoves[who] = 0;
      clockMs[who] += PERIOD_MS;
    }
    Move m;
    if (!game.find(move, &m)) {
      ADD_FAILURE() << "game " << number << ": illegal move " << move << " by "
                    << (oursToMove ? "the engine" : "fairymax") << "\n"
                    << r.moves;
      return r;
    }
    std::string coord = Replay::coord(m);
    game.play(coord);
    r.plies++;
    r.moves += (r.plies % 2 ? std::to_string((r.plies + 1) / 2) + ". " : "") + coord + " ";
    history.push_back(positionKey());
    int repeats = 0;
    for (uint64_t k : history)
      repeats += k == history.back();
    // Hand the move on.
    if (oursToMove) {
      peerTimes();
      peer.send(coord + "\n");
    } else {
      ours.send(coord + "\n");
    }
    // The end of the game, as an interface would adjudicate it.
    if (game.legalMoves() == 0) {
      bool mate = inCheck(board, board.side);
      r.text = !mate ? "1/2-1/2" : board.side > 0 ? "0-1"
                                                  : "1-0";
      r.why = mate ? "checkmate" : "stalemate";
      return r;
    }
    if (repeats >= 3 || board.halfmoveClock >= 100 || bareMaterial() || r.plies >= MAX_PLIES) {
      r.text = "1/2-1/2";
      r.why = repeats >= 3                 ? "threefold repetition"
              : board.halfmoveClock >= 100 ? "fifty moves"
              : bareMaterial()             ? "insufficient material"
                                           : "adjudicated after " + std::to_string(MAX_PLIES) + " plies";
      return r;
    }
  }
}

} // namespace

TEST(FairymaxRelay, TwoCompleteGamesUnderAClock) {
  const char *enabled = std::getenv("VOREK_PEER_RELAY");
  const char *path = std::getenv("FAIRYMAX");
  if (!enabled || !*enabled)
    GTEST_SKIP() << "peer test: run through tests/scripts/relay_fairymax.sh";
  if (!path || access(path, X_OK) != 0)
    GTEST_SKIP() << "fairymax not found";
  EngineOptions opt;
  opt.configExtra = "mainHashSize 16777216\npawnHashSize 2097152\npieceHashSize 2097152\n";
  Ours ours(opt);
  Peer peer(path);
  ASSERT_TRUE(ours.started() && peer.started());
  ours.send("xboard\nnobook\n");
  peer.send("xboard\nprotover 2\n");
  for (int g = 0; g < 2; g++) {
    Result r = playGame(ours, peer, g == 0, g + 1);
    std::printf("game %d, engine %s: %s (%s), %d plies\n%s\n\n", g + 1, g == 0 ? "White" : "Black",
                r.text.c_str(), r.why.c_str(), r.plies, r.moves.c_str());
    std::fflush(stdout);
    ASSERT_FALSE(r.text.empty()) << "game " << g + 1 << " did not end properly";
  }
  ours.send("quit\n");
  peer.send("quit\n");
  EXPECT_EQ(ours.process().wait(10000), 0);
}
