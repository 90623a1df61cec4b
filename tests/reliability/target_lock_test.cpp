// One sync at a time per target game: a second sync, in another process, fails at once
// and writes nothing; a sync that dies leaves no lock behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fault_hook.h"
#include "reliability_support.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 71;

class TargetLockTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    MakeGame(src + "/Games/G", {{"a.bin", RandomBytes(300000, 1)}, {"b.txt", "b"}}, kGameId);
  }
  void TearDown() override { platform::SetFaultHook(nullptr); }
  static SyncDataPtr Game() {
    return std::make_shared<SyncData>(kGameId, u"G", u"S:\\Games\\G", u"T:\\Games\\G");
  }
  std::vector<std::string> SyncArgs() const {
    return {"sync", "--source", "S", "--target", "T", "--drive", "S=" + src, "--drive", "T=" + dst};
  }
  // True while some process holds the lock on the target game folder.
  bool Locked() const {
    int fd = ::open((dst + "/Games/G").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
};

TEST_F(TargetLockTest, ASecondSyncFailsAtOnceAndADeadOneLeavesNoLock) {
  std::string cli_output;
  if (CliPath().empty()) GTEST_SKIP() << "plexor-cli is not built";
  // The first sync runs in a process of its own and stops at its first write into the
  // target, holding the lock, until it is killed (a crash or a power cut).
  int stalled[2];
  ASSERT_EQ(::pipe(stalled), 0);
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    const std::string target = dst + "/Games/G/a.bin";
    int tell = stalled[1];
    platform::SetFaultHook([target, tell](platform::SysOp op, const char* path, int) {
      if (path && op == platform::SysOp::Open && target == path) {
        char c = 1;
        (void)!::write(tell, &c, 1);
        while (true) ::pause();
      }
      return 0;
    });
    auto entry = Game();
    Sync(entry, std::chrono::seconds(600));
    ::_exit(0);
  }
  ::close(stalled[1]);
  char c = 0;
  ASSERT_EQ(::read(stalled[0], &c, 1), 1);  // the first sync waits at its first file
  ::close(stalled[0]);
  ASSERT_TRUE(Locked());

  // A second sync, from plexor-cli: it fails the game at once and changes nothing.
  Snapshot before = TakeSnapshot(root);
  EXPECT_EQ(RunCli(SyncArgs(), &cli_output), 1) << cli_output;
  EXPECT_NE(cli_output.find("目标游戏正在被另一个同步使用"), std::string::npos) << cli_output;
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root)), "");

  // The holder dies: the kernel drops its lock, and the next sync finishes the game.
  ::kill(first, SIGKILL);
  int status = 0;
  ::waitpid(first, &status, 0);
  EXPECT_FALSE(Locked());
  EXPECT_EQ(RunCli(SyncArgs(), &cli_output), 0) << cli_output;
  EXPECT_TRUE(SameGame(src + "/Games/G", dst + "/Games/G"));
  EXPECT_TRUE(MatchesItsIndex(dst + "/Games/G", kGameId));
}

TEST_F(TargetLockTest, TwoTasksOfOneProcessExcludeEachOther) {
  std::atomic<bool> held{false}, release{false};
  const std::string target = dst + "/Games/G/";
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    if (path && op == platform::SysOp::Open && std::string(path).rfind(target + "a.bin", 0) == 0 &&
        !release) {
      held = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  });
  auto first = Game();
  SyncTask task(first);
  ASSERT_TRUE(task.Start());
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto second = Game();
  EXPECT_EQ(Sync(second), Failed);
  EXPECT_EQ(Utf8(second->GetErrorText()), "目标游戏正在被另一个同步使用:[T:\\Games\\G]");
  release = true;
  while (!task.Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task.Stop();
  EXPECT_EQ(first->GetState(), Synced) << Utf8(first->GetErrorText());
  EXPECT_TRUE(SameGame(src + "/Games/G", dst + "/Games/G"));
}

// The game folder is renamed away during a sync (an administrator tidying up, another
// tool) and a second sync makes and finishes a new one at its path: the first sync's index
// never reaches the second's folder, and the first fails saying why.
TEST_F(TargetLockTest, AGameFolderReplacedDuringTheSyncGetsNoIndexFromIt) {
  std::atomic<bool> moved{false}, release{false}, once{true};
  const std::string game = dst + "/Games/G";
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    if (path && op == platform::SysOp::Open && std::string(path) == game + "/a.bin" &&
        once.exchange(false)) {
      fs::rename(game, game + ".moved");
      moved = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  });
  auto first = Game();
  SyncTask task(first);
  ASSERT_TRUE(task.Start());
  while (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto second = Game();
  ASSERT_EQ(Sync(second), Synced) << Utf8(second->GetErrorText());
  release = true;
  GameDrives::WaitEnded(task);
  task.Stop();
  EXPECT_EQ(first->GetState(), Failed);
  EXPECT_EQ(Utf8(first->GetErrorText()), "目标游戏文件夹在同步中被移走或替换:[T:\\Games\\G]");
  // The second sync's game is whole and carries its own index; the folder moved away keeps
  // the mark of the first sync, so the next sync of it compares its contents.
  EXPECT_TRUE(SameGame(src + "/Games/G", game));
  EXPECT_TRUE(MatchesItsIndex(game, kGameId));
  EXPECT_FALSE(fs::exists(game + "/" + kIndexFolder + "/" + kIndexFolder + ".fpt-syncing"));
  EXPECT_TRUE(fs::exists(game + ".moved/" + kIndexFolder + "/" + kIndexFolder + ".fpt-syncing"));
  EXPECT_FALSE(fs::exists(game + ".moved/" + kIndexFolder + "/" + kIndexFolder + ".fpt"));
}

// A file system that takes no lock on a folder (a network share) fails the game with a
// text that says so, before anything is written.
TEST_F(TargetLockTest, ATargetThatCannotBeLockedSaysSo) {
  for (int err : {EBADF, ENOLCK}) {
    SCOPED_TRACE(err);
    fs::remove_all(dst);
    fs::create_directories(dst + "/Games/G");
    Snapshot before = TakeSnapshot(root);
    platform::SetFaultHook([err](platform::SysOp op, const char*, int) {
      return op == platform::SysOp::Lock ? err : 0;
    });
    auto entry = Game();
    EXPECT_EQ(Sync(entry), Failed);
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(Utf8(entry->GetErrorText()),
              "目标盘不支持文件锁，无法确保只有一个同步在写这个游戏:[T:\\Games\\G]");
    EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root)), "");
  }
}

}  // namespace
}  // namespace reliability
