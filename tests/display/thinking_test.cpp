// Thinking output: the principal line text and the reported lines.

#include <string>

#include "../search/search_util.h"

namespace {

class LineText : public SearchTest {
 protected:
  // Stores `next` as the best move of the position after `played` (the
  // moves are given from the current position on).
  static void storeContinuation(const std::vector<const char *> &moves) {
    int made = 0;
    for (size_t i = 0; i + 1 < moves.size(); i++) {
      play(findMove(moves[i]));
      made++;
      const Move next = findMove(moves[i + 1]);
      writeHash(board, 512, 0.0f, -1.0f, 1.0f, &next, 0);
    }
    for (int i = 0; i < made; i++) {
      board.side = -board.side;
      undoMove(board);
    }
  }
  static std::string lineOf(const char *first) {
    char buf[4096];
    return line2str(findMove(first), buf, sizeof buf);
  }
};

} // namespace

TEST_F(LineText, FollowsTheTableWithMoveNumbers) {
  prepareNode(startFen);
  storeContinuation({"e2e4", "e7e5", "g1f3"});
  const Snapshot before(board);
  EXPECT_EQ(lineOf("e2e4"), "1. e4 e5 2. Nf3");
  expectSame(Snapshot(board), before);
}

TEST_F(LineText, BlackToMoveStartsWithDots) {
  prepareNode(startFen);
  play(findMove("e2e4"));
  storeContinuation({"e7e5", "g1f3"});
  EXPECT_EQ(lineOf("e7e5"), "...e5 2. Nf3");
}

TEST_F(LineText, CastlingIsWrittenWithZeros) {
  prepareNode("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -");
  storeContinuation({"e1g1", "e8c8"});
  EXPECT_EQ(lineOf("e1g1"), "1. 0-0 0-0-0");
}

TEST_F(LineText, DisambiguationByFileRankAndSquare) {
  // Knights b1 and f3 both reach d2: by file.
  prepareNode("4k3/8/8/8/8/5N2/8/1N2K3 w - -");
  EXPECT_EQ(lineOf("b1d2"), "1. Nbd2");
  // Rooks a1 and a5 both reach a3: by rank.
  prepareNode("4k3/8/8/R7/8/8/8/R3K3 w - -");
  EXPECT_EQ(lineOf("a1a3"), "1. R1a3");
  // Queens a1, c1 and a3 all reach b2: a1 shares its file and its rank.
  prepareNode("4k3/8/8/8/8/Q7/8/Q1Q1K3 w - -");
  EXPECT_EQ(lineOf("a1b2"), "1. Qa1b2");
  // One knight only: no disambiguation; a capture and a check.
  prepareNode("4k3/8/3r4/8/4N3/8/8/4K3 w - -");
  EXPECT_EQ(lineOf("e4d6"), "1. Nxd6+");
}

TEST_F(LineText, PawnCapturesPromotionsAndEnPassant) {
  prepareNode("1r2k3/P7/8/3pP3/8/8/8/4K3 w - d6");
  EXPECT_EQ(lineOf("a7b8q"), "1. axb8Q+");
  EXPECT_EQ(lineOf("a7a8n"), "1. a8N");
  // En passant is written as a plain pawn move to the target square.
  EXPECT_EQ(lineOf("e5d6"), "1. d6");
}

TEST_F(LineText, UnknownMoveGivesAnEmptyLine) {
  prepareNode(startFen);
  char buf[64];
  Move m{};
  m.from = sq("e2");
  m.to = sq("e5");
  EXPECT_STREQ(line2str(m, buf, sizeof buf), "");
  play(findMove("e2e4"));
  EXPECT_STREQ(line2str(m, buf, sizeof buf), "...");
}

TEST_F(LineText, RepeatingLineEndsAfterTheRepeatingMove) {
  prepareNode(startFen);
  storeContinuation({"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6"});
  const Snapshot before(board);
  EXPECT_EQ(lineOf("g1f3"), "1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3");
  expectSame(Snapshot(board), before);
}

TEST_F(LineText, LongTableChainStopsBeforeTheUndoStackRunsOut) {
  // The table holds a knight shuttle that would run for five moves; the game
  // has filled the undo stack up to three free records.
  prepareNode(startFen);
  storeContinuation({"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"});
  static const char *const shuttle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int i = 0; board.undoTop < &board.undoStack[UNDO_STACK_SIZE - 4]; i++) play(findMove(shuttle[i % 4]));
  ASSERT_EQ(board.side, 1);
  const Snapshot before(board);
  EXPECT_EQ(lineOf("g1f3"), "511. Nf3 Nf6 512. Ng1");
  expectSame(Snapshot(board), before);
}

TEST_F(LineText, SmallBufferIsCutNotOverrun) {
  prepareNode(startFen);
  storeContinuation({"e2e4", "e7e5", "g1f3"});
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  line2str(findMove("e2e4"), buf, 6);
  EXPECT_EQ(buf[6], 'x');
  EXPECT_EQ(buf[7], 'x');
  EXPECT_LT(std::strlen(buf), 6u);
}

TEST(ScoreText, MatesAndPlainScores) {
  EXPECT_STREQ(scoreToStr(511.0f), " +M02");
  EXPECT_STREQ(scoreToStr(512.0f), " +M01");
  EXPECT_STREQ(scoreToStr(-510.0f), " -M02");
  EXPECT_STREQ(scoreToStr(128.0f), "+128.00");
  EXPECT_STREQ(scoreToStr(-128.0f), "-128.00");
  EXPECT_STREQ(scoreToStr(0.25f), "+0.25");
  EXPECT_STREQ(scoreToStr(-12000.0f), " -M-11488");
}

