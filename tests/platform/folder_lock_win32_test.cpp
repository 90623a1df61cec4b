// The one-sync-per-game lock on Windows is a named mutex for the target folder's file id.
// A sync of another user (an elevated one, say) may have made that mutex so that this user
// may not open it: opening it is refused with "access denied". The folder is held all the
// same, and a sync says so as it does for any other holder. Wine grants every object to
// every process, so the refusal comes through the platform's fault hook at the lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/entries.h"
#include "platform/fault_hook.h"
#include "support/game_drives.h"
#include "support/game_fixture.h"

namespace {

using namespace testing_support;

class FolderLockWin32 : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetFaultHook(nullptr); }
  // Every open of a folder's lock is refused as another user's mutex is.
  static void RefuseLocks() {
    platform::SetFaultHook(
        [](platform::SysOp op, const char*, int) { return op == platform::SysOp::Lock ? EACCES : 0; });
  }
  GameDrives drives_;
};

TEST_F(FolderLockWin32, AMutexThisUserMayNotOpenHoldsTheFolder) {
  std::filesystem::create_directories(std::filesystem::u8path(drives_.Dst("Games/G")));
  platform::FolderLock lock;
  RefuseLocks();
  EXPECT_EQ(lock.TryLock(u"T:\\Games\\G"), static_cast<WinError>(ERROR_LOCK_VIOLATION));
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(lock.TryLock(u"T:\\Games\\G"), static_cast<WinError>(ERROR_SUCCESS));
}

TEST_F(FolderLockWin32, ASyncMeetingSuchALockSaysAnotherSyncUsesTheGame) {
  MakeGame(drives_.Src("Games/G"), {{"a.bin", RandomBytes(5000, "a")}}, 81);
  std::filesystem::create_directories(std::filesystem::u8path(drives_.Dst("Games/G")));
  SyncDataPtr game = GameDrives::Entry("Games/G", 81);
  RefuseLocks();
  EXPECT_EQ(GameDrives::Sync(game), Failed);
  EXPECT_EQ(game->GetErrorText(), u"目标游戏正在被另一个同步使用:[" + game->target_path + u"]");
  EXPECT_TRUE(ReadTree(drives_.Dst("Games/G")).empty());
}

}  // namespace
