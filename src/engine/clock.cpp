// Time control: both players' clocks kept from the engine's own clock, the
// `level` command, the clock switch at every move and mode change, and the
// soft and hard limit of each search.

#include "engine/clock.h"
#include "engine/xboard.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/control.h"
#include "search/search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

std::atomic<int64_t> initTime[CLOCK_SLOTS] = {300000000, 1000000000000000, 300000000};
std::atomic<int32_t> initMoves[CLOCK_SLOTS] = {40, 1, 40};
std::atomic<int64_t> incrementTime[CLOCK_SLOTS] = {0, 0, 0};
// Full clocks from the start, so that a clock switch before the first initTC
// cannot allocate from an empty clock.
std::atomic<int64_t> timeRemaining[CLOCK_SLOTS] = {300000000, 1000000000000000, 300000000};
std::atomic<int32_t> movesRemaining[CLOCK_SLOTS] = {40, 1, 40};
std::atomic<int32_t> timeRunning{0};
std::atomic<double> lastTC{0.0};
std::atomic<int32_t> gameSide{1};
std::atomic<int64_t> moveOverhead{DEFAULT_MOVE_OVERHEAD};

namespace {

// `level 0 <time> <inc>` makes the whole game one period; it is budgeted as
// if this many moves remained, whatever the move number.
constexpr int WHOLE_GAME_MOVES = 30;
// Share of the coming increment (less the overhead) that the soft limit may
// spend in advance; the hard limit may spend all of it.
constexpr double INCREMENT_SHARE = 0.75;
// The clock the allocation never plans to go below: the move overhead, a few
// increments and a small share of the clock. Once the base time is down to
// it, a move spends its own increment (less the overhead) and no more.
constexpr double RESERVE_INCREMENTS = 3.0;
constexpr double RESERVE_SHARE = 0.02;
// Share of the clock (less one overhead) that the hard limit may reach at
// most, whatever the moves to go say.
constexpr double HARD_CAP_SHARE = 0.75;
// The smallest limit ever given: 0 would mean no limit at all, which a clock
// at or below zero must not turn into.
constexpr double MIN_LIMIT = 2000.0;

// Bounds of the level command beyond which the input is taken as a typo.
constexpr long long MAX_LEVEL_MOVES = 1000;
constexpr long long MAX_LEVEL_MINUTES = 10000;
constexpr double MAX_INCREMENT_SECONDS = 3600.0;

// The last part of the clock switch: the limits of the search that may follow, from
// the clock that now runs. Every move costs the move overhead on top of the
// search (the answer still has to reach the interface, which starts and stops
// the clock that counts), so the overhead comes off the increment and the
// clock before they are shared out.
void allocate() {
  const int slot = timeRunning.load() + 1;
  // `st`: a fixed time per move instead of a share of the clock.
  if (slot != NO_CLOCK && fixedTimeLimits()) return;
  const double remaining = static_cast<double>(timeRemaining[slot].load());
  const int moves = initMoves[slot].load() == 0 ? WHOLE_GAME_MOVES : std::max(1, movesRemaining[slot].load());
  const double increment = static_cast<double>(incrementTime[slot].load());
  const double overhead = static_cast<double>(moveOverhead.load());
  const double reserve = overhead + RESERVE_INCREMENTS * increment + RESERVE_SHARE * remaining;
  // Each move still to come costs the overhead; what its increment does not
  // cover is kept back too, so that a period is not overspent by it.
  const double overheadDebt = moves * std::max(0.0, overhead - increment);
  const double share = std::max(0.0, remaining - reserve - overheadDebt) / (moves + 1);
  const double ownIncrement = std::max(0.0, increment - overhead);
  double soft = 0.5 * share + INCREMENT_SHARE * ownIncrement;
  double hard = 2.0 * share + ownIncrement;
  hard = std::min(hard, HARD_CAP_SHARE * (remaining - overhead));
  // Written so that a NaN or a negative value also ends at the floor.
  if (!(hard >= MIN_LIMIT)) hard = MIN_LIMIT;
  soft = std::min(soft, hard);
  if (!(soft >= MIN_LIMIT)) soft = MIN_LIMIT;
  t0 = static_cast<uint64_t>(soft);
  t1 = static_cast<uint64_t>(hard);
}

// Whole-word integer scan: no sign allowed, every character a digit.
bool scanCount(const char *text, const char *stop, long long *value) {
  if (text == stop) return false;
  long long v = 0;
  for (const char *p = text; p < stop; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 1000000000LL) return false;
  }
  *value = v;
  return true;
}

} // namespace

