#pragma once
// Helpers of the game-flow tests: a replay of the game in the test process
// (to check every move the engine sends), a line reader over the engine's
// output, and the thinking-line parser.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "eval/eval.h"
#include "movegen/movegen.h"
#include "pipe_helper.h"
#include "position/position.h"

namespace gft {

using vorektest::EngineProcess;

// The game as the test sees it, on the test process's own board record.
class Replay {
 public:
  explicit Replay(const char *fen = startFen) { reset(fen); }

  void reset(const char *fen) {
    initEval();
    initKeys();
    ok_ = importEPD(fen) == 0;
    plies_ = 0;
  }
  bool ok() const { return ok_; }
  int plies() const { return plies_; }

  // The legal move the text names, whatever the spelling the engine reads
  // (coordinates, the engine's own "Ng1-f3", short algebraic).
  bool find(const std::string &text, Move *out) const {
    std::array<Move, MAX_MOVES> list;
    Move *end = movegen(board, list.data());
    Move m;
    if (!str2move(text.c_str(), &m, list.data(), end))
      return false;
    if (!legal(m))
      return false;
    *out = m;
    return true;
  }

  bool play(const std::string &text) {
    Move m;
    if (!find(text, &m))
      return false;
    doMove(board, m);
    board.side = -board.side;
    plies_++;
    return true;
  }

  int legalMoves() const {
    std::array<Move, MAX_MOVES> list;
    Move *end = movegen(board, list.data());
    int n = 0;
    for (Move *m = list.data(); m < end; m++)
      n += legal(*m);
    return n;
  }

  // A legal move in coordinates other than `avoid` (also coordinates).
  std::string anyMoveBut(const std::string &avoid) const {
    std::array<Move, MAX_MOVES> list;
    Move *end = movegen(board, list.data());
    for (Move *m = list.data(); m < end; m++)
      if (legal(*m) && coord(*m) != avoid)
        return coord(*m);
    return "";
  }

  static std::string square(int code) { return {char('a' + fileOf(code)), char('1' + rankOf(code))}; }

  static std::string coord(const Move &m) {
    std::string s = square(m.from) + square(m.to);
    switch (m.type) {
    case MT_PROMO_QUEEN: return s + "q";
    case MT_PROMO_ROOK: return s + "r";
    case MT_PROMO_BISHOP: return s + "b";
    case MT_PROMO_KNIGHT: return s + "n";
    default: return s;
    }
  }

 private:
  static bool legal(const Move &m) {
    doMove(board, m);
    bool ok = !inCheck(board, board.side);
    undoMove(board);
    return ok;
  }

  bool ok_ = false;
  int plies_ = 0;
};

// Reads the engine's output line by line.
class Lines {
 public:
  explicit Lines(EngineProcess &e) : e_(e) {}

  // The next whole line, waiting up to timeoutMs for it.
  bool next(std::string *line, int timeoutMs) {
    if (!e_.waitFor("\n", timeoutMs, pos_))
      return false;
    size_t nl = e_.output().find('\n', pos_);
    *line = e_.output().substr(pos_, nl - pos_);
    pos_ = nl + 1;
    return true;
  }

  // Skips to the end of what has arrived so far.
  void skipAll() {
    size_t nl = e_.output().rfind('\n');
    if (nl != std::string::npos && nl + 1 > pos_)
      pos_ = nl + 1;
  }

  // Reads lines until one starts with `prefix`; the lines before it are kept
  // in `seen`.
  bool until(const std::string &prefix, std::string *line, int timeoutMs,
             std::vector<std::string> *seen = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !next(line, static_cast<int>(left)))
        return false;
      if (line->rfind(prefix, 0) == 0)
        return true;
      if (seen)
        seen->push_back(*line);
    }
  }

 private:
  EngineProcess &e_;
  size_t pos_ = 0;
};

// A thinking line "%2d %5.0f %8.0f %12lld %s".
struct Thinking {
  int depth = 0;
  double centiseconds = 0;       // since the start of the search
  std::vector<std::string> line; // the moves of the principal line
};

inline bool parseThinking(const std::string &text, Thinking *t) {
  int depth, used = 0;
  double score, time;
  long long nodes;
  if (std::sscanf(text.c_str(), "%d %lf %lf %lld%n", &depth, &score, &time, &nodes, &used) != 4)
    return false;
  t->depth = depth;
  t->centiseconds = time;
  t->line.clear();
  std::string rest = text.substr(static_cast<size_t>(used));
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ')
      i++;
    size_t j = rest.find(' ', i);
    std::string word = rest.substr(i, j == std::string::npos ? std::string::npos : j - i);
    i = j == std::string::npos ? rest.size() : j;
    if (word.rfind("...", 0) == 0)
      word = word.substr(3);
    if (word.empty() || word.back() == '.')
      continue; // a move number
    t->line.push_back(word);
  }
  return true;
}

// The text after "move " of a "move %s" line.
inline std::string moveText(const std::string &line) { return line.substr(5); }

} // namespace gft
