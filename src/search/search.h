#pragma once
// Search: move ordering, the full-width alpha-beta search, the quiescence
// search and the root search with iterative deepening.

#include "position/position.h"

constexpr float SCORE_TOMOVE = 0.125f;

int sort(Move *first, Move *last, int side);
float search(Board &b, int nullR, int verify, float alpha, float beta, int depth);
float searchq(Board &b, float alpha, float beta, int depth);
void searchm(int maxDepth);
