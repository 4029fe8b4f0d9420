// Start-up settings, the line rule of the input loop and the console message
// row, tested in-process on files of the test's own.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/engine.h"
#include "eval/tuned.h"
#include "search/selective.h"

namespace {

// Checks how start-up settings get from the environment and a configuration file into global
// variables, and how input lines and console messages are bounded. The fixture sets the defaults,
// write() puts a text into a temporary file, and readConfig reads it over the current values,
// after which the tests compare the globals. Since readConfig changes only what it accepts, a
// refused value is recognised by the old one still being there. The defaults are set again after
// each test because the globals outlive the fixture.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    setDefaultSettings();
    flags = Flags{};
    // The process id keeps test programs that run at the same time from sharing one file.
    path_ = (std::filesystem::temp_directory_path() /
             ("vorek-settings-" + std::to_string(getpid()) + ".txt"))
                .string();
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    setDefaultSettings();
  }
  const char *write(const std::string &text) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the path is handed out. Each call replaces the earlier contents, and the pointer stays good
    // as long as path_ is not changed.
    std::ofstream(path_) << text;
    return path_.c_str();
  }
  std::string path_;
};

} // namespace

// Restores one environment variable when it goes out of scope.
class EnvKeep {
 public:
  explicit EnvKeep(const char *name) : name_(name) {
    // The value is copied because a later setenv may overwrite the memory that getenv points to.
    if (const char *v = std::getenv(name))
      value_ = v, set_ = true;
  }
  ~EnvKeep() {
    if (set_)
      setenv(name_, value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char *name_;
  std::string value_;
  // Tells a variable that was set but empty from one that was not set, which the destructor has to
  // remove again.
  bool set_ = false;
};

TEST_F(Settings, DefaultsAreTheFixedTableSizesAndStatePaths) {
  EXPECT_EQ(mainHashSize, 33554432u);
  EXPECT_EQ(pawnHashSize, 8388608u);
  EXPECT_EQ(pieceHashSize, 8388608u);
  // Both variables get their old values back at the end of the test body, before TearDown sets the
  // defaults again, so the state paths then follow the real environment.
  EnvKeep xdg(STATE_HOME_ENV), home("HOME");
  struct Case {
    const char *xdg; // nullptr: unset
    const char *home;
    const char *dir; // the permanent files' directory
  } cases[] = {
      {"/x/state", "/h", "/x/state/vorekengine"},
      {nullptr, "/h", "/h/.local/state/vorekengine"},
      {"", "/h", "/h/.local/state/vorekengine"},
      {"relative/state", "/h", "/h/.local/state/vorekengine"}, // not absolute: ignored
  };
  for (const Case &c : cases) {
    if (c.xdg)
      setenv(STATE_HOME_ENV, c.xdg, 1);
    else
      unsetenv(STATE_HOME_ENV);
    setenv("HOME", c.home, 1);
    // The paths are worked out from the environment within this call, so it has to be repeated
    // after each change of the variables.
    setDefaultSettings();
    const std::string dir = c.dir;
    EXPECT_EQ(permInfoFileName, dir + "/perminfo.bin");
    EXPECT_EQ(permHashFileName, dir + "/permhash.bin");
    EXPECT_EQ(permTempFileName, dir + "/permtemp.bin");
  }
  // A state directory too long for the path buffers: the permanent hash is
  // off (empty paths) rather than written under a cut name.
  setenv(STATE_HOME_ENV, ("/" + std::string(300, 'd')).c_str(), 1);
  setDefaultSettings();
  EXPECT_STREQ(permHashFileName, "");
  EXPECT_STREQ(permInfoFileName, "");
}

TEST_F(Settings, ConfigurationSetsAllSixKeys) {
  // Key and value may be separated by a tab or by several blanks, as the third and fifth lines
  // show.
  readConfig(write("permInfoFileName /tmp/a/info.bin\n"
                   "permHashFileName /tmp/a/hash.bin\n"
                   "permTempFileName\t/tmp/a/temp.bin\n"
                   "mainHashSize 1048576\n"
                   "pawnHashSize   65536\n"
                   "pieceHashSize 5000000000\n"));
  EXPECT_STREQ(permInfoFileName, "/tmp/a/info.bin");
  EXPECT_STREQ(permHashFileName, "/tmp/a/hash.bin");
  EXPECT_STREQ(permTempFileName, "/tmp/a/temp.bin");
  EXPECT_EQ(mainHashSize, 1048576u);
  EXPECT_EQ(pawnHashSize, 65536u);
  EXPECT_EQ(pieceHashSize, 5000000000u); // beyond 32 bits: read whole
}

TEST_F(Settings, ConfigurationIgnoresWhatIsNoKeyLine) {
  readConfig(write(" permHashFileName /indented\n" // a key must start the line
                   "permHashFileNameX /glued\n"    // and be followed by a blank
                   "permHashFileName\n"            // no value
                   "mainHashSize lots\n"
                   "mainHashSize -5\n"
                   "pawnHashSize 0\n"
                   "# pieceHashSize 1\n"
                   "unknownKey 7\n"
                   "\n"));
  std::string hash = permHashFileName;
  // Only the last 12 characters, the length of the file name, are compared, because the directory
  // depends on the environment of the test run.
  EXPECT_EQ(hash.substr(hash.size() - 12), "permhash.bin");
  EXPECT_EQ(mainHashSize, DEFAULT_MAIN_HASH_SIZE);
  EXPECT_EQ(pawnHashSize, DEFAULT_PAWN_HASH_SIZE);
  EXPECT_EQ(pieceHashSize, DEFAULT_PIECE_HASH_SIZE);
}

TEST_F(Settings, ConfigurationSwitchesTheSelectiveSearch) {
  EXPECT_EQ(selectiveSearch, 0) << "off by default";
  struct Case {
    const char *text;
    int expected;
  } cases[] = {{"selectiveSearch on\n", 1}, {"selectiveSearch 1\n", 1}, {"selectiveSearch on\nselectiveSearch off\n", 0}, {"selectiveSearch 0\n", 0}, {"selectiveSearch maybe\n", -1}, {"selectiveSearch\n", -1}, {" selectiveSearch on\n", -1}, {"selectiveSearchX on\n", -1}};
  for (const Case &c : cases)
    for (int before : {0, 1}) {
      // Each text is read once from 0 and once from 1. From a single start value, a line that was
      // ignored could not be told from one that set that same value.
      selectiveSearch = static_cast<char>(before);
      readConfig(write(c.text));
      EXPECT_EQ(selectiveSearch, c.expected < 0 ? before : c.expected) << c.text << " from " << before;
    }
}

TEST_F(Settings, ConfigurationSetsTheResignRuleWithinItsRange) {
  EXPECT_EQ(resignMoves, 0) << "off by default";
  EXPECT_EQ(resignThreshold, DEFAULT_RESIGN_THRESHOLD);
  struct Case {
    const char *text;
    int moves, threshold; // -1: kept
  } cases[] = {{"resignMoves 3\n", 3, -1}, {"resignThreshold 450\n", -1, 450}, {"resignMoves 0\n", 0, -1}, {"resignMoves 1000\nresignThreshold 1\n", 1000, 1}, {"resignMoves 1001\n", -1, -1}, {"resignMoves -1\n", -1, -1}, {"resignThreshold 0\n", -1, -1}, {"resignThreshold 100001\n", -1, -1}, {"resignMoves 2x\n", -1, -1}, {"resignMoves\n", -1, -1}, {" resignMoves 2\n", -1, -1}, {"resignMoves 99999999999999999999\n", -1, -1}};
  for (const Case &c : cases) {
    // 7 and 700 occur in none of the cases, so finding them afterwards means that the line was
    // refused. The upper ends are tried from outside with 1001 moves and a threshold of 100001,
    // the lower ones with -1 and 0.
    resignMoves = 7;
    resignThreshold = 700;
    readConfig(write(c.text));
    EXPECT_EQ(resignMoves, c.moves < 0 ? 7 : c.moves) << c.text;
    EXPECT_EQ(resignThreshold, c.threshold < 0 ? 700 : c.threshold) << c.text;
  }
  resignMoves = 0;
  resignThreshold = DEFAULT_RESIGN_THRESHOLD;
}

TEST_F(Settings, ConfigurationChoosesTheEvaluation) {
  EXPECT_EQ(tunedEvaluation, 1) << "tuned by default";
  struct Case {
    const char *text;
    // Extra blanks around the word are accepted, but a second word after it makes the whole line
    // invalid.
    int expected; // -1: refused, the setting kept
  } cases[] = {{"evaluation specified\n", 0}, {"evaluation tuned\n", 1}, {"evaluation specified\nevaluation tuned\n", 1}, {"evaluation  specified  \n", 0}, {"evaluation foo\n", -1}, {"evaluation\n", -1}, {"evaluation tuned specified\n", -1}, {"evaluationX tuned\n", -1}};
  for (const Case &c : cases)
    for (int before : {0, 1}) {
      tunedEvaluation = static_cast<char>(before);
      readConfig(write(c.text));
      EXPECT_EQ(tunedEvaluation, c.expected < 0 ? before : c.expected) << c.text << " from " << before;
    }
}

TEST_F(Settings, ConfigurationKeyGivenTwiceTakesTheLastValue) {
  readConfig(write("mainHashSize 1000\nmainHashSize 2000\n"));
  EXPECT_EQ(mainHashSize, 2000u);
}

TEST_F(Settings, OverlongPathIsRefusedAndLongLinesDoNotOverrun) {
  std::string longPath(400, 'p');
  const std::string before = permInfoFileName;
  responseBuffer[0] = '\0';
  // The last line proves that reading picks up again after the overlong ones: mainHashSize must
  // still arrive as 4096.
  readConfig(write("permInfoFileName /" + longPath + "\n" + std::string(1000, 'z') +
                   "\nmainHashSize 4096\n"));
  // Cut, the path would name another file: it is refused, the default stays,
  // and the rest of the long line is not read as lines of its own.
  EXPECT_EQ(permInfoFileName, before);
  EXPECT_EQ(mainHashSize, 4096u);
  responseBuffer[0] = '\0';
  readConfig(write("permHashFileName /" + longPath + "\n"));
  EXPECT_NE(std::string(responseBuffer).find("permHashFileName: line longer than 254 characters refused"),
            std::string::npos)
      << responseBuffer;
}

TEST_F(Settings, ValuesThatDoNotFitAreRefusedNamingTheKey) {
  struct Case {
    const char *line;
    const char *message;
  };
  const Case cases[] = {
      {"mainHashSize 99999999999999999999999\n", "mainHashSize: size must be 1 to"},
      {"mainHashSize 2199023255553\n", "mainHashSize: size must be 1 to 1099511627776 bytes, 33554432 kept"},
      {"pawnHashSize -5\n", "pawnHashSize: size must be"},
      {"pawnHashSize 0\n", "pawnHashSize: size must be"},
      {"pieceHashSize 32M\n", "pieceHashSize: size must be"},
      {"pieceHashSize lots\n", "pieceHashSize: size must be"},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so a message left by the case before cannot satisfy the check.
    responseBuffer[0] = '\0';
    readConfig(write(c.line));
    EXPECT_NE(std::string(responseBuffer).find(c.message), std::string::npos) << c.line << responseBuffer;
    // All three sizes are compared whichever key was refused, so a value that landed in the wrong
    // variable would show as well.
    EXPECT_EQ(mainHashSize, DEFAULT_MAIN_HASH_SIZE) << c.line;
    EXPECT_EQ(pawnHashSize, DEFAULT_PAWN_HASH_SIZE) << c.line;
    EXPECT_EQ(pieceHashSize, DEFAULT_PIECE_HASH_SIZE) << c.line;
  }
  // The largest size taken, with blanks and a CR after it.
  readConfig(write("mainHashSize 1099511627776 \r\n"));
  EXPECT_EQ(mainHashSize, 1099511627776u);
}

TEST_F(Settings, MissingConfigurationFileChangesNothing) {
  readConfig("/nonexistent/vorekenginerc");
  EXPECT_EQ(mainHashSize, DEFAULT_MAIN_HASH_SIZE);
}

TEST_F(Settings, EnvironmentNamesTheConfigurationFile) {
  const char *saved = std::getenv(CONFIG_ENV);
  // The text is copied before setenv can invalidate it. From then on `saved` serves only to tell
  // whether the variable existed.
  std::string keep = saved ? saved : "";
  setenv(CONFIG_ENV, "/some/where/rc", 1);
  EXPECT_STREQ(configPath(), "/some/where/rc");
  unsetenv(CONFIG_ENV);
  EXPECT_STREQ(configPath(), "/etc/vorekenginerc");
  if (saved)
    setenv(CONFIG_ENV, keep.c_str(), 1);
}

TEST_F(Settings, CpuClockFromFirstMatchingLine) {
  // The first matching line counts, not the later 100, and the fraction is cut: 2893.204 gives
  // 2893. Without a usable line or without the file the answer is 1000.
  EXPECT_EQ(readCpuClock(write("processor\t: 0\ncpu MHz\t\t: 2893.204\ncpu MHz : 100\n")), 2893);
  EXPECT_EQ(readCpuClock(write("processor\t: 0\nmodel name\t: x\n")), 1000);
  EXPECT_EQ(readCpuClock("/nonexistent/cpuinfo"), 1000);
  // Beyond an int, or no number: the next line is tried.
  EXPECT_EQ(readCpuClock(write("cpu MHz : 99999999999\ncpu MHz : x\ncpuMHz:2400.5\n")), 2400);
}

TEST(InputLine, LineEndsAtNewlineOrAt254Bytes) {
  LineBuffer l{};
  // 0 means that the line is still open and 1 that it is complete. The newline ends the line but
  // is not stored.
  for (char c : std::string("go\r"))
    EXPECT_EQ(lineAddByte(l, c), 0);
  EXPECT_EQ(lineAddByte(l, '\n'), 1);
  EXPECT_STREQ(l.buf.data(), "go "); // the carriage return is a blank

  l = LineBuffer{};
  // After 253 bytes the line is still open. The 254th is stored at index 253 and completes the
  // line without a newline, so a caller has to take the line then.
  for (int i = 0; i < 253; i++)
    ASSERT_EQ(lineAddByte(l, 'a'), 0);
  EXPECT_EQ(lineAddByte(l, 'b'), 1);
  EXPECT_EQ(std::strlen(l.buf.data()), 254u);
  EXPECT_EQ(l.buf[253], 'b');
}

TEST(ConsoleOutput, MessageReplacesTheRowAndIsCutAt255) {
  flags = Flags{};
  output("first");
  output("pong %d\n", 7);
  EXPECT_STREQ(responseBuffer, "pong 7\n");
  // The message is cut at 255 characters, and it takes the place of "pong 7" instead of being
  // added to it.
  output("%s", std::string(400, 'm').c_str());
  EXPECT_EQ(std::strlen(responseBuffer), 255u);
  responseBuffer[0] = '\0';
}
