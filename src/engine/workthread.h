#pragma once
// The search thread: one mutex and one condition variable join it to the
// command thread.

#include <atomic>
#include <pthread.h>
#include "position/position.h"
#include "search/control.h"

// owned here (with the search control of search/control.h)
extern pthread_mutex_t searchingMutex;
extern pthread_cond_t searchingCond;
extern std::atomic<char> workthreadLocked;
extern std::atomic<char> ponderDone;    // the ponder search ended before the opponent moved
extern std::atomic<char> searchStopped; // the last search was ended by stop()
extern char pondermode;
extern Move ponderMoveOld;

// Starts the search thread and returns once it has parked.
void startWorkthread();
// The descriptor that becomes readable when a search has finished (the
// search thread writes to it right after setting searchFini); -1 when the
// system gave none, and the input loop then only polls. drainSearchWake
// empties it; the command thread calls it before it looks at searchFini.
int searchWakeFd();
void drainSearchWake();
