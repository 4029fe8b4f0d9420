#pragma once
// The help text: one entry per command, printed as a two-column list.

#include <cstddef>

// One entry: the command as typed, and what it does. A description holds
// '\n' where it goes on in a line of its own under the first; an entry
// without a description is a heading.
struct HelpEntry {
  const char *usage;
  const char *text;
};

// The entries in the order they are printed.
size_t helpEntryCount();
const HelpEntry &helpEntry(size_t i);
// Writes the text of the list into `out`, a line each (at most `capacity`
// lines of at most 127 characters); returns the number of lines.
size_t helpLines(char (*out)[128], size_t capacity);
// Runs the words of the program's command line as commands.
void parseCommandLine(char **words);
// `help`, `h`: on the command line the list is printed and the program ends;
// in a running session it is shown (on the monitor, a page at a time) and the
// session goes on.
int cmdHelp(char **args);
