// A case-insensitive target: an exFAT image on a loop device, mounted through FUSE, as a
// café's mirror disk often is. Names match ignoring case there, the target ends with the
// index's spelling, two names the disk cannot hold apart fail the game before anything is
// written, and attributes the disk cannot keep are reported, not lost in silence.
//
// Needs root (a loop device and a mount) and the exfatprogs and exfat-fuse packages;
// without them every test here reports itself skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "reliability_support.h"
#include "support/game_drives.h"
#include "sync/sync_plan.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 81;

// Runs a shell command; its exit status and, in `output`, what it printed.
int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  std::string text;
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Relative path -> MD5-free summary (size and a short hash) of every file, so that a
// difference prints readably.
std::map<std::string, std::string> Summary(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, content] : ReadTree(folder))
    out[path] = std::to_string(content.size()) + " bytes, hash " +
                std::to_string(std::hash<std::string>{}(content));
  return out;
}

// The names in a folder, as the file system spells them.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class ExfatTargetTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: mounting an exFAT image needs root";
    if (Shell("command -v mkfs.exfat && command -v mount.exfat-fuse && command -v losetup") != 0)
      GTEST_SKIP() << "skipped: mkfs.exfat, mount.exfat-fuse or losetup missing "
                      "(Debian packages exfatprogs, exfat-fuse, mount)";
    const std::string image = root + "/exfat.img";
    std::string out;
    ASSERT_EQ(Shell("truncate -s 64M '" + image + "' && mkfs.exfat '" + image + "'", &out), 0)
        << out;
    if (Shell("losetup -f --show '" + image + "'", &loop_) != 0 || loop_.empty())
      GTEST_SKIP() << "skipped: no loop device to be had: " << loop_;
    loop_.erase(loop_.find_last_not_of("\n") + 1);
    if (Shell("mount.exfat-fuse '" + loop_ + "' '" + dst + "'", &out) != 0) {
      Shell("losetup -d '" + loop_ + "'");
      loop_.clear();
      GTEST_SKIP() << "skipped: the exFAT image does not mount through FUSE: " << out;
    }
    mounted_ = true;
    // The drive is the mounted disk from here on, as a scan would find it.
    platform::RememberDrive(u'T');
  }
  void TearDown() override {
    if (mounted_) Shell("umount '" + dst + "' || fusermount -u '" + dst + "'");
    if (!loop_.empty()) Shell("losetup -d '" + loop_ + "'");
  }

  std::string loop_;
  bool mounted_ = false;
};

TEST_F(ExfatTargetTest, NamesMatchIgnoringCaseAndTakeTheIndexSpelling) {
  EXPECT_EQ(platform::ProbeNameCase(u"T:\\G"), zarquin::NameCase::kIgnore);
  // The target holds an older copy under other spellings, without an index.
  WriteFile(dst + "/G/README.TXT", "old readme");
  WriteFile(dst + "/G/DATA/X.BIN", RandomBytes(70000, 1));
  WriteFile(dst + "/G/DATA/STRAY.TMP", "not listed");
  SetMtime(dst + "/G/README.TXT", 1500000000);
  SetMtime(dst + "/G/DATA/X.BIN", 1500000000);
  MakeGame(src + "/G", {{"Readme.txt", "new readme"}, {"Data/x.bin", RandomBytes(70000, 2)}},
           kGameId);
  SyncPlan plan = PlanSync(u"S:\\G", u"T:\\G");
  ASSERT_EQ(plan.error, u"");
  EXPECT_EQ(plan.deletions, std::vector<std::u16string>{u"DATA\\STRAY.TMP"});
  auto entry = Entry("G", kGameId);
  ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  EXPECT_EQ(Names(dst + "/G"), (std::set<std::string>{"Readme.txt", "Data", kIndexFolder}));
  EXPECT_EQ(Names(dst + "/G/Data"), std::set<std::string>{"x.bin"});
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));

  // A case-only rename in the next version: the files stay, with the new spelling.
  fs::rename(src + "/G/Data", src + "/G/dATA");
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  auto update = Entry("G", kGameId);
  ASSERT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
  EXPECT_EQ(Names(dst + "/G"), (std::set<std::string>{"Readme.txt", "dATA", kIndexFolder}));
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));
}

TEST_F(ExfatTargetTest, TwoNamesTheDiskCannotHoldApartFailTheGameBeforeAnyWrite) {
  MakeGame(src + "/G", {{"A.TXT", "upper"}, {"a.txt", "lower"}, {"b.bin", "b"}}, kGameId);
  Snapshot before = TakeSnapshot(dst);
  auto entry = Entry("G", kGameId);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_EQ(Utf8(entry->GetErrorText()),
            "目标盘上名称仅大小写不同的两项无法共存:[A.TXT] [a.txt]");
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(dst)), "");
  // The dry run fails it the same way.
  EXPECT_EQ(PlanSync(u"S:\\G", u"T:\\G").error, entry->GetErrorText());
}

TEST_F(ExfatTargetTest, AttributesTheDiskDropsAreReported) {
  MakeGame(src + "/G", {{"locked.cfg", "read only and hidden"}, {"plain.bin", "plain"}}, kGameId);
  ASSERT_EQ(platform::SetHostAttributes(src + "/G/locked.cfg",
                                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            0u);
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  auto entry = Entry("G", kGameId);
  ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  EXPECT_EQ(Utf8(entry->GetWarningText()), "目标盘无法保存文件[locked.cfg]的属性");
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));
}

}  // namespace
}  // namespace reliability
