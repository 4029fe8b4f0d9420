// Builds the starter opening book: plays every opening line of the input
// (coordinate moves, one line per opening) from the start position with the
// engine's own move generator and make/unmake, writes one record per position
// reached under its book key, sorted, and then values the records with the
// engine's book minimax.
//
// The minimax's endpoint searches are the whole cost of a build, and they do
// not depend on one another: the walk through the book is made once to note
// the endpoints, the endpoints are searched by JOBS processes (one board
// each, forked from the noting run), and a second walk backs their values up
// exactly as one serial minimax would.
//
// A side is never bound to the book's moves: where the book leaves it only
// poor ones, it can leave the book. That happens at any depth, wherever a
// line of one opening transposes into another: 1. e4 f5 has only 2. d4, the
// Staunton Gambit, from 1. d4 f5 2. e4; 1. e4 e5 2. Nf3 Nc6 3. Nxe5 has only
// 3... f5, since with it the position is the Latvian Gambit's 2... f5
// 3. Nxe5 Nc6, and bound to that move Black lost the piece the book had just
// given it. So every position with book moves is searched too, and is worth
// at least that search (of --leave-depth plies, by default --ply) for the
// side to move; --leave-plies N limits that to the positions up to N plies
// from the start. --endpoint-values takes the endpoint values from an
// earlier book of the same lines (each endpoint's record holds its negated
// value) instead of searching the endpoints again.
//
// usage: makebook [--input FILE] [--output FILE] [--ply N] [--jobs N]
//                 [--leave-plies N] [--leave-depth N]
//                 [--endpoint-values FILE] [--searched FILE] [--no-minimax]
// Run from the project root: the default input is data/openings_coord.txt,
// the default output data/openings.bin.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/display.h"
#include "book/book.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "hash/hash.h"
#include "movegen/movegen.h"
#include "position/safefile.h"
#include "search/search.h"
#include "toolinit.h"

namespace {

struct Options {
  std::string input = "data/openings_coord.txt";
  std::string output = "data/openings.bin";
  int ply = 10;
  int jobs = 1;
  int leavePlies = UNDO_STACK_SIZE; // every position of every line
  int leaveDepth = 0;               // plies; 0: as --ply
  std::string endpointValues;
  std::string searched;
  bool minimax = true;
};

constexpr int MAX_JOBS = 256;

int promotionType(char c) {
  switch (c) {
  case 'q': return MT_PROMO_QUEEN;
  case 'n': return MT_PROMO_KNIGHT;
  case 'b': return MT_PROMO_BISHOP;
  case 'r': return MT_PROMO_ROOK;
  default: return -1;
  }
}

bool isPromotion(int type) {
  return type == MT_PROMO_QUEEN || type == MT_PROMO_KNIGHT || type == MT_PROMO_BISHOP || type == MT_PROMO_ROOK;
}

// The generated move written as "e2e4" (castling as the king's move,
// promotions with a fifth letter), or from = to = 0.
Move findCoordinateMove(const std::string &text) {
  Move none{};
  if (text.size() < 4 || text.size() > 5)
    return none;
  int ff = text[0] - 'a', fr = text[1] - '1', tf = text[2] - 'a', tr = text[3] - '1';
  if (ff < 0 || ff > 7 || fr < 0 || fr > 7 || tf < 0 || tf > 7 || tr < 0 || tr > 7)
    return none;
  int promo = text.size() == 5 ? promotionType(text[4]) : -1;
  Move list[MAX_MOVES];
  Move *end = movegen(board, list);
  for (Move *m = list; m < end; m++)
    if (m->from == sqCode(ff, fr) && m->to == sqCode(tf, tr) &&
        (isPromotion(m->type) ? m->type == promo : promo == -1))
      return *m;
  return none;
}

// Plays one line from the start position and collects the book key of every
// position reached. Returns false (and leaves the keys of the legal prefix)
// when a move is not legal in its position.
bool playLine(const std::string &line, std::vector<uint64_t> &keys, int lineNo) {
  initBoard();
  std::istringstream words(line);
  int plies = 0;
  bool ok = true;
  for (std::string w; words >> w;) {
    Move m = findCoordinateMove(w);
    if (m.from == 0 && m.to == 0) {
      std::fprintf(stderr, "line %d: %s is no move here\n", lineNo, w.c_str());
      ok = false;
      break;
    }
    doMove(board, m);
    if (inCheck(board, board.side)) {
      undoMove(board);
      std::fprintf(stderr, "line %d: %s leaves the king in check\n", lineNo, w.c_str());
      ok = false;
      break;
    }
    // The key with the mover's side, as the lookup forms it.
    keys.push_back(bookKey(board));
    board.side = -board.side;
    plies++;
    if (plies >= UNDO_STACK_SIZE / 2)
      break;
  }
  return ok;
}

bool parseOptions(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--input" && i + 1 < argc)
      o.input = argv[++i];
    else if (a == "--output" && i + 1 < argc)
      o.output = argv[++i];
    else if (a == "--ply" && i + 1 < argc)
      o.ply = std::atoi(argv[++i]);
    else if (a == "--jobs" && i + 1 < argc)
      o.jobs = std::atoi(argv[++i]);
    else if (a == "--leave-plies" && i + 1 < argc)
      o.leavePlies = std::atoi(argv[++i]);
    else if (a == "--leave-depth" && i + 1 < argc)
      o.leaveDepth = std::atoi(argv[++i]);
    else if (a == "--endpoint-values" && i + 1 < argc)
      o.endpointValues = argv[++i];
    else if (a == "--searched" && i + 1 < argc)
      o.searched = argv[++i];
    else if (a == "--no-minimax")
      o.minimax = false;
    else
      return false;
  }
  if (o.leaveDepth == 0)
    o.leaveDepth = o.ply;
  return o.ply > 0 && o.leaveDepth > 0 && o.jobs > 0 && o.jobs <= MAX_JOBS;
}


