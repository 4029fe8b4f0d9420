// Static evaluation: once per root search, the value of every piece on every
// square is frozen into the board's pieceSquare tables; the search then only
// sums table values (the running score) and adds the cached node terms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "eval/eval.h"
#include "eval/weights.h"
#include "position/safefile.h"

float mwght[256];
float ewght[256];
std::atomic<char> evalDump{1};

// rook 5, bishop 3, queen 9, knight 3, pawn 1, king 0 (both colours positive).
const int evalMatlist[13] = {0, 1, 3, 9, 3, 5, 0, 5, 3, 9, 3, 1, 0};

namespace {

constexpr float K64 = 1.0f / 64;
// A weight of the set as a table value in pawns: a small integer times a
// power of two, so exactly the float the term always had.
inline float w64(int i) { return float(weight(i)) * K64; }

// A placement weight of own rank r and file f.
inline float place(int first, int r, int f) { return float(weight(first + r * 8 + f)); }
// The pawn tables hold no first or last rank.
inline float placePawn(int first, int r, int f) { return r >= 1 && r <= 6 ? float(weight(first + (r - 1) * 8 + f)) : 0.0f; }

// Pawn-file summary from one side's point of view, ranks counted from that
// side's first rank. Index f + 1 for file f; 0 and 9 are the empty files beyond
// a and h. lo = 7 and hi = 0 on a file without such pawns.
struct FileView {
  int ownLo[10], ownHi[10], ownN[10];
  int oppLo[10], oppHi[10], oppN[10];
};

// Table values being built, in favour of their owner (positive is good for
// the owner whatever its colour), indexed [kind][own rank][file]. Building
// each colour's tables from its own point of view, with the same sequence of
// additions, keeps the colour-mirrored position an exact negative.
using Favour = float[7][8][8];

struct Material {
  int sum[2] = {0, 0}; // White, Black with evalMatlist
  int minors[2] = {0, 0};
  bool pawns = false, bishops = false, knights = false;
};

inline int realRank(int side, int r) { return side > 0 ? r : 7 - r; }

inline int pieceOn(const Board &b, int side, int r, int f) {
  return pieceAt(b, sqCode(f, realRank(side, r)));
}

const PieceList &listOf(const Board &b, int code) { return b.pieceList[pieceIdx(code)]; }

Material countMaterial(const Board &b) {
  Material m;
  for (int p = -6; p <= 6; p++) {
    int n = listOf(b, p).count;
    if (p == 0 || n == 0) continue;
    m.sum[p > 0 ? 0 : 1] += n * evalMatlist[pieceIdx(p)];
    int kind = p > 0 ? p : -p;
    m.pawns |= kind == PAWN;
    m.bishops |= kind == BISHOP;
    m.knights |= kind == KNIGHT;
  }
  return m;
}

FileView fileView(const Board &b, int side) {
  // Real summary first: wLo/wHi/bLo/bHi in White's ranks.
  int wLo[10], wHi[10], wN[10], bLo[10], bHi[10], bN[10];
  for (int i = 0; i < 10; i++) wLo[i] = 7, wHi[i] = 0, wN[i] = 0, bLo[i] = 7, bHi[i] = 0, bN[i] = 0;
  const PieceList &wp = listOf(b, PAWN), &bp = listOf(b, -PAWN);
  for (int k = 0; k < wp.count; k++) {
    int i = fileOf(wp.squares[k]) + 1, r = rankOf(wp.squares[k]);
    wLo[i] = std::min(wLo[i], r), wHi[i] = std::max(wHi[i], r), wN[i]++;
  }
  for (int k = 0; k < bp.count; k++) {
    int i = fileOf(bp.squares[k]) + 1, r = rankOf(bp.squares[k]);
    bLo[i] = std::min(bLo[i], r), bHi[i] = std::max(bHi[i], r), bN[i]++;
  }
  FileView v;
  for (int i = 0; i < 10; i++) {
    if (side > 0) {
      v.ownLo[i] = wLo[i], v.ownHi[i] = wHi[i], v.ownN[i] = wN[i];
      v.oppLo[i] = bLo[i], v.oppHi[i] = bHi[i], v.oppN[i] = bN[i];
    } else { // mirrored ranks; the "none" values map onto each other
      v.ownLo[i] = 7 - bHi[i], v.ownHi[i] = 7 - bLo[i], v.ownN[i] = bN[i];
      v.oppLo[i] = 7 - wHi[i], v.oppHi[i] = 7 - wLo[i], v.oppN[i] = wN[i];
    }
  }
  return v;
}

// The base tables of one colour: material and the square terms weighted
// between middle game and end game.
void baseTables(Favour t, float mw, float ew) {
  const float one = mw + ew;
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) {
      t[0][r][f] = 0;
      t[ROOK][r][f] = w64(sw::MATERIAL + ROOK - 1) + K64 * (place(sw::PLACE_ROOK, r, f) * one);
      t[BISHOP][r][f] = w64(sw::MATERIAL + BISHOP - 1) + K64 * (place(sw::PLACE_BISHOP, r, f) * one);
      t[QUEEN][r][f] = w64(sw::MATERIAL + QUEEN - 1) + K64 * (place(sw::PLACE_QUEEN, r, f) * one);
      t[KNIGHT][r][f] = w64(sw::MATERIAL + KNIGHT - 1) + K64 * (place(sw::PLACE_KNIGHT, r, f) * one);
      t[PAWN][r][f] = w64(sw::MATERIAL + PAWN - 1) +
                      K64 * (mw * placePawn(sw::PLACE_PAWN_MG, r, f) + ew * placePawn(sw::PLACE_PAWN_EG, r, f));
      t[KING][r][f] = K64 * (mw * place(sw::PLACE_KING_MG, r, f) + ew * place(sw::PLACE_KING_EG, r, f));
    }
}

