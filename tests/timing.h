#pragma once
// Room in the time limits the tests check. A limit states what the code
// promises plus a tolerance; the tolerance is stretched where the program
// runs slower than it was measured: under the sanitizers (several times
// slower, and the Debug build of ASan+UBSan unoptimised), and by
// VOREK_TIMING_SCALE (a number of at least 1) on a loaded or slow machine.
// Lower bounds (a search must not end before its soft limit) are never
// stretched.

#include <chrono>
#include <cstdlib>

namespace vorektest {

inline double timingScale() {
  static const double scale = [] {
    double s = 1.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    s = 4.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    s = 4.0;
#endif
#endif
    if (const char *e = std::getenv("VOREK_TIMING_SCALE")) {
      double v = std::atof(e);
      if (v >= 1.0)
        s *= v;
    }
    return s;
  }();
  return scale;
}

// A tolerance of `ms` milliseconds, stretched.
inline long long slackMs(double ms) { return static_cast<long long>(ms * timingScale()); }
inline std::chrono::milliseconds slack(double ms) { return std::chrono::milliseconds(slackMs(ms)); }

} // namespace vorektest
