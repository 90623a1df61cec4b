// Games that close at the same time share the flush before their new indexes: each game's
// index is written only after a flush that began once the game's last write was done, and
// a failed shared flush fails every game it covered without writing their indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/batch_status.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/close_group.h"
#include "sync/sync_mgr.h"
#include "sync/sync_task.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class CloseGroupTest : public GameDrives, public ::testing::Test {
 protected:
  void TearDown() override { platform::SetFaultHook(nullptr); }
  void MakeGames(int count) {
    for (int i = 1; i <= count; ++i)
      MakeGame(Src(Name(i)), {{"a.bin", RandomBytes(150000, i)}, {"b/c.cfg", "c" + Name(i)}}, i);
  }
  static std::string Name(int i) { return "G" + std::to_string(i); }
  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

}  // namespace

// A whole run through the manager, games closing beside the next one's copy: for every
// game, a flush comes after its last write and before the first call on its index folder.
// On Linux that flush may be another game's (one syncfs reaches the whole file system);
// on Windows each written file is flushed through its own handle and the folder on its own.
TEST_F(CloseGroupTest, EachGamesIndexFollowsAFlushThatBeganAfterItsLastWrite) {
  constexpr int kGames = 6;
  MakeGames(kGames);
  std::vector<SyncDataPtr> games;
  for (int i = 1; i <= kGames; ++i) games.push_back(Entry(Name(i), i));
  std::vector<CallLog::Call> calls;
  {
    CallLog log(Dst());
    SyncMgr mgr;
    mgr.SetTickMilliseconds(10);
    ASSERT_TRUE(mgr.Start());
    for (auto& g : games) ASSERT_TRUE(mgr.Add(g));
    ASSERT_TRUE(WaitFor([&] { return CountBatch(games).AllFinal(); }));
    mgr.Stop();
    calls = log.Calls();
  }
  auto show = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < calls.size(); ++i)
      text += "\n  " + std::to_string(i) + " " + SysOpName(calls[i].op) + " " + calls[i].path;
    return text;
  };
  for (int i = 1; i <= kGames; ++i) {
    SCOPED_TRACE(Name(i));
    EXPECT_EQ(games[i - 1]->GetState(), Synced) << Utf8(games[i - 1]->GetErrorText());
    EXPECT_TRUE(SameGame(Src(Name(i)), Dst(Name(i))));
    const std::string game = Dst(Name(i));
    const std::string index_folder = game + "/" + kIndexFolder;
    // The game's last write into one of its files, and the first call on its index folder
    // after it: where the new index begins.
    std::map<std::string, size_t> last_write;
    for (size_t c = 0; c < calls.size(); ++c)
      if (calls[c].op == platform::SysOp::Write && IsBelow(calls[c].path, game) &&
          !IsBelow(calls[c].path, index_folder))
        last_write[calls[c].path] = c;
    ASSERT_EQ(last_write.size(), 2u);
    size_t last = 0;
    for (const auto& [path, at] : last_write) last = std::max(last, at);
    size_t index_at = last + 1;
    while (index_at < calls.size() && !IsBelow(calls[index_at].path, index_folder)) ++index_at;
    ASSERT_LT(index_at, calls.size()) << "no call on the index folder after the writes";
    for (const auto& [path, at] : last_write) {
      bool flushed = false;
      for (size_t c = at + 1; c < index_at && !flushed; ++c) {
        if (calls[c].op != platform::SysOp::Fsync) continue;
        flushed = platform::kSyncFileSystemReachesFiles ? IsBelow(calls[c].path, Dst())
                                                         : calls[c].path == path;
      }
      EXPECT_TRUE(flushed) << path << ": no flush between its last write (" << at
                           << ") and the index (" << index_at << "):" << show(at, index_at + 1);
    }
  }
}

// Three games on one file system: the first holds the first flush, the other two finish
// their copies meanwhile and wait together for the next one, which fails. Both fail with
// the flush's text; neither gets an index, and each keeps the mark of its begun sync, so
// that the next sync compares it by its contents. The first game is not touched by it.
TEST_F(CloseGroupTest, AFailedSharedFlushFailsEveryGameItCoveredWithoutAnIndex) {
  if (!platform::kSyncFileSystemReachesFiles)
    GTEST_SKIP() << "each game folder is flushed on its own here: no flush is shared";
  MakeGames(3);
  std::mutex mutex;
  std::condition_variable changed;
  int flushes = 0;       // guarded by mutex
  bool release = false;  // guarded by mutex
  platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
    if (op != platform::SysOp::Fsync) return 0;
    std::unique_lock lock(mutex);
    const int ordinal = ++flushes;
    changed.notify_all();
    if (ordinal == 1) changed.wait(lock, [&] { return release; });
    return ordinal == 2 ? EIO : 0;
  });
  auto group = std::make_shared<CloseGroup>();
  std::vector<SyncDataPtr> games;
  std::vector<std::unique_ptr<SyncTask>> tasks;
  for (int i = 1; i <= 3; ++i) {
    games.push_back(Entry(Name(i), i));
    tasks.push_back(std::make_unique<SyncTask>(games.back(), group));
  }
  ASSERT_TRUE(tasks[0]->Start());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return flushes == 1; }));
  }
  ASSERT_TRUE(tasks[1]->Start());
  ASSERT_TRUE(tasks[2]->Start());
  // Both have written every block and wait for a flush that has not begun.
  ASSERT_TRUE(WaitFor([&] { return group->Waiting() == 2; }));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (auto& task : tasks) WaitEnded(*task);
  tasks.clear();
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(flushes, 2);  // one flush for the two games
  EXPECT_EQ(games[0]->GetState(), Synced) << Utf8(games[0]->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G1"), Dst("G1")));
  for (int i = 2; i <= 3; ++i) {
    SCOPED_TRACE(Name(i));
    const SyncDataPtr& g = games[i - 1];
    EXPECT_EQ(g->GetState(), Failed);
    EXPECT_NE(Utf8(g->GetErrorText()).find(Utf8(g->target_path)), std::string::npos)
        << Utf8(g->GetErrorText());
    EXPECT_FALSE(std::filesystem::exists(TargetIndex(Name(i), "fpt")));
    EXPECT_FALSE(std::filesystem::exists(TargetIndex(Name(i), "tor")));
    EXPECT_TRUE(std::filesystem::exists(TargetIndex(Name(i), "fpt-syncing")));
  }
  // The next sync of a failed game finds it unfinished and brings it up to date.
  EXPECT_EQ(Sync(Entry("G2", 2)), Synced);
  EXPECT_TRUE(SameGame(Src("G2"), Dst("G2")));
}
