#pragma once
// The selective search, chosen instead of the full-width one by a switch:
// principal-variation search with reductions and pruning, over the same
// board, generators, evaluation, tables and statistics.

#include <atomic>
#include <cstdint>
#include "search/search.h"

struct MainEntry;

// owned here
// On: the root search hands every search to the selective one. Off by
// default; the configuration key, the `selective` command and the protocol
// options set it.
extern std::atomic<char> selectiveSearch;

// The root of the selective search; called by searchm when the switch is on.
void searchmSelective(int maxDepth);
// Positions the selective search leaves to the full-width one: no pawn, and
// one side with its king alone. The mate there is a long manoeuvre of quiet
// moves on small evaluation steps, which the reductions and pruning blur:
// with them the bishop-and-knight mate took 40 moves or more where the
// full-width search needs about 30.
bool selectiveHandsOver(const Board &b);
// The start of a search (a new generation, killers cleared, history aged),
// and a fresh state as at start-up (for the signature).
void newSelectiveSearch();
// The reduction table from the parameters (search/params.h).
void initSelective();
void clearSelective();
// A new game (`new`, `ucinewgame`): the table emptied and the selective
// search's history and killers cleared, so that the game's searches do not
// depend on the game before (the permanent file still preloads).
void newGameSearch();
float selectiveSearchNode(Board &b, float alpha, float beta, int depth, int ply, bool nullOk, int verify);
// With `checks`, the quiet moves that give check are searched too (after
// the captures), each answered by all its evasions.
float selectiveQuiesce(Board &b, float alpha, float beta, bool checks = false);
// Material won (centipawns, >= 0) or lost by the exchange a capture starts.
int staticExchange(const Board &b, const Move &m);
// The probe of the selective search: the bucket as it is, older entries
// included (the full-width probe empties a bucket of an earlier search).
const MainEntry *keptProbe(const Board &b);
// The store of the selective search: depth first within a generation, older
// generations and empty slots replaced first.
void writeSelective(Board &b, int depth, float score, float alpha, float beta, const Move *best, int terminal);

// The fixed figure of the selective search, like the signature of the
// full-width one (searchSignature), from the selective search's fresh state.
uint64_t selectiveSignature(int depth);
constexpr int SELECTIVE_SIGNATURE_DEPTH = 8 * ONE_PLY;
constexpr int SELECTIVE_SIGNATURE_DEPTH_FAST = 6 * ONE_PLY;
