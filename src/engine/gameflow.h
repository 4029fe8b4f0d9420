#pragma once
// Game flow: move input, a finished search played or dropped, and the
// play-mode commands.

#include <atomic>

#include "position/position.h"

// The game-flow step of the input loop: handles a finished search.
void gameFlow();
void inputMove(const char *text);
void cmdMove();
void cmdAuto();
void cmdForce();
void cmdAnalyze();
void cmdWhite();
void cmdBlack();
void cmdEasy();
void cmdHard();

// The resign rule: the engine resigns instead of moving once its search's
// score has been below -resignThreshold centipawns for resignMoves of its
// moves in a row. 0 moves: never (the default).
constexpr int DEFAULT_RESIGN_THRESHOLD = 800;
constexpr int MAX_RESIGN_THRESHOLD = 100000;
constexpr int MAX_RESIGN_MOVES = 1000;
// owned here
extern std::atomic<int> resignMoves;
extern std::atomic<int> resignThreshold;
// Counts a finished search for the engine's move with its score (pawns, the
// engine's view) at game ply `ply`; true when the rule says to resign now.
bool resignDue(float score, int ply);
// A new game starts the count afresh.
void resetResignCount();
