// What a sync does with whatever lies where a target file or folder belongs, with names that
// differ only in case, and with a target whose index no longer tells the truth. Every case
// puts an older version of the game onto the target first, then changes the target as a
// café's disk gets changed, then syncs the new version; the result is checked with plain
// POSIX, the index library and `plexor-cli index verify`, never with the engine's own code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "game/units.h"
#include "index/index_folder.h"
#include "platform/drives.h"
#include "platform/fault_hook.h"
#include "support/fault_plan.h"
#include "platform/files.h"
#include "reliability_support.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/sync_plan.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 61;
constexpr int64_t kTime = 1600000000;

using Files = std::map<std::string, std::string>;

class TargetEntriesTest : public GameDrives, public ::testing::Test {
 public:
  void TearDown() override {
    platform::SetFaultHook(nullptr);
    platform::SetFreeBytesOverride(nullptr);
  }

  // Writes a version of the game under S:\<folder>: files as in the first version keep its
  // time, changed ones are a minute newer (as a game's update brings them).
  void MakeVersion(const std::string& folder, const Files& files) {
    fs::remove_all(src + "/" + folder);
    for (const auto& [name, content] : files) WriteFile(src + "/" + folder + "/" + name, content);
    for (const auto& [name, content] : files) {
      auto old = first_.find(name);
      bool same = old != first_.end() && old->second == content;
      SetMtime(src + "/" + folder + "/" + name, same ? kTime : kTime + 60);
    }
    ASSERT_EQ(CreateIndex(src + "/" + folder, kGameId), 0u);
  }
  // Puts `v1` onto T:\G through a sync, then makes `v2` the source S:\G.
  void Prepare(const Files& v1, const Files& v2) {
    first_ = v1;
    MakeVersion("V1", v1);
    auto first = Entry("G", kGameId, "V1");
    ASSERT_EQ(Sync(first), Synced) << Utf8(first->GetErrorText());
    MakeVersion("G", v2);
  }
  // Syncs S:\G to T:\G and checks the target by independent means.
  void SyncAndCheck() {
    auto entry = Entry("G", kGameId);
    ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
    EXPECT_TRUE(SameGame(src + "/G", dst + "/G"));
    EXPECT_TRUE(MatchesItsIndex(dst + "/G", kGameId));
    std::string output;
    int verified = CliVerify(dst + "/G", &output);
    if (verified >= 0) {
      EXPECT_EQ(verified, 0) << output;
    }
    EXPECT_FALSE(fs::exists(IndexFolderPath() + "/" + kIndexFolder + ".fpt-syncing"));
  }
  std::string IndexFolderPath() const { return dst + "/G/" + kIndexFolder; }
  static bool IsLink(const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); }

 private:
  Files first_;
};

const Files kV1 = {{"a.bin", RandomBytes(200000, 1)},
                   {"Data/Map.pak", RandomBytes(70000, 2)},
                   {"data2/small.txt", "small"}};

// A copy of `files` with one byte of `name` flipped (one block changes).
Files Changed(Files files, const std::string& name, size_t at = 40000) {
  files[name][at] ^= 0x5A;
  return files;
}

TEST_F(TargetEntriesTest, CaseOnlyRenameOnACaseSensitiveTargetKeepsTheGame) {
  Files v2 = kV1;
  v2.erase("Data/Map.pak");
  v2["data/map.pak"] = kV1.at("Data/Map.pak");  // same bytes, same time, new spelling
  Prepare(kV1, v2);
  // The dry run plans with the sync's own code: it writes the new spelling and deletes the
  // old folder, as the sync then does.
  SyncPlan plan = PlanSync(u"S:\\G", u"T:\\G");
  ASSERT_EQ(plan.error, u"");
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].path, u"data\\map.pak");
  EXPECT_EQ(plan.writes[0].bytes, 70000u);
  EXPECT_EQ(plan.deletions, std::vector<std::u16string>{u"Data\\"});
  SyncAndCheck();
  EXPECT_EQ(ReadFile(dst + "/G/data/map.pak"), kV1.at("Data/Map.pak"));
  EXPECT_FALSE(fs::exists(dst + "/G/Data"));
}

