#pragma once
// The selective search, chosen instead of the full-width one by a switch:
// principal-variation search with reductions and pruning, over the same
// board, generators, evaluation, tables and statistics.

#include <atomic>
#include <cstdint>
#include "hash/stats.h"
#include "search/picker.h"
#include "search/search.h"

struct MainEntry;

// One thread's own part of a selective search: what its nodes write besides
// the shared main table. The main thread searches the game board and counts
// into the global statistics; each helper searches its copy of the root and
// counts into its own record, which the node counts sum.
struct SearchThread {
  Board board; // a helper's copy of the root (the main thread's is unused)
  Move killers[SEARCH_PLY_LIMIT + 2][2];
  HistoryTable history;
  // By the move one ply before (counter-move history) and two plies before
  // (follow-up history); some 2.4 MB, so a thread's record is never on a stack.
  ContinuationTable continuation[2];
  CounterTable counters;
  // Static scores by ply, to tell a node better than its side's last one.
  float evalAt[SEARCH_PLY_LIMIT + 4];
  Stats own;          // a helper's counters
  Stats *st = &stats; // where this thread counts: stats, or own
  unsigned clockCounter = 0;
  int id = 0;           // 0 for the main thread
  int rootPlies = 0;    // the depth of the iteration being searched, plies
  uint32_t noise = 0;   // a helper's move-order seed; 0 orders as one thread does
  Move root[MAX_MOVES]; // a helper's copy of the root's legal moves
  int rootCount = 0;
  bool main() const { return id == 0; }
};

// owned here
// On: the root search hands every search to the selective one. Off by
// default; the configuration key, the `selective` command and the protocol
// options set it.
extern std::atomic<char> selectiveSearch;
// The main thread's part of the selective search.
extern SearchThread mainSearch;
// Threads the selective search runs on (1..MAX_SEARCH_THREADS): the main
// search thread and searchThreads - 1 helpers. Read at the start of a search.
extern std::atomic<int> searchThreads;
constexpr int MAX_SEARCH_THREADS = 256;
// Helpers stop at once when this or stopSearch is set.
extern std::atomic<char> helpersStop;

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
// With `excluded`, the node is searched without that move (the singular
// extension's test of the table move): it neither stores nor takes the
// table's cut-offs nor tries a null move, and with no other legal move it
// fails low.
float selectiveSearchNode(SearchThread &t, Board &b, float alpha, float beta, int depth, int ply, bool nullOk,
                          int verify, const Move *excluded = nullptr);
// With `checks`, the quiet moves that give check are searched too (after
// the captures), each answered by all its evasions.
float selectiveQuiesce(SearchThread &t, Board &b, float alpha, float beta, bool checks = false);
// The continuation rows a node's quiet moves are ordered by and rewarded
// in: that of the opponent's move before the node and that of the side's
// own move before that one; null where the move is not there (no move in
// the game yet, or a null move in between).
void continuationRows(SearchThread &t, const Board &b, ContinuationRow *rows[2]);
// Material won (centipawns, >= 0) or lost by the exchange a capture starts.
int staticExchange(const Board &b, const Move &m);
// The probe of the selective search: the bucket as it is, older entries
// included (the full-width probe empties a bucket of an earlier search).
// A copy of the entry (the other threads may store into it meanwhile); the
// traffic counted by the main thread only.
bool keptProbe(const SearchThread &t, const Board &b, MainEntry &out);
// The store of the selective search: depth first within a generation, older
// generations and empty slots replaced first.
// Only the main thread appends to the permanent file.
void writeSelective(SearchThread &t, Board &b, int depth, float score, float alpha, float beta, const Move *best,
                    int terminal);

// The helpers (search/selthreads.cpp). startHelpers, on the main search
// thread after the root is set up, hands each helper a copy of the board and
// starts it on the same root; stopHelpers stops and joins them all, so that
// no helper outlives the search. selectiveHelperSearch is a helper's own
// iterative deepening (search/selroot.cpp).
void startHelpers(int maxDepth, const Move *list, int count);
void stopHelpers();
void selectiveHelperSearch(SearchThread &t, int maxDepth);
// The helpers' counts no longer belong to the search (a new search begins).
void retireHelperCounts();
// A new game for the helpers' history and killers too.
void clearHelpers();
// A thread's ordering for a new search (killers cleared, history aged), and
// cleared whole.
void ageOrdering(SearchThread &t);
void clearOrdering(SearchThread &t);

// The fixed figure of the selective search, like the signature of the
// full-width one (searchSignature), from the selective search's fresh state.
uint64_t selectiveSignature(int depth);
constexpr int SELECTIVE_SIGNATURE_DEPTH = 8 * ONE_PLY;
constexpr int SELECTIVE_SIGNATURE_DEPTH_FAST = 6 * ONE_PLY;
