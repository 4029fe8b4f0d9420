#pragma once
// Game flow: move input, a finished search played or dropped, and the
// play-mode commands.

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
