// Disks mounted on a target: on the drive's folder (when it is unmounted during a run the
// drive is missing, nothing lands on the disk below the mount point; when it is completely
// full an update that only shrinks a game still ends), and on a folder inside a game (an
// exFAT disk below a game folder on a case-sensitive disk: its names follow its own rule).
//
// Needs root (a tmpfs mount stands for a disk; the exFAT image goes through a loop device
// and FUSE, from the exfatprogs and exfat-fuse packages); elsewhere every test here reports
// itself skipped with the reason.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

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

// An exFAT image on a loop device, mounted through FUSE on a folder, for the life of the
// object. `Why()` says why it is not mounted when it is not.
class ExfatMount {
 public:
  ExfatMount(const std::string& image, const std::string& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      why_ = "mounting an exFAT image needs root";
      return;
    }
    if (Shell("command -v mkfs.exfat && command -v mount.exfat-fuse && command -v losetup") != 0) {
      why_ = "mkfs.exfat, mount.exfat-fuse or losetup missing (exfatprogs, exfat-fuse, mount)";
      return;
    }
    if (Shell("truncate -s 32M '" + image + "' && mkfs.exfat '" + image + "'", &why_) != 0) return;
    if (Shell("losetup -f --show '" + image + "'", &loop_) != 0 || loop_.empty()) {
      why_ = "no loop device to be had: " + loop_;
      loop_.clear();
      return;
    }
    loop_.erase(loop_.find_last_not_of('\n') + 1);
    if (Shell("mount.exfat-fuse '" + loop_ + "' '" + folder_ + "'", &why_) != 0) return;
    mounted_ = true;
  }
  ~ExfatMount() {
    if (mounted_) Shell("umount '" + folder_ + "' || fusermount -u '" + folder_ + "'");
    if (!loop_.empty()) Shell("losetup -d '" + loop_ + "'");
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::string folder_, loop_, why_;
  bool mounted_ = false;
};

// The names in a folder, as the file system spells them.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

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

// A game folder on a case-sensitive disk with an exFAT disk mounted on its folder Data:
// names inside Data match ignoring case (a case-only rename keeps the file, two names Data
// cannot hold apart fail the game before any write), names outside it exactly (a.txt and
// A.txt are two files).
TEST_F(DriveMountTest, AFolderOnAnotherDiskFollowsThatDisksNameRule) {
  const std::string data = Dst("G/Data");
  fs::create_directories(data);
  ExfatMount exfat(root + "/data.img", data);
  if (!exfat.Mounted()) GTEST_SKIP() << "skipped: " << exfat.Why();
  const int64_t time = 1600000000;
  auto make = [&](const std::map<std::string, std::string>& files) {
    fs::remove_all(Src("G"));
    for (const auto& [name, content] : files) {
      WriteFile(Src("G/" + name), content);
      SetMtime(Src("G/" + name), time);
    }
    ASSERT_EQ(CreateIndex(Src("G"), kGameId), 0u);
  };
  const std::string readme = RandomBytes(70000, 5), keep = RandomBytes(40000, 6);
  make({{"a.txt", "a"}, {"Data/readme.txt", readme}, {"Data/keep.bin", keep}});
  auto first = Entry("G", kGameId);
  ASSERT_EQ(Sync(first), Synced) << Utf8(first->GetErrorText());

  // A case-only rename inside Data, and a second name beside a.txt that only the
  // case-sensitive disk can hold.
  make({{"a.txt", "a"}, {"A.txt", "A"}, {"Data/README.TXT", readme}, {"Data/keep.bin", keep}});
  auto update = Entry("G", kGameId);
  ASSERT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
  EXPECT_EQ(Names(data), (std::set<std::string>{"README.TXT", "keep.bin"}));
  EXPECT_TRUE(fs::exists(data + "/README.TXT") && ReadFile(data + "/README.TXT") == readme);
  EXPECT_EQ(ReadFile(Dst("G/a.txt")), "a");
  EXPECT_EQ(ReadFile(Dst("G/A.txt")), "A");
  EXPECT_TRUE(MatchesItsIndex(Dst("G"), kGameId));

  // Two names inside Data that it cannot hold apart.
  make({{"a.txt", "a"}, {"Data/x.bin", "x"}, {"Data/X.BIN", "X"}});
  Snapshot before = TakeSnapshot(Dst("G"));
  auto clash = Entry("G", kGameId);
  EXPECT_EQ(Sync(clash), Failed);
  const std::string text = Utf8(clash->GetErrorText());
  EXPECT_EQ(text.rfind("目标盘上名称仅大小写不同的两项无法共存:", 0), 0u) << text;
  EXPECT_NE(text.find("[Data\\x.bin]"), std::string::npos) << text;
  EXPECT_NE(text.find("[Data\\X.BIN]"), std::string::npos) << text;
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(Dst("G"))), "");
}

}  // namespace
}  // namespace reliability
