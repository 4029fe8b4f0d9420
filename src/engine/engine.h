#pragma once
// Engine control and diagnostics, all of it: for the engine's own sources
// and the tests. Each part has its own header; include the one you use.

#include "engine/bench.h"
#include "engine/clock.h"
#include "engine/gameflow.h"
#include "engine/help.h"
#include "engine/inputloop.h"
#include "engine/monitor.h"
#include "engine/options.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "engine/uci.h"
#include "engine/workthread.h"
#include "engine/xboard.h"
#include "hash/stats.h"
#include "position/flags.h"
#include "position/output.h"
#include "position/timelimits.h"
#include "search/control.h"
