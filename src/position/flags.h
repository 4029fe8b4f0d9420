#pragma once
// The engine switches and the play mode: set by commands on the command
// thread, read by every floor (the book step, the thinking output, the
// browser). Defined here (position/flags.cpp), on the lowest floor that reads
// them; the start-up (engine/startup.cpp) and the commands set them.

#include <atomic>
#include <cstdint>

enum Mode : int { MODE_FORCE = 0,
                  MODE_ANALYZE = 1,
                  MODE_PLAY = 2,
                  MODE_AUTO = 3 };

// Settings the command thread changes while the search thread reads them (a
// `post` or `book` during an analysis), hence atomic. Copying takes each field
// on its own: a copy is a snapshot for saving and restoring, never a hand-over.
struct Flags {
  std::atomic<int32_t> debug{0};
  std::atomic<char> xboard{0};
  std::atomic<char> post{0};
  std::atomic<char> nobook{0};
  std::atomic<char> log{0};
  std::atomic<uint64_t> postThreshold{0};

  Flags() = default;
  Flags(const Flags &o) { *this = o; }
  Flags &operator=(const Flags &o) {
    debug = o.debug.load();
    xboard = o.xboard.load();
    post = o.post.load();
    nobook = o.nobook.load();
    log = o.log.load();
    postThreshold = o.postThreshold.load();
    return *this;
  }
};

extern Flags flags;
extern int mode;
