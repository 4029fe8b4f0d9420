// The full generator: list order, scores, types, capture and check flags, the
// castling conditions, promotions, en passant, and the bound of the list.

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "movegen_util.h"

using namespace mgt;

namespace {

class MoveGen : public ::testing::Test {
 protected:
  void SetUp() override { initKeys(); }
};

float ps(int piece, int code) { return board.pieceSquare[pieceIdx(piece)][sqIndex(code)]; }

// The score the generator must give: B = R - value on from, + value on to,
// minus the victim on its square.
float expectedScore(float R, int piece, int from, int to, int victim, int victimSq) {
  const float B = R - ps(piece, from);
  return B + ps(piece, to) - ps(victim, victimSq);
}

} // namespace

TEST_F(MoveGen, StartPositionOrderAndScores) {
  load(startFen);
  const std::vector<Move> moves = generate(board);
  const std::vector<std::string> expected = {"g1h3", "g1f3", "b1c3", "b1a3", "h2h3", "h2h4", "g2g3",
                                             "g2g4", "f2f3", "f2f4", "e2e3", "e2e4", "d2d3", "d2d4",
                                             "c2c3", "c2c4", "b2b3", "b2b4", "a2a3", "a2a4"};
  EXPECT_EQ(coords(moves), expected);
  const float R = board.undoTop->move.score;
  for (size_t i = 0; i < moves.size(); i++) {
    const Move &m = moves[i];
    const int piece = pieceAt(board, m.from);
    EXPECT_EQ(m.piece, piece) << coord(m);
    EXPECT_EQ(m.capture, 0) << coord(m);
    EXPECT_EQ(m.check, 0) << coord(m);
    EXPECT_EQ(m.type, i >= 4 && i % 2 == 1 ? MT_DOUBLE : MT_NORMAL) << coord(m);
    EXPECT_EQ(m.score, expectedScore(R, piece, m.from, m.to, 0, m.to)) << coord(m);
    EXPECT_NE(m.score, R) << "the synthetic tables differ on every square";
  }
}

TEST_F(MoveGen, RookAndKingTypesFollowCastlingRights) {
  struct Case {
    const char *fen;
    int rookType, kingType;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", MT_ROOK_RIGHTS, MT_KING_RIGHTS},
      {"4k3/8/8/8/8/8/8/R3K2R w K -", MT_ROOK_RIGHTS, MT_KING_RIGHTS},
      {"4k3/8/8/8/8/8/8/R3K2R w - -", MT_NORMAL, MT_NORMAL},
      {"r3k2r/8/8/8/8/8/8/4K3 b kq -", MT_ROOK_RIGHTS, MT_KING_RIGHTS},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQ -", MT_NORMAL, MT_NORMAL}, // White's rights are not Black's
  };
  for (const Case &c : cases) {
    load(c.fen);
    int rooks = 0, kings = 0;
    for (const Move &m : generate(board)) {
      const int kind = std::abs(m.piece);
      if (kind == ROOK) {
        EXPECT_EQ(m.type, c.rookType) << c.fen << " " << coord(m);
        rooks++;
      }
      if (kind == KING && m.type != MT_CASTLE_KING && m.type != MT_CASTLE_QUEEN) {
        EXPECT_EQ(m.type, c.kingType) << c.fen << " " << coord(m);
        kings++;
      }
    }
    EXPECT_GT(rooks, 0) << c.fen;
    EXPECT_GT(kings, 0) << c.fen;
  }
}

