#pragma once
// UCI mode.

#include <cstddef>

#include "display/display.h"

// `uci` switches to UCI mode for the rest of the run: from then on the input
// loop hands every input byte to uciInputByte and every finished search to
// uciSearchDone, the search thread calls uciSearchEnded at the end of each
// search (the board still at the root) and the thinking output calls
// uciPostLine instead of writing the xboard line.

// uciMode and uciThinkingLine are declared with the thinking output
// (display/display.h), which calls them; uciThinkingLine is uciPostLine.
void uciPostLine();

int cmdUci(char **args); // dispatcher handler; consumes the rest of the line
// UCI mode as `uci` selects it, without the handshake's answer: for a GUI
// whose first line is a command only UCI has (it sends its options and
// isready before uci). The input loop then hands that line over whole.
void selectUciMode();
// The first word of a line (`length` characters at `word`) is one only UCI
// has: setoption, isready, ucinewgame, position.
bool uciOnlyWord(const char *word, size_t length);
void uciInputByte(char c);
void uciEndOfInput();  // a last line without its line break
void uciSearchDone();  // command thread, searchFini set
void uciSearchEnded(); // search thread
