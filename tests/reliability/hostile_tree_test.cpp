// Hostile trees: symbolic links where the target's folders and files belong, link loops
// in the source, names with line breaks and bytes that are not UTF-8. Whatever the tree,
// nothing outside the target game folder is ever written or deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/text.h"
#include "reliability_support.h"
#include "scan/folder_scan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 51;

class HostileTreeTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    MakeGame(src + "/G",
             {{"a.bin", RandomBytes(70000, 1)},
              {"data/b.pak", RandomBytes(40000, 2)},
              {"data/deep/c.txt", "see"}},
             kGameId);
    WriteFile(outside + "/keep.bin", RandomBytes(5000, 3));
    WriteFile(outside + "/data/b.pak", "not the game's");
    WriteFile(outside + "/" + kIndexFolder + ".fpt", "an outside file with an index name");
  }
  std::string Text(const SyncDataPtr& e) { return Utf8(e->GetErrorText()); }
};

TEST_F(HostileTreeTest, LinksInTheTargetNeverLeadOutOfTheGameFolder) {
  if (!SystemMakesLinks()) GTEST_SKIP() << kNoLinks;
  const std::string idx = std::string("/") + kIndexFolder;
  struct Case {
    const char* what;
    std::function<void(HostileTreeTest&)> setup;
    SyncState state;
  } cases[] = {
      {"the game folder is a link", [](HostileTreeTest& t) {
         fs::create_directory_symlink(t.outside, t.dst + "/G");
       }, Failed},
      {"a sub-folder is a link", [](HostileTreeTest& t) {
         fs::create_directories(t.dst + "/G");
         fs::create_directory_symlink(t.outside + "/data", t.dst + "/G/data");
       }, Synced},
      {"a deeper sub-folder is a link", [](HostileTreeTest& t) {
         fs::create_directories(t.dst + "/G/data");
         fs::create_directory_symlink(t.outside, t.dst + "/G/data/deep");
       }, Synced},
      {"the index folder is a link", [idx](HostileTreeTest& t) {
         fs::create_directories(t.dst + "/G");
         fs::create_directory_symlink(t.outside, t.dst + "/G" + idx);
       }, Synced},
      {"a file is a link to a file outside", [](HostileTreeTest& t) {
         fs::create_directories(t.dst + "/G/data");
         fs::create_symlink(t.outside + "/data/b.pak", t.dst + "/G/data/b.pak");
       }, Synced},
      {"a file is a link to a folder outside", [](HostileTreeTest& t) {
         fs::create_directories(t.dst + "/G");
         fs::create_directory_symlink(t.outside, t.dst + "/G/a.bin");
       }, Synced},
      {"a stray link to a folder outside", [](HostileTreeTest& t) {
         fs::create_directories(t.dst + "/G");
         fs::create_directory_symlink(t.outside, t.dst + "/G/stray");
       }, Synced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dst + "/G");
    c.setup(*this);
    Snapshot before = TakeSnapshot(root, {dst + "/G"});
    auto entry = Entry("G", kGameId);
    EXPECT_EQ(Sync(entry), c.state) << Text(entry);
    EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, {dst + "/G"})), "");
    if (c.state == Failed) {
      EXPECT_EQ(Text(entry), "目标文件夹[T:\\G]是符号链接");
      continue;
    }
    EXPECT_TRUE(SameGame(src + "/G", dst + "/G"));
    EXPECT_TRUE(MatchesItsIndex(dst + "/G", kGameId));
    // And once more, now with the target's index.
    auto again = Entry("G", kGameId);
    EXPECT_EQ(Sync(again), Synced) << Text(again);
    EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, {dst + "/G"})), "");
  }
}

TEST_F(HostileTreeTest, LinkLoopsInTheSourceAreNotFollowed) {
  if (!SystemMakesLinks()) GTEST_SKIP() << kNoLinks;
  fs::create_directory_symlink(src + "/G", src + "/G/data/loop");     // a loop inside the game
  fs::create_directory_symlink("..", src + "/G/data/deep/up");        // a relative one
  fs::create_symlink(outside + "/keep.bin", src + "/G/outside.bin");  // a file outside
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  // A loop above the games, where the scan walks.
  fs::create_directories(src + "/Games");
  fs::rename(src + "/G", src + "/Games/G");
  fs::create_directory_symlink(src + "/Games", src + "/Games/again");
  fs::create_directory_symlink(src + "/Games", src + "/Mirror");
  Snapshot before = TakeSnapshot(root, {dst + "/Games"});

  auto scan = std::make_shared<FolderScan>(u'S', 3);
  std::vector<SyncDataPtr> games;
  ASSERT_TRUE(scan->Scan(u'T', games));
  ASSERT_EQ(games.size(), 1u);  // found once, not once per way to it
  EXPECT_EQ(games[0]->source_path, u"S:\\Games\\G");

  auto direct = std::make_shared<SyncData>(kGameId, u"G", u"S:\\Games\\G", u"T:\\Games\\G");
  ASSERT_EQ(Sync(direct), Synced) << Utf8(direct->GetErrorText());
  // The links are not part of the game: none of them reaches the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/Games/G/data/loop")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/Games/G/outside.bin")));
  EXPECT_TRUE(SameGame(src + "/Games/G", dst + "/Games/G"));
  EXPECT_TRUE(MatchesItsIndex(dst + "/Games/G", kGameId));
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, {dst + "/Games"})), "");
}

TEST_F(HostileTreeTest, NamesWithLineBreaksAndInvalidUtf8RoundTrip) {
#ifdef _WIN32
  GTEST_SKIP() << kNoOddNames;
#endif
  const std::string odd[] = {"line\nbreak.txt", "bad\xff\xfe" ".bin", "sub\x80" "dir/inner\r\nname.dat",
                             "中文\xe4\xb8" ".half", "tab\tand space .cfg"};
  for (size_t i = 0; i < std::size(odd); ++i)
    WriteFile(src + "/G/" + odd[i], RandomBytes(1000 + i * 20000, static_cast<uint32_t>(i)));
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  // Strays with such names: inside the game they go, outside they stay.
  WriteFile(dst + "/G/stray\xff" "\nname", "stray");
  WriteFile(dst + "/neighbour\xff" "\nname", "not the game's");
  Snapshot before = TakeSnapshot(root, {dst + "/G"});

  auto entry = Entry("G", kGameId);
  ASSERT_EQ(Sync(entry), Synced) << Text(entry);
  for (const auto& name : odd)
    EXPECT_EQ(ReadFile(dst + "/G/" + name), ReadFile(src + "/G/" + name)) << name;
  EXPECT_TRUE(SameGame(src + "/G", dst + "/G"));
  EXPECT_TRUE(MatchesItsIndex(dst + "/G", kGameId));
  EXPECT_FALSE(fs::exists(dst + "/G/stray\xff" "\nname"));
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, {dst + "/G"})), "");

  // A failure names such a file without harm: the text carries the name as it decodes.
  fs::remove(src + "/G/bad\xff\xfe.bin");
  fs::remove_all(dst + "/G");
  auto failed = Entry("G", kGameId);
  EXPECT_EQ(Sync(failed), Failed);
  EXPECT_EQ(failed->GetErrorText().rfind(u"读文件[bad", 0), 0u) << Text(failed);
}

}  // namespace
}  // namespace reliability