// The endpoints of the noting run, each as the moves from the start
// position that reached it; the values of the second run, by endpoint number.
std::vector<std::vector<Move>> endpointLines;
const float *endpointValues = nullptr;
// The same for the positions searched for leaving the book, in the order the
// walk meets them.
std::vector<std::vector<Move>> leaveLines;
const float *leaveValues = nullptr;
size_t leaveMet = 0;
int leavePlies = UNDO_STACK_SIZE;
// Endpoint values of an earlier book, by the endpoint's book key.
std::unordered_map<uint64_t, float> earlierValues;

std::vector<Move> boardLine() {
  std::vector<Move> line;
  for (const UndoRecord *u = &board.undoStack[1]; u <= board.undoTop; u++)
    line.push_back(u->move);
  return line;
}

// The endpoint's record in an earlier book: keyed with the side that moved
// into it, holding the negated value for the side to move.
float earlierEndpoint() {
  const uint64_t key = board.keys[0] ^ uint64_t(int64_t(-board.side));
  const auto it = earlierValues.find(key);
  if (it == earlierValues.end()) {
    std::fprintf(stderr, "an endpoint has no record in the earlier book\n");
    std::exit(1);
  }
  return -it->second;
}

float noteEndpoint(int) {
  if (!earlierValues.empty())
    return earlierEndpoint();
  endpointLines.push_back(boardLine());
  return 0.0f;
}

float knownEndpoint(int n) { return earlierValues.empty() ? endpointValues[n - 1] : earlierEndpoint(); }

bool leavesHere() { return undoDepth(board) <= leavePlies; }

float noteLeave() {
  if (leavesHere())
    leaveLines.push_back(boardLine());
  return NAN;
}

// How much worse than leaving the book a book move may be, in pawns, before
// it counts as a poor move there.
constexpr float POOR_MOVE_MARGIN = 1.0f;
// By book key: in how many positions the move into it is one of the book's
// poor moves, and in how many it is not.
std::unordered_map<uint64_t, int> poorMoveInto, fairMoveInto;

// The positions valued with a search for leaving the book, by the walk's
// order: judged after the walk, which must make exactly the moves the
// noting walk made (a move made and taken back can change the order in
// which the generator gives the moves of a position later on).
std::vector<std::vector<Move>> leftAt;

float knownLeave() {
  if (!leavesHere())
    return NAN;
  leftAt.push_back(boardLine());
  return leaveValues[leaveMet++];
}

// Compares the book moves of each position searched for leaving the book
// with the value of leaving it there; their values are the records of the
// minimax, now the book in memory.
void judgeBookMoves() {
  for (size_t i = 0; i < leftAt.size(); i++) {
    importEPD(startFen);
    for (const Move &m : leftAt[i]) {
      doMove(board, m);
      board.side = -board.side;
    }
    Move list[MAX_MOVES];
    Move *end = bookMoves(list);
    for (Move *m = list; m < end; m++) {
      doMove(board, *m);
      const uint64_t k = bookKey(board);
      undoMove(board);
      (m->score < leaveValues[i] - POOR_MOVE_MARGIN ? poorMoveInto : fairMoveInto)[k]++;
    }
  }
}

