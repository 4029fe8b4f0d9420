// FEN import and export, refused positions, the text diagram.

#include <cstdio>
#include <fstream>

#include "display/display.h"
#include "position_util.h"

using FenTest = PositionTest;

TEST_F(FenTest, RoundTripsKeepAllFourFields) {
  static const char *const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
      "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/8/8/8/8/8/8/R3K2R b Kq -",
      "4k3/8/8/8/8/8/8/4K3 b - -",
      "8/8/8/2k5/3Pp3/8/8/4K3 b - d3",
      "rnbqkb1r/pp1p1ppp/5n2/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6",
      "2kr3r/p1ppqpb1/bn2Qnp1/3PN3/1p2P3/2N5/PPPBBPPP/R3K2R b KQ -",
  };
  for (const char *fen : fens) {
    ASSERT_EQ(importEPD(fen), 0) << fen;
    EXPECT_EQ(fenOf(board), fen);
    EXPECT_TRUE(boardIsOk(board)) << fen;
  }
}

TEST_F(FenTest, EveryPerftSuitePositionRoundTrips) {
  std::ifstream in(dataDir() + "/perft.epd");
  ASSERT_TRUE(in);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The first four fields, as the writer produces them.
    std::string fields;
    size_t at = 0;
    for (int f = 0; f < 4; f++) {
      const size_t end = line.find(' ', at);
      fields += (f ? " " : "") + line.substr(at, end - at);
      at = end + 1;
    }
    ASSERT_EQ(importEPD(line.c_str()), 0) << line;
    EXPECT_EQ(fenOf(board), fields);
    n++;
  }
  EXPECT_EQ(n, 41);
}

TEST_F(FenTest, EnPassantAfterE4IsStoredAsThePawnSquare) {
  setUpFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  EXPECT_EQ(board.epSquare, 208);
  EXPECT_EQ(board.side, -1);
  EXPECT_EQ(board.castling, 15);

  // Played on the start position, the same text comes out.
  ASSERT_EQ(importEPD(startFen), 0);
  play(mv("e2", "e4", MT_DOUBLE));
  EXPECT_EQ(fenOf(board), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
}

TEST_F(FenTest, CastlingLettersInAnyOrderComeOutAsKQkq) {
  static const struct {
    const char *field, *written;
  } cases[] = {
      {"KQkq", "KQkq"},
      {"qkQK", "KQkq"},
      {"kQqK", "KQkq"},
      {"Qk", "Qk"},
      {"qK", "Kq"},
      {"-", "-"},
      {"", "-"},
      {"KxQ-", "KQ"},
      {"kk", "k"},
  };
  for (const auto &c : cases) {
    std::string fen = std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + c.field;
    ASSERT_EQ(importEPD(fen.c_str()), 0) << fen;
    EXPECT_EQ(fenOf(board), std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + c.written + " -") << fen;
  }
}

TEST_F(FenTest, CastlingRightsNeedKingAndRookAtHome) {
  static const struct {
    const char *fen, *written;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/4K3 w KQkq -", "r3k2r/8/8/8/8/8/8/4K3 w kq -"},
      {"4k2r/8/8/8/8/8/8/R3K3 w KQkq -", "4k2r/8/8/8/8/8/8/R3K3 w Qk -"},
      {"r2k3r/8/8/8/8/8/8/R4K1R w KQkq -", "r2k3r/8/8/8/8/8/8/R4K1R w - -"},
      {"1r2k2r/8/8/8/8/8/8/R3K2R w KQkq -", "1r2k2r/8/8/8/8/8/8/R3K2R w KQk -"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(importEPD(c.fen), 0) << c.fen;
    EXPECT_EQ(fenOf(board), c.written);
  }
}

TEST_F(FenTest, MissingFieldsMeanWhiteToMoveNoRightsNoEnPassant) {
  for (const char *fen : {"4k3/8/8/8/8/8/8/4K3", "  4k3/8/8/8/8/8/8/4K3   ", "4k3/8/8/8/8/8/8/4K3 w",
                          "4k3/8/8/8/8/8/8/4K3 x KQ", "4k3/8/8/8/8/8/8/4K3\tw\t-\t-\n"}) {
    ASSERT_EQ(importEPD(fen), 0) << fen;
    EXPECT_EQ(fenOf(board), "4k3/8/8/8/8/8/8/4K3 w - -") << fen;
  }
  // Trailing operations of an EPD line are not read.
  setUpFen("4k3/8/8/8/8/8/8/4K3 B - - bm Kd2; id \"x\";");
  EXPECT_EQ(fenOf(board), "4k3/8/8/8/8/8/8/4K3 b - -");
}

TEST_F(FenTest, EnPassantFieldsThatNameNoCapturablePawnAreIgnored) {
  static const struct {
    const char *fen;
    int epSquare;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 208},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 ", 208},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3;", 0},  // third code above '2'
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d3", 0},   // no pawn on d4
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3", 0},   // wrong rank for White to move
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6", 0},   // wrong rank for Black to move
      {"rnbqkbnr/pppppppp/8/8/4P3/4N3/PPPP1PPP/RNBQKB1R b KQkq e3", 0}, // passed square occupied
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPPNPPP/RNBQKB1R b KQkq e3", 0},   // origin square occupied
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e9", 0},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq ez", 0},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq i3", 0},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e", 0},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", 0},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(importEPD(c.fen), 0) << c.fen;
    EXPECT_EQ(board.epSquare, c.epSquare) << c.fen;
  }
}

