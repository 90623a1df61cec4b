// A run planned before its first write: the totals are what the tasks then write and read,
// nothing of a file's contents is read to find them, and a target drive without room for
// the whole run is found first.
#include "sync/run_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "game/batch_status.h"
#include "platform/drives.h"
#include "platform/fault_hook.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/sync_mgr.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// S: the sources, T: and U: two target drives.
class RunPlanTest : public GameDrives, public ::testing::Test {
 protected:
  RunPlanTest() : GameDrives(u"STU") {}
  void TearDown() override {
    platform::SetFaultHook(nullptr);
    platform::SetFreeBytesOverride(nullptr);
  }

  // Runs `games` through the manager, one after another in this order, to their ends.
  static void RunThroughManager(const std::vector<SyncDataPtr>& games) {
    SyncMgr mgr;
    mgr.SetTickMilliseconds(20);
    ASSERT_TRUE(mgr.Start());
    for (const auto& g : games) ASSERT_TRUE(mgr.Add(g));
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!CountBatch(games).AllFinal() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    mgr.Stop();
    ASSERT_TRUE(CountBatch(games).AllFinal());
  }

  // Flips one byte of a target file, keeping its size and time: only its contents differ.
  void Damage(const std::string& path, size_t at) {
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::string data = ReadFile(path);
    data[at] ^= 1;
    WriteFile(path, data);
    SetMtime(path, st.st_mtime);
  }

  static SyncDataPtr EntryOn(const std::string& game, uint32_t id, char16_t drive) {
    std::u16string g = platform::FromUtf8(game);
    return std::make_shared<SyncData>(id, g, u"S:\\" + g, std::u16string{drive} + u":\\" + g);
  }
};

}  // namespace