// The pawn-file rules for the tables of `side`: its own rules, and the terms the
// opponent's pawns give to side's pieces.
void pawnFileTerms(Favour t, const FileView &v) {
  const float outpost = w64(sw::OUTPOST), weakPawn = w64(sw::ROOK_WEAK_PAWN), front = w64(sw::PASSED_FRONT);
  const float blocker = w64(sw::PASSED_BLOCKER), behind = w64(sw::PASSED_ROOK_BEHIND);
  const float against = w64(sw::PASSED_ROOK_AGAINST), open = w64(sw::ROOK_OPEN);
  for (int i = 1; i <= 8; i++) {
    int f = i - 1;
    // Knight outposts beyond the reach of the opponent's pawns.
    int m = std::max(v.oppHi[i - 1], v.oppHi[i + 1]);
    for (int r = m; r <= 6; r++) t[KNIGHT][r][f] += outpost;
    // The opponent's backward or isolated pawn on a file without our pawns.
    if (v.oppN[i] > 0 && v.ownN[i] == 0) {
      int e = v.oppHi[i];
      if (v.oppHi[i - 1] < e && v.oppHi[i + 1] < e)
        for (int r = e - 1; r >= 0; r--) t[ROOK][r][f] += weakPawn;
    }
    // Our passed pawns: keep the way clear, rooks behind.
    if (v.ownN[i] > 0) {
      int e = v.ownLo[i];
      if (v.oppHi[i - 1] <= e && v.oppHi[i + 1] <= e && v.oppHi[i] < e) {
        int h = v.ownHi[i];
        for (int r = 7; r > h; r--) t[ROOK][r][f] -= front, t[KNIGHT][r][f] -= front, t[BISHOP][r][f] -= front;
        for (int r = h; r >= 0; r--) t[ROOK][r][f] += behind;
      }
    }
    // The opponent's passed pawns: blockers in front, rooks behind.
    if (v.oppN[i] > 0) {
      int e = v.oppHi[i];
      if (v.ownLo[i - 1] >= e && v.ownLo[i + 1] >= e && v.ownLo[i] > e) {
        int h = v.oppLo[i];
        for (int r = 0; r < h; r++) t[KNIGHT][r][f] += blocker, t[BISHOP][r][f] += blocker;
        for (int r = h; r <= 7; r++) t[ROOK][r][f] += against;
      }
    }
    // Open file.
    if (v.ownN[i] == 0 && v.oppN[i] == 0)
      for (int r = 0; r < 8; r++) t[ROOK][r][f] += open;
  }
}

