#pragma once
// Where the tests find the reference data (perft counts, test suites, key
// vectors): tests/data in the repository, so a clone anywhere has it.
// $VOREK_DATA points the tests at another copy.

#include <cstdlib>
#include <string>

inline std::string dataDir() {
  if (const char *d = std::getenv("VOREK_DATA"); d && *d) return d;
  return std::string(VOREK_SOURCE_DIR) + "/tests/data";
}
