// Full-width and quiescence search on positions: mates, stalemates, draws,
// null-move conditions, and the clock.

#include "search_util.h"

// Black king h8 behind its pawns: Ra8 mates.
constexpr const char *MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - -";
// 1. Ra7 (or Rb7) Kg8 2. Rb8 (Ra8) mate; no mate in one.
constexpr const char *MATE_IN_TWO = "7k/8/8/8/8/8/R7/1R4K1 w - -";
// Black to move is mated by the rook on a8.
constexpr const char *MATED = "R5k1/5ppp/8/8/8/8/8/6K1 b - -";
// Black to move has no move and is not in check.
constexpr const char *STALEMATE = "k7/2Q5/1K6/8/8/8/8/8 b - -";
// Black to move is mated by the queen on b7, guarded by the king.
constexpr const char *MATED_SHALLOW = "k7/1Q6/1K6/8/8/8/8/8 b - -";
// 1. c7 stalemates; the pawn ending is otherwise won but far from a mate.
constexpr const char *STALEMATE_TRAP = "k7/8/1KP5/8/8/8/8/8 w - -";

TEST_F(SearchTest, MateInOneScores511) {
  prepareNode(MATE_IN_ONE);
  EXPECT_EQ(searchNode(512), 511.0f);
  EXPECT_EQ(searchNode(1024), 511.0f);
}

TEST_F(SearchTest, MateInTwoScores510) {
  prepareNode(MATE_IN_TWO);
  EXPECT_EQ(searchNode(1024), 510.0f);
}

TEST_F(SearchTest, MatedSideScoresMinus512AtItsNode) {
  for (int depth : {128, 256, 1024}) {
    prepareNode(MATED);
    EXPECT_EQ(searchNode(depth), -512.0f) << depth;
  }
}

TEST_F(SearchTest, StalemateScoresZeroAtFullDepth) {
  prepareNode(STALEMATE);
  EXPECT_EQ(searchNode(512), 0.0f);
}

TEST_F(SearchTest, FrontierNodeWithoutLegalMovesIsMateOrStalemate) {
  // At depth 128 every move of these nodes is a frontier move.
  prepareNode(STALEMATE);
  EXPECT_EQ(searchNode(128), 0.0f);
  prepareNode(MATED_SHALLOW);
  EXPECT_EQ(searchNode(128), -512.0f);
}

TEST_F(SearchTest, StalematingMoveDoesNotLookLikeAMate) {
  // At depth 256 White has few moves, so each gets half a ply: 1. c7 leads
  // to a black node of depth 128 whose moves are all frontier moves and all
  // illegal. Scored as a mate, the node would report 511 here.
  prepareNode(STALEMATE_TRAP);
  const float v = searchNode(256);
  EXPECT_LT(v, SCORE_MATE);
  EXPECT_GT(v, -SCORE_MATE);
}

TEST_F(SearchTest, RepetitionOnTheLineScoresZeroWithoutGenerating) {
  prepareNode(MATE_IN_ONE);
  // The position is already on the line of play (as the game flow records it).
  ASSERT_EQ(insertRep(board), 0);
  stats.positions = 0;
  EXPECT_EQ(searchNode(1024), 0.0f);
  EXPECT_EQ(stats.positions, 0u);
  deleteRep(board);
}

TEST_F(SearchTest, RepetitionFromTheGameHistoryScoresZero) {
  // The game went 1. Nf3 Nf6 2. Ng1, each position recorded; now ...Ng8
  // brings back the start position, which the search must score as a draw
  // without looking at a move.
  prepareNode(startFen);
  insertRep(board);
  for (const char *m : {"g1f3", "g8f6", "f3g1"}) {
    play(findMove(m));
    insertRep(board);
  }
  play(findMove("f6g8"));
  board.searchLimit = board.undoTop + SEARCH_PLY_LIMIT;
  stats.positions = 0;
  EXPECT_EQ(searchNode(768), 0.0f);
  EXPECT_EQ(stats.positions, 0u);
}

