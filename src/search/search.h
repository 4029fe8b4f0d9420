#pragma once
// Search: move ordering, the full-width alpha-beta search, the quiescence
// search and the root search with iterative deepening.

#include <atomic>
#include <cstdint>
#include "hash/stats.h"
#include "position/position.h"

struct MainEntry;

constexpr float SCORE_TOMOVE = 0.125f;
constexpr float SCORE_INFINITE = 512.0f;  // bound of all scores; mated at one's own node
constexpr float SCORE_MATE = 128.0f;      // above this a score is a mate score
constexpr float SCORE_WINDOW = 1.0f / 64; // the null window of the searches
constexpr int ONE_PLY = 256;              // depths are in 1/256 ply

// owned here
extern std::atomic<char> stopSearch; // abort the running search; cleared by searchm
// Move entries shared between the threads (SharedMove: engine/engine.h);
// from = to = 0 is the empty move.
extern SharedMove returnMove;               // result of the last root search
extern SharedMove ponderMove;               // predicted reply; cleared by searchm, set after it
extern SharedMove breakMove;                // test-suite solution (from/to compared)
extern std::atomic<uint64_t> solutionTime;  // microseconds from the start, 0 = not settled
extern std::atomic<uint64_t> solutionMoves; // moves + qMoves when it settled
extern int extCheck;                        // check extension, 256
extern int extLevel;                        // depth scale of the check extension, 1280
extern int extThreat;                       // printed by the lct command; no extension uses it
extern int maxNullMove;                     // null-move reduction, 768
extern Move *maxr;                          // fifth entry of the list being sorted
// The root search loads and flushes the permanent hash only while this is set;
// the signature clears it to search from a fresh state.
extern std::atomic<char> usePermanentHash;
// Set by the front ends while the searches they start are analyses: those
// always search, as the book is for choosing a move to play.
extern std::atomic<char> analysisSearch;
// Moves made (full-width and quiescence, the count of the thinking line)
// after which the search stops; 0 = no limit. Looked at with the clock.
extern std::atomic<uint64_t> nodeLimit;
// Moves searched by the running or last search, its threads together (the
// node count of the thinking lines, the node limit, nodes per second);
// search/selthreads.cpp.
uint64_t searchNodes();
// The 33 bench positions (then null entries up to 40).
extern const char *const benchPos[40];

// Orders first..last (inclusive) best-first for `side`; the first five
// places end up exact, the rest partly ordered.
int sort(Move *first, Move *last, int side);
void sortw(Move *first, Move *last);
void sortb(Move *first, Move *last);
// Hash-move rules after sorting: the stored move to the front, or quiet moves
// first after a quiescence entry without a move.
void orderHashMove(const Board &b, Move *first, Move *end, const MainEntry &e);
// A stored entry orders the moves of a node only when it is at most two plies
// shallower than the node.
inline bool hashMoveUsable(int storedDepth, int depth) { return storedDepth >= depth - 2 * ONE_PLY; }

float search(Board &b, int nullR, int verify, float alpha, float beta, int depth);
// The score of a node whose half-move clock has reached 100, for both
// searches: the draw, unless the move that reached it mated, which stands.
float fiftyMoveScore(Board &b);
float searchq(Board &b, float alpha, float beta, int depth);
void searchm(int maxDepth);
// The start both root searches share: the last search's results cleared, the
// book, the root list generated and sorted. Returns the number of moves, or -1
// when there is nothing to search (an illegal position, or a book move given).
int beginRootSearch(Board &b, Move *list);
// Root helpers both root searches share: microseconds since the search
// started; entry i moved to the front of the list, those before it down one;
// the test-suite rule for a new best move (a solution that stays best long
// enough, or past half the hard limit, stops the search).
uint64_t elapsedSinceStart();
void toFront(Move *list, int i);
void solutionRule(const Move &m, const Move &target, int &solutionCount);

// Fixed-depth search of the bench positions from a fresh state: the sum of
// positions + qPositions. The board and the settings are restored afterwards.
uint64_t searchSignature(int depth);
// The `signature` command prints it at SIGNATURE_DEPTH; a dispatcher handler.
int cmdSignature(char **args);
constexpr int SIGNATURE_DEPTH = 6 * ONE_PLY;
constexpr int SIGNATURE_DEPTH_FAST = 4 * ONE_PLY; // the test in every build

// Writes the board to the game log at the start of a root search when logging
// is on; set by the game log once it exists.
extern std::atomic<void (*)()> gameLogBoardHook;
