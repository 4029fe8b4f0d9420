// Dynamic evaluation: the terms judged at every node (pawn structure, king
// shelter, attack on the enemy king, bishop pair), each part behind a cache
// keyed by everything it reads (the pawn part: pawns, corner rooks, kings and
// castling rights).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "eval/eval.h"
#include "eval/weights.h"
#include "hash/hash.h"

int attstr[64];
int attackTable[7][16][16];

namespace {

// The pawn terms by a pawn's distance to promotion or own rank, 1..6 on the
// board; a hand-made position cannot go beyond (no pawn on the first or last
// rank), but an index is kept in range all the same.
inline int byDistance(int first, int d) { return d >= 1 && d <= 6 ? weight(first + d - 1) : 0; }
// A candidate stands on its second to sixth rank: on the seventh nothing can
// stop it any more, and it counts as passed.
inline int candidate(int rank) { return rank >= 1 && rank <= 5 ? weight(sw::CANDIDATE + rank - 1) : 0; }
// Pawns on one file: at most six stand between the second and seventh rank.
inline int fileCount(int n) { return weight(sw::DOUBLED + std::clamp(n, 1, 6) - 1); }

// The knight steps of kdirtab (+132, +72, +124, +56 and their negatives) as
// rank and file differences.
constexpr int knightSteps[8][2] = {{2, 1}, {1, 2}, {2, -1}, {1, -2}, {-2, -1}, {-1, -2}, {-2, 1}, {-1, 2}};

constexpr int NO_PATH = 999;

int &attackAt(int kind, int dr, int df) { return attackTable[kind][dr + 8][df + 8]; }

// Fewest knight moves covering each difference, by a breadth-first search of
// ten rounds that never leaves |dr|, |df| <= 6.
void knightDistances(int dist[13][13]) {
  for (int i = 0; i < 13; i++)
    for (int j = 0; j < 13; j++) dist[i][j] = NO_PATH;
  dist[6][6] = 0;
  for (int round = 0; round < 10; round++)
    for (int i = 0; i < 13; i++)
      for (int j = 0; j < 13; j++) {
        if (dist[i][j] != round) continue;
        for (const auto &s : knightSteps) {
          int a = i + s[0], c = j + s[1];
          if (a >= 0 && a < 13 && c >= 0 && c < 13 && dist[a][c] > round + 1) dist[a][c] = round + 1;
        }
      }
}

struct PawnFiles {
  // Index i + 1 for file i; 0 and 9 are the empty files beyond the board.
  int wLo[10], wHi[10], wN[10], bLo[10], bHi[10], bN[10];
  int whiteCount, blackCount;
};

PawnFiles pawnFiles(const Board &b) {
  PawnFiles p;
  for (int i = 0; i < 10; i++) p.wLo[i] = 7, p.wHi[i] = 0, p.wN[i] = 0, p.bLo[i] = 7, p.bHi[i] = 0, p.bN[i] = 0;
  const PieceList &wl = b.pieceList[pieceIdx(PAWN)], &bl = b.pieceList[pieceIdx(-PAWN)];
  for (int k = 0; k < wl.count; k++) {
    int i = fileOf(wl.squares[k]) + 1, r = rankOf(wl.squares[k]);
    p.wLo[i] = std::min(p.wLo[i], r), p.wHi[i] = std::max(p.wHi[i], r), p.wN[i]++;
  }
  for (int k = 0; k < bl.count; k++) {
    int i = fileOf(bl.squares[k]) + 1, r = rankOf(bl.squares[k]);
    p.bLo[i] = std::min(p.bLo[i], r), p.bHi[i] = std::max(p.bHi[i], r), p.bN[i]++;
  }
  p.whiteCount = wl.count, p.blackCount = bl.count;
  return p;
}

// A FEN without a king is accepted by the importer; its king is taken to
// stand on its home square so that every table index stays in range.
int kingSquare(const Board &b, int side) {
  const PieceList &l = b.pieceList[pieceIdx(KING * side)];
  return l.count ? l.squares[0] : sqCode(4, side > 0 ? 0 : 7);
}

int structure(const Board &b, const PawnFiles &p) {
  const int wk = kingSquare(b, 1), bk = kingSquare(b, -1);
  const int wkf = fileOf(wk) + 1, wkr = rankOf(wk), bkf = fileOf(bk) + 1, bkr = rankOf(bk);
  const int opposed = weight(sw::BACKWARD_OPPOSED), open = weight(sw::BACKWARD_OPEN);
  int s = 0;
  bool whitePassedBefore = false, blackPassedBefore = false;
  for (int i = 1; i <= 8; i++) {
    bool whitePassed = false, blackPassed = false;
    if (p.wN[i] > 0) {
      s += fileCount(p.wN[i]);
      if (p.wLo[i] < p.wLo[i - 1] && p.wLo[i] < p.wLo[i + 1]) s += p.bN[i] ? opposed : open;
      const int hi = p.wHi[i];
      if (p.bHi[i - 1] <= hi && p.bHi[i] < hi && p.bHi[i + 1] <= hi) {
        const int d = 7 - hi;
        whitePassed = true;
        s += byDistance(sw::PASSED, d);
        if (whitePassedBefore) s += byDistance(sw::PASSED_CONNECTED, d);
        if (std::abs(wkf - i) <= 1 && wkr >= hi) s += byDistance(sw::PASSED_SUPPORTED, d);
      } else if (p.bHi[i] < hi) {
        int sentries = 0, supporters = 0;
        for (int n : {i - 1, i + 1}) {
          sentries += hi < p.bHi[n];
          supporters += p.wLo[n] < p.bHi[n] - 1;
        }
        if (sentries <= supporters) s += candidate(hi);
      }
    }
    if (p.bN[i] > 0) {
      s -= fileCount(p.bN[i]);
      if (p.bHi[i] > p.bHi[i - 1] && p.bHi[i] > p.bHi[i + 1]) s -= p.wN[i] ? opposed : open;
      const int lo = p.bLo[i];
      if (p.wLo[i - 1] >= lo && p.wLo[i] > lo && p.wLo[i + 1] >= lo) {
        const int d = lo;
        blackPassed = true;
        s -= byDistance(sw::PASSED, d);
        if (blackPassedBefore) s -= byDistance(sw::PASSED_CONNECTED, d);
        if (std::abs(bkf - i) <= 1 && bkr <= d) s -= byDistance(sw::PASSED_SUPPORTED, d);
      } else if (lo < p.wLo[i]) {
        // White's rule mirrored: ranks from Black's side, so the same pawn
        // structure is worth the same to either colour.
        int sentries = 0, supporters = 0;
        for (int n : {i - 1, i + 1}) {
          sentries += p.wLo[n] < lo;
          supporters += p.bHi[n] > p.wLo[n] + 1;
        }
        if (sentries <= supporters) s -= candidate(7 - lo);
      }
    }
    whitePassedBefore = whitePassed, blackPassedBefore = blackPassed;
  }
  // All eight pawns still on the board: a bonus to the side that has them.
  if (p.whiteCount == 8) s += weight(sw::EIGHT_PAWNS);
  if (p.blackCount == 8) s -= weight(sw::EIGHT_PAWNS);
  return s;
}

// King shelter in favour of side S (the mirror pair Ws = shelter<1>,
// Bs = -shelter<-1>). Ranks are counted from S's side.
template <int S>
int shelter(const Board &b, const PawnFiles &p) {
  auto at = [&](int f, int r) { return pieceAt(b, sqCode(f, S > 0 ? r : 7 - r)); };
  auto pawn = [&](int f, int r) { return int(at(f, r) == PAWN * S); };
  auto ownPawnsOnFile = [&](int f) { return S > 0 ? p.wN[f + 1] : p.bN[f + 1]; };
  auto oppPawnsOnFile = [&](int f) { return S > 0 ? p.bN[f + 1] : p.wN[f + 1]; };
  const int rights = b.castling & (S > 0 ? CASTLE_WQ | CASTLE_WK : CASTLE_BQ | CASTLE_BK);
  if (rights) {
    const int r2 = weight(sw::CASTLE_RANK2), r3 = weight(sw::CASTLE_RANK3);
    const int k = r2 * (pawn(5, 1) + pawn(6, 1) + pawn(7, 1)) + r3 * (pawn(5, 2) + pawn(6, 2) + pawn(7, 2));
    const int q = r2 * (pawn(0, 1) + pawn(1, 1) + pawn(2, 1)) + r3 * (pawn(0, 2) + pawn(1, 2) + pawn(2, 2));
    const int full = weight(sw::CASTLE_FULL), step = weight(sw::CASTLE_STEP);
    return (k >= q && (rights & (S > 0 ? CASTLE_WK : CASTLE_BK))) ? step * (k - full) : step * (q - full);
  }
  const int ks = kingSquare(b, S), kf = fileOf(ks), kr = S > 0 ? rankOf(ks) : 7 - rankOf(ks);
  auto rookOn = [&](int f) { return at(f, 0) == ROOK * S; };
  int v = 0;
  if (kr == 0) { // a rook shut in by its own king
    if ((kf == 6 && rookOn(7) && ownPawnsOnFile(7)) ||
        (kf == 5 && ((rookOn(7) && ownPawnsOnFile(7)) || (rookOn(6) && ownPawnsOnFile(6)))) ||
        (kf == 1 && rookOn(0) && ownPawnsOnFile(0)) ||
        (kf == 2 && ((rookOn(0) && ownPawnsOnFile(0)) || (rookOn(1) && ownPawnsOnFile(1)))))
      v = weight(sw::TRAPPED_ROOK);
  }
  v += weight(sw::SHELTER_BASE);
  if (!ownPawnsOnFile(kf)) v += weight(sw::NO_OWN_PAWN);
  if (!oppPawnsOnFile(kf)) v += weight(sw::NO_OPP_PAWN);
  const int first = kf <= 2 ? 0 : kf >= 5 ? 5
                                          : -1;
  if (first >= 0)
    for (int f = first; f < first + 3; f++)
      v += weight(sw::SHELTER_RANK2) * pawn(f, 1) + weight(sw::SHELTER_RANK3) * pawn(f, 2);
  return v;
}

} // namespace

