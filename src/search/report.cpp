// The record the searches report through, silent until the engine fills it.

#include "search/report.h"

namespace {

bool noBookMove(Move *) { return false; }
void noLine() {}

} // namespace

constinit SearchReport searchReport{noBookMove, noLine, noLine, noLine};
