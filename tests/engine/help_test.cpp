// The help list against the dispatcher: every command word has its entry.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/engine.h"

namespace {

// The words of an entry's usage, split at blanks, '/' and ','; arguments in
// angle brackets are not words.
std::set<std::string> usageWords(const char *usage) {
  std::set<std::string> words;
  std::string w;
  for (const char *p = usage;; p++) {
    if (!*p || std::strchr(" /,", *p)) {
      if (!w.empty() && w[0] != '<')
        words.insert(w);
      w.clear();
      if (!*p)
        break;
    } else {
      w += *p;
    }
  }
  return words;
}

} // namespace

TEST(Help, EveryCommandWordHasAnEntry) {
  std::set<std::string> listed;
  for (size_t i = 0; i < helpEntryCount(); i++)
    if (helpEntry(i).text)
      listed.merge(usageWords(helpEntry(i).usage));
  size_t words = 0;
  for (size_t i = 0; commandWord(i); i++, words++)
    EXPECT_TRUE(listed.count(commandWord(i))) << "no help entry for " << commandWord(i);
  EXPECT_GT(words, 50u);
}

TEST(Help, LinesKeepTheTextColumnAndFitATerminal) {
  char lines[128][128];
  const size_t n = helpLines(lines, 128);
  ASSERT_GT(n, 60u);
  for (size_t i = 0; i < n; i++) {
    const std::string l = lines[i];
    EXPECT_LE(l.size(), 80u) << l;
    // A description, and each line that goes on with one, starts in column
    // 20 after at least one blank (the long level usage excepted).
    if (l.size() > 20 && l.compare(0, 5, "level") != 0 && l.find(' ') < 20) {
      EXPECT_NE(l[20], ' ') << l;
    }
  }
  // A list cut at the capacity never writes past it.
  char few[3][128];
  EXPECT_EQ(helpLines(few, 3), 3u);
}