void initAttackTables() {
  const double height = weight(sw::ATTACK_HEIGHT), slope = weight(sw::ATTACK_SLOPE) / 1000.0;
  const int centre = weight(sw::ATTACK_CENTRE);
  for (int j = 0; j < 64; j++) attstr[j] = int(std::lrint(height * std::erf(slope * (j - centre)) + 0.5));

  int dist[13][13];
  knightDistances(dist);
  auto knightDist = [&](int dr, int df) {
    return (std::abs(dr) <= 6 && std::abs(df) <= 6) ? dist[dr + 6][df + 6] : NO_PATH;
  };
  for (int kind = 0; kind < 7; kind++)
    for (int i = 0; i < 16; i++)
      for (int j = 0; j < 16; j++) attackTable[kind][i][j] = 0;
  for (int dr = -7; dr <= 7; dr++)
    for (int df = -7; df <= 7; df++) {
      const int ar = std::abs(dr), af = std::abs(df), ch = std::max(ar, af);
      const int rookM = 2 * std::min(ar, af) + std::max(0, 2 * ch - 9);
      const int bishopM = std::abs(ar - af) + std::max(0, 2 * ch - 8);
      int s = 0;
      for (int i = -1; i <= 1; i++)
        for (int j = -1; j <= 1; j++) s += knightDist(dr + i, df + j);
      auto nearness = [](int kind, int measure) {
        return std::clamp(weight(sw::NEAR + kind - 1) - measure, 0, weight(sw::NEAR_CAP + kind - 1));
      };
      attackAt(ROOK, dr, df) = nearness(ROOK, rookM);
      attackAt(BISHOP, dr, df) = nearness(BISHOP, bishopM);
      attackAt(QUEEN, dr, df) = nearness(QUEEN, std::min(rookM, bishopM));
      attackAt(KNIGHT, dr, df) = nearness(KNIGHT, s / 4);
      // Filled as for the other kinds, but no evaluation term reads them.
      attackAt(PAWN, dr, df) = std::clamp(8 - 2 * ch, 0, 4);
      attackAt(KING, dr, df) = std::clamp(8 - 2 * ch, 0, 4);
    }
}