// A side with a single bishop wants its pawns off that bishop's colour;
// both sides' pawns on that colour lose. Own bishop first, then the opponent's.
void singleBishopTerms(Favour t, const Board &b, int side) {
  const float onColour = w64(sw::SINGLE_BISHOP);
  for (int owner : {side, -side}) {
    const PieceList &l = listOf(b, BISHOP * owner);
    if (l.count != 1) continue;
    int colour = (rankOf(l.squares[0]) + fileOf(l.squares[0])) & 1;
    for (int r = 0; r < 8; r++)
      for (int f = 0; f < 8; f++)
        if (((realRank(side, r) + f) & 1) == colour) t[PAWN][r][f] -= onColour;
  }
}

// Development and centre.
void developmentTerms(Favour t, float mw) {
  const float centre = w64(sw::CENTRE) * mw, centreDE = w64(sw::CENTRE_DE) * mw;
  const float unmoved = w64(sw::UNMOVED_DE) * mw, bishop = w64(sw::BISHOP_HOME) * mw;
  const float knight = w64(sw::KNIGHT_HOME) * mw;
  for (int f = 2; f <= 5; f++)
    for (int r = 2; r <= 5; r++) t[PAWN][r][f] += centre;
  for (int f = 3; f <= 4; f++)
    for (int r = 3; r <= 5; r++) t[PAWN][r][f] += centreDE;
  t[PAWN][1][3] -= unmoved, t[PAWN][1][4] -= unmoved;
  t[BISHOP][0][2] -= bishop, t[BISHOP][0][5] -= bishop;
  t[KNIGHT][0][1] -= knight, t[KNIGHT][0][6] -= knight;
}

// The zone of the opponent's king, as side's pieces see it. In side's own
// ranks the attacker's side always lies below the king (d = -1).
void kingZoneTerms(Favour t, const Board &b, int side, float mw) {
  const PieceList &kl = listOf(b, -KING * side);
  if (kl.count == 0) return; // a king-less FEN: no zone to attack
  int kr = realRank(side, rankOf(kl.squares[0]));
  int kf = std::clamp(fileOf(kl.squares[0]), 1, 6); // a-file as b, h-file as g
  for (int x = kf - 1; x <= kf + 1; x++)
    for (int k = 0; k < 4; k++) t[PAWN][3 + k][x] += w64(sw::STORM + k) * mw;
  const float screen = w64(sw::RAY_SCREEN);
  struct Ray {
    int r, f, df, kind;
  };
  for (int x = kf - 1; x <= kf + 1; x++) {
    const Ray rays[5] = {{kr - 2, x, 0, ROOK},
                         {kr - 2, x + 1, 1, BISHOP},
                         {kr - 2, x - 1, -1, BISHOP},
                         {kr - 1, x + 1, 1, BISHOP},
                         {kr - 1, x - 1, -1, BISHOP}};
    for (const Ray &ray : rays) {
      int r = ray.r, f = ray.f, kind = ray.kind, step = ray.df;
      float w = w64(kind == ROOK ? sw::RAY_ROOK : sw::RAY_BISHOP) * mw;
      float q = w64(kind == ROOK ? sw::RAY_QUEEN_FILE : sw::RAY_QUEEN_DIAGONAL) * mw;
      // The edge test comes first: a ray may start off the board.
      while (r >= 0 && r < 8 && f >= 0 && f < 8) {
        t[kind][r][f] += w;
        t[QUEEN][r][f] += q;
        int p = pieceOn(b, side, r, f);
        if (p == PAWN || p == -PAWN) w *= screen, q *= screen;
        r--, f += step;
      }
    }
  }
}

