/*
 * Checks how a game's index folder is recognised, how paths to its files are built, and how it is
 * copied to another game folder. The path and name tests work on text alone, while the
 * HasGameIndex and copy tests make real folders and reach them through mapped drive letters. The
 * copy tests share a fixture with a source game on S: and an empty T:. They open a TorrentFile on
 * the source, call CopyIndexTo, which returns 0 or an error code, and then look at the files it
 * left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "index/index_folder.h"
#include "index/torrent_file.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {
const std::string kIdx = kIndexFolder;
}

// A game counts as indexed when its index folder is a real folder and has both the .tor and the
// .fpt in it. Each folder made here but the last lacks one of these.
TEST(HasGameIndex, EachConditionInTurn) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  const std::string base = dir.path();
  WriteFile(base + "/file", "x");
  fs::create_directories(base + "/empty");
  fs::create_directories(base + "/noindex/sub");
  WriteFile(base + "/idxfile/" + kIdx, "not a folder");
  fs::create_directories(base + "/notor/" + kIdx);
  WriteFile(base + "/notor/" + kIdx + "/" + kIdx + ".fpt", "f");
  fs::create_directories(base + "/nofpt/" + kIdx);
  WriteFile(base + "/nofpt/" + kIdx + "/" + kIdx + ".tor", "t");
  // The two names exist as folders, and the expected result is still true: only their presence is
  // tested, not their kind or content.
  fs::create_directories(base + "/dirs/" + kIdx + "/" + kIdx + ".tor");
  fs::create_directories(base + "/dirs/" + kIdx + "/" + kIdx + ".fpt");
  struct Case {
    std::u16string folder;
    bool expected;
  } cases[] = {
      {u"", false},           {u"D:\\missing", false}, {u"D:\\file", false},
      {u"D:\\empty", false},  {u"D:\\noindex", false}, {u"D:\\idxfile", false},
      {u"D:\\notor", false},  {u"D:\\nofpt", false},   {u"D:\\dirs", true},
      {u"Q:\\dirs", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HasGameIndex(c.folder), c.expected) << std::string(c.folder.begin(), c.folder.end());
}

// The index's paths below a game folder, whatever its folder path ends with (a dot in the
// game's folder name is no extension of the index file).
TEST(IndexFilePath, BelowTheGameFolder) {
  // Separators already in the folder path are kept, and the added ones are backslashes. A closing
  // backslash is not doubled, an extension without a dot gets one, an empty extension adds none,
  // and an empty folder gives a relative path.
  const std::u16string idx = kIndexFolderName;
  struct Case {
    std::u16string folder, extension, expected;
  } cases[] = {
      {u"D:\\G", u".tor", u"D:\\G\\" + idx + u"\\" + idx + u".tor"},
      {u"D:\\Hero.Gold\\", u".fpt", u"D:\\Hero.Gold\\" + idx + u"\\" + idx + u".fpt"},
      {u"D:/a.b/G", u"fpt-syncing", u"D:/a.b/G\\" + idx + u"\\" + idx + u".fpt-syncing"},
      {u"", u".tor", idx + u"\\" + idx + u".tor"},
      {u"D:\\G", u"", u"D:\\G\\" + idx + u"\\" + idx},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IndexFilePath(c.folder, c.extension), c.expected) << platform::ToUtf8(c.folder);
  EXPECT_EQ(IndexBasePath(u"D:\\G"), u"D:\\G\\" + idx + u"\\" + idx);
  EXPECT_EQ(SetAsideIndexPath(u"D:\\G"), u"D:\\G\\" + idx + u"\\" + idx + u".fpt-syncing");
}

// The name is the last part of the path without what follows its last dot, so "Sea.Fight.2" gives
// "Sea.Fight". Nothing is left of ".cfg", so the folder above it names the game.
TEST(GameName, FromFolderPath) {
  struct Case {
    std::u16string folder, name;
  } cases[] = {
      {u"D:\\Games\\Hero", u"Hero"},     {u"D:\\Games\\Hero.Gold", u"Hero"},
      {u"E:\\G\\Sea.Fight.2", u"Sea.Fight"}, {u"E:\\G\\.cfg", u"G"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    // The test makes no such folders: the name comes from the path even when no index could be
    // opened.
    TorrentFile t(c.folder, u".fpt");
    EXPECT_EQ(t.GameName(), c.name);
  }
}

class CopyIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeGame(dir.path() + "/src/Game", {{"a.bin", RandomBytes(70000, 1)}}, 77);
    // A fixed time in the past, so that a copied time can be told from the time of copying.
    SetMtime(dir.path() + "/src/Game/" + kIdx + "/" + kIdx + ".tor", 1500000000);
    fs::create_directories(dir.path() + "/dst");  // the drive's own folder is never made
  }
  std::string TargetTor() const { return dir.path() + "/dst/Game/" + kIdx + "/" + kIdx + ".tor"; }
  TempDir dir;
  // Must stay below dir, whose path its initialiser uses.
  ScopedDrives drives{{{u'S', dir.path() + "/src"}, {u'T', dir.path() + "/dst"}}};
  LibraryRef library;
};

TEST_F(CopyIndexTest, CreatesMissingTargetFoldersAndCopiesTimes) {
  TorrentFile source(u"S:\\Game", u".tor");
  ASSERT_NE(source.Index(), nullptr);
  ASSERT_EQ(source.CopyIndexTo(u"T:\\Game"), 0u);
  EXPECT_EQ(ReadFile(TargetTor()), ReadFile(dir.path() + "/src/Game/" + kIdx + "/" + kIdx + ".tor"));
  struct stat st{};
  ASSERT_EQ(stat(TargetTor().c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
  // This needs both index files, so it also shows that the .fpt was copied, although the source
  // was opened on its .tor.
  EXPECT_TRUE(HasGameIndex(u"T:\\Game"));
  TorrentFile saved(u"T:\\Game", u".fpt");
  ASSERT_NE(saved.Index(), nullptr);
  // 77 is the id given to MakeGame in SetUp, now read from the copied .fpt.
  EXPECT_EQ(saved.Index()->GetGameId(), 77u);
}

TEST_F(CopyIndexTest, ReplacesReadOnlyTargetAndAPlainFileInPlaceOfTheFolder) {
  if (testing_support::RunningUnderWine())
    GTEST_SKIP() << "Wine reports the archive bit on every file, whatever was set";
  WriteFile(TargetTor(), "old");
  ASSERT_EQ(platform::SetFileAttributes(u"T:\\Game\\7a3f09c1e5d84b26a0f3c7e9128d5b64\\7a3f09c1e5d84b26a0f3c7e9128d5b64.tor",
                                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            0u);
  TorrentFile source(u"S:\\Game", u".tor");
  ASSERT_EQ(source.CopyIndexTo(u"T:\\Game"), 0u);
  EXPECT_NE(ReadFile(TargetTor()), "old");
  // FILE_ATTRIBUTE_NORMAL stands only when no other attribute is set, so the read-only and hidden
  // bits of the old file are gone.
  EXPECT_EQ(platform::GetFileAttributes(u"T:\\Game\\7a3f09c1e5d84b26a0f3c7e9128d5b64\\7a3f09c1e5d84b26a0f3c7e9128d5b64.tor"),
            FILE_ATTRIBUTE_NORMAL);

  fs::remove_all(dir.path() + "/dst/Other");
  // A file and a folder cannot share a name, so the copy has to clear this file away before it can
  // make the index folder.
  WriteFile(dir.path() + "/dst/Other/" + kIdx, "a file where the folder belongs");
  ASSERT_EQ(source.CopyIndexTo(u"T:\\Other"), 0u);
  EXPECT_TRUE(fs::is_directory(dir.path() + "/dst/Other/" + kIdx));
}

TEST_F(CopyIndexTest, ErrorCodes) {
  TorrentFile source(u"S:\\Game", u".tor");
  // The index folder cannot be made below a file.
  WriteFile(dir.path() + "/dst/blocker", "x");
  EXPECT_EQ(source.CopyIndexTo(u"T:\\blocker\\Game"), ERROR_DIRECTORY);
  // A missing source .tor. Windows keeps the name of a file that an open index holds until
  // it is closed, so this part needs Linux.
#ifdef _WIN32
  return;
#endif
  fs::remove(dir.path() + "/src/Game/" + kIdx + "/" + kIdx + ".tor");
  EXPECT_EQ(source.CopyIndexTo(u"T:\\Game"), ERROR_FILE_NOT_FOUND);
  // The copy itself fails: the target .tor is a folder.
  WriteFile(dir.path() + "/src/Game/" + kIdx + "/" + kIdx + ".tor", "t");
  // The source .tor is back, if only with a "t" in it, so the copy gets past the missing-file
  // error and fails at the target instead.
  fs::create_directories(TargetTor());
  EXPECT_EQ(source.CopyIndexTo(u"T:\\Game"), ERROR_CANNOT_COPY);
}
