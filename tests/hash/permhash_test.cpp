// The permanent hash: the data and info files, the append of deep stores,
// the preload and its limits.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "display/display.h"
#include "../book/book_helpers.h"
#include "search/search.h"

using booktest::findMove;
using booktest::play;
using booktest::readFile;
using booktest::writeFile;

namespace {

std::string permBytes(const PermRecord &r) {
  uint8_t b[PERM_RECORD_BYTES];
  encodePermRecord(r, b);
  return std::string(reinterpret_cast<char *>(b), sizeof b);
}

std::vector<PermRecord> readPerm(const std::string &name) {
  std::string bytes = readFile(name);
  std::vector<PermRecord> out;
  for (size_t i = 0; i + PERM_RECORD_BYTES <= bytes.size(); i += PERM_RECORD_BYTES)
    out.push_back(decodePermRecord(reinterpret_cast<const uint8_t *>(bytes.data() + i)));
  return out;
}

class PermHash : public booktest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::snprintf(permInfoFileName, PATH_SIZE, "%s", path("perminfo.bin").c_str());
    std::snprintf(permHashFileName, PATH_SIZE, "%s", path("permhash.bin").c_str());
    std::snprintf(permTempFileName, PATH_SIZE, "%s", path("permtemp.bin").c_str());
  }

  // A result of the given depth for the position on the board, best move
  // e2e4 seen from the start position.
  void storeStart(int depth, float score) {
    Move best = findMove("e2e4");
    writeHash(board, depth, score, -128.0f, 128.0f, &best, 0);
  }

  // The record for slot `i` of the main table with a check word of its own.
  static PermRecord recordForSlot(uint32_t i, uint32_t check, int16_t depth) {
    return PermRecord{i, check, int16_t(64), depth, 1u | 2u << PERM_TO_SHIFT};
  }

  // As every reader sees it: a bucket of an earlier search reads as empty.
  MainEntry &slot(uint32_t i) { return *mainBucketAt(i); }
};

} // namespace

TEST(PermRecordFormat, EncodesLittleEndianAndClearsTheUnusedBits) {
  PermRecord r{0x11223344u, 0x55667788u, int16_t(-64), int16_t(2560),
               12u | 28u << PERM_TO_SHIFT | 9u << PERM_TYPE_SHIFT | 0xfffc0000u};
  uint8_t b[PERM_RECORD_BYTES];
  encodePermRecord(r, b);
  const uint8_t golden[PERM_RECORD_BYTES] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                             0xc0, 0xff, 0x00, 0x0a, 0x0c, 0x4e, 0x02, 0x00};
  EXPECT_EQ(std::memcmp(b, golden, sizeof b), 0);
  PermRecord back = decodePermRecord(golden);
  EXPECT_EQ(back.indexKey, r.indexKey);
  EXPECT_EQ(back.check, r.check);
  EXPECT_EQ(back.score, -64);
  EXPECT_EQ(back.depth, 2560);
  EXPECT_EQ(back.move, 12u | 28u << PERM_TO_SHIFT | 9u << PERM_TYPE_SHIFT);
}

TEST_F(PermHash, OnlyStoresOfTenPliesOrMoreAreAppended) {
  openPermHash();
  storeStart(permPly - 1, 0.5f);
  play("e2e4");
  storeStart(permPly - 1, 0.5f);
  // The position after e4 with Black to move: index key with side -1.
  Move best = findMove("e7e5");
  writeHash(board, permPly, -0.25f, -128.0f, 128.0f, &best, 0);
  flushHash();
  std::vector<PermRecord> recs = readPerm("permhash.bin");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].indexKey, uint32_t(board.keys[0]) ^ uint32_t(-1));
  EXPECT_EQ(recs[0].check, uint32_t(board.keys[0] >> 32));
  EXPECT_EQ(recs[0].score, -16);
  EXPECT_EQ(recs[0].depth, permPly);
  EXPECT_EQ(recs[0].move & 0x7f, uint32_t(sqIndex(best.from)));
  EXPECT_EQ((recs[0].move >> PERM_TO_SHIFT) & 0x7f, uint32_t(sqIndex(best.to)));
  EXPECT_EQ(recs[0].move >> PERM_TYPE_SHIFT, uint32_t(best.type));
}