// The tables of one colour: base tables, pawn and piece terms, and the
// material shift.
void buildSide(Favour t, const Board &b, int side, const Material &m, float mw, float ew, float tShift) {
  baseTables(t, mw, ew);
  if (m.pawns) {
    FileView v = fileView(b, side);
    pawnFileTerms(t, v);
    singleBishopTerms(t, b, side);
    developmentTerms(t, mw);
    kingZoneTerms(t, b, side, mw);
  }
  for (int kind : {int(ROOK), int(BISHOP), int(QUEEN), int(KNIGHT)})
    for (int r = 0; r < 8; r++)
      for (int f = 0; f < 8; f++) t[kind][r][f] -= side * tShift;
}

// King tables of pawnless positions drive the weaker king to the edge
// (or, with bishop and knight, to the corner of the bishop's colour).
//
// With bishop and knight the corner term belongs to the losing king, and the
// corners are those of the bishop's square colour: a mate is only possible
// there. (A table that rewarded the winning king for one side of the board,
// keyed by the bishop square's rank XOR file rather than its colour, left the
// losing king free to sit in either corner, and games were not won.)
// The corner term outweighs the edge term along the edge, so the losing
// king is pushed from a wrong corner toward a right one. (The dynamic
// evaluation draws the winning king toward the losing one.)
void matingTables(Board &b, const Material &m) {
  const int d = m.sum[0] - m.sum[1], total = m.sum[0] + m.sum[1];
  float *wk = b.pieceSquare[pieceIdx(KING)], *bk = b.pieceSquare[pieceIdx(-KING)];
  bool kbnk = total == 6 && (d == 6 || d == -6) && m.bishops && m.knights;
  bool darkBishop = false; // a1's colour: rank + file even
  if (kbnk) {
    const PieceList &l = listOf(b, d > 0 ? BISHOP : -BISHOP);
    int s = l.squares[0];
    darkBishop = ((rankOf(s) + fileOf(s)) & 1) == 0;
  }
  const float edge = float(weight(sw::MATE_EDGE)), centre = float(weight(sw::MATE_CENTRE));
  const float equal = float(weight(sw::MATE_EQUAL)), toCorner = float(weight(sw::KBNK_CORNER));
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) {
      int i = 16 * r + f;
      float dist = std::abs(7 - 2 * f) + std::abs(7 - 2 * r);
      if (kbnk) {
        // Distance in king moves to the nearer corner of the bishop's
        // colour: a1/h8 for a dark bishop, a8/h1 for a light one. Counted
        // so, a wrong corner is the farthest square from both right ones,
        // and every step out of it along an edge brings the king nearer one
        // (by files plus ranks, the whole long diagonal between the wrong
        // corners was equally far, a plateau to hide on).
        const int toA1 = std::max(f, r), toH8 = std::max(7 - f, 7 - r);
        const int toA8 = std::max(f, 7 - r), toH1 = std::max(7 - f, r);
        const int corner = darkBishop ? std::min(toA1, toH8) : std::min(toA8, toH1);
        const float lose = (edge * dist + toCorner * float(7 - corner)) / 128;
        if (d > 0) bk[i] = lose, wk[i] = -(centre * dist) / 128;
        else wk[i] = -lose, bk[i] = centre * dist / 128;
      } else if (d > 0) {
        bk[i] = edge * dist / 128, wk[i] = -(centre * dist) / 128;
      } else if (d < 0) {
        wk[i] = -(edge * dist) / 128, bk[i] = centre * dist / 128;
      } else { // equal material: neither king is driven, both centre alike
        wk[i] = -(equal * dist) / 128, bk[i] = equal * dist / 128;
      }
    }
}

