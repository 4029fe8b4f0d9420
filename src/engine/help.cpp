// The help text. A command word of the dispatcher gets an entry here too: a
// test checks that every word is listed.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/help.h"
#include "engine/inputloop.h"
#include "engine/monitor.h"
#include "position/output.h"

namespace {

// Descriptions start in this column; a longer usage is followed by a blank.
constexpr int TEXT_COLUMN = 20;
// This counts printed lines, not entries: a description with line breaks takes one line for each
// part. Lines beyond the limit are dropped without a message, so the value has to grow before the
// list reaches it.
constexpr size_t MAX_HELP_LINES = 128;

// The order here is the order on the screen. A null description makes a heading, and a heading
// with an empty usage prints as a blank separator line.
const HelpEntry helpEntries[] = {
    {"vorekengine commands:", nullptr},
    {"", nullptr},
    {"new", "reset board to start position, set computer to black"},
    {"setboard <position>", "set board to a specific position, set computer to the side\n"
                            "not to move; position must be given in fen notation"},
    {"stat", "output some more or less useful statistics in html format"},
    {"log", "log the game in a file vorek0000.log"},
    {"nolog", "disable logging"},
    {"test <match>", "load the position from a file testsuite.epd, where\n"
                     "the id or c0 tag contains <match>"},
    {"book", "use opening book"},
    {"nobook", "don't use opening book"},
    {"quit", "end program"},
    {"hash <float>", "set main transposition table to <float> MBytes"},
    {"hashp <float>", "set pawn position cache to <float> MByte"},
    {"hasha <float>", "set piece position cache to <float> MByte"},
    {"level <moves> <time> <increment>", "set time control to <moves> moves in <time>,\n"
                                         "with additional <increment> seconds per move. time in\n"
                                         "minutes or in minutes:seconds"},
    {"easy", "don't use the opponent thinking time"},
    {"hard", "use it"},
    {"post", "output main variations during search"},
    {"nopost", "don't do so"},
    {"analyze", "analyze position, don't move"},
    {"move/go", "set computer on turn and begin thinking"},
    {"bench", "do a short benchmark"},
    // Entries beyond the original list.
    {"help, h", "print this list (on the command line: print it and end)"},
    {"exit", "leave analyze, only recording moves; otherwise end program"},
    {"auto", "the computer moves, and again after each of your moves"},
    {"force", "only record moves, don't think"},
    {"white / black", "set White / Black to move"},
    {"undo / remove", "take back one move / two moves"},
    {"st <seconds>", "think a fixed time per move"},
    {"sd <depth>", "limit the search to <depth> plies"},
    {"?", "move now"},
    {"hint", "name the predicted move, if there is one"},
    {"bk", "list the book moves of the position with their scores"},
    {"polyglotbook [<path>]", "play from a Polyglot book first; no path: none"},
    {"polyglotbest on|off", "the Polyglot book's heaviest move, or one by weight"},
    {"minmaxbook", "back up values through the opening book into newbook.bin"},
    {"selective on|off", "use the selective search, or the standard one"},
    {"searchparam [<name> <value>]", "list the selective search's numbers, or set one"},
    {"evaluation specified|tuned", "the selective search's evaluation (tuned by default)"},
    {"evalweights [tuned]", "list the specified (or tuned) evaluation's weights by name"},
    {"evalterm [<group> on|off]", "the tuned evaluation's term groups, or one left out"},
    {"option <name>=<value>", "set an engine option, as protover lists them"},
    {"memory <MByte>", "share <MByte> among the hash tables"},
    {"cores <n>", "the selective search's threads; the standard one uses one"},
    {"threads [n [fixed]]", "show or set them; fixed: cores changes nothing"},
    {"debug <n>", "set the debug level"},
    {"perft <depth>", "count the leaves of the move tree, by root move"},
    {"signature", "fixed-depth search of the bench positions, as one number"},
    {"signature selective", "the same for the selective search"},
    {"benchsearch", "search benchmark over all.epd, then end program"},
    {"workload", "fixed search workload, then end program"},
    {"lct", "run the test suite LCT2.EPD with scoring, then end program"},
    {"xboard", "switch to xboard protocol mode"},
    {"uci", "switch to the UCI protocol"},
    {"protover <n>", "list the protocol features"},
    {"ping <n>", "answer pong <n>"},
    {"isready", "answer readyok"},
    {"result <text>", "the game is over: stop thinking and the clocks"},
    {"accepted, rejected", "<feature>: ignored"},
    {"random, computer", "ignored"},
    {"time, otim <n>", "ignored: the engine keeps its own clocks"},
    {"draw, .", "ignored"},
    {"e2e4, e7e8q", "a move: played on the board"},
    {"", nullptr},
    {"monitor keys:", nullptr},
    {"Up, Down", "select a move of the position"},
    {"Right", "play the selected move"},
    {"Left", "take the last move back"},
    {"Home, End", "add the position to the book, delete it there"},
    {"Ctrl-D", "on an empty command line: end program"},
};

// Set while the words of the command line run: there `help` ends the
// program, as a command-line help is expected to.
bool commandLineHelpEnds;

} // namespace

