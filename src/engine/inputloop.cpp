// The output channel, the splitting of lines into words and the input loop of
// the command thread.

#include <sys/select.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <string>

#include "engine/gameflow.h"
#include "engine/inputloop.h"
#include "engine/monitor.h"
#include "engine/uci.h"
#include "engine/workthread.h"
#include "position/flags.h"
#include "position/output.h"
#include "search/control.h"

char responseBuffer[256];

// One lock for everything written to standard output, so that a line of the
// search thread never lands inside a line of the command thread.
static std::mutex outputMutex;
static std::once_flag unbuffered;

void unbufferOutput() {
  std::call_once(unbuffered, [] { std::setvbuf(stdout, nullptr, _IONBF, 0); });
}

static void writeWhole(const char *text, size_t len) {
  std::lock_guard<std::mutex> lock(outputMutex);
  std::fwrite(text, 1, len, stdout);
  std::fflush(stdout);
}

// Formats into a stack buffer, or into a string when the text is longer.
// One byte stays free behind the text for a line break.
static void vformatWrite(const char *format, va_list args, bool endLine) {
  std::array<char, 1024> small;
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small.data(), small.size() - 1, format, args);
  if (n <= 0) {
    va_end(again);
    return;
  }
  std::string large;
  char *text = small.data();
  if (static_cast<size_t>(n) >= small.size() - 1) {
    large.resize(static_cast<size_t>(n) + 2);
    std::vsnprintf(large.data(), large.size() - 1, format, again);
    text = large.data();
  }
  va_end(again);
  size_t len = static_cast<size_t>(n);
  // Every protocol message ends with a line break, so that the next "move"
  // or "pong" an interface reads starts a line of its own.
  if (endLine && text[len - 1] != '\n')
    text[len++] = '\n';
  writeWhole(text, len);
}

// Messages of start-up (a configuration value refused, a file passed over)
// come before the presentation mode is chosen: they are held, one per line,
// and given out once it is known. Command thread only.
static bool holdingOutput = false;
static std::array<char, 2048> heldOutput;
static size_t heldLength = 0;

void holdOutput() {
  holdingOutput = true;
  heldLength = 0;
}

void releaseOutput() {
  holdingOutput = false;
  std::string held(heldOutput.data(), heldLength);
  heldLength = 0;
  if (held.empty())
    return;
  if (flags.xboard) {
    size_t start = 0;
    for (size_t nl; (nl = held.find('\n', start)) != std::string::npos; start = nl + 1)
      output("%s", held.substr(start, nl - start).c_str());
    return;
  }
  // The monitor shows one message row: all of them, side by side.
  held.pop_back();
  for (char &c : held)
    if (c == '\n')
      c = ';';
  output("%s", held.c_str());
}

static void protocolOutput(const char *format, va_list args) {
  if (holdingOutput) {
    // Cut to the room left; a message never spans the end of the buffer.
    const size_t room = heldOutput.size() - heldLength;
    int n = room > 1 ? std::vsnprintf(heldOutput.data() + heldLength, room - 1, format, args) : -1;
    if (n > 0) {
      heldLength += std::min(size_t(n), room - 2);
      if (heldOutput[heldLength - 1] != '\n')
        heldOutput[heldLength++] = '\n';
    }
  } else if (flags.xboard) {
    vformatWrite(format, args, true);
  } else {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::vsnprintf(responseBuffer, sizeof responseBuffer, format, args);
  }
}

static void wholeOut(const char *format, va_list args) { vformatWrite(format, args, false); }

void sepParse(const char *line) {
  // The input loop delivers at most 254 bytes; a longer text is cut.
  std::array<char, 256> copy;
  std::snprintf(copy.data(), copy.size(), "%s", line);
  // Runs of blanks give no empty words, so "ping  7" answers "pong 7".
  std::array<char *, 129> words;
  splitWords(copy.data(), words.data(), words.size());
  parse(words.data());
}

