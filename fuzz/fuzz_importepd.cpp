// libFuzzer target for the FEN reader: any bytes as text must set up a
// consistent record (or the start position with result 1), and an accepted
// position must come back unchanged through convert2EPD and importEPD.
// Not built by CMake. Build and run from the project root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/fuzz_importepd.cpp $(ls src/*/*.cpp | grep -v src/engine/main.cpp) \
//     -lncurses -lpthread -o build/fuzz_importepd
//   mkdir -p fuzz/corpus && build/fuzz_importepd -max_total_time=60 fuzz/corpus

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"
#include "eval/eval.h"
#include "position/position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    initEval();
    initKeys();
    return true;
  }();
  (void)ready;

  const std::string text(reinterpret_cast<const char *>(data), size); // NUL-terminated copy
  const int result = importEPD(text.c_str());
  if (!boardIsOk(board)) abort();

  char fen[82];
  convert2EPD(board, fen);
  if (result != 0 && strcmp(fen, startFen) != 0) abort();

  // An accepted position reads back as itself.
  const std::string first = fen;
  if (importEPD(first.c_str()) != 0) abort();
  convert2EPD(board, fen);
  if (first != fen) abort();
  return 0;
}