// A run of every kind of game: one new on the target, one updated in two blocks and a new
// file, one up to date, one verified (a damaged block, a missing file), one whose last sync
// was interrupted, and one whose index is broken. The planned figures are stored on the
// entries before anything runs; the manager's run then writes exactly what was planned,
// or for the games whose contents decide at most that, and reads exactly what was planned.
TEST_F(RunPlanTest, PlannedTotalsAreWhatTheRunThenWritesAndReads) {
  MakeGame(Src("New"), {{"a.bin", RandomBytes(100000, 1)}, {"b.bin", RandomBytes(40000, 2)}}, 1);

  std::string big = RandomBytes(10 * 32768, 3);
  MakeGame(Src("Update"), {{"big.bin", big}, {"gone.bin", RandomBytes(9000, 4)}}, 2);
  ASSERT_EQ(Sync(Entry("Update", 2)), Synced);
  big[2 * 32768 + 7] ^= 1;
  big[7 * 32768] ^= 1;
  fs::remove(U8Path(Src("Update/gone.bin")));
  MakeGame(Src("Update"), {{"big.bin", big}, {"c.txt", RandomBytes(5000, 5)}}, 2);

  MakeGame(Src("Same"), {{"s.bin", RandomBytes(60000, 6)}}, 3);
  ASSERT_EQ(Sync(Entry("Same", 3)), Synced);

  MakeGame(Src("Verify"),
           {{"v1.bin", RandomBytes(5 * 32768 + 10, 7)},
            {"v2.bin", RandomBytes(70000, 8)},
            {"v3.txt", RandomBytes(3000, 9)}},
           4);
  ASSERT_EQ(Sync(Entry("Verify", 4)), Synced);
  Damage(Dst("Verify/v1.bin"), 32768 + 5);
  fs::remove(U8Path(Dst("Verify/v3.txt")));

  MakeGame(Src("Interrupted"), {{"i1.bin", RandomBytes(50000, 10)}, {"i2.bin", RandomBytes(2000, 11)}}, 5);
  ASSERT_EQ(Sync(Entry("Interrupted", 5)), Synced);
  // The mark of a sync that never finished: the set-aside index, and none in its place.
  fs::rename(U8Path(TargetIndex("Interrupted")), U8Path(TargetIndex("Interrupted", "fpt-syncing")));

  MakeGame(Src("Broken"), {{"x.bin", RandomBytes(1000, 12)}}, 6);
  WriteFile(Src("Broken/") + kIndexFolder + "/" + kIndexFolder + ".tor", "no index at all");

  struct Expected {
    const char* game;
    uint64_t to_write;    // planned
    uint64_t to_compare;  // planned, and what the task reads
    uint64_t written;     // what the task writes
  } expected[] = {
      {"New", 140000, 0, 140000},
      {"Update", 2 * 32768 + 5000, 0, 2 * 32768 + 5000},
      {"Same", 0, 0, 0},
      // Both files still there are read; their blocks and the missing file are the most
      // the repair can write. It writes the damaged block and the missing file.
      {"Verify", (5 * 32768 + 10) + 70000 + 3000, (5 * 32768 + 10) + 70000, 32768 + 3000},
      {"Interrupted", 52000, 52000, 0},
      {"Broken", 0, 0, 0},
  };
  std::vector<SyncDataPtr> games;
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    games.push_back(Entry(expected[i].game, i + 1));
    // Left over from an earlier run: a plan replaces it (a failed plan with nothing).
    games.back()->SetTotalBytes(777);
  }
  games[3]->SetVerify(true);

  // No file of a game is read to plan it (its index is, by the library).
  std::atomic<int> data_reads{0};
  const std::string index_folder = std::string("/") + kIndexFolder + "/";
  platform::SetFaultHook([&](platform::SysOp op, const char*, int fd) {
    if (op != platform::SysOp::Read || fd < 0) return 0;
    const std::string path = DescriptorPath(fd);
    if (IsBelow(path, root) && path.find(index_folder) == std::string::npos) ++data_reads;
    return 0;
  });
  RunPlan plan = PlanRun(games);
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(data_reads.load(), 0);

  uint64_t to_write = 0, to_compare = 0;
  for (size_t i = 0; i < games.size(); ++i) {
    SCOPED_TRACE(expected[i].game);
    EXPECT_EQ(games[i]->GetState(), Waiting);
    EXPECT_EQ(games[i]->GetTotalBytes(), expected[i].to_write);
    EXPECT_EQ(games[i]->GetCompareTotal(), expected[i].to_compare);
    EXPECT_EQ(games[i]->GetCompareDone(), 0u);
    to_write += expected[i].to_write;
    to_compare += expected[i].to_compare;
  }
  EXPECT_EQ(plan.bytes_to_write, to_write);
  EXPECT_EQ(plan.bytes_to_compare, to_compare);
  EXPECT_TRUE(plan.shortfalls.empty());
  EXPECT_EQ(plan.SpaceText(), u"");
  // Planning wrote nothing: the new game's folder is not there yet.
  EXPECT_FALSE(fs::exists(U8Path(Dst("New"))));

  RunThroughManager(games);
  for (size_t i = 0; i < games.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.game);
    const SyncDataPtr& g = games[i];
    if (std::string(e.game) == "Broken") {
      // Its task fails it with the usual text.
      EXPECT_EQ(g->GetState(), Failed);
      EXPECT_EQ(Utf8(g->GetErrorText()).rfind("打开索引文件:(", 0), 0u) << Utf8(g->GetErrorText());
      continue;
    }
    ASSERT_EQ(g->GetState(), Synced) << Utf8(g->GetErrorText());
    EXPECT_TRUE(SameGame(Src(e.game), Dst(e.game)));
    EXPECT_EQ(g->GetCopiedBytes(), e.written);
    EXPECT_LE(g->GetCopiedBytes(), e.to_write);
    EXPECT_EQ(g->GetCompareDone(), e.to_compare);
    EXPECT_EQ(g->GetCompareTotal(), e.to_compare);
  }
}