size_t splitWords(char *line, char **words, size_t capacity) {
  size_t n = 0;
  char *p = line;
  while (*p && n + 1 < capacity) {
    while (*p == ' ')
      *p++ = '\0';
    if (!*p)
      break;
    words[n++] = p;
    while (*p && *p != ' ')
      p++;
  }
  words[n] = nullptr;
  return n;
}

int lineAddByte(LineBuffer &l, char c) {
  if (c == '\n') {
    l.buf[l.fill] = '\0';
    return 1;
  }
  // A carriage return (front ends that send CRLF) and a NUL byte are taken as
  // blanks: "go\r" is `go`, and a NUL cannot hide the rest of the line.
  if (c == '\r' || c == '\0')
    c = ' ';
  l.buf[l.fill++] = c;
  l.buf[l.fill] = '\0';
  return l.fill >= 254;
}

static void endEngine(int status) {
  // A live search would go on reading the tables while the program ends.
  haltSearch();
  closeMonitor();
  std::fflush(stdout);
  std::exit(status);
}

// Every floor's output goes through the channel from before main on: a
// message of the configuration or of a table at start-up is already one of
// the engine's.
[[maybe_unused]] static const bool outputFilled = [] {
  outputChannel.output = protocolOutput;
  outputChannel.printOut = wholeOut;
  outputChannel.endProgram = endEngine;
  return true;
}();

static LineBuffer protocolLine;

// Input that came while a command ran long on this thread (perft): the lines
// read meanwhile wait here, in order, for the input loop, and so does the
// start of the next one.
constexpr size_t HELD_LINES = 32;
static std::array<LineBuffer, HELD_LINES> heldLines;
static size_t heldCount = 0;
static LineBuffer partialLine;
static int heldStops = 0;       // held lines that stop a long command
static bool inputEnded = false; // the end of input was read meanwhile
static bool inputLoopRunning = false;

// The words that stop a long command, as they stop a search.
static bool stopsCommand(const LineBuffer &l) {
  std::array<char, 256> copy = l.buf;
  std::array<char *, 2> words;
  if (splitWords(copy.data(), words.data(), words.size()) == 0)
    return false;
  const char *w = words[0] + std::strspn(words[0], "-");
  for (const char *stop : {"?", "exit", "new", "quit"})
    if (std::strcmp(w, stop) == 0)
      return true;
  return false;
}

// A `ping` alone, with nothing before it waiting, is answered at once.
static bool answerPing(const LineBuffer &l) {
  std::array<char, 256> copy = l.buf;
  std::array<char *, 4> words;
  const size_t n = splitWords(copy.data(), words.data(), words.size());
  if (heldCount > 0 || n == 0 || n > 2 || std::strcmp(words[0], "ping") != 0)
    return false;
  output("pong %s\n", n == 2 ? words[1] : "");
  return true;
}

bool commandInterrupted() {
  // Words of the command line run before any input is read.
  if (!inputLoopRunning)
    return false;
  if (heldStops > 0 || inputEnded)
    return true;
  using clock = std::chrono::steady_clock;
  static clock::time_point next;
  const clock::time_point now = clock::now();
  if (now < next)
    return false;
  next = now + std::chrono::milliseconds(BUSY_POLL_MS);
  if (monitorIsOpen())
    return monitorKeyWaiting();
  // With the store full the rest of the input waits unread.
  while (heldCount < HELD_LINES) {
    if (!waitInputOrSearch(STDIN_FILENO, 0))
      return false;
    char c;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      return false;
    if (got != 1) {
      // The input loop meets the end again and ends the program.
      inputEnded = true;
      return true;
    }
    if (!lineAddByte(partialLine, c))
      continue;
    LineBuffer line = partialLine;
    partialLine.fill = 0;
    partialLine.buf[0] = '\0';
    // An empty line does nothing, so it stops nothing either.
    if (line.fill == 0 || answerPing(line))
      continue;
    heldLines[heldCount++] = line;
    if (stopsCommand(line)) {
      heldStops++;
      return true;
    }
  }
  return false;
}

static void dispatchLine() {
  responseBuffer[0] = '\0';
  sepParse(protocolLine.buf.data());
  protocolLine.fill = 0;
  protocolLine.buf[0] = '\0';
  if (!flags.xboard && responseBuffer[0])
    printOut("%s\n", responseBuffer);
}