void initTC() {
  for (int k = 0; k < CLOCK_SLOTS; k++) {
    timeRemaining[k] = initTime[k].load();
    movesRemaining[k] = initMoves[k].load();
  }
  timeRunning = 0;
}

void setTC() {
  const int64_t now = searchTime();
  const int k = timeRunning.load() + 1;

  // The move count, and the increment of the side that has moved.
  // The no-clock slot has one move per period and would gain its huge period
  // time at every switch until it overflowed: it never gains anything.
  if (k != NO_CLOCK) {
    if (initMoves[k].load() > 0) {
      if (movesRemaining[k].load() <= 1) {
        movesRemaining[k] = initMoves[k].load();
        timeRemaining[k] += initTime[k].load();
      } else {
        movesRemaining[k]--;
      }
    }
    timeRemaining[k] += incrementTime[k].load();
  }

  // Charge the time since the last switch. A side's clock that stops is
  // charged the move overhead as well: the interface's clock, which is the
  // one that counts, also ran while the move travelled, and an engine clock
  // that left it out would drift above the interface's by it at every move.
  timeRemaining[k] -= static_cast<int64_t>(std::trunc(static_cast<double>(now) - lastTC.load()));
  if (k != NO_CLOCK) timeRemaining[k] -= moveOverhead.load();

  // The game's side to move, never the board's (see gameSide).
  timeRunning = mode > MODE_ANALYZE ? gameSide.load() : 0;

  lastTC = static_cast<double>(now);
  allocate();
}

void setTimeout(double soft, double hard) {
  // Negative or NaN values, whose conversion is undefined, mean no limit.
  t0 = soft >= 1.0 ? static_cast<uint64_t>(soft) : 0;
  t1 = hard >= 1.0 ? static_cast<uint64_t>(hard) : 0;
}

void setBreakMove(const Move &m) { breakMove.set(m); }

int setLevel(const char *movesText, const char *timeText, const char *incText) {
  long long moves = 0, minutes = 0, seconds = 0;
  const char *movesEnd = movesText + std::strlen(movesText);
  if (!scanCount(movesText, movesEnd, &moves) || moves > MAX_LEVEL_MOVES) return 1;

  // "minutes" or "minutes:seconds".
  const char *timeEnd = timeText + std::strlen(timeText);
  const char *colon = std::find(timeText, timeEnd, ':');
  if (!scanCount(timeText, colon, &minutes) || minutes > MAX_LEVEL_MINUTES) return 1;
  if (colon != timeEnd && (!scanCount(colon + 1, timeEnd, &seconds) || seconds >= 60)) return 1;

  // The increment is a real number of seconds (interfaces send 0.2).
  char *incEnd = nullptr;
  const double increment = std::strtod(incText, &incEnd);
  if (incEnd == incText || *incEnd != '\0' || !std::isfinite(increment) || increment < 0.0 ||
      increment > MAX_INCREMENT_SECONDS)
    return 1;

  const int64_t period = minutes * 60000000LL + seconds * 1000000LL;
  // Neither time nor increment: nothing to play with.
  if (period == 0 && increment == 0.0) return 1;

  for (int k : {0, 2}) {
    initMoves[k] = static_cast<int32_t>(moves);
    initTime[k] = period;
    incrementTime[k] = static_cast<int64_t>(std::llround(increment * 1e6));
  }
  initTC();
  return 0;
}

int cmdLevel(char **args) {
  if (args[0] && args[1] && args[2] && setLevel(args[0], args[1], args[2]) == 0) return 3;
  output("usage: level <moves> <time> <increment>");
  return -1;
}