PawnTerms pawnTerms(const Board &b) {
  const PawnFiles p = pawnFiles(b);
  return {structure(b, p), shelter<1>(b, p), -shelter<-1>(b, p)};
}

int attackSum(const Board &b, int side) {
  const int k = kingSquare(b, -side), kr = rankOf(k), kf = fileOf(k);
  int sum = 0;
  for (int kind : {ROOK, BISHOP, QUEEN, KNIGHT}) {
    const PieceList &l = b.pieceList[pieceIdx(kind * side)];
    for (int n = 0; n < l.count; n++) sum += attackAt(kind, rankOf(l.squares[n]) - kr, fileOf(l.squares[n]) - kf);
  }
  return sum;
}

namespace {

// King and bishop and knight against a bare king: the winning king must come
// close for the mate, which the square tables (made once at the root, and
// kept by the selective search's table across roots) cannot say. Returns the
// term in 1/64 pawn, White's view; 0 in every other position.
constexpr int KBNK_MATERIAL = 6; // a bishop and a knight by the game-phase weights
int kbnkKings(const Board &b) {
  auto count = [&](int code) { return b.pieceList[pieceIdx(code)].count; };
  if (count(PAWN) + count(-PAWN) != 0) return 0;
  int strong;
  if (count(BISHOP) == 1 && count(KNIGHT) == 1) strong = 1;
  else if (count(-BISHOP) == 1 && count(-KNIGHT) == 1) strong = -1;
  else return 0;
  const PieceList &wk = b.pieceList[pieceIdx(KING)], &bk = b.pieceList[pieceIdx(-KING)];
  if (wk.count == 0 || bk.count == 0) return 0;
  const int w = wk.squares[0], k = bk.squares[0];
  const int apart = std::max(std::abs(fileOf(w) - fileOf(k)), std::abs(rankOf(w) - rankOf(k)));
  return strong * weight(sw::KBNK_NEAR) * (7 - apart);
}

} // namespace