// Drops the positions that the book reaches only by a poor move: the engine
// would play that move from the book where a search finds far better, as
// 3... f5 after 1. e4 e5 2. Nf3 Nc6 3. Nxe5, leaving the knight. No value
// changes: a poor move never sets the value of the position it is made in,
// which is worth at least leaving the book. The positions after it stay:
// when an opponent makes the poor move, the book still knows the answers.
std::vector<BookRecord> withoutPoorMoves(const std::vector<BookRecord> &valued) {
  std::vector<BookRecord> kept;
  for (const BookRecord &r : valued)
    if (!poorMoveInto.count(recordKey(r)) || fairMoveInto.count(recordKey(r)))
      kept.push_back(r);
  return kept;
}

bool readEarlierBook(const char *name) {
  FILE *f = std::fopen(name, "rb");
  if (!f)
    return false;
  uint8_t bytes[BOOK_RECORD_BYTES];
  while (std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes) {
    const BookRecord r = decodeBookRecord(bytes);
    earlierValues[recordKey(r)] = r.score;
  }
  std::fclose(f);
  return !earlierValues.empty();
}

// The endpoint as the minimax has it on the board: the line's moves made,
// each position entered in the repetition record, then the search.
float searchEndpointLine(const std::vector<Move> &line, int ply) {
  importEPD(startFen);
  for (const Move &m : line) {
    doMove(board, m);
    board.side = -board.side;
    insertRep(board);
  }
  searchm(ply * 256);
  return stats.bestScore;
}

// Positions k, k + jobs, k + 2 jobs, ... into the shared value table: the
// first `endpoints` to `ply` plies, the rest (left the book) to `leaveDepth`.
[[noreturn]] void endpointWorker(int k, int jobs, size_t endpoints, int ply, int leaveDepth, float *values,
                                 char *done) {
  for (size_t i = size_t(k); i < endpointLines.size(); i += size_t(jobs)) {
    values[i] = searchEndpointLine(endpointLines[i], i < endpoints ? ply : leaveDepth);
    __atomic_store_n(&done[i], 1, __ATOMIC_RELEASE);
  }
  std::fflush(stdout);
  _exit(0);
}

// Searches every noted endpoint in `jobs` processes; false if one failed.
bool valueEndpoints(int jobs, size_t endpoints, int ply, int leaveDepth, std::vector<float> &out) {
  const size_t n = endpointLines.size();
  const size_t bytes = n * (sizeof(float) + 1) + 1;
  void *shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED)
    return false;
  float *values = static_cast<float *>(shared);
  char *done = static_cast<char *>(shared) + n * sizeof(float);
  std::fflush(stdout);
  std::vector<pid_t> workers;
  for (int k = 0; k < jobs && size_t(k) < n; k++) {
    const pid_t pid = fork();
    if (pid == 0)
      endpointWorker(k, jobs, endpoints, ply, leaveDepth, values, done);
    if (pid > 0)
      workers.push_back(pid);
  }
  bool ok = !workers.empty() || n == 0;
  // Progress on standard error every 500 endpoints until all are done.
  for (size_t finished = 0; ok && finished < n;) {
    sleep(1);
    size_t now = 0;
    for (size_t i = 0; i < n; i++)
      now += __atomic_load_n(&done[i], __ATOMIC_ACQUIRE) != 0;
    if (now / 500 != finished / 500)
      std::fprintf(stderr, "%zu of %zu endpoints valued\n", now, n);
    finished = now;
    int status = 0;
    for (pid_t &pid : workers)
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
  }
  for (pid_t pid : workers) {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  out.assign(values, values + n);
  munmap(shared, bytes);
  return ok;
}

// The searches' values in the order they were noted, kept in a file
// (--searched) so that a second run over the same lines and options, which
// notes the same positions in the same order, takes them instead of
// searching again: the native float layout, for this machine only.
bool readSearched(const std::string &name, size_t n, std::vector<float> &out) {
  if (name.empty())
    return false;
  FILE *f = std::fopen(name.c_str(), "rb");
  if (!f)
    return false;
  out.assign(n, 0.0f);
  const bool whole = std::fread(out.data(), sizeof(float), n, f) == n && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!whole)
    std::fprintf(stderr, "%s does not hold %zu values: searching again\n", name.c_str(), n);
  else
    std::printf("%zu values taken from %s\n", n, name.c_str());
  return whole;
}

