// Makes labelled positions for the evaluation's fit: games of the engine
// against itself with the selective search at a fixed depth a move, each
// begun with a few random legal moves for variety; every quiet position of a
// game (not in check, the move played not a capture or promotion, no capture
// that wins material by exchange) is written with the game's result.
//
// Games are shared out among JOBS processes (the search keeps its state in
// globals: one board a process), forked after the start-up; each writes its
// own part, which the parent joins part after part; the games depend only on
// the seed and their number, so a run is reproducible.
//
// usage: datagen [--games N] [--jobs N] [--depth PLIES] [--seed N]
//                [--eval specified|tuned] [--output FILE]
// Output: one line a position, "<FEN> <result>", the result 1, 0.5 or 0 from
// White's side.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "eval/tuned.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/safefile.h"
#include "search/search.h"
#include "search/selective.h"
#include "toolinit.h"

namespace {

struct Options {
  int games = 100;
  int jobs = 1;
  int depth = 6;
  unsigned seed = 1;
  bool tuned = false;
  std::string output = "datagen.txt";
};

constexpr int MAX_JOBS = 4;
constexpr int GAME_PLIES = 400;       // a longer game is scored a draw
constexpr float WIN_SCORE = 8.0f;     // pawns: the game is decided...
constexpr int WIN_PLIES = 6;          // ...after this many plies above it
constexpr float DRAW_SCORE = 0.1f;    // level...
constexpr int DRAW_PLIES = 20;        // ...for this many plies...
constexpr int DRAW_FROM = 120;        // ...after this ply: a draw
constexpr float OPENING_LIMIT = 2.0f; // an opening out of balance is played no further

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return false;
    if (a == "--games") o.games = std::atoi(v);
    else if (a == "--jobs") o.jobs = std::atoi(v);
    else if (a == "--depth") o.depth = std::atoi(v);
    else if (a == "--seed") o.seed = unsigned(std::strtoul(v, nullptr, 10));
    else if (a == "--output") o.output = v;
    else if (a == "--eval" && (std::strcmp(v, "specified") == 0 || std::strcmp(v, "tuned") == 0))
      o.tuned = v[0] == 't';
    else return false;
    i++;
  }
  return o.games > 0 && o.jobs > 0 && o.jobs <= MAX_JOBS && o.depth >= 1 && o.depth <= 20;
}

void initEngine(const Options &o) {
  initToolEngine();
  flags.nobook = 1;
  flags.post = 0;
  usePermanentHash = 0;
  evalDump = 0;
  t0 = 0;
  t1 = 0;
  selectiveSearch = 1;
  tunedEvaluation = o.tuned ? 1 : 0;
}

int legalMoves(Move *out) {
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  int n = 0;
  for (Move *m = list; m < end; m++) {
    doMove(board, *m);
    if (!inCheck(board, board.side)) out[n++] = *m;
    undoMove(board);
  }
  return n;
}

void makeGameMove(const Move &m) {
  doMove(board, m);
  board.side = -board.side;
  insertRep(board);
}

bool capturesOrPromotes(const Move &m) {
  return pieceAt(board, m.to) != EMPTY || m.type == MT_EP || m.type == MT_PROMO_QUEEN ||
         m.type == MT_PROMO_KNIGHT || m.type == MT_PROMO_BISHOP || m.type == MT_PROMO_ROOK;
}

// No capture the side to move has wins material by exchange.
bool quiet() {
  if (inCheck(board, board.side)) return false;
  Move list[MAX_MOVES];
  Move *end = movegenq(board, list);
  for (Move *m = list; m < end; m++)
    if (staticExchange(board, *m) > 0) return false;
  return true;
}