TEST_F(TargetEntriesTest, TwoNamesThatDifferOnlyInCaseStayApartOnACaseSensitiveTarget) {
  Files v1 = {{"A.TXT", RandomBytes(5000, 3)}, {"a.txt", RandomBytes(5000, 4)}};
  Files v2 = {{"A.TXT", v1["A.TXT"]}, {"a.txt", RandomBytes(5000, 5)}};
  Prepare(v1, v2);
  SyncAndCheck();
  EXPECT_EQ(ReadFile(dst + "/G/a.txt"), v2["a.txt"]);
  EXPECT_EQ(ReadFile(dst + "/G/A.TXT"), v2["A.TXT"]);
}

// Whatever lies where a file or folder of the game belongs: it is replaced, never read or
// written through, and nothing outside the game folder changes.
TEST_F(TargetEntriesTest, WhateverLiesWhereAnEntryBelongsIsReplaced) {
  struct Case {
    const char* what;
    Files v2;
    std::function<void(TargetEntriesTest&)> change;
  };
  const std::string outside_copy = outside + "/a.bin";
  std::vector<Case> cases = {
      {"a link to a file with the old contents", Changed(kV1, "a.bin"),
       [&](TargetEntriesTest& t) {
         WriteFile(outside_copy, kV1.at("a.bin"));
         fs::remove(t.dst + "/G/a.bin");
         fs::create_symlink(outside_copy, t.dst + "/G/a.bin");
       }},
      {"a hard link from outside the game", Changed(kV1, "a.bin"),
       [&](TargetEntriesTest& t) {
         fs::create_hard_link(t.dst + "/G/a.bin", outside_copy);
       }},
      {"a FIFO", kV1,
       [](TargetEntriesTest& t) {
         fs::remove(t.dst + "/G/a.bin");
         ASSERT_EQ(::mkfifo((t.dst + "/G/a.bin").c_str(), 0644), 0);
       }},
      {"a folder where a file belongs", kV1,
       [](TargetEntriesTest& t) {
         fs::remove(t.dst + "/G/a.bin");
         WriteFile(t.dst + "/G/a.bin/inner.txt", "in the way");
       }},
      {"a file where a folder belongs", kV1,
       [](TargetEntriesTest& t) {
         fs::remove_all(t.dst + "/G/data2");
         WriteFile(t.dst + "/G/data2", "in the way");
       }},
      {"a file where the index folder belongs", Changed(kV1, "a.bin"),
       [](TargetEntriesTest& t) {
         fs::remove_all(t.IndexFolderPath());
         WriteFile(t.IndexFolderPath(), "in the way");
       }},
      {"the .tor is a link to a file outside", Changed(kV1, "a.bin"),
       [&](TargetEntriesTest& t) {
         WriteFile(outside_copy, "an outside file");
         ::chmod(outside_copy.c_str(), 0444);
         std::string tor = t.IndexFolderPath() + "/" + kIndexFolder + ".tor";
         fs::remove(tor);
         fs::create_symlink(outside_copy, tor);
       }},
      {"a dangling link named like the mark", Changed(kV1, "a.bin"),
       [&](TargetEntriesTest& t) {
         fs::create_symlink(t.outside + "/created-through-the-mark",
                            t.IndexFolderPath() + "/" + kIndexFolder + ".fpt-syncing");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dst + "/G");
    fs::remove_all(outside);
    fs::create_directories(outside);
    Prepare(kV1, c.v2);
    c.change(*this);
    Snapshot before = TakeSnapshot(root, {dst + "/G", src});
    SyncAndCheck();
    EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, {dst + "/G", src})), "");
    EXPECT_FALSE(IsLink(dst + "/G/a.bin"));
    struct stat st{};
    ASSERT_EQ(::lstat((dst + "/G/a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

TEST_F(TargetEntriesTest, AFileTurnedIntoAFolderAndBackIsUpdated) {
  Files v1 = {{"x/inner.bin", RandomBytes(50000, 6)}, {"y", RandomBytes(3000, 7)}};
  Files v2 = {{"x", RandomBytes(60000, 8)}, {"y/inner.txt", "now a folder"}};
  Prepare(v1, v2);
  SyncAndCheck();
  EXPECT_TRUE(fs::is_regular_file(dst + "/G/x"));
  EXPECT_TRUE(fs::is_directory(dst + "/G/y"));
  // And back again.
  MakeVersion("G", v1);
  SyncAndCheck();
}

// Damage the target's index does not know of is found by a cheap look at every file it
// calls right, and repaired by an update.
TEST_F(TargetEntriesTest, DamageBehindTheTargetIndexIsRepairedByAnUpdate) {
  // The update changes one small file elsewhere, or a block near the end of the damaged
  // file itself: the blocks the index comparison keeps of a partly changed file are
  // trusted no more than those of a file it keeps whole.
  const Files elsewhere = Changed(kV1, "data2/small.txt", 1);
  const Files last_block = Changed(kV1, "a.bin", 190000);
  struct Case {
    const char* what;
    const Files& update;
    std::function<void(TargetEntriesTest&)> damage;
  } cases[] = {
      {"a file deleted", elsewhere, [](TargetEntriesTest& t) { fs::remove(t.dst + "/G/a.bin"); }},
      {"a file truncated, its time put back", elsewhere,
       [](TargetEntriesTest& t) {
         fs::resize_file(t.dst + "/G/a.bin", 1000);
         SetMtime(t.dst + "/G/a.bin", kTime);
       }},
      {"a folder deleted", elsewhere,
       [](TargetEntriesTest& t) { fs::remove_all(t.dst + "/G/Data"); }},
      {"a partly changed file cut to its first block", last_block,
       [](TargetEntriesTest& t) { fs::resize_file(t.dst + "/G/a.bin", 32768); }},
      {"a partly changed file cut to its first block, its time put back", last_block,
       [](TargetEntriesTest& t) {
         fs::resize_file(t.dst + "/G/a.bin", 32768);
         SetMtime(t.dst + "/G/a.bin", kTime);
       }},
      {"a partly changed file with a kept block overwritten", last_block,
       [](TargetEntriesTest& t) {
         std::string bytes = ReadFile(t.dst + "/G/a.bin");
         bytes[40000] ^= 0x33;
         WriteFile(t.dst + "/G/a.bin", bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dst + "/G");
    Prepare(kV1, c.update);
    c.damage(*this);
    SyncAndCheck();
  }
}

TEST_F(TargetEntriesTest, FreeSpaceCountsOnlyTheGrowth) {
  Files v2 = Changed(kV1, "a.bin");
  v2["a.bin"] += RandomBytes(10000, 9);
  Prepare(kV1, v2);
  // The growth is the new size less what the file occupies now; the other files stay.
  struct stat st{};
  ASSERT_EQ(::stat((dst + "/G/a.bin").c_str(), &st), 0);
  const uint64_t growth = v2["a.bin"].size() - static_cast<uint64_t>(st.st_blocks) * 512;
  ASSERT_LT(growth, 10000u);
  platform::SetFreeBytesOverride([growth](const std::u16string&) { return growth; });
  auto refused = Entry("G", kGameId);
  EXPECT_EQ(Sync(refused), Failed);
  const std::string growth_text = FormatBytes(growth);
  EXPECT_EQ(Utf8(refused->GetErrorText()),
            "磁盘空间不足: 目标盘 T: 需要 " + growth_text + ", 可用 " + growth_text);
  platform::SetFreeBytesOverride([growth](const std::u16string&) { return growth + 1; });
  SyncAndCheck();
  // An update that frees space passes on a full disk.
  MakeVersion("G", Changed(kV1, "a.bin", 7));
  platform::SetFreeBytesOverride([](const std::u16string&) { return 0ull; });
  SyncAndCheck();
}

TEST_F(TargetEntriesTest, DryRunListsWhatTheSyncDoesAndFailsWhatItFails) {
  Files v2 = Changed(kV1, "a.bin");
  v2.erase("data2/small.txt");
  Prepare(kV1, v2);
  WriteFile(dst + "/G/stray/deep.txt", "stray");
  Snapshot before = TakeSnapshot(root);
  SyncPlan plan = PlanSync(u"S:\\G", u"T:\\G");
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root)), "");  // a dry run writes nothing
  ASSERT_EQ(plan.error, u"");
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].path, u"a.bin");
  EXPECT_EQ(plan.writes[0].bytes, 32768u);
  EXPECT_EQ(plan.deletions, (std::vector<std::u16string>{u"data2\\", u"stray\\"}));
  SyncAndCheck();
  EXPECT_FALSE(fs::exists(dst + "/G/stray"));
  // Nothing left to do.
  SyncPlan idle = PlanSync(u"S:\\G", u"T:\\G");
  EXPECT_EQ(idle.error, u"");
  EXPECT_TRUE(idle.writes.empty());
  EXPECT_TRUE(idle.deletions.empty());
  // A game the sync would fail fails the dry run with the same text.
  fs::remove_all(dst + "/G");
  fs::create_directory_symlink(outside, dst + "/G");
  EXPECT_EQ(PlanSync(u"S:\\G", u"T:\\G").error, u"目标文件夹[T:\\G]是符号链接");
  // So does a plain file where the target game folder belongs.
  fs::remove(dst + "/G");
  WriteFile(dst + "/G", "a file, not the game");
  std::u16string planned = PlanSync(u"S:\\G", u"T:\\G").error;
  auto entry = Entry("G", kGameId);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_FALSE(planned.empty());
  EXPECT_EQ(planned, entry->GetErrorText());
  EXPECT_EQ(ReadFile(dst + "/G"), "a file, not the game");
}