TEST_F(PermHash, RestartFindsTheBestMoveButNeverTheScore) {
  writeFile("permhash.bin", "");
  openPermHash();
  storeStart(3000, 1.5f);
  flushHash();
  // A new run: the handles are opened afresh, the table purged and loaded.
  closePermHash();
  allocHash(mainHash, 1 << 20);
  openPermHash();
  purgeHash();
  preloadHash();
  MainEntry *e = probeHash(board);
  ASSERT_NE(e, nullptr);
  Move best = findMove("e2e4");
  EXPECT_EQ(e->from & 0x7f, sqIndex(best.from));
  EXPECT_EQ(e->to & 0x7f, sqIndex(best.to));
  EXPECT_EQ(e->typeBound & ENTRY_TYPE_MASK, best.type);
  EXPECT_EQ(e->depth, 3000);
  EXPECT_EQ(e->score, 96);
  // No bound and not terminal: the score can never cut a search; the entry
  // stays replaceable.
  EXPECT_EQ((e->typeBound & BOUND_MASK) >> BOUND_SHIFT, BOUND_NONE);
  EXPECT_EQ(e->from & ENTRY_TERMINAL, 0);
  EXPECT_NE(e->to & ENTRY_REPLACEABLE, 0);
}

TEST_F(PermHash, RecordsBecomeLoadableInTheSameRunOnceFlushed) {
  writeFile("permhash.bin", "");
  openPermHash();
  storeStart(permPly, 0.0f);
  flushHash();
  purgeHash();
  ASSERT_EQ(probeHash(board), nullptr);
  preloadHash();
  EXPECT_NE(probeHash(board), nullptr);
}

TEST_F(PermHash, PreloadKeepsTheDeepestAndTheLastOfEqualDepth) {
  std::string bytes = permBytes(recordForSlot(10, 0xaaaa, 3000)) + permBytes(recordForSlot(10, 0xbbbb, 2600)) +
                      permBytes(recordForSlot(20, 0xcccc, 2600)) + permBytes(recordForSlot(20, 0xdddd, 2600));
  writeFile("permhash.bin", bytes);
  openPermHash();
  purgeHash();
  preloadHash();
  EXPECT_EQ(slot(10).check, 0xaaaau);
  EXPECT_EQ(slot(10).depth, 3000);
  EXPECT_EQ(slot(20).check, 0xddddu);
  EXPECT_EQ(slot(20).from, 1);
  EXPECT_EQ(slot(20).to, 2 | ENTRY_REPLACEABLE);
}

TEST_F(PermHash, TornTailIsCutOffSoAppendsStayAligned) {
  std::string bytes;
  for (uint32_t i = 0; i < 3; i++)
    bytes += permBytes(recordForSlot(2 * i, 100 + i, 2600));
  writeFile("permhash.bin", bytes + "torn!");
  openPermHash();
  EXPECT_EQ(std::filesystem::file_size("permhash.bin"), 48u);
  purgeHash();
  preloadHash();
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_EQ(slot(2 * i).check, 100 + i);
  storeStart(permPly, 0.0f);
  flushHash();
  std::vector<PermRecord> recs = readPerm("permhash.bin");
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(std::filesystem::file_size("permhash.bin"), 64u);
  EXPECT_EQ(recs[3].check, uint32_t(board.keys[0] >> 32));
  EXPECT_EQ(recs[3].depth, permPly);
}

