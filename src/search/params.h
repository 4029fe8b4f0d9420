#pragma once
// The selective search's numbers in one named table, so that they can be
// tuned by games without rebuilding: the `searchparam` command lists them or
// sets one for the searches that follow (on the command line too, e.g.
// `vorekengine selective on searchparam lmrDivisor 2.0`).

// A minimum depth that switches its piece off.
constexpr int PLIES_OFF = 99;

struct SelectiveParams {
  // Pruning margins near the leaves, in pawns, by depth in plies.
  float razorMargin[3] = {0.0f, 2.0f, 3.0f};
  float futilityMargin[4] = {0.0f, 1.0f, 1.75f, 2.5f};
  float reverseFutilityPerPly = 0.85f;
  int reverseFutilityPlies = 4;
  // Quiet moves searched at 1 to 3 plies before the rest are dropped:
  // (moveCountBase + moveCountFactor * plies^2), halved when not improving.
  int moveCountBase = 3;
  int moveCountFactor = 2;
  // Exchange pruning outside window nodes and check, after the first legal
  // move: up to seeCapturePlies, a losing capture whose exchange loses more
  // than seeCaptureMargin pawns a ply; up to seeQuietPlies, a quiet move
  // giving no check that leaves its piece where the exchange loses more
  // than seeQuietMargin pawns times plies squared. 0 plies: never, the
  // default while games have not shown it a gain (6 and 6 switch it on).
  int seeCapturePlies = 0;
  float seeCaptureMargin = 3.0f;
  int seeQuietPlies = 0;
  float seeQuietMargin = 0.4f;
  // Null move: reduction nullBasePlies + plies / nullDepthDivisor + the
  // margin over beta in steps of nullMarginStep pawns, at most
  // nullMarginPlies; cut-offs from nullVerifyPlies on are verified.
  int nullMinPlies = 2;
  int nullBasePlies = 3;
  int nullDepthDivisor = 4;
  float nullMarginStep = 1.5f;
  int nullMarginPlies = 2;
  int nullVerifyPlies = 7;
  // Internal deepening from these depths without a table move.
  int iidPvPlies = 5;
  int iidCutPlies = 8;
  // Internal reduction instead: a node without a table move from iirPlies
  // on is searched a ply shallower, and none is deepened (99: off, the
  // internal deepening above).
  int iirPlies = 99;
  // Singular extension: from singularMinPlies on, a table move whose entry
  // is a lower or exact bound at most singularDepthMargin plies shallower
  // than the node is extended a ply when every other move, searched at half
  // the depth, fails low against the entry's score less singularMargin
  // pawns a ply (99 plies: off). The same search reaching beta cuts the
  // node (multi-cut, when singularMultiCut is 1); a table move that is not
  // singular and whose entry is at or above beta is searched a ply
  // shallower (when singularNegative is 1). Extensions stop at
  // singularPlyFactor times the root's depth from the root.
  int singularMinPlies = 8;
  int singularDepthMargin = 3;
  float singularMargin = 0.05f;
  int singularMultiCut = 0;
  int singularNegative = 0;
  int singularPlyFactor = 2;
  // Late-move reductions: log(depth) * log(move number) / lmrDivisor, from
  // lmrMinPlies on and after the first lmrFirstMove moves.
  int lmrMinPlies = 3;
  int lmrFirstMove = 3;
  double lmrDivisor = 1.8;
  // Whether losing captures that give no check are reduced as late quiet
  // moves are (1) or searched to the full depth (0).
  int lmrBadCaptures = 0;
  // Quiet-move history (side's and continuation rows alike): a cut-off
  // gives the move historyBonusPerPly * plies + historyBonusSquare * plies^2,
  // at most historyBonusMax, and takes as much from each quiet move tried
  // before it; an entry moves towards the bound by its share of the room
  // left (h += bonus - h * |bonus| / 16384), so it saturates instead of
  // being clamped. Each new search shifts every entry right by historyAgeShift
  // (halves it for 1).
  int historyBonusPerPly = 64;
  int historyBonusSquare = 16;
  int historyBonusMax = 1536;
  int historyAgeShift = 1;
  // The continuation rows' weight in a quiet move's history (0: they
  // neither order nor reduce).
  int contHistWeight = 1;
  // A late quiet move is reduced (history - lmrHistoryBias) /
  // lmrHistoryDivisor plies less: less for a good history, more for a bad
  // one.
  int lmrHistoryBias = 4000;
  int lmrHistoryDivisor = 10000;
  // Root: the aspiration window and the fail-low margin, in pawns; the
  // depth from which the window is used.
  float aspirationWindow = 0.25f;
  int aspirationFromPlies = 5;
  float failLowMargin = 0.25f;
  // Time: a new iteration only while this share of the soft limit is left;
  // the clock's soft limit stretched by this factor (never past the hard
  // limit).
  double newIterationShare = 0.55;
  double softStretch = 1.5;
  // Under a clock the stretched soft limit is scaled after every completed
  // iteration by how settled the best move is: stabilityBase less
  // stabilityStep for each iteration it has stayed the same, not below
  // stabilityMin; times nodeShareBase less nodeShareSlope times the share of
  // the iteration's nodes the best move took (a move that takes nearly all
  // of them is rarely overturned); the product kept within scaleMin and
  // scaleMax. A fixed time a move is never scaled.
  double stabilityBase = 1.55;
  double stabilityStep = 0.12;
  double stabilityMin = 0.82;
  double nodeShareBase = 1.5;
  double nodeShareSlope = 0.9;
  double scaleMin = 0.4;
  double scaleMax = 2.0;
};

// owned here
// Written by the command thread only while no search runs.
extern SelectiveParams selParams;

// Sets the named number; false (nothing changed) for an unknown name or a
// value out of its range. The reduction table follows lmrDivisor.
bool setSelectiveParam(const char *name, double value);
// `searchparam [<name> <value>]`: lists every number with its range, or
// sets one; a dispatcher handler.
int cmdSearchParam(char **args);