// Some UCI GUIs send their options and isready before `uci`: a first line
// that begins with a word only UCI has selects UCI mode as `uci` does, and
// the line is carried out there. Called with each protocol byte before it
// joins the line; true when the line went to UCI mode.
static bool firstWordSeen = false;

static bool handOverToUci(char c) {
  if (firstWordSeen || !flags.xboard || (c != ' ' && c != '\n' && c != '\r' && c != '\t'))
    return false;
  const char *word = protocolLine.buf.data();
  while (*word == ' ')
    word++;
  if (!*word)
    return false;
  firstWordSeen = true;
  if (!uciOnlyWord(word, std::strlen(word)))
    return false;
  selectUciMode();
  for (const char *p = protocolLine.buf.data(); *p; p++)
    uciInputByte(*p);
  protocolLine.fill = 0;
  protocolLine.buf[0] = '\0';
  uciInputByte(c);
  return true;
}

// The lines read while a long command ran, in order; one may be a long
// command itself, which holds the lines that come in meanwhile in turn. They
// come after the ones of this batch.
static void runHeldLines() {
  while (heldCount > 0) {
    const std::array<LineBuffer, HELD_LINES> lines = heldLines;
    const size_t n = heldCount;
    heldCount = 0;
    for (size_t i = 0; i < n; i++) {
      heldStops -= stopsCommand(lines[i]);
      protocolLine = lines[i];
      dispatchLine();
    }
  }
  // The start of the next line.
  protocolLine = partialLine;
  partialLine.fill = 0;
  partialLine.buf[0] = '\0';
}

[[noreturn]] static void endOfInput() {
  if (uciMode)
    uciEndOfInput();
  else if (protocolLine.fill > 0)
    dispatchLine();
  endProgram(0);
}

int waitInputOrSearch(int fd, int milliseconds) {
  const int wake = searchWakeFd();
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  if (wake >= 0)
    FD_SET(wake, &readable);
  timeval wait = {milliseconds / 1000, (milliseconds % 1000) * 1000};
  int r = select(std::max(fd, wake) + 1, &readable, nullptr, nullptr, &wait);
  if (r < 0)
    return errno == EINTR ? 0 : 1; // an error: let the read report it
  if (wake >= 0 && FD_ISSET(wake, &readable))
    drainSearchWake();
  return FD_ISSET(fd, &readable) ? 1 : 0;
}

// The idle period of the input loop: the monitor's redraw, and the longest
// wait for input when no search ends.
constexpr int IDLE_WAIT_MS = 100;

// Waits up to 100 ms for a byte of standard input, returning early when a
// search ends. Returns 1 with a byte, 0 without one; end of input or an
// error ends the program.
static int readByte(char *c) {
  if (!waitInputOrSearch(STDIN_FILENO, IDLE_WAIT_MS))
    return 0;
  ssize_t got = read(STDIN_FILENO, c, 1);
  if (got == 1)
    return 1;
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    return 0;
  // Nobody is left to send commands: end as `quit` would, after the last
  // line if it had no line break (a command file without one at its end).
  endOfInput();
}

static void prompt() {
  if (!flags.xboard && !monitorIsOpen())
    printOut("vorek: ");
}

[[noreturn]] void inputLoop() {
  inputLoopRunning = true;
  prompt();
  for (;;) {
    // Input: the protocol's bytes, or in console mode the monitor's key
    // step and redraw. flags.xboard is tested afresh on every pass.
    char c;
    if (!flags.xboard && monitorIsOpen()) {
      monitorStep();
    } else if (uciMode) {
      if (readByte(&c))
        uciInputByte(c);
    } else if (readByte(&c) && !handOverToUci(c) && lineAddByte(protocolLine, c)) {
      dispatchLine();
      runHeldLines();
      prompt();
    }
    // The game-flow step handles a finished search.
    if (searchFini)
      uciMode ? uciSearchDone() : gameFlow();
  }
}