// Games on two target drives: each drive's need is the sum of its games' growth, and a
// drive whose free space that reaches (the rule each task applies) is a shortfall, named
// with what it needs and has. Room to spare by one byte is enough.
TEST_F(RunPlanTest, ATargetTooSmallForTheRunIsAShortfall) {
  MakeGame(Src("A"), {{"a.bin", RandomBytes(300000, 1)}}, 1);
  MakeGame(Src("B"), {{"b.bin", RandomBytes(200000, 2)}}, 2);
  MakeGame(Src("C"), {{"c.bin", RandomBytes(100000, 3)}}, 3);
  struct Shortfall {
    std::u16string drive;
    uint64_t needed, available;
  };
  struct Case {
    uint64_t free_t, free_u;
    std::vector<Shortfall> shortfalls;
    std::u16string text;
  } cases[] = {
      {500001, 100001, {}, u""},
      // Each game alone would fit on T:, the two together do not.
      {400000, 100001, {{u"T:", 500000, 400000}}, u"目标盘空间不足: 需要 488.3 KiB, 可用 390.6 KiB (T:)"},
      {500000, 100001, {{u"T:", 500000, 500000}}, u"目标盘空间不足: 需要 488.3 KiB, 可用 488.3 KiB (T:)"},
      {1ull << 40, 0, {{u"U:", 100000, 0}}, u"目标盘空间不足: 需要 97.7 KiB, 可用 0 B (U:)"},
      // In the order the run first uses each drive; the text names the first.
      {1000, 2000, {{u"T:", 500000, 1000}, {u"U:", 100000, 2000}},
       u"目标盘空间不足: 需要 488.3 KiB, 可用 1000 B (T:)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_t);
    platform::SetFreeBytesOverride([&c](const std::u16string& path) -> uint64_t {
      return platform::DriveLetterOf(path) == u'U' ? c.free_u : c.free_t;
    });
    std::vector<SyncDataPtr> games = {EntryOn("A", 1, u'T'), EntryOn("C", 3, u'U'),
                                      EntryOn("B", 2, u'T')};
    RunPlan plan = PlanRun(games);
    EXPECT_EQ(plan.bytes_to_write, 600000u);
    ASSERT_EQ(plan.shortfalls.size(), c.shortfalls.size());
    for (size_t i = 0; i < c.shortfalls.size(); ++i) {
      EXPECT_EQ(plan.shortfalls[i].drive, c.shortfalls[i].drive);
      EXPECT_EQ(plan.shortfalls[i].needed, c.shortfalls[i].needed);
      EXPECT_EQ(plan.shortfalls[i].available, c.shortfalls[i].available);
    }
    EXPECT_EQ(plan.SpaceText(), c.text);
  }
  EXPECT_FALSE(fs::exists(U8Path(Dst("A"))));
}

// A game that deletes more than it writes leaves room for the games after it, not for the
// ones before. On a target drive of a fixed size (its free space is what the files on it
// leave), the run below fits only in this order, and the tasks then sync it.
TEST_F(RunPlanTest, WhatAGameFreesCountsForTheGamesAfterIt) {
  MakeGame(Src("Shrinks"), {{"a.bin", RandomBytes(300000, 1)}}, 1);
  WriteFile(Dst("Shrinks/old.bin"), RandomBytes(2 << 20, 2));  // not in the index: it goes
  MakeGame(Src("Grows"), {{"b.bin", RandomBytes(1536 << 10, 3)}}, 2);

  // T: holds what is on it now and one MiB more.
  auto used = [this] {
    uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(U8Path(Dst()), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code size_ec;
      if (!it->is_regular_file(size_ec)) continue;
      uint64_t size = fs::file_size(it->path(), size_ec);
      if (!size_ec) bytes += (size + 4095) / 4096 * 4096;
    }
    return bytes;
  };
  const uint64_t free_now = 1 << 20;
  const uint64_t capacity = used() + free_now;
  platform::SetFreeBytesOverride([&](const std::u16string&) -> uint64_t {
    const uint64_t in_use = used();
    return in_use < capacity ? capacity - in_use : 0;
  });
  // Together the two games grow by more than the free space: only the deletion lets the
  // second fit.
  ASSERT_GE(300000u + (1536u << 10), free_now);

  std::vector<SyncDataPtr> wrong_order = {Entry("Grows", 2), Entry("Shrinks", 1)};
  RunPlan refused = PlanRun(wrong_order);
  ASSERT_EQ(refused.shortfalls.size(), 1u);
  EXPECT_EQ(refused.shortfalls[0].needed, 300000u + (1536u << 10));
  EXPECT_EQ(refused.shortfalls[0].available, free_now);

  std::vector<SyncDataPtr> games = {Entry("Shrinks", 1), Entry("Grows", 2)};
  RunPlan plan = PlanRun(games);
  EXPECT_TRUE(plan.shortfalls.empty()) << Utf8(plan.SpaceText());
  EXPECT_EQ(plan.bytes_to_write, 300000u + (1536u << 10));

  RunThroughManager(games);
  for (const auto& g : games) EXPECT_EQ(g->GetState(), Synced) << Utf8(g->GetErrorText());
  EXPECT_TRUE(SameGame(Src("Shrinks"), Dst("Shrinks")));
  EXPECT_TRUE(SameGame(Src("Grows"), Dst("Grows")));
}

// A stop ends the planning: the games not planned keep what they carried, and nothing of
// the run is counted.
TEST_F(RunPlanTest, AStopEndsThePlanning) {
  MakeGame(Src("A"), {{"a.bin", RandomBytes(5000, 1)}}, 1);
  auto game = Entry("A", 1);
  game->SetTotalBytes(42);
  std::stop_source stop;
  stop.request_stop();
  RunPlan plan = PlanRun({game}, stop.get_token());
  EXPECT_EQ(plan.bytes_to_write, 0u);
  EXPECT_EQ(game->GetTotalBytes(), 42u);
  PlanRun({game}, std::stop_source().get_token());
  EXPECT_EQ(game->GetTotalBytes(), 5000u);
}
