// The specified set of the evaluation's weights and their names.
#include "eval/weights.h"

#include <cstdio>
#include <initializer_list>

namespace {

// Placement tables as seen from White, rank 8 in the first row.
using Placement = int8_t[8][8];

// Middle-game pawns. Only the rows of ranks 2 to 7 are copied into the set, so the outer rows
// merely keep the 8x8 shape. The table is not mirror-symmetric: on rank 6 the c-file has 4 and the
// f-file 3, so one wing cannot be derived from the other.
constexpr Placement pawn1 = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 3, 4, 6, 4, 3, 3, 2}, {0, 2, 3, 6, 5, 2, 2, 0}, {0, 0, 2, 6, 5, 2, 0, 0}, {0, 0, 2, 3, 3, 2, 0, 0}, {1, 1, 1, 2, 2, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};
// End-game pawns: the value depends on the rank alone, growing from 0 on ranks 2 and 3 to 10/64
// pawn on rank 7.
constexpr Placement pawn2 = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6, 6}, {3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
// The knight's and the bishop's tables hold the same values.
constexpr Placement minor1 = {
    {-15, -8, -5, -5, -5, -5, -8, -15}, {-11, -7, 2, 3, 3, 2, -7, -11}, {-5, 2, 4, 4, 4, 4, 2, -5}, {-5, 2, 4, 5, 5, 4, 2, -5}, {-5, 1, 3, 4, 4, 3, 1, -5}, {-5, 1, 2, 2, 2, 2, 1, -5}, {-6, -3, 0, 1, 1, 0, -3, -6}, {-7, -6, -5, -5, -5, -5, -6, -7}};
constexpr Placement rook1 = {
    {3, 3, 5, 6, 6, 5, 3, 3}, {3, 3, 5, 6, 6, 5, 3, 3}, {2, 3, 4, 5, 5, 4, 3, 2}, {0, 0, 2, 3, 3, 2, 0, 0}, {0, 0, 2, 3, 3, 2, 0, 0}, {0, 0, 2, 3, 3, 2, 0, 0}, {0, 0, 2, 3, 3, 2, 0, 0}, {0, 0, 2, 3, 3, 2, 0, 0}};
constexpr Placement queen1 = {
    {2, 2, 2, 3, 3, 2, 2, 2}, {-2, 3, 5, 5, 5, 5, 3, -2}, {3, 4, 5, 7, 7, 5, 4, 3}, {3, 3, 6, 7, 7, 6, 3, 3}, {-1, 3, 6, 7, 7, 6, 3, -1}, {-2, -1, 3, 6, 6, 3, -1, -2}, {-2, 2, 4, 5, 5, 4, 2, -2}, {-3, -2, 1, 1, 1, 1, -2, -3}};
// Middle-game king: every square beyond the second rank costs a full pawn (-64/64). The second
// rank is uneven between the wings, with -32 on c2 against -8 on f2.
constexpr Placement king1 = {
    {-64, -64, -64, -64, -64, -64, -64, -64}, {-64, -64, -64, -64, -64, -64, -64, -64}, {-64, -64, -64, -64, -64, -64, -64, -64}, {-64, -64, -64, -64, -64, -64, -64, -64}, {-64, -64, -64, -64, -64, -64, -64, -64}, {-64, -64, -64, -64, -64, -64, -64, -64}, {-4, -8, -32, -16, -16, -8, -4, 0}, {0, 0, -4, -4, -4, -4, 0, 0}};
// End-game king: the sign turns around against the middle-game table, with the centre best (6) and
// the corners worst (-16).
constexpr Placement king2 = {
    {-16, -8, -4, -4, -4, -4, -8, -16}, {-6, -2, 2, 2, 2, 2, -2, -6}, {-4, 0, 4, 6, 6, 4, 0, -4}, {-4, 0, 6, 6, 6, 6, 0, -4}, {-4, 0, 4, 6, 6, 4, 0, -4}, {-4, 0, 4, 4, 4, 4, 0, -4}, {-8, -4, 0, 0, 0, 0, -4, -8}, {-16, -8, -4, -4, -4, -4, -8, -16}};

// Builds the whole set by absolute index. The value-initialised array starts at zero, so an entry
// that no call below writes stays 0 without any diagnostic. Being constexpr, it lets both global
// sets be filled before any dynamic initialiser runs.
constexpr SpecifiedWeights makeSpecified() {
  SpecifiedWeights s{};
  auto &v = s.v;
  // Writes consecutive entries from `first` on. A list may run across several named weights: {30,
  // 333} fills PHASE_CENTRE and then PHASE_SLOPE. The values therefore follow the order of the
  // constants in the header, and a list's length must match the entries it is meant to cover.
  auto set = [&](int first, std::initializer_list<int> values) {
    int i = first;
    for (int x : values) v[size_t(i++)] = x;
  };
  // rook 5, bishop 3, queen 9, knight 2.75, pawn 0.875
  set(sw::MATERIAL, {320, 192, 576, 176, 56});
  // Copies ranks fromRank to toRank, both inclusive and counted from 0, into a block whose first
  // entry is file a of fromRank. The row is flipped because the tables are written with rank 8 on
  // top: for a knight on c3, r = 2 and f = 2, so entry PLACE_KNIGHT + 18 takes t[5][2], which is
  // 2.
  auto place = [&](int first, const Placement &t, int fromRank, int toRank) {
    for (int r = fromRank; r <= toRank; r++)
      for (int f = 0; f < 8; f++) v[size_t(first + (r - fromRank) * 8 + f)] = t[7 - r][f];
  };
  place(sw::PLACE_ROOK, rook1, 0, 7);
  place(sw::PLACE_BISHOP, minor1, 0, 7);
  place(sw::PLACE_QUEEN, queen1, 0, 7);
  place(sw::PLACE_KNIGHT, minor1, 0, 7);
  // Ranks 1 to 6 give the 48 entries a pawn block has room for; a full 0 to 7 copy would shift the
  // squares and run 16 entries into the next block. For e4, the offset is (3 - 1) * 8 + 4 = 20 and
  // the value t[4][4] = 5.
  place(sw::PLACE_PAWN_MG, pawn1, 1, 6);
  place(sw::PLACE_PAWN_EG, pawn2, 1, 6);
  place(sw::PLACE_KING_MG, king1, 0, 7);
  place(sw::PLACE_KING_EG, king2, 0, 7);
  set(sw::PHASE_CENTRE, {30, 333});
  set(sw::SHIFT_STEP, {8, 16});
  set(sw::OUTPOST, {8, 16, 16, 8, 16, 16, 16, 2});
  set(sw::CENTRE, {8, 8, 16, 8, 16});
  set(sw::STORM, {8, 16, 16, 32, 8, 8, 4, 4, 32});
  set(sw::MATE_EDGE, {3, 1, 1, 48, 6});
  set(sw::DOUBLED, {0, -12, -48, -96, -160, -224});
  set(sw::BACKWARD_OPPOSED, {-8, -16});
  set(sw::PASSED, {92, 72, 54, 38, 24, 24});
  set(sw::PASSED_CONNECTED, {64, 32, 16, 0, 0, 0});
  set(sw::PASSED_SUPPORTED, {16, 16, 16, 8, 0, 0});
  set(sw::CANDIDATE, {0, 36, 27, 18, 0});
  set(sw::EIGHT_PAWNS, {8, 16});
  set(sw::CASTLE_RANK2, {2, 1, 6, 10});
  set(sw::TRAPPED_ROOK, {-32, -60, -40, -20, 40, 20});
  set(sw::ATTACK_HEIGHT, {96, 121, 16, 300, 240});
  set(sw::NEAR, {5, 5, 6, 8});
  set(sw::NEAR_CAP, {4, 4, 5, 4});
  return s;
}

// How an entry's offset within its range is turned into the last part of its name.
enum Suffix { NONE,
              SQUARE,
              SQUARE_FROM_RANK2,
              NUMBER,
              KIND };

// A run of entries first to first + count - 1 that share a name stem and a unit. Both strings are
// literals, so pointers to them stay valid for the whole run of the program.
struct Range {
  int first, count;
  const char *name, *unit;
  Suffix suffix;
  int from; // NUMBER: the first entry's number
};

constexpr const char *P64 = "1/64 pawn", *P128 = "1/128 pawn", *MILLI = "1/1000", *COUNTS = "count",
                     *MATERIAL_UNIT = "material";

// One row per stem, in index order. Rows are split wherever the name or the unit changes, even
// inside one run of values above: KBNK_NEAR is in 1/64 pawn, while the four mating entries before
// it are in 1/128. A new weight needs its constant, its value in makeSpecified and its row here.
constexpr Range ranges[] = {
    {sw::MATERIAL, 5, "material", P64, KIND, 0},
    {sw::PLACE_ROOK, 64, "placement.rook", P64, SQUARE, 0},
    {sw::PLACE_BISHOP, 64, "placement.bishop", P64, SQUARE, 0},
    {sw::PLACE_QUEEN, 64, "placement.queen", P64, SQUARE, 0},
    {sw::PLACE_KNIGHT, 64, "placement.knight", P64, SQUARE, 0},
    {sw::PLACE_PAWN_MG, 48, "placement.pawn.middle", P64, SQUARE_FROM_RANK2, 0},
    {sw::PLACE_PAWN_EG, 48, "placement.pawn.end", P64, SQUARE_FROM_RANK2, 0},
    {sw::PLACE_KING_MG, 64, "placement.king.middle", P64, SQUARE, 0},
    {sw::PLACE_KING_EG, 64, "placement.king.end", P64, SQUARE, 0},
    {sw::PHASE_CENTRE, 1, "phase.centre", MATERIAL_UNIT, NONE, 0},
    {sw::PHASE_SLOPE, 1, "phase.slope", MILLI, NONE, 0},
    {sw::SHIFT_STEP, 1, "shift.step", P64, NONE, 0},
    {sw::SHIFT_MAX, 1, "shift.max", P64, NONE, 0},
    {sw::OUTPOST, 1, "knight.outpost", P64, NONE, 0},
    {sw::ROOK_WEAK_PAWN, 1, "rook.weakpawn", P64, NONE, 0},
    {sw::PASSED_FRONT, 1, "passed.front.own", P64, NONE, 0},
    {sw::PASSED_BLOCKER, 1, "passed.front.blocker", P64, NONE, 0},
    {sw::PASSED_ROOK_BEHIND, 1, "passed.rook.behind", P64, NONE, 0},
    {sw::PASSED_ROOK_AGAINST, 1, "passed.rook.against", P64, NONE, 0},
    {sw::ROOK_OPEN, 1, "rook.open", P64, NONE, 0},
    {sw::SINGLE_BISHOP, 1, "bishop.single.pawncolour", P64, NONE, 0},
    {sw::CENTRE, 1, "development.centre", P64, NONE, 0},
    {sw::CENTRE_DE, 1, "development.centre.de", P64, NONE, 0},
    {sw::UNMOVED_DE, 1, "development.pawn.d2e2", P64, NONE, 0},
    {sw::BISHOP_HOME, 1, "development.bishop.home", P64, NONE, 0},
    {sw::KNIGHT_HOME, 1, "development.knight.home", P64, NONE, 0},
    {sw::STORM, 4, "zone.storm.rank", P64, NUMBER, 4},
    {sw::RAY_ROOK, 1, "zone.ray.rook", P64, NONE, 0},
    {sw::RAY_BISHOP, 1, "zone.ray.bishop", P64, NONE, 0},
    {sw::RAY_QUEEN_FILE, 1, "zone.ray.queen.file", P64, NONE, 0},
    {sw::RAY_QUEEN_DIAGONAL, 1, "zone.ray.queen.diagonal", P64, NONE, 0},
    {sw::RAY_SCREEN, 1, "zone.ray.screen", P64, NONE, 0},
    {sw::MATE_EDGE, 1, "mate.edge", P128, NONE, 0},
    {sw::MATE_CENTRE, 1, "mate.centre", P128, NONE, 0},
    {sw::MATE_EQUAL, 1, "mate.equal", P128, NONE, 0},
    {sw::KBNK_CORNER, 1, "kbnk.corner", P128, NONE, 0},
    {sw::KBNK_NEAR, 1, "kbnk.kings.near", P64, NONE, 0},
    {sw::DOUBLED, 6, "pawn.file.count", P64, NUMBER, 1},
    {sw::BACKWARD_OPPOSED, 1, "pawn.backward.opposed", P64, NONE, 0},
    {sw::BACKWARD_OPEN, 1, "pawn.backward.open", P64, NONE, 0},
    {sw::PASSED, 6, "passed.distance", P64, NUMBER, 1},
    {sw::PASSED_CONNECTED, 6, "passed.connected.distance", P64, NUMBER, 1},
    {sw::PASSED_SUPPORTED, 6, "passed.supported.distance", P64, NUMBER, 1},
    {sw::CANDIDATE, 5, "pawn.candidate.rank", P64, NUMBER, 2},
    {sw::EIGHT_PAWNS, 1, "pawn.all.eight", P64, NONE, 0},
    {sw::BISHOP_PAIR, 1, "bishop.pair", P64, NONE, 0},
    {sw::CASTLE_RANK2, 1, "shelter.castle.rank2", COUNTS, NONE, 0},
    {sw::CASTLE_RANK3, 1, "shelter.castle.rank3", COUNTS, NONE, 0},
    {sw::CASTLE_FULL, 1, "shelter.castle.full", COUNTS, NONE, 0},
    {sw::CASTLE_STEP, 1, "shelter.castle.step", P64, NONE, 0},
    {sw::TRAPPED_ROOK, 1, "shelter.rook.trapped", P64, NONE, 0},
    {sw::SHELTER_BASE, 1, "shelter.base", P64, NONE, 0},
    {sw::NO_OWN_PAWN, 1, "shelter.file.noown", P64, NONE, 0},
    {sw::NO_OPP_PAWN, 1, "shelter.file.noopponent", P64, NONE, 0},
    {sw::SHELTER_RANK2, 1, "shelter.pawn.rank2", P64, NONE, 0},
    {sw::SHELTER_RANK3, 1, "shelter.pawn.rank3", P64, NONE, 0},
    {sw::ATTACK_HEIGHT, 1, "attack.curve.height", P64, NONE, 0},
    {sw::ATTACK_SLOPE, 1, "attack.curve.slope", MILLI, NONE, 0},
    {sw::ATTACK_CENTRE, 1, "attack.curve.centre", COUNTS, NONE, 0},
    {sw::ATTACK_BASE, 1, "attack.shelter.base", P64, NONE, 0},
    {sw::ATTACK_DIVISOR, 1, "attack.divisor", COUNTS, NONE, 0},
    {sw::NEAR, 4, "attack.near", COUNTS, KIND, 0},
    {sw::NEAR_CAP, 4, "attack.near.cap", COUNTS, KIND, 0},
};

// The ranges tile the set: each starts where the one before ends.
constexpr bool tiles() {
  int next = 0;
  for (const Range &r : ranges) {
    // A gap and an overlap both fail here, as does a row out of order. Material starts at 0 with 5
    // entries, so the next row must start at 5, which is PLACE_ROOK.
    if (r.first != next) return false;
    next += r.count;
  }
  // Catches rows missing at the end, which the loop alone would accept.
  return next == sw::COUNT;
}
// Stops the build when rows and constants disagree, so each index from 0 to COUNT - 1 lies in
// exactly one range. It checks neither the values nor the suffixes.
static_assert(tiles());

// A linear scan, returning a pointer into the static table. Negative indices and those from COUNT
// on match no row and give nullptr, which both callers handle.
const Range *rangeOf(int i) {
  for (const Range &r : ranges)
    if (i >= r.first && i < r.first + r.count) return &r;
  return nullptr;
}

} // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file.
const SpecifiedWeights specifiedSet = makeSpecified();
// A separate copy, so changing it leaves specifiedSet intact as the reference to compare with or
// restore from.
SpecifiedWeights evalWeights = makeSpecified();