// An obsolete file that cannot be removed fails the game, naming it; the mark of the
// begun sync stays, so the scan does not call the game up to date and the next sync
// finishes the deletion.
TEST_F(TargetEntriesTest, AnObsoleteFileThatCannotGoFailsTheGameUntilItIsGone) {
  Files v2 = kV1;
  v2.erase("data2/small.txt");
  Prepare(kV1, v2);
  const std::string stuck = dst + "/G/data2/small.txt";
  const std::string folder = dst + "/G/data2";
  bool immutable = ::geteuid() == 0 &&
                   std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) == 0;
  if (!immutable) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  auto entry = Entry("G", kGameId);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_EQ(Utf8(entry->GetErrorText()).rfind("删除多余文件[T:\\G\\data2", 0), 0u)
      << Utf8(entry->GetErrorText());
  EXPECT_TRUE(SyncBegun(u"T:\\G"));
  if (immutable) std::system(("chattr -i '" + stuck + "'").c_str());
  else ::chmod(folder.c_str(), 0755);
  SyncAndCheck();
  EXPECT_FALSE(fs::exists(folder));
}

// A target that keeps no extended attributes loses the hidden bit: the game still ends
// Synced, with a warning that names the file.
TEST_F(TargetEntriesTest, AnAttributeTheTargetCannotHoldIsAWarning) {
  Prepare(kV1, kV1);
  fs::remove_all(dst + "/G");
  ASSERT_EQ(platform::SetHostAttributes(src + "/G/a.bin", FILE_ATTRIBUTE_HIDDEN), 0u);
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  const std::string target = dst + "/";
  platform::SetFaultHook([target](platform::SysOp op, const char* path, int fd) {
    if (op != platform::SysOp::Xattr) return 0;
    // By path or on a descriptor of a file on the target.
    std::string where = path != nullptr ? path : testing_support::DescriptorPath(fd);
    return where.rfind(target, 0) == 0 ? ENOTSUP : 0;
  });
  auto entry = Entry("G", kGameId);
  EXPECT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Utf8(entry->GetWarningText()), "目标盘无法保存文件[a.bin]的属性");
}

// A stop that arrives after the comparison's last look for one leaves the target's index
// where it was: the next sync need not read every block.
TEST_F(TargetEntriesTest, AStopBeforeTheFirstWriteLeavesTheIndexInPlace) {
  Files v2 = Changed(kV1, "a.bin");
  v2["a.bin"] += RandomBytes(50000, 10);  // grows: the free space is looked at
  Prepare(kV1, v2);
  std::string stamp = IndexStamp(dst + "/G");
  auto entry = Entry("G", kGameId);
  SyncTask task(entry);
  platform::SetFaultHook([&task](platform::SysOp op, const char*, int) {
    if (op == platform::SysOp::Statvfs) task.RequestStop();  // the free-space check
    return 0;
  });
  ASSERT_TRUE(task.Start());
  while (!task.Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task.Stop();
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(entry->GetState(), Cancelled);
  EXPECT_EQ(IndexStamp(dst + "/G"), stamp);
  EXPECT_FALSE(SyncBegun(u"T:\\G"));
}

}  // namespace
}  // namespace reliability