TEST_F(PermHash, AppendsStopAtTheCap) {
  writeFile("permhash.bin", permBytes(recordForSlot(4, 7, 2600)));
  permHashMaxRecords = 3;
  openPermHash();
  for (int i = 0; i < 5; i++)
    storeStart(permPly + i, 0.0f);
  flushHash();
  EXPECT_EQ(readPerm("permhash.bin").size(), 3u);
  // By default the cap is a few times the main table's entries.
  permHashMaxRecords = 0;
  EXPECT_EQ(permHashCap(), uint64_t(PERM_CAP_FACTOR) * mainHash.entries);
}

// Two engines sharing the state directory wrote 25 records under a cap of
// 16: each counted only its own. The count is the file's.
TEST_F(PermHash, CapCountsTheRecordsOfEveryWriter) {
  permHashMaxRecords = 16;
  openPermHash();
  // Another engine's records, appended after this one opened the file.
  std::string others;
  for (uint32_t i = 0; i < 10; i++) others += permBytes(recordForSlot(i, 100 + i, 2600));
  {
    std::ofstream(path("permhash.bin"), std::ios::app | std::ios::binary) << others;
  }
  for (int i = 0; i < 10; i++) storeStart(permPly + i, 0.0f);
  flushHash();
  EXPECT_EQ(readPerm("permhash.bin").size(), 16u);
  // Two writers at once, each trying for the whole cap.
  closePermHash();
  std::filesystem::remove(path("permhash.bin"));
  openPermHash();
  const pid_t child = fork();
  if (child == 0) {
    openPermHash();
    for (int i = 0; i < 40; i++) storeStart(permPly + i, 0.0f);
    flushHash();
    _exit(0);
  }
  for (int i = 0; i < 40; i++) storeStart(permPly + i, 0.0f);
  flushHash();
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(readPerm("permhash.bin").size(), 16u);
  EXPECT_EQ(std::filesystem::file_size(path("permhash.bin")), 16u * PERM_RECORD_BYTES);
}