TEST_F(LineText, ProtocolLineFieldWidths) {
  prepareNode(startFen);
  storeContinuation({"e2e4", "e7e5"});
  stats.bestMove.set(findMove("e2e4"));
  stats.ply = 5 * ONE_PLY;
  stats.bestScore = 0.24f;
  stats.moves = 600;
  stats.qMoves = 300;
  flags.xboard = 1;
  flags.post = 1;
  testing::internal::CaptureStdout();
  stats.startTime = searchTime() - 1500000;
  postLines();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " 5    24      150          900 1. e4 e5\n");

  // Thinking output off: nothing on standard output.
  flags.post = 0;
  testing::internal::CaptureStdout();
  postLines();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LineText, ConsoleAndLogLinesShareTheirFormat) {
  static std::string console, logged;
  console.clear();
  logged.clear();
  prepareNode(startFen);
  stats.bestMove.set(findMove("d2d4"));
  stats.ply = 3 * ONE_PLY;
  stats.bestScore = 511.0f;
  flags.xboard = 0;
  flags.log = 1;
  thinkingConsoleSink = [](const char *l) { console = l; };
  thinkingLogSink = [](const char *l) { logged = l; };
  stats.startTime = searchTime() - 2000000;
  postLines();
  thinkingLogSink = nullptr;
  thinkingConsoleSink = nullptr;
  EXPECT_EQ(console.substr(0, 14), " 3.0  +M02    ");
  EXPECT_NE(console.find(" 1. d4\n"), std::string::npos) << console;
  EXPECT_EQ(logged.substr(0, 14), console.substr(0, 14));
}

TEST_F(LineText, MoveNumbersFollowTheSetUpPosition) {
  // The FEN's move number and side to move number the line as a game
  // record does; without a number (1) Black's first move is move 1.
  struct Case {
    const char *fen;
    int number;
    const char *first, *second;
    const char *line;
  };
  const Case cases[] = {
      {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - -", 1, "g8f8", "f2f4", "...Kf8 2. f4"},
      {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - -", 30, "g8f8", "f2f4", "...Kf8 31. f4"},
      {"r5k1/5ppp/8/8/8/8/5PPP/6K1 w - -", 30, "f2f4", "g8f8", "30. f4 Kf8"},
  };
  for (const Case &c : cases) {
    prepareNode(c.fen);
    board.firstMoveNumber = c.number;
    storeContinuation({c.first, c.second});
    EXPECT_EQ(lineOf(c.first), c.line) << c.fen << " move " << c.number;
  }
  // After moves from the set-up position the numbers go on from it.
  prepareNode("r5k1/5ppp/8/8/8/8/5PPP/6K1 b - -");
  board.firstMoveNumber = 30;
  play(findMove("g8f8"));
  play(findMove("f2f4"));
  storeContinuation({"f8e8", "f4f5"});
  EXPECT_EQ(lineOf("f8e8"), "...Ke8 32. f5");
}

TEST_F(LineText, EveryChannelShowsTheDepthCompleted) {
  // The depth after the last iteration is kept a fraction below the next
  // ply: 3 plies completed is 3 * 256 + 255.
  static std::string console;
  prepareNode(startFen);
  stats.bestMove.set(findMove("d2d4"));
  stats.bestScore = 0.0f;
  flags.xboard = 0;
  thinkingConsoleSink = [](const char *l) { console = l; };
  for (int ply : {3 * ONE_PLY, 3 * ONE_PLY + 255}) {
    stats.ply = ply;
    console.clear();
    postLines();
    EXPECT_EQ(console.substr(0, 5), " 3.0 ") << ply;
    char report[8192];
    statReport(report, sizeof report);
    EXPECT_NE(std::strstr(report, "<td>ply</td><td>3.00</td>"), nullptr) << ply;
    flags.xboard = 1;
    flags.post = 1;
    testing::internal::CaptureStdout();
    postLines();
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 3), " 3 ") << ply;
    flags.xboard = 0;
  }
  thinkingConsoleSink = nullptr;
}

TEST_F(LineText, PredictedMoveOnTheBoardLeadsTheLine) {
  // A ponder search: 1. e4 is the predicted move on the board, the search's
  // best reply e5; the interface still shows the position before 1. e4.
  prepareNode(startFen);
  const Move e4 = findMove("e2e4");
  play(e4);
  insertRep(board);
  board.gameTop = board.undoTop;
  storeContinuation({"e7e5", "g1f3"});
  stats.bestMove.set(findMove("e7e5"));
  stats.ply = 4 * ONE_PLY;
  stats.bestScore = 0.0f;
  flags.xboard = 1;
  flags.post = 1;
  const Snapshot before(board);
  const int16_t filled = board.repFilled[undoDepth(board)];
  setThinkingLead(&e4);
  testing::internal::CaptureStdout();
  postLines();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" 1. e4 e5 2. Nf3\n"), std::string::npos) << out;
  expectSame(Snapshot(board), before);
  EXPECT_EQ(board.repFilled[undoDepth(board)], filled);

  // Without the lead (a ponder hit) the line starts at the board's root.
  setThinkingLead(nullptr);
  testing::internal::CaptureStdout();
  postLines();
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" ...e5 2. Nf3\n"), std::string::npos) << out;

  // Muted (the search is being dropped): nothing at all.
  muteThinking();
  testing::internal::CaptureStdout();
  postLines();
  out = testing::internal::GetCapturedStdout();
  unmuteThinking();
  EXPECT_EQ(out, "");
}