// snprintf cuts a name that does not fit to n - 1 characters and terminates it; with n = 0 nothing
// is written.
void evalWeightName(int i, char *buf, size_t n) {
  // In the order of the material entries. The two nearness ranges have four entries and so never
  // reach "pawn".
  static const char *const kinds[5] = {"rook", "bishop", "queen", "knight", "pawn"};
  const Range *r = rangeOf(i);
  if (!r) {
    // An index outside the set still gets a distinct name, such as "weight.-1".
    std::snprintf(buf, n, "weight.%d", i);
    return;
  }
  const int j = i - r->first;
  switch (r->suffix) {
  case NONE: std::snprintf(buf, n, "%s", r->name); break;
  // Inverts the layout written by place: offset 18 gives file 'a' + 2 and rank 18 / 8 + 1, hence
  // "c3".
  case SQUARE: std::snprintf(buf, n, "%s.%c%d", r->name, 'a' + j % 8, j / 8 + 1); break;
  // The block begins at the second rank, hence + 2: offset 20 gives "e4".
  case SQUARE_FROM_RANK2: std::snprintf(buf, n, "%s.%c%d", r->name, 'a' + j % 8, j / 8 + 2); break;
  // STORM + 2 becomes "zone.storm.rank.6", as that range counts from 4.
  case NUMBER: std::snprintf(buf, n, "%s.%d", r->name, r->from + j); break;
  // j indexes kinds directly, so a KIND range may hold at most five entries.
  case KIND: std::snprintf(buf, n, "%s.%s", r->name, kinds[j]); break;
  }
}

const char *evalWeightUnit(int i) {
  const Range *r = rangeOf(i);
  // The caller gets a pointer to a literal and must not free it; an index outside the set yields
  // an empty string, not null.
  return r ? r->unit : "";
}