TEST_F(PermHash, InfoFileKeepsItsBytesButTheHitCounter) {
  std::string info(PERM_INFO_BYTES, '\0');
  for (int i = 0; i < PERM_INFO_BYTES; i++)
    info[i] = char(0xa0 + i);
  writeFile("perminfo.bin", info);
  openPermHash();
  EXPECT_EQ(permHash.entries, 0xa7a6a5a4u);
  permHash.hits = 0x0102030405060708ull;
  flushHash();
  std::string back = readFile("perminfo.bin");
  ASSERT_EQ(back.size(), size_t(PERM_INFO_BYTES));
  const char hits[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(back.substr(16, 8), std::string(hits, 8));
  EXPECT_EQ(back.substr(0, 16), info.substr(0, 16));
  EXPECT_EQ(back.substr(24), info.substr(24));
}

TEST_F(PermHash, MissingFilesDisableItSilently) {
  std::snprintf(permInfoFileName, PATH_SIZE, "%s", path("none/perminfo.bin").c_str());
  std::snprintf(permHashFileName, PATH_SIZE, "%s", path("none/permhash.bin").c_str());
  openPermHash();
  storeStart(permPly, 0.0f);
  flushHash();
  purgeHash();
  preloadHash();
  EXPECT_EQ(permHash.hits, 0u);
  EXPECT_FALSE(std::filesystem::exists(path("none")));
  // A missing info file is never created; the data file is created by the
  // append handle but read only from the next run on.
  std::snprintf(permInfoFileName, PATH_SIZE, "%s", path("perminfo.bin").c_str());
  std::snprintf(permHashFileName, PATH_SIZE, "%s", path("permhash.bin").c_str());
  openPermHash();
  storeStart(permPly, 0.0f);
  flushHash();
  EXPECT_FALSE(std::filesystem::exists("perminfo.bin"));
  EXPECT_EQ(readPerm("permhash.bin").size(), 1u);
  purgeHash();
  preloadHash();
  EXPECT_EQ(probeHash(board), nullptr);
}

TEST_F(PermHash, PreloadOfATimedSearchStopsWithinItsShare) {
  std::string bytes;
  const uint32_t n = 3000;
  for (uint32_t i = 0; i < n; i++)
    bytes += permBytes(recordForSlot(2 * i, 1000 + i, 2600));
  writeFile("permhash.bin", bytes);
  openPermHash();
  purgeHash();
  // The share of a 1-microsecond limit is spent before the preload begins:
  // it stops after its first block of records.
  t0 = 1;
  stats.startTime = int64_t(searchTime()) - 1000;
  preloadHash();
  EXPECT_EQ(slot(0).check, 1000u);
  EXPECT_NE(slot(2 * (n - 1)).check, 1000 + n - 1);
  // Without a time limit the whole file is read.
  t0 = 0;
  purgeHash();
  preloadHash();
  EXPECT_EQ(slot(2 * (n - 1)).check, 1000 + n - 1);
}

// Untimed searches (analysis, pondering, a fixed depth) get a fixed cap, and
// a stop request ends the preload between two blocks whatever the budget.
TEST_F(PermHash, PreloadIsBoundedWithoutATimeLimitAndEndsOnAStop) {
  std::string bytes;
  const uint32_t n = 3000;
  for (uint32_t i = 0; i < n; i++)
    bytes += permBytes(recordForSlot(2 * i, 1000 + i, 2600));
  writeFile("permhash.bin", bytes);
  openPermHash();
  t0 = 0;
  t1 = 0;
  purgeHash();
  stats.startTime = int64_t(searchTime()) - PERM_PRELOAD_CAP - 1000;
  preloadHash();
  EXPECT_EQ(slot(0).check, 1000u);
  EXPECT_NE(slot(2 * (n - 1)).check, 1000 + n - 1) << "the cap of untimed searches";
  std::atomic<char> stop{1};
  purgeHash();
  stats.startTime = int64_t(searchTime());
  preloadHash(&stop);
  EXPECT_EQ(slot(0).check, 1000u);
  EXPECT_NE(slot(2 * (n - 1)).check, 1000 + n - 1) << "a stop ends it";
  stop = 0;
  purgeHash();
  preloadHash(&stop);
  EXPECT_EQ(slot(2 * (n - 1)).check, 1000 + n - 1);
}

// Only a regular file is read or appended to: a link to an endless device
// would otherwise hang every search (and `quit` behind it).
TEST_F(PermHash, DataFileThatIsNoRegularFileIsIgnored) {
  std::filesystem::create_symlink("/dev/zero", path("permhash.bin"));
  openPermHash();
  purgeHash();
  preloadHash(); // returns: nothing is read
  EXPECT_EQ(probeHash(board), nullptr);
  storeStart(permPly, 0.0f);
  flushHash();
  EXPECT_TRUE(std::filesystem::is_symlink(path("permhash.bin")));
  std::filesystem::remove(path("permhash.bin"));
  openPermHash();
}

TEST_F(PermHash, PreloadedScoreNeverDecidesASearch) {
  // Rd8 mates. The file claims, at a depth far beyond the search, that the
  // mated side stands 100 pawns up after it: taken as a score, that record
  // would make the search avoid the mate.
  ASSERT_EQ(importEPD("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -"), 0);
  Move mate = findMove("d1d8");
  doMove(board, mate);
  board.side = -board.side;
  PermRecord lie{uint32_t(board.keys[0]) ^ uint32_t(board.side), uint32_t(board.keys[0] >> 32),
                 int16_t(100 * 64), int16_t(8000), 0};
  board.side = -board.side;
  undoMove(board);
  writeFile("permhash.bin", permBytes(lie));
  openPermHash();
  flags.nobook = 1;
  // Other suites of the process switch the file off.
  usePermanentHash = 1;
  searchm(3 * 256);
  Move chosen = returnMove.get();
  EXPECT_EQ(chosen.from, mate.from);
  EXPECT_EQ(chosen.to, mate.to);
  EXPECT_GT(float(stats.bestScore), 128.0f);
  // The record was loaded (the search met it as a preloaded entry).
  EXPECT_GT(uint64_t(permHash.hits), 0u);
}

TEST_F(PermHash, LinkOrOddFileAtAPermanentNameLeavesItsTargetAlone) {
  // Victims of sizes the old opening would have cut (to a multiple of 16)
  // or rewritten (bytes 16-23 of an info file).
  const std::string victimBytes = "precious bytes that are 37 long.....\n";
  std::string info(PERM_INFO_BYTES, '\x11');
  struct Case {
    const char *name;
    const char *at; // the permanent name the trap is set at
    std::function<void(const std::string &)> plant;
    const char *problem;
  };
  const Case cases[] = {
      {"symlink data", "permhash.bin",
       [](const std::string &at) { std::filesystem::create_symlink("victim", at); }, "is a link"},
      {"symlink info", "perminfo.bin",
       [](const std::string &at) { std::filesystem::create_symlink("victim", at); }, "is a link"},
      {"hard link data", "permhash.bin",
       [](const std::string &at) { std::filesystem::create_hard_link("victim", at); }, "is a link"},
      {"dangling link data", "permhash.bin",
       [](const std::string &at) { std::filesystem::create_symlink("nowhere", at); }, "is a link"},
      {"fifo data", "permhash.bin", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       "is not a regular file"},
      {"directory info", "perminfo.bin", [](const std::string &at) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); },
       "is not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    closePermHash();
    for (const char *n : {"perminfo.bin", "permhash.bin", "nowhere"})
      std::filesystem::remove_all(n);
    writeFile("victim", victimBytes);
    // The other file is an honest one: it is not used either.
    writeFile(std::string(c.at) == "perminfo.bin" ? "permhash.bin" : "perminfo.bin",
              std::string(c.at) == "perminfo.bin" ? permBytes(recordForSlot(4, 7, 2600)) : info);
    c.plant(path(c.at));
    responseBuffer[0] = '\0';
    openPermHash();
    EXPECT_EQ(std::string(responseBuffer),
              "permanent hash file " + path(c.at) + " " + c.problem + ": running without the permanent hash");
    // A deep store, a flush and a preload: the engine runs, without it.
    permHash.hits = 99;
    storeStart(permPly, 0.0f);
    flushHash();
    purgeHash();
    preloadHash();
    EXPECT_EQ(slot(4).check, 0u);
    EXPECT_EQ(readFile("victim"), victimBytes);
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
    if (std::string(c.at) == "permhash.bin")
      EXPECT_EQ(readFile("perminfo.bin"), info);
    else
      EXPECT_EQ(readPerm("permhash.bin").size(), 1u);
  }
}

