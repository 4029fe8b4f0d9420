#pragma once
// The weights of the specified evaluation (eval, dynEval and the tables
// initEval derives): every number that weighs one of its terms, a named entry
// each, in one flat set so that a test or a listing can walk all of them. The
// evaluation reads the active set, evalWeights, which starts as the
// specified one.
//
// Units are integers chosen so that the specified values convert to the
// same floats the terms always used: most are 1/64 pawn (an integer over 64
// is exact in a float), the mating tables 1/128 pawn, the two erf curves'
// slopes thousandths (333 / 1000.0 is the double 0.333). evalWeightUnit
// names each entry's unit.

#include <array>
#include <cstddef>
#include <cstdint>

namespace sw {
// Table values in 1/64 pawn, by kind - 1: rook, bishop, queen, knight, pawn.
constexpr int MATERIAL = 0;
// Placement by own rank * 8 + file (own rank 0 is the owner's first rank).
// The pawn tables start at the second rank: no pawn stands on the first or
// last. The middle-game and end-game tables are weighted by the phase.
constexpr int PLACE_ROOK = MATERIAL + 5;
constexpr int PLACE_BISHOP = PLACE_ROOK + 64;
constexpr int PLACE_QUEEN = PLACE_BISHOP + 64;
constexpr int PLACE_KNIGHT = PLACE_QUEEN + 64;
constexpr int PLACE_PAWN_MG = PLACE_KNIGHT + 64; // by (own rank - 1) * 8 + file
constexpr int PLACE_PAWN_EG = PLACE_PAWN_MG + 48;
constexpr int PLACE_KING_MG = PLACE_PAWN_EG + 48;
constexpr int PLACE_KING_EG = PLACE_KING_MG + 64;
// Phase weights: mwght[m] = 0.5 + 0.5 * erf(slope / 1000 * (m - centre)).
constexpr int PHASE_CENTRE = PLACE_KING_EG + 64;
constexpr int PHASE_SLOPE = PHASE_CENTRE + 1;
// The material shift of the piece tables: per unit of material difference,
// and its limit.
constexpr int SHIFT_STEP = PHASE_SLOPE + 1;
constexpr int SHIFT_MAX = SHIFT_STEP + 1;
// Pawn-file terms of the tables, each in favour of the table's owner.
constexpr int OUTPOST = SHIFT_MAX + 1;                      // knight beyond the opponent's pawns
constexpr int ROOK_WEAK_PAWN = OUTPOST + 1;                 // rook on the file of a backward or isolated pawn
constexpr int PASSED_FRONT = ROOK_WEAK_PAWN + 1;            // own rook, knight, bishop in front of an own passed pawn
constexpr int PASSED_BLOCKER = PASSED_FRONT + 1;            // knight, bishop in front of the opponent's passed pawn
constexpr int PASSED_ROOK_BEHIND = PASSED_BLOCKER + 1;      // rook behind an own passed pawn
constexpr int PASSED_ROOK_AGAINST = PASSED_ROOK_BEHIND + 1; // rook behind the opponent's passed pawn
constexpr int ROOK_OPEN = PASSED_ROOK_AGAINST + 1;
constexpr int SINGLE_BISHOP = ROOK_OPEN + 1; // a pawn on the colour of a side's single bishop
// Development and centre, times the middle-game weight.
constexpr int CENTRE = SINGLE_BISHOP + 1;    // pawn on c3-f6
constexpr int CENTRE_DE = CENTRE + 1;        // pawn on d4-e6, again
constexpr int UNMOVED_DE = CENTRE_DE + 1;    // pawn on d2 or e2
constexpr int BISHOP_HOME = UNMOVED_DE + 1;  // bishop on c1 or f1
constexpr int KNIGHT_HOME = BISHOP_HOME + 1; // knight on b1 or g1
// The opponent's king zone, times the middle-game weight.
constexpr int STORM = KNIGHT_HOME + 1; // pawn on own rank 4, 5, 6, 7
constexpr int RAY_ROOK = STORM + 4;    // first square of a file ray at the king
constexpr int RAY_BISHOP = RAY_ROOK + 1;
constexpr int RAY_QUEEN_FILE = RAY_BISHOP + 1;
constexpr int RAY_QUEEN_DIAGONAL = RAY_QUEEN_FILE + 1;
constexpr int RAY_SCREEN = RAY_QUEEN_DIAGONAL + 1; // share of a ray's weight left past a pawn
// Pawnless king tables, 1/128 pawn per unit of distance from the centre
// (or, with bishop and knight, per king move nearer a corner it mates in).
constexpr int MATE_EDGE = RAY_SCREEN + 1;   // the weaker king
constexpr int MATE_CENTRE = MATE_EDGE + 1;  // the stronger king
constexpr int MATE_EQUAL = MATE_CENTRE + 1; // both kings, material equal
constexpr int KBNK_CORNER = MATE_EQUAL + 1; // the bare king against bishop and knight
constexpr int KBNK_NEAR = KBNK_CORNER + 1;  // node term: per king step closer, 1/64 pawn
// Node terms, 1/64 pawn in favour of the pawns' side.
constexpr int DOUBLED = KBNK_NEAR + 1;        // by pawns on a file, 1..6
constexpr int BACKWARD_OPPOSED = DOUBLED + 6; // an opponent's pawn on the file
constexpr int BACKWARD_OPEN = BACKWARD_OPPOSED + 1;
constexpr int PASSED = BACKWARD_OPEN + 1;              // by distance to promotion, 1..6
constexpr int PASSED_CONNECTED = PASSED + 6;           // the file before holds a passed pawn too
constexpr int PASSED_SUPPORTED = PASSED_CONNECTED + 6; // the own king beside or ahead
constexpr int CANDIDATE = PASSED_SUPPORTED + 6;        // by own rank, 2..6 (on the seventh it is passed)
constexpr int EIGHT_PAWNS = CANDIDATE + 5;
constexpr int BISHOP_PAIR = EIGHT_PAWNS + 1;
// King shelter, in the king's favour. With castling rights: pawns counted
// on the second and third rank of a wing, step * (count - full).
constexpr int CASTLE_RANK2 = BISHOP_PAIR + 1;
constexpr int CASTLE_RANK3 = CASTLE_RANK2 + 1;
constexpr int CASTLE_FULL = CASTLE_RANK3 + 1;
constexpr int CASTLE_STEP = CASTLE_FULL + 1;
// Without castling rights.
constexpr int TRAPPED_ROOK = CASTLE_STEP + 1;
constexpr int SHELTER_BASE = TRAPPED_ROOK + 1;
constexpr int NO_OWN_PAWN = SHELTER_BASE + 1; // on the king's file
constexpr int NO_OPP_PAWN = NO_OWN_PAWN + 1;
constexpr int SHELTER_RANK2 = NO_OPP_PAWN + 1; // per pawn of the king's wing
constexpr int SHELTER_RANK3 = SHELTER_RANK2 + 1;
// Attack on the king: attstr[j] = lrint(height * erf(slope / 1000 * (j - centre)) + 0.5),
// amplified by the defender's shelter: (base + shelter) * attack / divisor.
constexpr int ATTACK_HEIGHT = SHELTER_RANK3 + 1;
constexpr int ATTACK_SLOPE = ATTACK_HEIGHT + 1;
constexpr int ATTACK_CENTRE = ATTACK_SLOPE + 1;
constexpr int ATTACK_BASE = ATTACK_CENTRE + 1;
constexpr int ATTACK_DIVISOR = ATTACK_BASE + 1;
// A piece's nearness to the enemy king, by kind - 1 (rook, bishop, queen,
// knight): near - its measure, limited to 0..cap.
constexpr int NEAR = ATTACK_DIVISOR + 1;
constexpr int NEAR_CAP = NEAR + 4;
constexpr int COUNT = NEAR_CAP + 4;
} // namespace sw

struct SpecifiedWeights {
  std::array<int32_t, sw::COUNT> v;
};

// owned here
// The specified values.
extern const SpecifiedWeights specifiedSet;
// The set the evaluation reads; initEval derives its tables from it, and the
// caches hold terms made with it. Only tests change it, between searches.
extern SpecifiedWeights evalWeights;

inline int32_t weight(int i) { return evalWeights.v[size_t(i)]; }

// A printable name of weight i ("placement.knight.c3", "passed.distance.2").
void evalWeightName(int i, char *buf, size_t n);
// Its unit ("1/64 pawn", "1/1000", ...).
const char *evalWeightUnit(int i);
