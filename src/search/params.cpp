// The selective search's parameter table and its command.

#include "search/params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "position/output.h"
#include "search/selective.h"

// Lets the selective search's numbers be read and changed by name at run time. A static table ties
// each name to the address, type and allowed range of one member of selParams, and both the
// listing and the setter walk it in order. The command handler parses the text and passes name and
// number to the setter, which checks everything before it writes. Since the values are plain
// shared memory without a lock, a change belongs between searches.
SelectiveParams selParams;

namespace {

enum class Kind { Int,
                  Float,
                  Double };

// The field's address has lost its type, so kind must match the member's declared type: reads and
// writes cast by it alone. Both lo and hi are themselves allowed.
struct ParamRow {
  const char *name;
  Kind kind;
  void *field;
  double lo, hi;
};

SelectiveParams &p = selParams;
// A new member can be listed and set only once it has a row here. Lower bounds above zero keep
// divisors such as lmrDivisor and nullDepthDivisor from becoming zero, and the bounds of an Int
// row must fit an int, because the setter converts after the range check.
const ParamRow rows[] = {
    {"razorMargin1", Kind::Float, &p.razorMargin[1], 0, 20},
    {"razorMargin2", Kind::Float, &p.razorMargin[2], 0, 20},
    {"futilityMargin1", Kind::Float, &p.futilityMargin[1], 0, 20},
    {"futilityMargin2", Kind::Float, &p.futilityMargin[2], 0, 20},
    {"futilityMargin3", Kind::Float, &p.futilityMargin[3], 0, 20},
    {"reverseFutilityPerPly", Kind::Float, &p.reverseFutilityPerPly, 0, 20},
    {"reverseFutilityPlies", Kind::Int, &p.reverseFutilityPlies, 0, 20},
    {"moveCountBase", Kind::Int, &p.moveCountBase, 1, 200},
    {"moveCountFactor", Kind::Int, &p.moveCountFactor, 0, 50},
    {"seeCapturePlies", Kind::Int, &p.seeCapturePlies, 0, 64},
    {"seeCaptureMargin", Kind::Float, &p.seeCaptureMargin, 0, 20},
    {"seeQuietPlies", Kind::Int, &p.seeQuietPlies, 0, 64},
    {"seeQuietMargin", Kind::Float, &p.seeQuietMargin, 0, 20},
    {"nullMinPlies", Kind::Int, &p.nullMinPlies, 1, 64},
    {"nullBasePlies", Kind::Int, &p.nullBasePlies, 1, 20},
    {"nullDepthDivisor", Kind::Int, &p.nullDepthDivisor, 1, 64},
    {"nullMarginStep", Kind::Float, &p.nullMarginStep, 0.1, 20},
    {"nullMarginPlies", Kind::Int, &p.nullMarginPlies, 0, 20},
    {"nullVerifyPlies", Kind::Int, &p.nullVerifyPlies, 0, 256},
    {"iidPvPlies", Kind::Int, &p.iidPvPlies, 2, 256},
    {"iidCutPlies", Kind::Int, &p.iidCutPlies, 2, 256},
    {"iirPlies", Kind::Int, &p.iirPlies, 2, PLIES_OFF},
    {"singularMinPlies", Kind::Int, &p.singularMinPlies, 2, PLIES_OFF},
    {"singularDepthMargin", Kind::Int, &p.singularDepthMargin, 0, 20},
    {"singularMargin", Kind::Float, &p.singularMargin, 0, 2},
    {"singularMultiCut", Kind::Int, &p.singularMultiCut, 0, 1},
    {"singularNegative", Kind::Int, &p.singularNegative, 0, 1},
    {"singularPlyFactor", Kind::Int, &p.singularPlyFactor, 1, 8},
    {"lmrMinPlies", Kind::Int, &p.lmrMinPlies, 1, 256},
    {"lmrFirstMove", Kind::Int, &p.lmrFirstMove, 1, 256},
    {"lmrDivisor", Kind::Double, &p.lmrDivisor, 0.1, 100},
    {"lmrBadCaptures", Kind::Int, &p.lmrBadCaptures, 0, 1},
    {"historyBonusPerPly", Kind::Int, &p.historyBonusPerPly, 0, 16384},
    {"historyBonusSquare", Kind::Int, &p.historyBonusSquare, 0, 16384},
    {"historyBonusMax", Kind::Int, &p.historyBonusMax, 1, 16384},
    {"historyAgeShift", Kind::Int, &p.historyAgeShift, 0, 15},
    {"contHistWeight", Kind::Int, &p.contHistWeight, 0, 8},
    {"lmrHistoryBias", Kind::Int, &p.lmrHistoryBias, -100000, 100000},
    {"lmrHistoryDivisor", Kind::Int, &p.lmrHistoryDivisor, 100, 10000000},
    {"aspirationWindow", Kind::Float, &p.aspirationWindow, 0.01, 100},
    {"aspirationFromPlies", Kind::Int, &p.aspirationFromPlies, 2, 256},
    {"failLowMargin", Kind::Float, &p.failLowMargin, 0, 100},
    {"newIterationShare", Kind::Double, &p.newIterationShare, 0.05, 1},
    {"softStretch", Kind::Double, &p.softStretch, 0.1, 10},
    {"stabilityBase", Kind::Double, &p.stabilityBase, 0.1, 10},
    {"stabilityStep", Kind::Double, &p.stabilityStep, 0, 10},
    {"stabilityMin", Kind::Double, &p.stabilityMin, 0.1, 10},
    {"nodeShareBase", Kind::Double, &p.nodeShareBase, 0.1, 10},
    {"nodeShareSlope", Kind::Double, &p.nodeShareSlope, 0, 10},
    {"scaleMin", Kind::Double, &p.scaleMin, 0.1, 10},
    {"scaleMax", Kind::Double, &p.scaleMax, 0.1, 10},
};

double valueOf(const ParamRow &r) {
  switch (r.kind) {
  case Kind::Int:
    return *static_cast<int *>(r.field);
  case Kind::Float:
    return *static_cast<float *>(r.field);
  case Kind::Double:
    return *static_cast<double *>(r.field);
  }
  return 0;
}

} // namespace