// One game; its quiet positions (FEN) go to `fens`. Returns the result from
// White's side (1, 0.5, 0), or -1 for a game not played (opening out of balance).
double playGame(std::mt19937_64 &rng, int depth, std::vector<std::string> &fens) {
  importEPD(startFen);
  newSelectiveSearch();
  const int randomPlies = 8 + int(rng() % 5);
  Move moves[MAX_MOVES];
  for (int i = 0; i < randomPlies; i++) {
    const int n = legalMoves(moves);
    if (n == 0) return -1;
    makeGameMove(moves[rng() % uint64_t(n)]);
  }
  std::vector<uint64_t> seen;
  int winPlies = 0, drawPlies = 0;
  for (int ply = 0; ply < GAME_PLIES; ply++) {
    const int n = legalMoves(moves);
    if (n == 0) return inCheck(board, board.side) ? (board.side > 0 ? 0.0 : 1.0) : 0.5;
    float v;
    if (endgame(board, &v) || board.halfmoveClock >= 100) return 0.5;
    const uint64_t key = repKey(board);
    int repeats = 0;
    for (uint64_t k : seen) repeats += k == key;
    if (repeats >= 2) return 0.5;
    seen.push_back(key);

    searchm(depth * ONE_PLY);
    Move m = returnMove.get();
    Move legal;
    if (moveIsEmpty(m) || !findLegalMove(board, &m, &legal)) legal = moves[0];
    const float white = stats.bestScore * float(board.side);
    if (ply == 0 && std::fabs(white) > OPENING_LIMIT) return -1;
    if (std::fabs(white) < SCORE_MATE && !capturesOrPromotes(legal) && quiet()) {
      char fen[128];
      convert2EPD(board, fen);
      fens.emplace_back(fen);
    }
    winPlies = std::fabs(white) > WIN_SCORE ? winPlies + 1 : 0;
    if (winPlies >= WIN_PLIES) return white > 0 ? 1.0 : 0.0;
    drawPlies = ply >= DRAW_FROM && std::fabs(white) < DRAW_SCORE ? drawPlies + 1 : 0;
    if (drawPlies >= DRAW_PLIES) return 0.5;
    makeGameMove(legal);
  }
  return 0.5;
}

std::string partName(const Options &o, int k) { return o.output + ".part" + std::to_string(k); }

[[noreturn]] void worker(const Options &o, int k) {
  // The replace record keeps a pointer to the name: it must outlive it.
  const std::string name = partName(o, k);
  ReplaceFile part;
  FILE *out = beginReplace(part, name.c_str(), 0644);
  if (!out) {
    std::fprintf(stderr, "datagen: cannot write %s\n", name.c_str());
    std::_Exit(1);
  }
  long positions = 0;
  for (int g = k; g < o.games; g += o.jobs) {
    std::mt19937_64 rng(uint64_t(o.seed) * 1000003u + uint64_t(g));
    std::vector<std::string> fens;
    const double result = playGame(rng, o.depth, fens);
    if (result < 0) continue;
    const char *label = result == 1.0 ? "1" : result == 0.0 ? "0"
                                                            : "0.5";
    for (const std::string &f : fens) std::fprintf(out, "%s %s\n", f.c_str(), label);
    positions += long(fens.size());
    if (k == 0 && (g / o.jobs) % 50 == 0) std::fprintf(stderr, "game %d, %ld positions in part 0\n", g, positions);
  }
  std::_Exit(endReplace(part, 1) ? 0 : 1);
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: datagen [--games N] [--jobs 1-%d] [--depth PLIES] [--seed N] "
                         "[--eval specified|tuned] [--output FILE]\n",
                 MAX_JOBS);
    return 2;
  }
  initEngine(o);
  std::vector<pid_t> pids;
  for (int k = 0; k < o.jobs; k++) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) worker(o, k);
    if (pid < 0) {
      std::perror("datagen: fork");
      return 1;
    }
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "datagen: a worker failed\n");
    return 1;
  }
  ReplaceFile all;
  FILE *out = beginReplace(all, o.output.c_str(), 0644);
  if (!out) {
    std::fprintf(stderr, "datagen: cannot write %s\n", o.output.c_str());
    return 1;
  }
  long lines = 0;
  for (int k = 0; k < o.jobs; k++) {
    FILE *in = std::fopen(partName(o, k).c_str(), "r");
    if (!in) {
      ok = false;
      break;
    }
    char buf[256];
    while (std::fgets(buf, sizeof buf, in)) std::fputs(buf, out), lines++;
    std::fclose(in);
    std::remove(partName(o, k).c_str());
  }
  if (!endReplace(all, ok ? 1 : 0)) return 1;
  std::fprintf(stderr, "datagen: %ld positions in %s\n", lines, o.output.c_str());
  return 0;
}
