#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include "support/fault_plan.h"
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "index/index_folder.h"
#include "platform/drives.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/call_gate.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/sync_plan.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class SyncFailureTest : public GameDrives, public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetFaultHook(nullptr);
    platform::SetFreeBytesOverride(nullptr);
  }
  std::string Text(const SyncDataPtr& e) { return platform::ToUtf8(e->GetErrorText()); }
  // The path an open descriptor refers to.
  static std::string FdPath(int fd) { return testing_support::DescriptorPath(fd); }
};

}  // namespace

TEST_F(SyncFailureTest, SourceProblemsFailWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(GameDrives&)> damage;
    std::string text_prefix;
  } cases[] = {
      {"corrupt block, same size and time",
       [](GameDrives& f) {
         std::string data = ReadFile(f.Src("G/big.bin"));
         struct stat st{};
         stat(f.Src("G/big.bin").c_str(), &st);
         data[40000] ^= 1;
         WriteFile(f.Src("G/big.bin"), data);
         SetMtime(f.Src("G/big.bin"), st.st_mtime);
       },
       // The admin is told why and what to do.
       "数据块校验错误:[big.bin] 源文件在索引生成后被改动过，请重新生成该游戏的索引。"},
      {"grown file",
       [](GameDrives& f) { WriteFile(f.Src("G/big.bin"), ReadFile(f.Src("G/big.bin")) + "x"); },
       "文件[big.bin]大小100001与索引不符"},
      {"missing .tor",
       [](GameDrives& f) { fs::remove(f.Src("G/") + kIndexFolder + "/" + kIndexFolder + ".tor"); },
       "打开索引文件:("},
      {"vanished source file",
       [](GameDrives& f) { fs::remove(f.Src("G/big.bin")); },
       "读文件[big.bin]:系统找不到指定的文件。"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Src("G"));
    fs::remove_all(Dst("G"));
    MakeGame(Src("G"), {{"big.bin", RandomBytes(100000, 3)}}, 21);
    c.damage(*this);
    auto entry = Entry("G", 21);
    EXPECT_EQ(Sync(entry), Failed) << c.what;
    EXPECT_EQ(Text(entry).rfind(c.text_prefix, 0), 0u) << c.what << ": " << Text(entry);
    // No index reaches the target of a failed game.
    EXPECT_FALSE(fs::exists(TargetIndex("G"))) << c.what;
  }
}

// Runs are hashed many at a time, but checked in file order: of two bad blocks, the one in
// the earlier file is reported, whatever its place in its file.
TEST_F(SyncFailureTest, FirstBadBlockInFileOrderIsReported) {
  MakeGame(Src("G"), {{"a.bin", RandomBytes(3000000, 4)}, {"b.bin", RandomBytes(3000000, 5)}}, 22);
  for (auto [name, at] : {std::pair{"G/a.bin", 2999000}, std::pair{"G/b.bin", 10}}) {
    std::string data = ReadFile(Src(name));
    struct stat st{};
    stat(Src(name).c_str(), &st);
    data[at] ^= 1;
    WriteFile(Src(name), data);
    SetMtime(Src(name), st.st_mtime);
  }
  auto entry = Entry("G", 22);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_EQ(Text(entry).rfind("数据块校验错误:[a.bin]", 0), 0u) << Text(entry);
  EXPECT_FALSE(fs::exists(TargetIndex("G")));
}

// The text names the drive, what the game needs and what the drive has free.
TEST_F(SyncFailureTest, FreeSpaceEqualToTheBytesToCopyIsTooLittle) {
  MakeGame(Src("G"), {{"a.bin", RandomBytes(50000, 1)}, {"b.bin", RandomBytes(7, 2)}}, 22);
  struct Case {
    uint64_t free;
    const char* text;
  } cases[] = {
      {50007, "磁盘空间不足: 目标盘 T: 需要 48.8 KiB, 可用 48.8 KiB"},
      {50006, "磁盘空间不足: 目标盘 T: 需要 48.8 KiB, 可用 48.8 KiB"},
      {1000, "磁盘空间不足: 目标盘 T: 需要 48.8 KiB, 可用 1000 B"},
      {0, "磁盘空间不足: 目标盘 T: 需要 48.8 KiB, 可用 0 B"},
  };
  for (const Case& c : cases) {
    platform::SetFreeBytesOverride([free = c.free](const std::u16string&) { return free; });
    auto entry = Entry("G", 22);
    EXPECT_EQ(Sync(entry), Failed);
    EXPECT_EQ(Text(entry), c.text);
    EXPECT_FALSE(fs::exists(Dst("G/a.bin")));
  }
  platform::SetFreeBytesOverride([](const std::u16string&) { return 50008ull; });
  auto ok = Entry("G", 22);
  EXPECT_EQ(Sync(ok), Synced) << Text(ok);
}