// Headings and blank separators are counted too, so a caller that walks the entries must expect a
// null `text`.
size_t helpEntryCount() { return sizeof helpEntries / sizeof helpEntries[0]; }

// The index is not checked: `i` must be below helpEntryCount(). The reference points into the
// static table and stays valid while the program runs.
const HelpEntry &helpEntry(size_t i) { return helpEntries[i]; }

size_t helpLines(char (*out)[128], size_t capacity) {
  size_t n = 0;
  for (const HelpEntry &e : helpEntries) {
    // With the buffer full the remaining entries are left out, so the result never exceeds
    // `capacity`; a capacity of 0 writes nothing.
    if (n >= capacity)
      break;
    // Headings must leave here, since the code below reads through the description pointer.
    if (!e.text) {
      std::snprintf(out[n++], 128, "%s", e.usage);
      continue;
    }
    // The usage, then the description's first line in the text column (or
    // after a blank when the usage reaches it), its further lines under it.
    const char *p = e.text;
    bool first = true;
    // The room is tested again for each line, because a single entry can fill the buffer; its
    // remaining lines are then cut off.
    while (n < capacity) {
      // Gives the distance to the next line break, or to the end of the string when there is none.
      const size_t len = std::strcspn(p, "\n");
      // The blank in the format supplies the last column: 19 + 1 puts the text at offset 20.
      // "setboard <position>" has exactly 19 characters and still lines up; the 32 of the `level`
      // usage push its first line to offset 33, while its further lines stay at 20.
      const int width = std::max(0, TEXT_COLUMN - 1);
      // The precision stops the copy at the line break, as the description is not terminated
      // there. Only the first line carries the usage; later ones get an empty string padded to the
      // same width. Anything past 127 characters is cut.
      std::snprintf(out[n++], 128, "%-*s %.*s", width, first ? e.usage : "", static_cast<int>(len), p);
      first = false;
      // The character at `len` is either a line break or the terminator; stepping over the
      // terminator would read past the string.
      if (!p[len])
        break;
      p += len + 1;
    }
  }
  return n;
}

// The flag is raised only around parse(). If it stayed set, a `help` typed later in the session
// would end the engine.
void parseCommandLine(char **words) {
  commandLineHelpEnds = true;
  parse(words);
  commandLineHelpEnds = false;
}

int cmdHelp(char **) {
  // Static storage keeps these 16 KB off the stack; each call overwrites the lines of the one
  // before.
  static char lines[MAX_HELP_LINES][128];
  const size_t n = helpLines(lines, MAX_HELP_LINES);
  if (monitorIsOpen() && !commandLineHelpEnds) {
    showMonitorText(lines, n);
    return 0;
  }
  closeMonitor();
  // printOut writes straight to standard output. Outside xboard mode output() would only overwrite
  // responseBuffer with each line, leaving just the last one to be shown.
  for (size_t i = 0; i < n; i++)
    printOut("%s\n", lines[i]);
  if (commandLineHelpEnds)
    endProgram(0);
  return 0;
}