float dynEval(Board &b) {
  // Pawn structure and shelters.
  bool hit;
  const uint64_t pawnKey = pawnCacheKey(b);
  PawnEntry *pe = probePawn(pawnKey, hit);
  if (!hit) {
    const PawnTerms t = pawnTerms(b);
    storePawn(pe, pawnKey, t.score, t.whiteShelter, t.blackShelter);
  }
  // Bishop pairs and attacks. Sums above 63 (several promoted
  // queens) take the curve's last value.
  PieceEntry *we = probePiece(*evalCaches.white, b.keys[2], hit);
  if (!hit)
    storePiece(*evalCaches.white, we, b.keys[2], b.pieceList[pieceIdx(BISHOP)].count >= 2 ? weight(sw::BISHOP_PAIR) : 0,
               attstr[std::min(attackSum(b, 1), 63)]);
  PieceEntry *be = probePiece(*evalCaches.black, b.keys[3], hit);
  if (!hit)
    storePiece(*evalCaches.black, be, b.keys[3], b.pieceList[pieceIdx(-BISHOP)].count >= 2 ? -weight(sw::BISHOP_PAIR) : 0,
               -attstr[std::min(attackSum(b, -1), 63)]);
  // A weak shelter amplifies the other side's attack.
  const long double mw = mwght[std::clamp(b.pieceMaterial, 0, 255)];
  const int s = pe->score, ws = pe->whiteShelter, bs = pe->blackShelter;
  const int aw = we->attack, ab = be->attack;
  // The two attack terms over one integer numerator and one division: the
  // colour mirror negates every operand, so it gets exactly -v (two
  // divisions summed in another order could round apart by one ulp and, at a
  // half, by 1/64 after rint).
  const int base = weight(sw::ATTACK_BASE);
  const long long attack = (long long)(base + bs) * aw - (long long)(ws - base) * ab;
  long double v = s + mw * (ws + bs) + we->bishopPair + be->bishopPair;
  v += (long double)attack / weight(sw::ATTACK_DIVISOR);
  // Only bishop and knight make this material alone (rook 5, queen 9).
  if (b.pieceMaterial == KBNK_MATERIAL) v += kbnkKings(b);
  return float(std::rint(v) / 64);
}
