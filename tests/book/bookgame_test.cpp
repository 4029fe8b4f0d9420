// The starter book through the real binary: a fresh engine answers `go`
// with a book move at once, without a search or a thinking line, and in a
// game it leaves the book exactly where the book has no move for it.

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>

#include "../engine/pipe_helper.h"
#include "book_helpers.h"
#include "display/display.h"

using booktest::moveText;
using booktest::play;
using booktest::starterDir;
using vorektest::EngineProcess;

namespace {

// Engines started while it lives take their book from the starter book's
// directory (their working directory has none).
struct StarterBookEnv {
  StarterBookEnv() { setenv(BOOK_DIR_ENV, starterDir.c_str(), 1); }
  ~StarterBookEnv() { unsetenv(BOOK_DIR_ENV); }
};

// A thinking line of the protocol: depth, score, time, nodes, line.
bool hasThinkingLine(const std::string &text) {
  static const std::regex thinking(R"((^|\n) ?\d+ +-?\d+ +\d+ +\d+ )");
  return std::regex_search(text, thinking);
}

// The same book in this process, to know what the engine should do.
class BookProtocol : public booktest::StarterBookTest {
 protected:
  // The book moves the engine may choose here (those within the margin of
  // the best); empty when it has to search.
  static std::vector<std::string> playableBookMoves() {
    Move list[MAX_MOVES];
    Move *end = bookMoves(list);
    float best = -128.0f;
    for (Move *m = list; m < end; m++)
      best = std::max(best, m->score);
    std::vector<std::string> out;
    for (Move *m = list; m < end; m++)
      if (m->score >= best - bookLimit)
        out.push_back(moveText(*m));
    return out;
  }

  // The engine's move text ("Ng1-f3", "0-0") as from-to text, read by the
  // engine's own move reader against this process's position.
  static std::string coordinates(const std::string &text) {
    Move list[MAX_MOVES], m{};
    Move *end = movegen(board, list);
    if (str2move(text.c_str(), &m, list, end) != 1)
      return "?" + text;
    return moveText(m);
  }

  // Waits for the engine's next "move" line after `from`; returns its move
  // and the text before it.
  static bool nextMove(EngineProcess &e, size_t from, std::string &move, std::string &before) {
    if (!e.waitFor("move ", 30000, from) || !e.waitFor("\n", 5000, e.output().find("move ", from)))
      return false;
    size_t at = e.output().find("move ", from);
    size_t end = e.output().find('\n', at);
    move = e.output().substr(at + 5, end - at - 5);
    before = e.output().substr(from, at - from);
    return true;
  }
};

} // namespace

TEST_F(BookProtocol, NewThenGoPlaysABookMoveAtOnceWithoutThinking) {
  StarterBookEnv env;
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("xboard\nprotover 2\npost\nlevel 40 5 0\nping 1\n");
  ASSERT_TRUE(e.waitFor("pong 1\n"));
  size_t mark = e.output().size();
  auto begin = std::chrono::steady_clock::now();
  e.send("new\ngo\n");
  std::string move, before;
  ASSERT_TRUE(nextMove(e, mark, move, before)) << e.output();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  // Five minutes for 40 moves would give a search seconds; a book move
  // comes with the game-flow step's next look (100 ms).
  EXPECT_LT(ms.count(), vorektest::slackMs(1500));
  EXPECT_FALSE(hasThinkingLine(before)) << before;
  std::vector<std::string> book = playableBookMoves();
  EXPECT_NE(std::find(book.begin(), book.end(), coordinates(move)), book.end()) << move;
  e.send("quit\n");
  EXPECT_EQ(e.wait(), 0);
}

TEST_F(BookProtocol, GameLeavesTheBookOnlyWhereTheBookEnds) {
  StarterBookEnv env;
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("xboard\nprotover 2\npost\nnew\nlevel 40 1 0\n");
  size_t mark = e.output().size();
  e.send("go\n");
  int bookMovesPlayed = 0;
  for (int ply = 0; ply < 80; ply++) {
    std::vector<std::string> book = playableBookMoves();
    std::string move, before;
    ASSERT_TRUE(nextMove(e, mark, move, before)) << e.output();
    mark = e.output().find('\n', e.output().find("move ", mark)) + 1;
    if (book.empty()) {
      // Out of the book: the engine searched, and said so.
      EXPECT_TRUE(hasThinkingLine(before)) << "ply " << ply << ": " << before;
      break;
    }
    SCOPED_TRACE("ply " + std::to_string(ply) + ", move " + move);
    EXPECT_FALSE(hasThinkingLine(before)) << before;
    std::string played = coordinates(move);
    ASSERT_NE(std::find(book.begin(), book.end(), played), book.end());
    bookMovesPlayed++;
    play(played.c_str());
    // The opponent stays in the book while it can: its first book reply,
    // else its first legal move.
    Move list[MAX_MOVES];
    Move *end = bookMoves(list);
    Move reply = end > list ? list[0] : Move{};
    if (end == list) {
      end = movegen(board, list);
      for (Move *m = list; m < end; m++) {
        doMove(board, *m);
        bool legal = !inCheck(board, board.side);
        undoMove(board);
        if (legal) {
          reply = *m;
          break;
        }
      }
    }
    ASSERT_TRUE(reply.from || reply.to);
    std::string replyText = moveText(reply);
    play(replyText.c_str());
    e.send(replyText + "\n");
  }
  EXPECT_GE(bookMovesPlayed, 2);
  e.send("quit\n");
  EXPECT_EQ(e.wait(), 0);
}

TEST_F(BookProtocol, StarterBookIsSortedAndOpensWithTheMainMoves) {
  for (int i = 1; i < bookNum; i++)
    ASSERT_LT(recordKey(bookBuf[i - 1]), recordKey(bookBuf[i])) << "record " << i;
  int finite = 0;
  for (int i = 0; i < bookNum; i++)
    finite += std::isfinite(bookBuf[i].score) && std::fabs(bookBuf[i].score) <= 512.0f;
  EXPECT_EQ(finite, bookNum);
  Move list[MAX_MOVES];
  Move *end = bookMoves(list);
  std::vector<std::string> first;
  for (Move *m = list; m < end; m++)
    first.push_back(moveText(*m));
  for (const char *main : {"e2e4", "d2d4", "c2c4", "g1f3"})
    EXPECT_NE(std::find(first.begin(), first.end(), main), first.end()) << main;
}