TEST_F(PermHash, DamagedInfoIsKeptAsideAndFilesAreCreatedPrivate) {
  const mode_t oldMask = umask(0);
  struct Case {
    const char *name;
    std::string bytes;
  };
  const Case cases[] = {{"empty", ""}, {"short", std::string(20, '\x5a')}, {"long", std::string(49, '\x5b')}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    closePermHash();
    std::filesystem::remove("perminfo.bin.bad");
    std::filesystem::remove("permhash.bin");
    writeFile("perminfo.bin", c.bytes);
    responseBuffer[0] = '\0';
    openPermHash();
    EXPECT_EQ(std::string(responseBuffer), "permanent hash info " + path("perminfo.bin") + " was damaged (" +
                                               std::to_string(c.bytes.size()) + " bytes): kept as " +
                                               path("perminfo.bin.bad") + ", a fresh one is written");
    EXPECT_EQ(readFile("perminfo.bin.bad"), c.bytes);
    EXPECT_EQ(readFile("perminfo.bin"), std::string(PERM_INFO_BYTES, '\0'));
    permHash.hits = 5;
    flushHash();
    std::string back = readFile("perminfo.bin");
    ASSERT_EQ(back.size(), size_t(PERM_INFO_BYTES));
    EXPECT_EQ(back[16], 5);
    struct stat st;
    ASSERT_EQ(stat("perminfo.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The data file the append handle creates is private too.
    ASSERT_EQ(stat("permhash.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  umask(oldMask);
}