TEST_F(SearchTest, FiftyMoveRuleScoresZero) {
  prepareNode(MATE_IN_ONE);
  board.halfmoveClock = 100;
  stats.positions = 0;
  EXPECT_EQ(searchNode(1024), 0.0f);
  EXPECT_EQ(stats.positions, 0u);
  // One below: the mating move itself reaches 100, and a mate given on that
  // move stands. Without a mate every move reaches 100 and draws, a check
  // included. (The table does not know the clock: it is emptied between the
  // cases.)
  // (At one ply the quiet moves end in the quiescence search, which knows
  // no clock: the draw needs two.)
  for (int depth : {512, 1024}) {
    prepareNode(MATE_IN_ONE);
    board.halfmoveClock = 99;
    EXPECT_EQ(searchNode(depth), 511.0f) << depth;
    prepareNode(MATE_IN_TWO);
    board.halfmoveClock = 99;
    EXPECT_EQ(searchNode(depth), 0.0f) << depth;
  }
  prepareNode(MATE_IN_ONE);
  board.halfmoveClock = 99;
  EXPECT_EQ(searchNode(256), 511.0f) << "the checking move is extended";
  board.halfmoveClock = 98;
  purgeHash();
  EXPECT_EQ(searchNode(512), 511.0f);
}

TEST_F(SearchTest, FiftyMoveNodeInCheckIsAMateOnlyWithoutAMove) {
  struct Case {
    const char *fen;
    float score;
  } cases[] = {
      {MATED, -512.0f},                        // the mate stands
      {"R5k1/5pp1/8/8/8/8/8/6K1 b - -", 0.0f}, // in check, h7 free: the draw
      {STALEMATE, 0.0f},                       // no move, not in check
      {"6k1/5ppp/8/8/8/8/8/R5K1 b - -", 0.0f}, // neither
  };
  for (const Case &c : cases)
    for (int depth : {0, 256, 1024}) {
      prepareNode(c.fen);
      board.halfmoveClock = 100;
      EXPECT_EQ(searchNode(depth), c.score) << c.fen << " depth " << depth;
    }
}

TEST_F(SearchTest, NullMoveNeedsMoreThanTheWeightOfARook) {
  // The opponent keeps four pawns (weight 4), so only the top node can try.
  struct Case {
    const char *what;
    const char *fen;
    bool tried;
  };
  const Case cases[] = {
      {"pawns alone", "4k3/pppp4/8/8/8/8/PPPPPPP1/4K3 w - -", false},
      {"a lone rook", "4k3/pppp4/8/8/8/8/8/R3K3 w - -", false},
      {"one minor and four pawns", "4k3/pppp4/8/8/8/8/PPPP4/1N2K3 w - -", false},
      {"one bishop and four pawns", "4k3/pppp4/8/8/8/8/PPPP4/2B1K3 w - -", false},
      {"a rook and a pawn", "4k3/pppp4/8/8/8/8/P7/R3K3 w - -", true},
      {"two minor pieces", "4k3/pppp4/8/8/8/8/8/1NB1K3 w - -", true},
      {"a queen", "4k3/pppp4/8/8/8/8/8/3QK3 w - -", true},
      {"a minor and five pawns", "4k3/pppp4/8/8/8/8/PPPPP3/1N2K3 w - -", true},
  };
  for (const Case &c : cases) {
    prepareNode(c.fen);
    stats.nullTries = 0;
    searchNode(512);
    EXPECT_EQ(stats.nullTries > 0, c.tried) << c.what;
  }
}

TEST_F(SearchTest, NoNullMoveAtANodeInCheck) {
  // The nodes below may try it; so the node in check must search exactly
  // the same tree with the null move allowed as with it forbidden.
  auto countsWith = [](const char *fen, int nullR) {
    prepareNode(fen);
    clearStats();
    search(board, nullR, 1, -SCORE_INFINITE, SCORE_INFINITE, 768);
    return std::pair{stats.nullTries.get(), stats.positions.get()};
  };
  const char *inCheck = "4k3/8/8/8/8/8/4r3/3QK3 w - -";
  EXPECT_EQ(countsWith(inCheck, maxNullMove), countsWith(inCheck, 0));
  const char *notInCheck = "4k3/8/8/8/8/8/3r4/3QK3 w - -";
  EXPECT_NE(countsWith(notInCheck, maxNullMove), countsWith(notInCheck, 0));
}