float sumPieces(const Board &b) {
  float s = 0;
  for (int p = -6; p <= 6; p++) {
    const PieceList &l = listOf(b, p);
    for (int k = 0; k < l.count; k++) s += b.pieceSquare[pieceIdx(p)][sqIndex(l.squares[k])];
  }
  return s;
}

float roundTo64(float v) { return std::rint(64 * v) / 64; }

} // namespace

void initEval() {
  for (int m = 0; m < 256; m++) {
    double e = std::erf(weight(sw::PHASE_SLOPE) / 1000.0 * (m - weight(sw::PHASE_CENTRE)));
    mwght[m] = float(0.5 + 0.5 * e);
    ewght[m] = float(0.5 - 0.5 * e);
  }
  initAttackTables();
}

int eval(Board &b) {
  float &running = b.undoTop->move.score;
  running = 0;
  Material m = countMaterial(b);
  const int total = m.sum[0] + m.sum[1], d = m.sum[0] - m.sum[1];
  // Nothing to play for; the tables stay as they were.
  if ((total == 3 && (m.bishops || m.knights)) || total == 0 || (total == 6 && d == 0 && !m.pawns))
    return 1;
  // Hostile material cannot reach 256, but the weights are indexed by it.
  const int phase = std::clamp(b.pieceMaterial, 0, 255);
  const float mw = mwght[phase], ew = ewght[phase];
  // The material shift of the piece tables, a multiple of 1/8.
  const float tShift = std::clamp(w64(sw::SHIFT_STEP) * d, -w64(sw::SHIFT_MAX), w64(sw::SHIFT_MAX));

  // Each colour's tables from its own side.
  Favour fav[2];
  buildSide(fav[0], b, 1, m, mw, ew, tShift);
  buildSide(fav[1], b, -1, m, mw, ew, tShift);

  // Into the board's tables, rounded to 1/64.
  for (int s = 0; s < 2; s++) {
    const int side = s == 0 ? 1 : -1;
    for (int kind = 1; kind <= 6; kind++) {
      float *table = b.pieceSquare[pieceIdx(kind * side)];
      for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++) table[16 * realRank(side, r) + f] = side * roundTo64(fav[s][kind][r][f]);
    }
  }
  // Pawnless: the mating tables of the kings (their values are already
  // multiples of 1/64 or 1/128; rounded alike).
  if (!m.pawns) {
    matingTables(b, m);
    for (int code : {int(KING), -KING})
      for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++) {
          float &x = b.pieceSquare[pieceIdx(code)][16 * r + f];
          x = roundTo64(x);
        }
  }

  // The running score, with the material shift of every shifted piece
  // added back: the root score keeps its value.
  int shifted = 0;
  for (int kind : {int(ROOK), int(BISHOP), int(QUEEN), int(KNIGHT)})
    shifted += listOf(b, kind).count + listOf(b, -kind).count;
  running = tShift * shifted + sumPieces(b);

  if (evalDump.load(std::memory_order_relaxed)) dumpEval(b, "eval.csv");
  return 0;
}

int dumpEval(const Board &b, const char *path) {
  // Written beside the name and renamed over it: a link planted at "eval.csv"
  // is replaced, never written through.
  ReplaceFile replace;
  FILE *out = beginReplace(replace, path, 0644);
  if (!out) return 0;
  for (int p = -6; p <= 6; p++) {
    if (p == 0) continue;
    for (int r = 7; r >= 0; r--)
      for (int f = 0; f < 8; f++)
        std::fprintf(out, f < 7 ? "%f " : "%f\n", double(b.pieceSquare[pieceIdx(p)][16 * r + f]));
  }
  return endReplace(replace, 1);
}
