// The bench positions and the search signature: a fixed-depth search of all
// of them from a fresh state, summed into one number that changes whenever
// the search's behaviour changes.

#include "eval/eval.h"
#include "hash/hash.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/search.h"
#include "search/selective.h"

#include <cstring>


const char *const benchPos[40] = {
    "rnb1kb1r/1p3ppp/p5q1/4p3/3N4/4BB2/PPPQ1P1P/R3K2R w KQkq -",
    "r1b1r1k1/ppp2ppp/2nb1q2/8/2B5/1P1Q1N2/P1PP1PPP/R1B2RK1 w - -",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - - bm Kb1;",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rq2r1k1/5pp1/p7/4bNP1/1p2P2P/5Q2/PP4K1/5R1R w - - bm Nxg7;",
    "5r1k/p1q2pp1/1pb4p/n3R1NQ/7P/3B1P2/2P3P1/7K w - - bm Re6;",
    "5r1k/1P4pp/3P1p2/4p3/1P5P/3q2P1/Q2b2K1/B3R3 w - - bm Qf7;",
    "6k1/p3q2p/1nr3pB/8/3Q1P2/6P1/PP5P/3R2K1 b - - bm Rd6;",
    "2r3k1/1qr1b1p1/p2pPn2/nppPp3/8/1PP1B2P/P1BQ1P2/5KRR w - - bm Rxg7+;",
    "1br3k1/p4p2/2p1r3/3p1b2/3Bn1p1/1P2P1Pq/P3Q1BP/2R1NRK1 b - - bm Qxh2+;",
    "8/pp3k2/2p1qp2/2P5/5P2/1R2p1rp/PP2R3/4K2Q b - - bm Qe4;",
    "2bq3k/2p4p/p2p4/7P/1nBPPQP1/r1p5/8/1K1R2R1 b - - bm Be6;",
    "2b1q3/p7/1p1p2kb/nPpN3p/P1P1P2P/6P1/5R1K/5Q2 w - - bm e5;",
    "2krr3/pppb1ppp/3b4/3q4/3P3n/2P2N1P/PP2B1P1/R1BQ1RK1 b - - bm Nxg2;",
    "4r1k1/p1pb1ppp/Qbp1r3/8/1P6/2Pq1B2/R2P1PPP/2B2RK1 b - -",
    "7r/2qpkp2/p3p3/6P1/1p2b2r/7P/PPP2QP1/R2N1RK1 b - -",
    "r1bq1rk1/pp4bp/2np4/2p1p1p1/P1N1P3/1P1P1NP1/1BP1QPKP/1R3R2 b - -",
    "2r1r3/p3bk1p/1pnqpppB/3n4/3P2Q1/PB3N2/1P3PPP/3RR1K1 w - -",
    "rn2r1k1/pp3ppp/8/1qNp4/3BnQb1/5N2/PPP2PPP/2KR3R b - -",
    "r3kb1r/1p1b1p2/p1nppp2/7p/4PP2/qNN5/P1PQB1PP/R4R1K w kq -",
    "r3r1k1/pp1bp2p/1n2q1P1/6b1/1B2B3/5Q2/5PPP/1R3RK1 w - -",
    "r3k2r/pb3pp1/2p1qnnp/1pp1P3/Q1N4B/2PB1P2/P5PP/R4RK1 w kq -",
    "r1bqr1k1/pp1n1ppp/5b2/4N1B1/3p3P/8/PPPQ1PP1/2K1RB1R w - -",
    "2r2rk1/1bpR1p2/1pq1pQp1/p3P2p/P1PR3P/5N2/2P2PPK/8 w - -",
    "r1b1qrk1/ppBnppb1/2n4p/1NN1P1p1/3p4/8/PPP1BPPP/R2Q1R1K w - -",
    "r3k2r/pp1n1ppp/1qpnp3/3bN1PP/3P2Q1/2B1R3/PPP2P2/2KR1B2 w kq -",
    "r1bqk2r/pppp1Npp/8/2bnP3/8/6K1/PB4PP/RN1Q3R b kq -",
    "r4r1k/pbnq1ppp/np3b2/3p1N2/5B2/2N3PB/PP3P1P/R2QR1K1 w - -",
    "r2qr2k/pbp3pp/1p2Bb2/2p5/2P2P2/3R2P1/PP2Q1NP/5RK1 b - -",
    "5r2/1p4r1/3kp1b1/1Pp1p2p/2PpP3/q2B1PP1/3Q2K1/1R5R b - -",
    "r5k1/p4n1p/6p1/2qPp3/2p1P1Q1/8/1rB3PP/R4R1K b - -",
    "1r4k1/1q2pN1p/3pPnp1/8/2pQ4/P5PP/5P2/3R2K1 b - -",
    "2rq1rk1/pb3ppp/1p2pn2/4N3/1b1PPB2/4R1P1/P4PBP/R2Q2K1 w - -",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace {

Board savedBoard;

} // namespace

namespace {

uint64_t signatureOf(int depth, bool selective) {
  // Everything that would let earlier searches or settings leak in is set
  // aside: the book, the permanent hash, time limits, thinking output, the
  // evaluation dump, and the contents of all four tables (the caches are
  // never cleared by a search: their contents change its speed, and which
  // entries collide, though no value).
  const Flags savedFlags = flags;
  const uint64_t savedT0 = t0, savedT1 = t1;
  const char savedPerm = usePermanentHash;
  HashTable *const tables[4] = {&mainHash, &pawnHash, &whiteHash, &blackHash};
  uint64_t savedSizes[4];
  for (int i = 0; i < 4; i++) savedSizes[i] = tables[i]->size;
  savedBoard = board;

  flags.nobook = 1;
  flags.post = 0;
  flags.log = 0;
  flags.xboard = 1;
  t0 = 0;
  t1 = 0;
  usePermanentHash = 0;
  const char savedDump = evalDump;
  evalDump = 0;
  const char savedSelective = selectiveSearch;
  selectiveSearch = selective ? 1 : 0;
  // One thread: the helpers' share of the work depends on the scheduler,
  // and the figure must not.
  const int savedThreads = searchThreads;
  searchThreads = 1;
  // The selective search starts from its start-up state: no history, no
  // killers, generation 0.
  clearSelective();
  // The signature is defined at the start-up table sizes: the sizes change
  // which entries survive, and with them the search. Re-creating the tables
  // also empties them.
  allocHash(mainHash, MAIN_HASH_BYTES);
  allocHash(pawnHash, PAWN_HASH_BYTES);
  allocHash(whiteHash, PIECE_HASH_BYTES);
  allocHash(blackHash, PIECE_HASH_BYTES);

  uint64_t sum = 0;
  for (int i = 0; benchPos[i] != nullptr; i++) {
    // Set up as the search sees a root; the game position (the move list,
    // the monitor) is not the signature's to change.
    placeEPD(benchPos[i]);
    eval(board);
    board.gameTop = board.undoTop;
    searchm(depth);
    sum += stats.positions.get() + stats.qPositions.get();
  }

  for (int i = 0; i < 4; i++)
    if (tables[i]->size != savedSizes[i]) allocHash(*tables[i], savedSizes[i]);
  board = savedBoard;
  selectiveSearch = savedSelective;
  searchThreads = savedThreads;
  evalDump = savedDump;
  usePermanentHash = savedPerm;
  t0 = savedT0;
  t1 = savedT1;
  flags = savedFlags;
  return sum;
}

} // namespace

uint64_t searchSignature(int depth) { return signatureOf(depth, false); }
uint64_t selectiveSignature(int depth) { return signatureOf(depth, true); }

// `signature` measures the full-width search; `signature selective` the
// selective one, at its own depth.
int cmdSignature(char **args) {
  if (args[0] && std::strcmp(args[0], "selective") == 0) {
    output("signature selective %llu\n",
           static_cast<unsigned long long>(selectiveSignature(SELECTIVE_SIGNATURE_DEPTH)));
    return 1;
  }
  output("signature %llu\n", static_cast<unsigned long long>(searchSignature(SIGNATURE_DEPTH)));
  return 0;
}
