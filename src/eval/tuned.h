#pragma once
// The tuned evaluation: every term judged at the node, each a pair of
// middle-game and end-game weights tapered by the material left, the weights
// read from a named set fitted to game results (tools/tune). The selective
// search uses it unless `evaluation specified` is set.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "position/position.h"

// Weight indices. Each term is a count (signed: White's minus Black's) times
// its weight, so the score is linear in the weights and the fit is exact.
namespace tw {
constexpr int MATERIAL = 0;                         // by kind - 1: rook, bishop, queen, knight, pawn
constexpr int PST = MATERIAL + 5;                   // by (kind - 1) * 32 + own rank * 4 + file folded to a..d
constexpr int MOB_KNIGHT = PST + 6 * 32;            // by safe squares reached, 0..8
constexpr int MOB_BISHOP = MOB_KNIGHT + 9;          // 0..13
constexpr int MOB_ROOK = MOB_BISHOP + 14;           // 0..14
constexpr int MOB_QUEEN = MOB_ROOK + 15;            // 0..27
constexpr int DOUBLED = MOB_QUEEN + 28;             // a pawn with another of its side in front
constexpr int ISOLATED = DOUBLED + 1;               // no pawn of its side on the neighbouring files
constexpr int BACKWARD = ISOLATED + 1;              // behind its neighbours, its stop square guarded
constexpr int CONNECTED = BACKWARD + 1;             // by own rank: beside or defended by a pawn
constexpr int PASSED = CONNECTED + 8;               // by own rank
constexpr int PASSED_BLOCKED = PASSED + 8;          // by own rank: its stop square occupied
constexpr int PASSED_KING_OWN = PASSED_BLOCKED + 8; // own king's distance to the stop square x (rank - 1)
constexpr int PASSED_KING_OPP = PASSED_KING_OWN + 1;
constexpr int BISHOP_PAIR = PASSED_KING_OPP + 1;
constexpr int ROOK_OPEN = BISHOP_PAIR + 1; // no pawn on the rook's file
constexpr int ROOK_SEMI = ROOK_OPEN + 1;   // only the opponent's pawns on it
constexpr int ROOK_SEVENTH = ROOK_SEMI + 1;
constexpr int OUTPOST = ROOK_SEVENTH + 1;       // knight on ranks 4-6, pawn-defended, out of pawn reach
constexpr int SHELTER = OUTPOST + 1;            // per file at the king: own rank of its nearest pawn ahead (0 none)
constexpr int STORM = SHELTER + 8;              // the same for the opponent's nearest pawn ahead
constexpr int KING_ATTACK = STORM + 8;          // squares of the enemy king's zone reached, by kind - 1 (rook, bishop, queen, knight)
constexpr int KING_ATTACKERS = KING_ATTACK + 4; // pieces reaching the zone, 0..7
constexpr int PAWN_THREAT = KING_ATTACKERS + 8; // pieces attacked by a pawn
constexpr int THREAT_MINOR = PAWN_THREAT + 1;   // rooks and queens a knight or bishop attacks
constexpr int THREAT_ROOK = THREAT_MINOR + 1;   // queens a rook attacks
constexpr int COUNT = THREAT_ROOK + 1;
} // namespace tw

// A set of weights in centipawns.
struct TunedWeights {
  std::array<int32_t, tw::COUNT> mg;
  std::array<int32_t, tw::COUNT> eg;
};

// owned here
// The evaluation of the selective search: 1 the tuned one (the default), 0 the
// specified one. The full-width search always uses the specified one.
extern std::atomic<char> tunedEvaluation;
// The fitted set, the one the engine plays with.
extern const TunedWeights tunedFitted;
// The set the first fit started from: material and a few obvious terms.
extern const TunedWeights tunedStart;

// The game phase, 24 with every piece on the board, 0 with none.
constexpr int TUNED_PHASE_MAX = 24;

// White's view, in pawns, a multiple of 1/64.
float tunedEval(const Board &b, const TunedWeights &w = tunedFitted);
// The same before rounding, in centipawns (the fit's model).
double tunedEvalExact(const Board &b, const TunedWeights &w);

// The end-game scale: the score is cut where the side ahead has no pawn and
// little more than the other side (a rook against a minor piece), and halved
// with bishops of opposite colours alone.
constexpr int TUNED_SCALE_FULL = 64;

// The counts the score is made of: score = scale / 64 * sum over i of coef[i]
// * (mg[i] * phase + eg[i] * (24 - phase)) / 24.
struct TunedTrace {
  int phase;
  int scale;
  std::array<int16_t, tw::COUNT> coef;
};
void tunedTrace(const Board &b, TunedTrace &t);

// A printable name of weight i ("pst.knight.c3", "mobility.rook.7").
void tunedWeightName(int i, char *buf, size_t n);

// What the selective search adds to the running score at a node: the dynamic
// evaluation, or with the tuned one its score less the running score (so the
// search's sums and its futility estimates from move scores stay as they are).
float selectiveDynEval(Board &b);

// Groups of the tuned evaluation's terms that can be left out of play, so
// that games can tell what each one adds: "pst", "mobility", "pawns",
// "passed", "pieces", "shelter", "attack", "threats". A group left out
// weighs 0 in the set the engine plays with; the time an evaluation takes
// stays the same. Returns false (nothing changed) for an unknown group. Only
// while no search runs; each thread empties its caches at its next search.
bool setTunedGroup(const char *name, bool on);
// The name of group g (0, 1, ...) and whether it plays; nullptr past the last.
const char *tunedGroup(int g, bool *on);
// The tuned evaluation's caches of the calling thread emptied if the set
// played has changed since the thread last looked (the start of a search).
void syncTunedCaches();

// Empties the calling thread's caches of the tuned evaluation (its pawn cache
// and its scores by position). Never needed for a right score: the caches are
// keyed by all they read; a test or a benchmark starts from a known state.
void clearTunedCaches();
