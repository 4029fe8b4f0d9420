// The engine switches and the play mode, which every floor reads.

#include "position/flags.h"

Flags flags;
int mode = MODE_PLAY;
