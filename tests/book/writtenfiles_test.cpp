// The files the engine writes over ("eval.csv", "openings.tmp",
// "newbook.bin"): a link planted at the name is replaced, never written
// through, and the files get their modes whatever the umask.

#include <sys/stat.h>

#include <functional>

#include "book_helpers.h"
#include "eval/eval.h"
#include "position/safefile.h"

using booktest::readFile;
using booktest::writeFile;

namespace {

class WrittenFiles : public booktest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    bookMinmaxPly = 1;
    clearHashhash();
    oldMask_ = umask(0);
  }
  void TearDown() override {
    umask(oldMask_);
    evalDump = 0;
    bookMinmaxPly = 10;
    clearHashhash();
    TempDirTest::TearDown();
  }

  struct Writer {
    const char *name;
    std::function<void()> write;
  };
  // Each way the engine writes a file over, run as the engine runs it.
  static std::vector<Writer> writers() {
    return {
        {"eval.csv", [] { evalDump = 1; eval(board); evalDump = 0; }},
        {"openings.tmp", [] { flags.xboard = 1; testing::internal::CaptureStdout(); minmaxBook();
                              testing::internal::GetCapturedStdout(); flags.xboard = 0; }},
        {"newbook.bin", [] { addPos(); }},
    };
  }

  mode_t oldMask_ = 0;
};

mode_t modeOf(const std::string &name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

TEST_F(WrittenFiles, LinkAtEachNameLeavesItsTargetByteIdentical) {
  const std::string victim = "victim.txt", original = "not the engine's to write\n";
  for (const Writer &w : writers()) {
    writeFile(victim, original);
    std::filesystem::create_symlink(victim, w.name);
    w.write();
    EXPECT_EQ(readFile(victim), original) << w.name;
    EXPECT_EQ(modeOf(victim) & 0777, 0666u) << w.name; // as writeFile made it under umask 0
    // The name now holds the engine's file itself, not a link.
    EXPECT_TRUE(S_ISREG(modeOf(w.name))) << w.name;
    std::filesystem::remove(w.name);
  }
  // Nothing left over beside the names: only the victim remains.
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(dir_))
    entries += e.path().filename() != victim;
  EXPECT_EQ(entries, 0);
}

TEST_F(WrittenFiles, ModesAre0644UnderUmask000AndTheFormatsStay) {
  for (const Writer &w : writers()) {
    w.write();
    EXPECT_EQ(modeOf(w.name) & 07777, 0644u) << w.name;
  }
  // An existing file of another mode is replaced by one of the engine's mode.
  writeFile("newbook.bin", "x");
  chmod("newbook.bin", 0600);
  addPos();
  EXPECT_EQ(modeOf("newbook.bin") & 07777, 0644u);
  EXPECT_EQ(readFile("newbook.bin").size(), size_t(2 * BOOK_RECORD_BYTES)); // two added, 16 bytes each
  // The dump is 96 lines of eight values, as ever.
  std::string dump = readFile("eval.csv");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 96);
}

TEST_F(WrittenFiles, ReplacementThatCannotBeWrittenLeavesTheNameAlone) {
  writeFile("kept.bin", "old");
  ReplaceFile r;
  ASSERT_NE(beginReplace(r, "kept.bin", 0644), nullptr);
  std::fputs("half", r.file);
  EXPECT_EQ(endReplace(r, 0), 0);
  EXPECT_EQ(readFile("kept.bin"), "old");
  // A directory that is not there cannot take the fresh file.
  EXPECT_EQ(beginReplace(r, "gone/file", 0644), nullptr);
  EXPECT_EQ(endReplace(r, 1), 0);
}