TEST_F(MoveGen, CastlingOnlyWhenLegal) {
  struct Case {
    const char *fen;
    const char *castles; // in generation order
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1c1 e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8 e8g8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Q -", "e1c1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w K -", "e1g1"},
      {"4k3/8/8/8/8/8/8/RN2K1NR w KQ -", ""},          // b1 and g1 occupied
      {"4k3/8/8/8/8/8/8/R2QK2R w KQ -", "e1g1"},       // d1 occupied by its own queen
      {"4k3/8/8/8/8/8/8/R3Kb1R w KQ -", "e1c1"},       // f1 occupied by an enemy bishop
      {"4k3/8/8/8/8/8/4r3/R3K2R w KQ -", ""},          // in check on e1
      {"4k3/8/8/8/8/8/3r4/R3K2R w KQ -", "e1g1"},      // d1 attacked
      {"4k3/8/8/8/8/8/2r5/R3K2R w KQ -", "e1g1"},      // c1 attacked
      {"4k3/8/8/8/8/8/1r6/R3K2R w KQ -", "e1c1 e1g1"}, // b1 may be attacked
      {"4k3/8/8/8/8/8/5r2/R3K2R w KQ -", "e1c1"},      // f1 attacked
      {"4k3/8/8/8/8/8/6r1/R3K2R w KQ -", "e1c1"},      // g1 attacked
      {"4k3/8/8/8/8/8/7r/R3K2R w KQ -", "e1c1 e1g1"},  // h1 attacked does not matter
      {"r3k2r/8/8/8/8/8/8/4K3 b kq -", "e8c8 e8g8"},
      {"r3k2r/3R4/8/8/8/8/8/4K3 b kq -", "e8g8"}, // d8 attacked
  };
  for (const Case &c : cases) {
    load(c.fen);
    std::string castles;
    for (const Move &m : generate(board)) {
      if (m.type != MT_CASTLE_QUEEN && m.type != MT_CASTLE_KING) continue;
      castles += (castles.empty() ? "" : " ") + coord(m);
      EXPECT_EQ(m.piece, KING * board.side);
      EXPECT_EQ(m.capture, 0);
      EXPECT_EQ(m.check, 0);
      EXPECT_EQ(m.type, fileOf(m.to) == 2 ? MT_CASTLE_QUEEN : MT_CASTLE_KING);
    }
    EXPECT_EQ(castles, std::string(c.castles)) << c.fen;
  }
}