// A disk that fills up during the copy (the game fitted when it was planned) names the
// drive and what it has left now; other faults keep their texts.
TEST_F(SyncFailureTest, WriterFaultsFailTheGameAndNoIndexArrives) {
  // The first flush in the game: on Windows the written file's own, on Linux the one of
  // the target's file system.
#ifdef _WIN32
  const std::string flushed = "写目标文件[big.bin]:";
#else
  const std::string flushed = "写目标文件[T:\\G]:";
#endif
  const std::string full = "磁盘空间不足。 目标盘 T: 空间不足, 可用 4.0 KiB";
  struct Case {
    platform::SysOp op;
    int err;
    std::string text_prefix;
  } cases[] = {
      {platform::SysOp::Write, ENOSPC, "写数据块错误:[big.bin] 目标盘 T: 空间不足, 可用 4.0 KiB"},
      {platform::SysOp::Write, EIO, "写数据块错误:[big.bin]"},
      {platform::SysOp::Truncate, EIO, "写目标文件[big.bin]:"},
      {platform::SysOp::Truncate, ENOSPC, "写目标文件[big.bin]:" + full},
      {platform::SysOp::Fsync, EIO, flushed},
      {platform::SysOp::Fsync, ENOSPC, flushed + full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text_prefix);
    fs::remove_all(Src("G"));
    fs::remove_all(Dst("G"));
    MakeGame(Src("G"), {{"big.bin", RandomBytes(300000, 4)}}, 23);
    std::string target_dir = Dst("G");
    // The drive had room when the game was planned, and 4 KiB once the fault came.
    std::atomic<bool> fired{false};
    platform::SetFreeBytesOverride([&](const std::u16string&) -> uint64_t {
      return fired ? 4096 : 1ull << 40;
    });
    platform::SetFaultHook([&](platform::SysOp op, const char*, int fd) {
      if (op == c.op && fd >= 0 && FdPath(fd).rfind(target_dir, 0) == 0) {
        fired = true;
        return c.err;
      }
      return 0;
    });
    auto entry = Entry("G", 23);
    EXPECT_EQ(Sync(entry), Failed);
    platform::SetFaultHook(nullptr);
    platform::SetFreeBytesOverride(nullptr);
    EXPECT_EQ(Text(entry).rfind(c.text_prefix, 0), 0u) << Text(entry);
    EXPECT_FALSE(fs::exists(TargetIndex("G")));
    // Without the fault the next sync repairs the game.
    EXPECT_EQ(Sync(Entry("G", 23)), Synced);
    EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  }
}

TEST_F(SyncFailureTest, StopDuringTheComparisonTouchesNothing) {
  MakeGame(Src("G"), {{"a.bin", "a"}, {"b.bin", "b"}}, 24);
  fs::create_directories(Dst());
  // The comparison is held at its first look into the target folder until the stop has
  // been signalled.
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false, stopped = false;  // guarded by mutex
  std::string target_dir = Dst("G");
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    if (op == platform::SysOp::Stat && path && std::string(path).rfind(target_dir + "/", 0) == 0) {
      std::unique_lock lock(mutex);
      reached = true;
      changed.notify_all();
      changed.wait(lock, [&] { return stopped; });
    }
    return 0;
  });
  auto entry = Entry("G", 24);
  SyncTask task(entry);
  ASSERT_TRUE(task.Start());
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reached; });
  }
  task.RequestStop();
  {
    std::lock_guard lock(mutex);
    stopped = true;
  }
  changed.notify_all();
  task.Stop();
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(entry->GetState(), Cancelled);
  EXPECT_EQ(entry->GetErrorText(), u"");
  EXPECT_FALSE(fs::exists(Dst("G")));
}

TEST_F(SyncFailureTest, InterruptedCopyLeavesNoIndexAndARolledBackSourceIsRepaired) {
  const std::string v1 = RandomBytes(3 << 20, 7);
  MakeGame(Src("G"), {{"big.bin", v1}, {"small.txt", "v1"}}, 25);
  SetMtime(Src("G/big.bin"), 1600000000);
  ASSERT_EQ(CreateIndex(Src("G"), 25), 0u);
  ASSERT_EQ(Sync(Entry("G", 25)), Synced);

  // An update of the game starts to copy and is stopped midway.
  std::string v2 = v1;
  for (size_t i = 0; i < v2.size(); i += 4096) v2[i] ^= 0x33;
  WriteFile(Src("G/big.bin"), v2);
  SetMtime(Src("G/big.bin"), 1700000000);
  ASSERT_EQ(CreateIndex(Src("G"), 25), 0u);
  auto entry = Entry("G", 25);
  {
    // The task (and the source index it holds open, which Windows would not let the
    // rollback replace) ends before the source is rolled back.
    SyncTask task(entry);
    {
      // One run is written; the second is held until the stop has been signalled.
      CallGate gate(platform::SysOp::Write, 1);
      ASSERT_TRUE(task.Start());
      ASSERT_TRUE(gate.WaitArrived(2));
      task.RequestStop();
    }
    task.Stop();
  }
  EXPECT_EQ(entry->GetState(), Cancelled);
  EXPECT_FALSE(fs::exists(TargetIndex("G")));  // the old index no longer vouches for the files

  // The update is rolled back on the source: the next sync must still end byte-identical.
  WriteFile(Src("G/big.bin"), v1);
  SetMtime(Src("G/big.bin"), 1600000000);
  ASSERT_EQ(CreateIndex(Src("G"), 25), 0u);
  auto again = Entry("G", 25);
  ASSERT_EQ(Sync(again), Synced) << Text(again);
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
}