bool setSelectiveParam(const char *name, double value) {
  for (const ParamRow &r : rows) {
    if (std::strcmp(r.name, name) != 0) continue;
    // Written as a negated test so that a NaN, which strtod accepts as text and which fails every
    // comparison, is refused too.
    if (!(value >= r.lo && value <= r.hi)) return false;
    switch (r.kind) {
    case Kind::Int:
      // Whole numbers only: 4.0 passes, while 2.5 truncates to 2, differs and is refused with the
      // field untouched.
      if (value != double(int(value))) return false;
      *static_cast<int *>(r.field) = int(value);
      break;
    case Kind::Float:
      *static_cast<float *>(r.field) = float(value);
      break;
    case Kind::Double:
      *static_cast<double *>(r.field) = value;
      break;
    }
    // The reduction table is derived from this number, so it is rebuilt, after the store so that
    // the new value is used.
    if (r.field == &p.lmrDivisor) initSelective();
    return true;
  }
  return false;
}

int cmdSearchParam(char **args) {
  if (!args[0]) {
    for (const ParamRow &r : rows) output("%s %g (%g to %g)\n", r.name, valueOf(r), r.lo, r.hi);
    return 0;
  }
  char *end = nullptr;
  const double v = args[1] ? std::strtod(args[1], &end) : 0;
  // The order matters: a missing value leaves end null, so it is tested before end is read. Text
  // without a number leaves end at its start, and "2.0x" leaves it at the x. Only a fully parsed
  // number reaches the setter, whose refusal of the name or value ends in the same usage line.
  if (!args[1] || end == args[1] || *end != '\0' || !setSelectiveParam(args[0], v)) {
    output("usage: searchparam [<name> <value>]");
    return -1;
  }
  output("searchparam %s %g\n", args[0], v);
  return 2;
}