TEST_F(MoveGen, CastlingScoreMovesKingAndRook) {
  load("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  const float R = board.undoTop->move.score;
  const Move q = find(board, "e1c1"), k = find(board, "e1g1");
  EXPECT_EQ(q.score, R - ps(KING, sq("e1")) + ps(KING, sq("c1")) - ps(ROOK, sq("a1")) + ps(ROOK, sq("d1")));
  EXPECT_EQ(k.score, R - ps(KING, sq("e1")) + ps(KING, sq("g1")) - ps(ROOK, sq("h1")) + ps(ROOK, sq("f1")));
}

// A rook captured on its corner leaves the right (doMove may clear it; the
// generator must not rely on that), and a FEN-free set-up can hold rights
// whose king or rook is missing: no castling entry, no write past the list.
TEST_F(MoveGen, CastlingRightsWithoutKingOrRookGiveNothing) {
  struct Case {
    const char *white, *black; // pieces as "Ke1 Ra1 ..." lists
    int castling, side;
  } cases[] = {
      {"Ke1", "ke8 ra8 rh8", CASTLE_WQ | CASTLE_WK, 1},          // no white rooks
      {"Kd1 Ra1 Rh1", "ke8", CASTLE_WQ | CASTLE_WK, 1},          // king not on e1
      {"Ra1 Rh1", "ke8", CASTLE_WQ | CASTLE_WK, 1},              // no king at all
      {"Ke1 Ra1 Nh1", "ke8", CASTLE_WK, 1},                      // knight on the corner
      {"Ke1 Ra1 Rh1", "ke8 na8 bh8", CASTLE_BQ | CASTLE_BK, -1}, // Black's corners hold no rooks
      {"Ke1 Ra1 Rh1", "kd8 ra8 rh8", CASTLE_BQ | CASTLE_BK, -1},
  };
  auto place = [](const char *list) {
    for (const char *p = list; *p;) {
      const char letter = p[0];
      const char *found = std::strchr(pieceLetters, letter);
      ASSERT_NE(found, nullptr);
      putPiece(board, sqCode(p[1] - 'a', p[2] - '1'), int(found - pieceLetters) - 6);
      p += 3;
      while (*p == ' ') p++;
    }
  };
  for (const Case &c : cases) {
    clearBoard(board);
    resetCheckMarks(board);
    place(c.white);
    place(c.black);
    board.castling = c.castling;
    board.side = c.side;
    setSyntheticTables(board);
    for (const Move &m : generate(board)) {
      EXPECT_NE(m.type, MT_CASTLE_QUEEN) << c.white << " / " << c.black;
      EXPECT_NE(m.type, MT_CASTLE_KING) << c.white << " / " << c.black;
    }
  }
}

TEST_F(MoveGen, PromotionGivesTwelveEntries) {
  load("3r1n2/4P3/8/8/8/8/8/K6k w - -");
  std::vector<Move> pawn;
  for (const Move &m : generate(board))
    if (m.piece == PAWN) pawn.push_back(m);
  const std::vector<std::string> expected = {"e7f8q", "e7f8r", "e7f8n", "e7f8b", "e7d8q", "e7d8r",
                                             "e7d8n", "e7d8b", "e7e8q", "e7e8r", "e7e8n", "e7e8b"};
  ASSERT_EQ(coords(pawn), expected);
  const float R = board.undoTop->move.score;
  const int newPiece[4] = {QUEEN, ROOK, KNIGHT, BISHOP};
  for (size_t i = 0; i < pawn.size(); i++) {
    const Move &m = pawn[i];
    const int victim = pieceAt(board, m.to);
    EXPECT_EQ(m.capture, victim != 0 ? 1 : 0) << coord(m);
    EXPECT_EQ(m.check, 0) << coord(m);
    const float B = R - ps(PAWN, m.from);
    EXPECT_EQ(m.score, B + ps(newPiece[i % 4], m.to) - ps(victim, m.to)) << coord(m);
  }
}

TEST_F(MoveGen, BlackPromotionOrder) {
  load("k6K/8/8/8/8/8/4p3/3N1B2 b - -");
  std::vector<std::string> pawn;
  for (const Move &m : generate(board))
    if (m.piece == -PAWN) pawn.push_back(coord(m));
  // White's order mirrored: toward the h-file first (White's +68), then the a-file.
  const std::vector<std::string> expected = {"e2f1q", "e2f1r", "e2f1n", "e2f1b", "e2d1q", "e2d1r",
                                             "e2d1n", "e2d1b", "e2e1q", "e2e1r", "e2e1n", "e2e1b"};
  EXPECT_EQ(pawn, expected);
}

TEST_F(MoveGen, EnPassantAfterDoubleStep) {
  load("4k3/4p3/8/3P4/8/8/8/4K3 b - -");
  play(board, find(board, "e7e5"));
  EXPECT_EQ(board.epSquare, sq("e5"));
  const float R = board.undoTop->move.score;
  const Move ep = find(board, "d5e6");
  EXPECT_EQ(ep.type, MT_EP);
  EXPECT_EQ(ep.to, sq("e6"));
  EXPECT_EQ(ep.capture, 1);
  EXPECT_EQ(ep.piece, PAWN);
  EXPECT_EQ(ep.score, R - ps(PAWN, sq("d5")) + ps(PAWN, sq("e6")) - ps(-PAWN, sq("e5")));
  // The plain push comes first, then the en-passant capture.
  const std::vector<Move> moves = generate(board);
  EXPECT_EQ(coord(moves.back()), "d5e6");
  EXPECT_EQ(coord(moves[moves.size() - 2]), "d5d6");
  doMove(board, ep);
  EXPECT_EQ(pieceAt(board, sq("e5")), 0);
  EXPECT_EQ(pieceAt(board, sq("e6")), PAWN);
  undoMove(board);
  EXPECT_EQ(pieceAt(board, sq("e5")), -PAWN);
}

TEST_F(MoveGen, EnPassantForBlackAndOnlyRightAfterTheStep) {
  load("4k3/8/8/8/5p2/8/4P3/4K3 w - -");
  play(board, find(board, "e2e4"));
  const Move ep = find(board, "f4e3");
  EXPECT_EQ(ep.type, MT_EP);
  play(board, find(board, "e8d8"));
  play(board, find(board, "e1d1"));
  for (const Move &m : generate(board)) EXPECT_NE(m.type, MT_EP) << coord(m);
}

TEST_F(MoveGen, CaptureScoreSubtractsVictim) {
  load("4k3/8/8/8/R2q4/8/8/4K3 w - -");
  const float R = board.undoTop->move.score;
  const Move m = find(board, "a4d4");
  EXPECT_EQ(m.capture, 1);
  const float quiet = R - ps(ROOK, sq("a4")) + ps(ROOK, sq("d4"));
  EXPECT_EQ(m.score, quiet - ps(-QUEEN, sq("d4")));
  EXPECT_GT(m.score, quiet);
  EXPECT_EQ(m.score - quiet, -ps(-QUEEN, sq("d4")));
}

TEST_F(MoveGen, PinnedPieceAndKingIntoAttackArePresent) {
  load("4k3/3rr3/8/8/8/8/4N3/4K3 w - -"); // the knight is pinned, d1 and d2 attacked
  const std::vector<std::string> list = coords(generate(board));
  for (const char *m : {"e2c3", "e2g3", "e2d4", "e2f4", "e2c1", "e2g1", "e1d1", "e1f1", "e1d2", "e1f2"})
    EXPECT_NE(std::find(list.begin(), list.end(), m), list.end()) << m;
}

TEST_F(MoveGen, RayWalkOrder) {
  // One rook, one bishop, one queen, one knight: every ray in its order.
  load("k7/8/8/8/3R4/8/8/K7 w - -");
  std::vector<std::string> rook;
  for (const Move &m : generate(board))
    if (m.piece == ROOK) rook.push_back(coord(m));
  const std::vector<std::string> expected = {"d4e4", "d4f4", "d4g4", "d4h4", "d4d5", "d4d6", "d4d7",
                                             "d4d8", "d4c4", "d4b4", "d4a4", "d4d3", "d4d2", "d4d1"};
  EXPECT_EQ(rook, expected);
  load("k7/8/8/8/3N4/8/8/K7 w - -");
  std::vector<std::string> knight;
  for (const Move &m : generate(board))
    if (m.piece == KNIGHT) knight.push_back(coord(m));
  const std::vector<std::string> order = {"d4e6", "d4c6", "d4c2", "d4e2", "d4f5", "d4b5", "d4b3", "d4f3"};
  EXPECT_EQ(knight, order);
}

TEST_F(MoveGen, KindsInOrderAndPiecesFromTheEndOfTheirList) {
  load("4k3/8/8/8/8/8/PN1B1Q2/R3K2R w - -");
  std::vector<int> kinds;
  for (const Move &m : generate(board))
    if (kinds.empty() || kinds.back() != std::abs(m.piece)) kinds.push_back(std::abs(m.piece));
  EXPECT_EQ(kinds, (std::vector<int>{ROOK, BISHOP, QUEEN, KNIGHT, KING, PAWN}));
  // The rook list holds a1 then h1: h1 moves first.
  const Move first = generate(board).front();
  EXPECT_EQ(sqName(first.from), sqName(board.pieceList[pieceIdx(ROOK)].squares[1]));
}

// Every entry of every list of the perft positions and their children: piece,
// capture flag, score and check flag against reference computations. The check
// flag must equal "the piece on `to` attacks the enemy king through squares
// empty before the move": exactly what the marks describe.
TEST_F(MoveGen, EveryEntryAgreesWithReference) {
  int checked = 0;
  auto verify = [&](const std::string &where) {
    prepareMarks(board);
    const float R = board.undoTop->move.score;
    const int enemyKing = board.pieceList[pieceIdx(-KING * board.side)].squares[0];
    for (const Move &m : generate(board)) {
      const int piece = pieceAt(board, m.from);
      ASSERT_EQ(m.piece, piece) << where << " " << coord(m);
      const bool ep = m.type == MT_EP;
      const int victimSq = ep ? m.to - 64 * board.side : m.to;
      const int victim = pieceAt(board, victimSq);
      EXPECT_EQ(m.capture, victim != 0 ? 1 : 0) << where << " " << coord(m);
      const bool promo = m.type == MT_PROMO_QUEEN || m.type == MT_PROMO_ROOK || m.type == MT_PROMO_KNIGHT ||
                         m.type == MT_PROMO_BISHOP;
      const bool castle = m.type == MT_CASTLE_QUEEN || m.type == MT_CASTLE_KING;
      if (!promo && !castle) {
        EXPECT_EQ(m.score, expectedScore(R, piece, m.from, m.to, victim, victimSq)) << where << " " << coord(m);
      }
      const bool gives = !promo && std::abs(piece) != KING && slowAttacksFrom(board, piece, m.to, enemyKing);
      EXPECT_EQ(m.check, gives ? 1 : 0) << where << " " << coord(m);
      checked++;
    }
  };
  forPerftPositions([&](const std::string &where, bool) { verify(where); });
  EXPECT_GT(checked, 15000);
}

// The black half mirrors the white one: the list of a position and of its
// colour-mirrored twin are the same moves with the same flags and negated
// scores (the synthetic tables are mirror-symmetric).
TEST_F(MoveGen, BlackMirrorsWhite) {
  using Key = std::tuple<int, int, int, int, int, int, float>;
  auto keysOf = [](bool mirrored) {
    std::multiset<Key> keys;
    prepareMarks(board);
    for (const Move &m : generate(board)) {
      const int from = mirrored ? mirrorSq(m.from) : m.from, to = mirrored ? mirrorSq(m.to) : m.to;
      keys.insert({mirrored ? -m.piece : m.piece, from, to, m.type, m.capture, m.check,
                   mirrored ? -m.score : m.score});
    }
    return keys;
  };
  const std::vector<PerftCase> suite = loadPerftSuite();
  ASSERT_FALSE(suite.empty());
  for (const PerftCase &c : suite) {
    load(c.fen);
    std::vector<Move> moves = generate(board);
    for (size_t i = 0; i <= moves.size(); i++) {
      // The position itself, then each child reached by a legal move.
      std::string fen = c.fen;
      if (i > 0) {
        doMove(board, moves[i - 1]);
        const bool illegal = inCheckSig(board);
        board.side = -board.side;
        char buffer[82];
        convert2EPD(board, buffer);
        fen = buffer;
        board.side = -board.side;
        undoMove(board);
        if (illegal) continue;
      }
      load(fen);
      const auto original = keysOf(false);
      load(mirrorFen(fen));
      const auto mirrored = keysOf(true);
      EXPECT_TRUE(original == mirrored) << fen << " vs " << mirrorFen(fen);
      load(c.fen);
    }
  }
}

// And in the same order: with one piece of each code (so that the order of
// the piece lists, which follows the FEN, is the same for both), Black's list
// of the mirror is White's list move by move. A search then walks a position
// and its mirror alike.
TEST_F(MoveGen, BlackListsInTheMirrorOfWhitesOrder) {
  for (const char *fen : {"r3k3/8/8/2p5/5q2/2NB4/3QP3/R3K3 w Qq -", "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
                          "3r1n2/4P3/8/1b3N2/8/8/8/K6k w - -"}) {
    std::vector<std::string> white, black;
    load(fen);
    prepareMarks(board);
    for (const Move &m : generate(board)) white.push_back(coord(m));
    load(mirrorFen(fen));
    prepareMarks(board);
    for (const Move &m : generate(board)) {
      Move t = m;
      t.from = mirrorSq(m.from), t.to = mirrorSq(m.to);
      black.push_back(coord(t));
    }
    EXPECT_EQ(black, white) << fen;
  }
}

// The densest list a search over positions with up to fifteen pieces of a
// code found: 243 entries, fifteen queens among them (no FEN is accepted
// with so many men, so the pieces are placed directly). The generator checks
// its room before every piece and never writes past MAX_MOVES entries.
TEST_F(MoveGen, DensestListStaysInsideTheArray) {
  clearBoard(board);
  resetCheckMarks(board);
  const char *placement = "BR4Qk/B1QQQ2Q/R4Q2/Q6Q/2Q2Q2/Q6R/1R4Q1/KBNQQ1Qn";
  int rank = 7, file = 0;
  for (const char *p = placement; *p; p++) {
    if (*p == '/') {
      rank--, file = 0;
    } else if (*p >= '1' && *p <= '8') {
      file += *p - '0';
    } else {
      putPiece(board, sqCode(file++, rank), int(std::strchr(pieceLetters, *p) - pieceLetters) - 6);
    }
  }
  setSyntheticTables(board);
  constexpr int GUARD = 64;
  Move list[MAX_MOVES + GUARD];
  std::memset(list, 0xA5, sizeof list);
  const Move *end = movegen(board, list);
  EXPECT_EQ(end - list, 243);
  for (int i = MAX_MOVES; i < MAX_MOVES + GUARD; i++) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&list[i]);
    for (size_t k = 0; k < sizeof(Move); k++) ASSERT_EQ(bytes[k], 0xA5) << "entry " << i;
  }
  end = movegenq(board, list);
  EXPECT_LE(end - list, MAX_MOVES);
  // The quiet half after the noisy one: within the bound it is given.
  std::memset(list, 0xA5, sizeof list);
  Move *const half = movegenNoisy(board, list, list + MAX_MOVES);
  end = movegenQuiet(board, half, list + MAX_MOVES);
  EXPECT_LE(end - list, MAX_MOVES);
  for (int i = MAX_MOVES; i < MAX_MOVES + GUARD; i++) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&list[i]);
    for (size_t k = 0; k < sizeof(Move); k++) ASSERT_EQ(bytes[k], 0xA5) << "entry " << i;
  }
}

