// zq_DeleteObsoleteFiles: what the game folder's .fpt does not list goes; what it lists and
// the index folder stay; links are removed as links; a damaged index deletes nothing.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>
#include <filesystem>
#include <set>

#include "support/temp_dir.h"
#include "zq_test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;
using namespace zq_test;

std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  using testing_support::U8Path;
  for (auto it = fs::recursive_directory_iterator(U8Path(root));
       it != fs::recursive_directory_iterator(); ++it)
    out.insert(testing_support::U8String(fs::relative(it->path(), U8Path(root))));
  return out;
}

class ZarquinDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = dir_.path() + "/Game";
    outside_ = dir_.path() + "/outside";
    WriteFile(game_ + "/keep.txt", "keep");
    WriteFile(game_ + "/data/keep.bin", std::string(70000, 'k'));
    WriteFile(game_ + "/数据/保留.txt", "保留");
    fs::create_directories(game_ + "/empty_listed");
    ASSERT_EQ(zq_create_torrent(U16(game_).c_str(), 3), 0u);
    WriteFile(outside_ + "/precious.txt", "do not touch");
  }

  uint32_t Delete(ZqDeleteCallback callback = nullptr) {
    ZqDeleteOptions options{};
    options.callback = callback;
    return zq_DeleteObsoleteFiles(U16(game_).c_str(), &options);
  }

  TempDir dir_;
  std::string game_, outside_;
};

TEST_F(ZarquinDelete, ExtrasGoListedStay) {
  std::set<std::string> before = Tree(game_);
  WriteFile(game_ + "/extra.txt", "x");
  WriteFile(game_ + "/data/extra.bin", "x");
  WriteFile(game_ + "/newdir/inner/deep.txt", "x");
  fs::create_directories(game_ + "/empty_extra/sub");
  WriteFile(game_ + "/数据/多余.txt", "x");
  WriteFile(IndexFolder(game_) + "/other_file", "stays");
#ifndef _WIN32
  ::mkfifo((game_ + "/fifo").c_str(), 0644);  // Windows file systems hold no FIFO
#endif
  fs::permissions(game_ + "/extra.txt", fs::perms::owner_write | fs::perms::group_write |
                                            fs::perms::others_write, fs::perm_options::remove);

  EXPECT_EQ(Delete(), 0u);
  std::set<std::string> after = Tree(game_);
  before.insert("7a3f09c1e5d84b26a0f3c7e9128d5b64/other_file");
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::exists(IndexFile(game_, ".fpt")));
  EXPECT_TRUE(fs::exists(IndexFile(game_, ".tor")));
}

TEST_F(ZarquinDelete, LinksGoAsLinksAndTheirTargetsSurvive) {
  using testing_support::MakeLink;
  if (!MakeLink(outside_ + "/precious.txt", game_ + "/link.txt", false))
    GTEST_SKIP() << testing_support::kNoLinks;
  ASSERT_TRUE(MakeLink(outside_, game_ + "/linkdir", true));
  ASSERT_TRUE(MakeLink(outside_, game_ + "/data/deeper_link", true));
  ASSERT_TRUE(MakeLink(outside_ + "/nonexistent", game_ + "/dangling", false));
  EXPECT_EQ(Delete(), 0u);
  EXPECT_FALSE(fs::is_symlink(game_ + "/link.txt"));
  EXPECT_FALSE(fs::is_symlink(game_ + "/linkdir"));
  EXPECT_FALSE(fs::is_symlink(game_ + "/data/deeper_link"));
  EXPECT_FALSE(fs::is_symlink(game_ + "/dangling"));
  EXPECT_EQ(testing_support::ReadFile(outside_ + "/precious.txt"), "do not touch");
  EXPECT_TRUE(fs::exists(game_ + "/data/keep.bin"));
}

