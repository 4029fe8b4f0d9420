// The game log while searches run: the search thread opens the log and
// writes its lines, the command thread closes it (nolog, new). Run under
// ThreadSanitizer with the other two-thread tests.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "display/display.h"
#include "engine/engine.h"
#include "thread_util.h"

namespace {

using vorektest::waitUntil;

class GameLogThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vorektest::startSearchThreadOnce(); }

  void SetUp() override {
    haltSearch();
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorek-logthread-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    flags.xboard = 0;
    flags.post = 1; // thinking lines go to the log too
    flags.nobook = 1;
    mode = MODE_FORCE;
    clearSearchLimits();
    ASSERT_EQ(importEPD(startFen), 0);
    copyBoard();
    gameSide = board.side;
  }

  void TearDown() override {
    haltSearch();
    sepParse("nolog");
    flags.post = 0;
    mode = MODE_PLAY;
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path old_;
  std::string dir_;
};

} // namespace

TEST_F(GameLogThread, LogNologNewBurstsDuringSearchesAndNologWins) {
  vorektest::Watchdog watchdog(240);
  const char *const bursts[] = {"nolog", "new", "log nolog", "new log", "nolog log nolog"};
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE(i);
    const std::string burst = bursts[i % 5];
    sepParse("log");
    stats.positions = 0; // no search runs: the counter shows the next one
    sepParse("analyze");
    // Sometimes at once, sometimes after the search has opened its log.
    if (i % 2)
      usleep(useconds_t(500 * (i % 7)));
    sepParse(burst.c_str());
    if (burst.size() >= 5 && burst.compare(burst.size() - 5, 5, "nolog") == 0) {
      // The analysis goes on. Once it is past its start, where the log is
      // opened, no log may be open: a nolog given before the search opened
      // its log keeps it from ever opening.
      ASSERT_TRUE(waitUntil([] { return stats.positions > 0; }, 60000, false));
      EXPECT_EQ(logIsOpen(), 0);
    }
    haltSearch();
    mode = MODE_FORCE;
  }
  // Only game logs were written.
  for (auto &e : std::filesystem::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    EXPECT_EQ(name.rfind("vorek", 0), 0u) << name;
  }
}
