// The test binary evaluates thousands of positions (every FEN import does):
// keep it from rewriting "eval.csv" each time. The dump test turns it on.
#include "eval/eval.h"

namespace {
const bool dumpOff = (evalDump = 0, true);
}