TEST_F(SearchTest, HardLimitZeroNeverReadsTheClock) {
  prepareNode(benchPos[0]);
  t1 = 0;
  const uint64_t before = clockReads;
  searchNode(1280);
  EXPECT_EQ(clockReads.load(), before);
  EXPECT_GT(stats.positions, 5000u) << "enough nodes for several clock polls";

  prepareNode(benchPos[0]);
  t1 = 1000000000000ull; // a limit that never ends this search
  const uint64_t before2 = clockReads;
  searchNode(1280);
  EXPECT_GT(clockReads.load(), before2);
}

TEST_F(SearchTest, SearchRestoresBoardSideAndRepetitionTable) {
  prepareNode(benchPos[1]);
  insertRep(board);
  play(findMove("c4f7"));
  insertRep(board);
  board.searchLimit = board.undoTop + SEARCH_PLY_LIMIT;
  const Snapshot before(board);
  searchNode(1024);
  expectSame(Snapshot(board), before);
}

TEST_F(SearchTest, QuiescenceWithoutCapturesStandsPatAndStores) {
  prepareNode(startFen);
  const float sp = (dynEval(board) + board.undoTop->move.score) * board.side + SCORE_TOMOVE;
  EXPECT_EQ(searchq(board, -1.0f, 1.0f, 0), std::max(-1.0f, sp));
  const MainEntry *e = probeHash(board);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->depth, 0);
  // Alpha above the stand pat: fail low at alpha.
  purgeHash();
  EXPECT_EQ(searchq(board, 0.5f, 1.0f, 0), 0.5f);
}

TEST_F(SearchTest, QuiescenceReturnsAStoredExactEntryWhateverItsDepth) {
  prepareNode(benchPos[4]);
  writeHash(board, -2048, 3.0f, -10.0f, 10.0f, nullptr, 0);
  stats.qPositions = 0;
  EXPECT_EQ(searchq(board, -5.0f, 5.0f, 0), 3.0f);
  EXPECT_EQ(stats.qPositions, 0u);
}

TEST_F(SearchTest, QuiescenceTriesNoCaptureAtThePlyLimit) {
  // White can take the undefended queen.
  prepareNode("q3k3/8/8/8/8/8/8/R3K3 w - -");
  const float sp = (dynEval(board) + board.undoTop->move.score) * board.side + SCORE_TOMOVE;
  board.searchLimit = board.undoTop; // this node is at the limit
  EXPECT_EQ(searchq(board, -SCORE_MATE, SCORE_MATE, 0), sp);
  purgeHash();
  board.searchLimit = board.undoTop + SEARCH_PLY_LIMIT;
  EXPECT_GT(searchq(board, -SCORE_MATE, SCORE_MATE, 0), sp + 5.0f);
}

TEST_F(SearchTest, QuiescenceIgnoresChecks) {
  // Black is in check but stands pat rather than being forced to answer.
  prepareNode("4k3/8/8/8/8/8/4R3/4K3 b - -");
  const float sp = (dynEval(board) + board.undoTop->move.score) * board.side + SCORE_TOMOVE;
  EXPECT_EQ(searchq(board, -SCORE_MATE, SCORE_MATE, 0), sp);
}

TEST_F(SearchTest, QuiescenceSkipsIllegalCaptures) {
  // Black, in check from c8, stands pat; its only capture, Nxc8, is illegal
  // because the knight is pinned by the rook on e1.
  prepareNode("2R1k3/4n3/8/8/8/8/8/4R1K1 b - -");
  const float sp = (dynEval(board) + board.undoTop->move.score) * board.side + SCORE_TOMOVE;
  const float v = searchq(board, -SCORE_MATE, SCORE_MATE, 0);
  EXPECT_EQ(v, sp);
}
