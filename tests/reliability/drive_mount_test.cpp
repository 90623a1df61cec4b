// A target drive that is a disk of its own, mounted on the drive's folder: when it is
// unmounted during a run the drive is missing (nothing lands on the disk below the mount
// point), and when it is completely full an update that only shrinks a game still ends.
//
// Needs root (a tmpfs mount stands for the disk); elsewhere every test here reports itself
// skipped with the reason.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "reliability_support.h"
#include "scan/folder_scan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 91;

class DriveMountTest : public GameDrives, public ::testing::Test {
 protected:
  // Mounts a tmpfs of `bytes` on the target drive's folder and takes it as the drive, as a
  // scan finds it.
  void MountTarget(uint64_t bytes) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: mounting a disk on the target drive needs root";
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("plexor-test", dst.c_str(), "tmpfs", 0, options.c_str()) != 0)
      GTEST_SKIP() << "skipped: no tmpfs can be mounted here: " << std::strerror(errno);
    mounted_ = true;
    platform::RememberDrive(u'T');
  }
  void TearDown() override {
    if (mounted_) ::umount2(dst.c_str(), MNT_DETACH);
  }
  bool Unmount() {
    mounted_ = false;
    return ::umount2(dst.c_str(), MNT_DETACH) == 0;
  }

  bool mounted_ = false;
};

TEST_F(DriveMountTest, ADiskUnmountedDuringARunIsAMissingDrive) {
  MountTarget(16 << 20);
  if (IsSkipped()) return;
  MakeGame(Src("G1"), {{"a.bin", RandomBytes(100000, 1)}}, kGameId);
  MakeGame(Src("G2"), {{"b.bin", RandomBytes(100000, 2)}}, kGameId + 1);
  auto first = Entry("G1", kGameId);
  ASSERT_EQ(Sync(first), Synced) << Utf8(first->GetErrorText());
  // The disk goes (umount -l, as an administrator or a failing disk does): the folder is
  // still there, on the system disk below.
  ASSERT_TRUE(Unmount());
  ASSERT_TRUE(fs::is_directory(dst));
  auto second = Entry("G2", kGameId + 1);
  EXPECT_EQ(Sync(second), Failed);
  EXPECT_EQ(Utf8(second->GetErrorText()), "驱动器[T:]不存在或已换成另一块磁盘，请检查后重新扫描");
  EXPECT_TRUE(fs::is_empty(dst)) << "the game was written onto the disk below the mount point";
  EXPECT_FALSE(DriveLetters().count(u'T'));
  // A new scan takes the folder as it is now: the drive is there again, as the folder below.
  std::vector<SyncDataPtr> games;
  FolderScan scan(u'S', 2);
  EXPECT_TRUE(scan.Scan(u'T', games));
  EXPECT_TRUE(DriveLetters().count(u'T'));
}

TEST_F(DriveMountTest, AnUpdateThatOnlyShrinksAGameEndsOnACompletelyFullDisk) {
  MountTarget(4 << 20);
  if (IsSkipped()) return;
  const std::map<std::string, std::string> v1 = {{"a.bin", RandomBytes(1 << 20, 3)},
                                                 {"b.bin", RandomBytes(1 << 20, 4)},
                                                 {"c.txt", "small"}};
  MakeGame(Src("G"), v1, kGameId);
  auto first = Entry("G", kGameId);
  ASSERT_EQ(Sync(first), Synced) << Utf8(first->GetErrorText());
  // Everything else on the disk takes the rest of its room.
  {
    std::ofstream filler(dst + "/filler", std::ios::binary);
    const std::string chunk(4096, 'f');
    while (filler.write(chunk.data(), chunk.size())) filler.flush();
  }
  ASSERT_LT(FreeBytes(u"T:\\"), 4096u);
  // The update deletes a file and changes one byte of another.
  fs::remove(Src("G/b.bin"));
  std::string a = ReadFile(Src("G/a.bin"));
  a[1000] ^= 0x5A;
  WriteFile(Src("G/a.bin"), a);
  ASSERT_EQ(CreateIndex(Src("G"), kGameId), 0u);
  auto update = Entry("G", kGameId);
  ASSERT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_TRUE(MatchesItsIndex(Dst("G"), kGameId));
}

}  // namespace
}  // namespace reliability