namespace {

bool sameEntry(const Move &a, const Move &b) { return std::memcmp(&a, &b, sizeof(Move)) == 0; }

// The entries of `full` that `keep` takes, in their order.
template <class F> std::vector<Move> filtered(const std::vector<Move> &full, F keep) {
  std::vector<Move> out;
  for (const Move &m : full)
    if (keep(m)) out.push_back(m);
  return out;
}

void expectSameEntries(const std::vector<Move> &got, const std::vector<Move> &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(sameEntry(got[i], want[i])) << what << " entry " << i;
}

} // namespace

// The lists of a staged search are the full list cut up: the noisy half
// (captures, en passant, queen promotions, capturing under-promotions) and
// the quiet half, each entry byte for byte as the full list has it and in
// its order; the moves of one piece likewise; and a move looked up by its
// squares and type is found exactly when the full list has it. Over the
// perft positions and every position one move after them.
TEST_F(MoveGen, StagedListsAreTheFullListCutUp) {
  std::vector<Move> elsewhere; // moves of other positions, to be refused
  int lookedUp = 0, refused = 0;
  auto verify = [&](const std::string &where) {
    prepareMarks(board);
    const std::vector<Move> full = generate(board);
    Move list[MAX_MOVES];
    const std::vector<Move> noisy(list, movegenNoisy(board, list, list + MAX_MOVES));
    auto isNoisy = [&](const Move &m) { return m.capture || m.type == MT_PROMO_QUEEN; };
    expectSameEntries(noisy, filtered(full, isNoisy), where + " noisy");
    const std::vector<Move> quiet(list, movegenQuiet(board, list, list + MAX_MOVES));
    expectSameEntries(quiet, filtered(full, [&](const Move &m) { return !isNoisy(m); }), where + " quiet");
    for (int code = 0; code < 512; code += 4) {
      if (sqIndex(code) & 0x88) continue;
      const std::vector<Move> one(list, movegenFrom(board, code, list));
      expectSameEntries(one, filtered(full, [&](const Move &m) { return m.from == code; }), where + " " + sqName(code));
    }
    for (const Move &m : full) {
      Move out;
      ASSERT_TRUE(generatedMove(board, m.from, m.to, m.type, &out)) << where << " " << coord(m);
      EXPECT_TRUE(sameEntry(out, m)) << where << " " << coord(m);
      lookedUp++;
    }
    for (const Move &m : elsewhere) {
      Move out;
      const bool listed = std::any_of(full.begin(), full.end(), [&](const Move &f) { return sameMove(f, m); });
      EXPECT_EQ(generatedMove(board, m.from, m.to, m.type, &out), listed) << where << " " << coord(m);
      refused += !listed;
    }
  };
  std::vector<Move> lastRoot;
  forPerftPositions([&](const std::string &where, bool root) {
    // A line's positions are asked for the moves of the line before.
    if (root) elsewhere = lastRoot;
    verify(where);
    if (root) lastRoot = generate(board);
  });
  EXPECT_GT(lookedUp, 15000);
  EXPECT_GT(refused, 15000);
  // Squares the table's seven bits can name off the board hold nothing.
  load("4k3/8/8/8/8/8/8/R3K2R w KQ -");
  Move out;
  EXPECT_FALSE(generatedMove(board, 8 * 4, 9 * 4, MT_NORMAL, &out));
  EXPECT_FALSE(generatedMove(board, sq("a1"), 10 * 4, MT_ROOK_RIGHTS, &out));
}