TEST_F(FenTest, BadPlacementsSetUpTheStartPosition) {
  static const char *const fens[] = {
      "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", // unknown letter
      "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w - -",    // digit 9
      "rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w - -",    // digit 0
      "4k3/8/8/8/8/8/8/4K3P w - -",                           // ninth square in a rank
      "4k3/8/8/8/8/8/8/4K35 w - -",                           // runs past h by digits
      "4k3/8/8/8/8/8/8/8/4K3 w - -",                          // nine ranks
      "4k3/8/8/8/8/8/8/4K3/ w - -",                           // trailing rank separator
      "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/8/k3K3 w - -",        // more than 15 of a code
      "4k3/8/8/8/8/8/8/4K3;",                                 // ';' glued to the placement
  };
  for (const char *fen : fens) {
    play(mv("g1", "f3"));
    EXPECT_EQ(importEPD(fen), 1) << fen;
    EXPECT_EQ(fenOf(board), startFen) << fen;
    EXPECT_EQ(board.undoTop, board.undoStack.data());
    EXPECT_TRUE(boardIsOk(board));
  }
}

TEST_F(FenTest, UnplayablePositionsAreRefused) {
  static const char *const fens[] = {
      "8/8/8/8/8/8/8/8",                           // empty board
      "8/8/8/8/8/8/8/4K3 w - -",                   // no black king
      "4k3/8/8/8/8/8/8/8 b - -",                   // no white king
      "4k3/8/8/8/8/8/8/3KK3 w - -",                // two white kings
      "3kk3/8/8/8/8/8/8/4K3 w - -",                // two black kings
      "4k3/8/8/8/P7/PPPPPPPP/8/4K3 w - -",         // nine white pawns
      "4k3/pppppppp/p7/8/8/8/8/4K3 w - -",         // nine black pawns
      "4k3/8/8/NNNNNNNN/BBBBBBBB/8/8/QR2K3 w - -", // more than 16 white men
      "4k3/8/8/8/8/8/8/P3K3 w - -",                // white pawn on rank 1
      "P3k3/8/8/8/8/8/8/4K3 w - -",                // white pawn on rank 8
      "4k3/8/8/8/8/8/8/p3K3 b - -",                // black pawn on rank 1
      "p3k3/8/8/8/8/8/8/4K3 b - -",                // black pawn on rank 8
      "4k3/3P4/8/8/8/8/8/4K3 w - -",               // Black in check: pawn
      "4k3/8/5N2/8/8/8/8/4K3 w - -",               // knight
      "4k3/8/8/8/B7/8/8/4K3 w - -",                // bishop
      "4k3/8/8/8/8/8/8/4RK2 w - -",                // rook on the file
      "q3K3/8/8/8/8/8/8/4k3 b - -",                // White in check: queen
      "4k3/8/8/8/8/8/5p2/4K3 b - -",               // black pawn
      "8/8/8/8/8/8/3k4/4K3 w - -",                 // kings touch
  };
  for (const char *fen : fens) {
    EXPECT_EQ(importEPD(fen), 1) << fen;
    EXPECT_EQ(fenOf(board), startFen) << fen;
  }
}