bool writeSearched(const std::string &name, const std::vector<float> &values) {
  ReplaceFile r;
  FILE *f = beginReplace(r, name.c_str(), 0644);
  if (!f)
    return false;
  const bool ok = std::fwrite(values.data(), sizeof(float), values.size(), f) == values.size();
  return endReplace(r, ok) == 1;
}

} // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parseOptions(argc, argv, opt)) {
    std::fprintf(stderr, "usage: makebook [--input FILE] [--output FILE] [--ply N] [--jobs N] [--leave-plies N] "
                         "[--leave-depth N] [--endpoint-values FILE] [--searched FILE] [--no-minimax]\n");
    return 2;
  }
  std::ifstream in(opt.input);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", opt.input.c_str());
    return 1;
  }
  initToolEngine();

  // Step 1: every position of every line.
  std::vector<uint64_t> keys;
  int lines = 0, bad = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \t\r") != std::string::npos)
      bad += !playLine(line, keys, ++lines);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<BookRecord> records;
  for (uint64_t k : keys)
    records.push_back(makeBookRecord(k, 0.0f));
  std::printf("%d lines (%d not playable), %zu positions\n", lines, bad, records.size());

  // Step 2: the sorted, unvalued book.
  setBook(records.data(), int(records.size()));
  if (!writeBookFile(opt.output.c_str(), bookBuf, bookNum)) {
    std::fprintf(stderr, "cannot write %s\n", opt.output.c_str());
    return 1;
  }
  if (!opt.minimax)
    return 0;

  // Step 3: note the endpoints and the positions searched for leaving the
  // book.
  if (!opt.endpointValues.empty() && !readEarlierBook(opt.endpointValues.c_str())) {
    std::fprintf(stderr, "cannot read %s\n", opt.endpointValues.c_str());
    return 1;
  }
  leavePlies = opt.leavePlies;
  initBoard();
  bookMinmaxPly = opt.ply;
  clearHashhash();
  minmaxEndpointValue = noteEndpoint;
  minmaxLeaveValue = noteLeave;
  minmaxBook();
  const size_t endpointCount = endpointLines.size();
  std::printf("%zu endpoints to search, %zu positions searched for leaving the book\n", endpointCount,
              leaveLines.size());

  // Step 4: search them, in parallel.
  endpointLines.insert(endpointLines.end(), leaveLines.begin(), leaveLines.end());
  std::vector<float> values;
  if (!readSearched(opt.searched, endpointLines.size(), values)) {
    const int64_t started = searchTime();
    if (!valueEndpoints(opt.jobs, endpointCount, opt.ply, opt.leaveDepth, values)) {
      std::fprintf(stderr, "an endpoint search failed\n");
      return 1;
    }
    std::printf("positions searched to %d plies (left the book: %d) by %d processes in %.0f s\n", opt.ply,
                opt.leaveDepth, opt.jobs, double(searchTime() - started) * 1e-6);
    if (!opt.searched.empty() && !writeSearched(opt.searched, values))
      std::fprintf(stderr, "cannot write %s\n", opt.searched.c_str());
  }

  // Step 5: value the book with them. The minimax writes "openings.tmp" in
  // the working directory; it becomes the output.
  initBoard();
  clearHashhash();
  endpointValues = values.data();
  leaveValues = values.data() + endpointCount;
  minmaxEndpointValue = knownEndpoint;
  minmaxLeaveValue = knownLeave;
  minmaxBook();
  std::fflush(stdout);

  // Step 6: the positions reached only by poor book moves go.
  std::vector<BookRecord> valued;
  {
    FILE *f = std::fopen("openings.tmp", "rb");
    uint8_t bytes[BOOK_RECORD_BYTES];
    while (f && std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes)
      valued.push_back(decodeBookRecord(bytes));
    if (f)
      std::fclose(f);
  }
  setBook(valued.data(), int(valued.size()));
  judgeBookMoves();
  const std::vector<BookRecord> book = withoutPoorMoves(valued);
  std::printf("%zu positions reached only by a move more than %.2f below leaving the book dropped: %zu "
              "positions\n",
              valued.size() - book.size(), double(POOR_MOVE_MARGIN), book.size());
  if (!writeBookFile(opt.output.c_str(), book.data(), int(book.size()))) {
    std::fprintf(stderr, "cannot write %s\n", opt.output.c_str());
    return 1;
  }
  return 0;
}