TEST_F(SyncFailureTest, IndexCopyFailureDeletesNothing) {
  MakeGame(Src("G"), {{"a.bin", "aaa"}}, 26);
  WriteFile(Dst("G/keep.me"), "a file the new index would not list");
  fs::create_directories(TargetIndex("G", "tor") + "/blocker");  // the .tor cannot be replaced
  auto entry = Entry("G", 26);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_EQ(Text(entry).rfind("复制索引文件失败:(266)", 0), 0u) << Text(entry);
  EXPECT_NE(Text(entry).find("原因:"), std::string::npos) << Text(entry);
  EXPECT_TRUE(fs::exists(Dst("G/keep.me")));
  EXPECT_EQ(ReadFile(Dst("G/a.bin")), "aaa");
}

// The copy's own code stays first (a caller may read it); the admin is shown what lies
// behind it, here a full disk.
TEST_F(SyncFailureTest, IndexCopyFailureNamesItsCause) {
  MakeGame(Src("G"), {{"a.bin", "aaa"}}, 28);
  const std::string tor = TargetIndex("G", "tor");
  platform::SetFaultHook([&](platform::SysOp op, const char*, int fd) {
    // The .tor is copied through a temporary file beside it.
    return op == platform::SysOp::Write && fd >= 0 && FdPath(fd).rfind(tor, 0) == 0 ? ENOSPC : 0;
  });
  auto entry = Entry("G", 28);
  EXPECT_EQ(Sync(entry), Failed);
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Text(entry).rfind("复制索引文件失败:(266)无法使用复制功能。 原因:(112)", 0), 0u)
      << Text(entry);
  EXPECT_NE(Text(entry).find("磁盘空间不足"), std::string::npos) << Text(entry);
}

// A drive whose folder went away after the drive table was made (a disk pulled, a share
// gone) is a missing drive: the game fails saying so, the dry run with it, and the
// drive's folder is never made anew with the game in it.
TEST_F(SyncFailureTest, AMissingDriveFailsTheGameAndIsNeverMadeAnew) {
  for (const char16_t letter : {u'T', u'S'}) {
    SCOPED_TRACE(static_cast<char>(letter));
    MakeGame(Src("G"), {{"a.bin", RandomBytes(70000, 3)}}, 29);
    const std::string gone = letter == u'T' ? Dst() : Src();
    fs::remove_all(gone);
    const std::string expected = std::string("驱动器[") + static_cast<char>(letter) +
                                 ":]不存在或已换成另一块磁盘，请检查后重新扫描";
    EXPECT_EQ(platform::ToUtf8(PlanSync(u"S:\\G", u"T:\\G").error), expected);
    auto entry = Entry("G", 29);
    EXPECT_EQ(Sync(entry), Failed);
    EXPECT_EQ(Text(entry), expected);
    EXPECT_FALSE(fs::exists(gone));
    fs::create_directories(gone);
  }
}

TEST_F(SyncFailureTest, ATargetGameFolderThatIsALinkIsRefused) {
  MakeGame(Src("G"), {{"a.bin", "aaa"}}, 27);
  fs::create_directories(dir.path() + "/elsewhere");
  PLEXOR_LINK_OR_SKIP(dir.path() + "/elsewhere", Dst("G"), true);
  auto entry = Entry("G", 27);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_NE(Text(entry).find("符号链接"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.path() + "/elsewhere"));
}

TEST_F(SyncFailureTest, AFileBehindALinkedTargetFolderIsNotTakenForPresent) {
  MakeGame(Src("G"), {{"data/x.bin", RandomBytes(5000, 8)}, {"top.txt", "t"}}, 28);
  // Outside the game, an identical copy with the same time, reached through a link where
  // the game's data folder belongs.
  fs::create_directories(dir.path() + "/elsewhere");
  fs::copy_file(Src("G/data/x.bin"), dir.path() + "/elsewhere/x.bin");
  struct stat st{};
  stat(Src("G/data/x.bin").c_str(), &st);
  SetMtime(dir.path() + "/elsewhere/x.bin", st.st_mtime);
  fs::create_directories(Dst("G"));
  PLEXOR_LINK_OR_SKIP(dir.path() + "/elsewhere", Dst("G/data"), true);
  auto entry = Entry("G", 28);
  ASSERT_EQ(Sync(entry), Synced) << Text(entry);
  EXPECT_FALSE(fs::is_symlink(Dst("G/data")));
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_TRUE(fs::exists(dir.path() + "/elsewhere/x.bin"));
}