TEST_F(FenTest, ShieldedKingsAndTheSideToMoveInCheckAreAccepted) {
  static const char *const fens[] = {
      "4k3/4p3/8/8/8/8/8/4R1K1 w - -",        // rook blocked by a pawn
      "4k3/8/8/8/8/8/8/4K2R b - -",           // Black to move in check from nothing
      "4k3/8/8/8/8/8/8/4RK2 b - -",           // side to move in check
      "4k3/8/1B6/8/8/8/8/4K3 w - -",          // bishop on a different diagonal
      "7k/8/8/8/8/8/NNNNNNNN/KBBBBBBB w - -", // 16 men of one side
      "4k3/8/4P3/8/8/8/8/4K3 w - -",          // pawn in front of the king gives no check
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -",
  };
  for (const char *fen : fens) EXPECT_EQ(importEPD(fen), 0) << fen;
}

TEST_F(FenTest, AnyTextIsSafe) {
  std::string longText(100000, 'x');
  EXPECT_EQ(importEPD(longText.c_str()), 1);
  std::string longTail = std::string(startFen) + " " + std::string(100000, 'q');
  EXPECT_EQ(importEPD(longTail.c_str()), 0);
  std::string longBlanks = std::string(100000, ' ') + startFen + std::string(100000, ' ');
  EXPECT_EQ(importEPD(longBlanks.c_str()), 0);
  EXPECT_EQ(fenOf(board), startFen);
  EXPECT_EQ(importEPD(""), 1);
  EXPECT_EQ(importEPD(nullptr), 1);
  EXPECT_EQ(importEPD("\xff\x80/\x01"), 1);
  EXPECT_EQ(fenOf(board), startFen);
}

TEST_F(FenTest, PrintBoardWritesDiagramThenFen) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  printBoard(board, stream);
  fclose(stream);
  const std::string rule = "       +---+---+---+---+---+---+---+---+\n";
  std::string expected = "\n" + rule;
  expected += "    8  | r | n | b | q | k | b | n | r |\n" + rule;
  expected += "    7  | p | p | p | p | p | p | p | p |\n" + rule;
  for (int r = 6; r >= 3; r--) expected += "    " + std::to_string(r) + "  |   |   |   |   |   |   |   |   |\n" + rule;
  expected += "    2  | P | P | P | P | P | P | P | P |\n" + rule;
  expected += "    1  | R | N | B | Q | K | B | N | R |\n" + rule;
  expected += "         a   b   c   d   e   f   g   h\n\n";
  expected += std::string(startFen) + "\n\n";
  EXPECT_EQ(std::string(text, size), expected);
  free(text);
}

TEST_F(FenTest, InitBoardOfASymmetricEvaluationPrintsNothing) {
  play(mv("e2", "e4", MT_DOUBLE));
  testing::internal::CaptureStdout();
  initBoard();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fenOf(board), startFen);
  EXPECT_EQ(board.undoTop, board.undoStack.data());
  EXPECT_EQ(board.gameTop, board.undoTop);
}
