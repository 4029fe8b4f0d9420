// Temporary stand-in until move input and the game flow land.
#include "engine/engine.h"

void inputMove(const char *text) { output("\nillegal move: %s\n", text); }