TEST_F(ZarquinDelete, AListedFolderThatIsALinkIsNotEntered) {
  // "data" is listed; replace it with a link to a folder holding an unlisted file.
  fs::remove_all(game_ + "/data");
  WriteFile(outside_ + "/unlisted.bin", "x");
  if (!testing_support::MakeLink(outside_, game_ + "/data", true))
    GTEST_SKIP() << testing_support::kNoLinks;
  EXPECT_EQ(Delete(), 0u);
  EXPECT_TRUE(fs::exists(outside_ + "/unlisted.bin"));
  EXPECT_TRUE(fs::exists(outside_ + "/precious.txt"));
}

uint32_t KeepTxt(const char16_t* path) {
  std::string host = Host(path);
  return host.ends_with(".txt") ? 1 : 0;
}

TEST_F(ZarquinDelete, TheCallbackCanKeepAPath) {
  WriteFile(game_ + "/extra/a.txt", "x");
  WriteFile(game_ + "/extra/b.bin", "x");
  EXPECT_EQ(Delete(KeepTxt), 0u);
  EXPECT_TRUE(fs::exists(game_ + "/extra/a.txt"));
  EXPECT_FALSE(fs::exists(game_ + "/extra/b.bin"));
}

TEST_F(ZarquinDelete, ADamagedIndexDeletesNothing) {
  WriteFile(game_ + "/extra.txt", "x");
  std::string fpt = IndexFile(game_, ".fpt");
  std::vector<uint8_t> bytes = ReadBytes(fpt);
  // The last byte belongs to the block section: the open succeeds, the full check fails.
  bytes.back() ^= 1;
  WriteBytes(fpt, bytes);
  EXPECT_EQ(Delete(), 1392u);
  EXPECT_TRUE(fs::exists(game_ + "/extra.txt"));

  bytes[0] ^= 1;  // wrong magic: no open at all
  WriteBytes(fpt, bytes);
  EXPECT_EQ(Delete(), 13u);
  EXPECT_TRUE(fs::exists(game_ + "/extra.txt"));

  fs::remove(fpt);
  EXPECT_EQ(Delete(), 2u);
  EXPECT_TRUE(fs::exists(game_ + "/extra.txt"));
}

// An index the caller holds open is deleted against without any file being read: the
// folder's own .fpt may be gone. One whose full check fails deletes nothing there either.
TEST_F(ZarquinDelete, AnOpenIndexIsDeletedAgainstWithoutItsFile) {
  std::string damaged = dir_.path() + "/damaged.fpt";
  std::vector<uint8_t> bytes = ReadBytes(IndexFile(game_, ".tor"));
  bytes.back() ^= 1;  // the block section: the open succeeds, the full check fails
  WriteBytes(damaged, bytes);
  Opened bad(damaged);
  ASSERT_EQ(bad.rc(), 0u);
  Opened good(IndexFile(game_, ".tor"));
  ASSERT_EQ(good.rc(), 0u);
  fs::remove(IndexFile(game_, ".fpt"));
  WriteFile(game_ + "/extra.txt", "x");
  std::set<std::string> kept = Tree(game_);
  kept.erase("extra.txt");

  ZqDeleteOptions options{};
  options.index = bad.get();
  EXPECT_EQ(zq_DeleteObsoleteFiles(U16(game_).c_str(), &options), 1392u);
  EXPECT_TRUE(fs::exists(game_ + "/extra.txt"));
  options.index = good.get();
  EXPECT_EQ(zq_DeleteObsoleteFiles(U16(game_).c_str(), &options), 0u);
  EXPECT_EQ(Tree(game_), kept);
}

TEST_F(ZarquinDelete, NullOptionsAreAccepted) {
  WriteFile(game_ + "/extra.txt", "x");
  EXPECT_EQ(zq_DeleteObsoleteFiles(U16(game_ + "/").c_str(), nullptr), 0u);
  EXPECT_FALSE(fs::exists(game_ + "/extra.txt"));
  EXPECT_TRUE(fs::exists(game_ + "/keep.txt"));
}

}  // namespace
