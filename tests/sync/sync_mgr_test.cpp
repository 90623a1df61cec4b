#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include <filesystem>
#include <thread>

#include "game/batch_status.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "support/call_gate.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "support/wait_for.h"
#include "sync/run_progress.h"
#include "sync/sync_mgr.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class SyncMgrTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 3; ++i)
      MakeGame(Src("G" + std::to_string(i)), {{"f.bin", RandomBytes(200000, i)}}, i);
  }
  void TearDown() override { platform::SetFaultHook(nullptr); }
};

}  // namespace

TEST_F(SyncMgrTest, RunsGamesOneAtATimeInOrder) {
  // Two files: G1's second is written after the gate below.
  MakeGame(Src("G1"), {{"f.bin", RandomBytes(200000, 1)}, {"g.bin", RandomBytes(90000, 4)}}, 1);
  std::vector<SyncDataPtr> games = {Entry("G1", 1), Entry("G2", 2), Entry("G3", 3)};
  SyncMgr mgr;
  mgr.SetTickMilliseconds(20);
  ASSERT_TRUE(mgr.Start());
  // The run's speed (RunProgress, the one the front ends show) is 0 before anything runs.
  RunProgress progress;
  progress.Start(games, RunProgress::Clock::now());
  EXPECT_EQ(progress.BytesPerSecond(), 0.0);
  // The order in which the games' files are written: the game folder of each write's file
  // (a game's close, which writes into its index folder, may go on beside the next copy).
  // The first write is held until the states are seen: one hook both holds and records, so
  // no write of G1 can pass between the two.
  std::mutex order_mutex;
  std::condition_variable gate_changed;
  bool arrived = false;            // guarded by order_mutex
  bool released = false;           // guarded by order_mutex
  std::vector<std::string> order;  // guarded by order_mutex
  const std::string target = Dst();
  platform::SetFaultHook([&](platform::SysOp op, const char*, int fd) {
    if (op != platform::SysOp::Write) return 0;
    std::string path = DescriptorPath(fd);
    if (path.compare(0, target.size(), target) != 0 || path.find(kIndexFolder) != std::string::npos)
      return 0;
    std::string game = path.substr(target.size(), path.find('/', target.size()) - target.size());
    std::unique_lock lock(order_mutex);
    if (std::find(order.begin(), order.end(), game) == order.end()) order.push_back(game);
    arrived = true;
    gate_changed.notify_all();
    gate_changed.wait(lock, [&] { return released; });
    return 0;
  });
  for (auto& g : games) ASSERT_TRUE(mgr.Add(g));
  bool arrived_in_time;
  {
    std::unique_lock lock(order_mutex);
    arrived_in_time = gate_changed.wait_for(lock, std::chrono::seconds(120), [&] { return arrived; });
  }
  // While the first game is held inside a write, the others have not begun.
  EXPECT_TRUE(arrived_in_time);
  EXPECT_EQ(games[0]->GetState(), Syncing);
  EXPECT_EQ(games[1]->GetState(), Waiting);
  EXPECT_EQ(games[2]->GetState(), Waiting);
  {
    std::lock_guard lock(order_mutex);
    released = true;
  }
  gate_changed.notify_all();
  ASSERT_TRUE(WaitFor([&] { return CountBatch(games).AllFinal(); }));
  mgr.Stop();
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"G1", "G2", "G3"}));  // G1 went on after the gate
  for (auto& g : games) EXPECT_EQ(g->GetState(), Synced);
  EXPECT_TRUE(SameGame(Src("G2"), Dst("G2")));
}

TEST_F(SyncMgrTest, AddReplacesQueuedRefusesRunningAndSkipsExcluded) {
  auto gate = std::make_unique<CallGate>(platform::SysOp::Write);
  auto g1 = Entry("G1", 1), g2 = Entry("G2", 2), g3 = Entry("G3", 3);
  SyncMgr mgr;
  mgr.SetTickMilliseconds(20);
  ASSERT_TRUE(mgr.Start());
  ASSERT_TRUE(mgr.Add(g1));
  ASSERT_TRUE(mgr.Add(g2));
  ASSERT_TRUE(mgr.Add(g3));
  ASSERT_TRUE(gate->WaitArrived());  // G1 is inside its first write
  EXPECT_FALSE(mgr.Add(Entry("G1", 1)));  // running
  auto g2b = Entry("G2", 2);
  EXPECT_TRUE(mgr.Add(g2b));              // replaces the queued task in place
  g3->SetState(Excluded);                 // barred while queued
  EXPECT_FALSE(mgr.Add(std::make_shared<SyncData>(0, u"Broken", u"S:\\Broken",
                                                  u"T:\\Broken")));  // no game id
  gate.reset();
  ASSERT_TRUE(WaitFor([&] { return CountBatch({g1, g2b}).AllFinal(); }));
  mgr.Stop();  // nothing runs any more
  EXPECT_EQ(g2->GetState(), Waiting);  // its task was replaced before it ran
  EXPECT_EQ(g2b->GetState(), Synced);
  EXPECT_EQ(g3->GetState(), Excluded);
  EXPECT_FALSE(fs::exists(Dst("G3")));
  EXPECT_FALSE(mgr.Add(nullptr));
}

TEST_F(SyncMgrTest, RemoveRunningAndQueuedGames) {
  auto gate = std::make_unique<CallGate>(platform::SysOp::Write);
  auto g1 = Entry("G1", 1), g2 = Entry("G2", 2), g3 = Entry("G3", 3);
  SyncMgr mgr;
  mgr.SetTickMilliseconds(20);
  ASSERT_TRUE(mgr.Start());
  for (auto& g : {g1, g2, g3}) mgr.Add(g);
  ASSERT_TRUE(gate->WaitArrived());  // G1 is inside its first write
  mgr.Remove(3);  // queued: taken out untouched
  mgr.Remove(1);  // running: stopped; the manager joins it
  gate.reset();
  ASSERT_TRUE(WaitFor([&] { return CountBatch({g1, g2}).AllFinal(); }));
  EXPECT_EQ(g1->GetState(), Cancelled);
  EXPECT_EQ(g2->GetState(), Synced);
  mgr.Stop();
  EXPECT_EQ(g3->GetState(), Waiting);
}

// The window bars a game whose copy has just ended and whose task now flushes the disk:
// Remove hands the task to the manager and returns, and the game cannot be started again
// before that task has ended.
TEST_F(SyncMgrTest, RemoveDoesNotWaitForATaskHeldInItsFlush) {
  auto gate = std::make_unique<CallGate>(platform::SysOp::Fsync);
  auto g1 = Entry("G1", 1);
  SyncMgr mgr;
  mgr.SetTickMilliseconds(20);
  ASSERT_TRUE(mgr.Start());
  ASSERT_TRUE(mgr.Add(g1));
  ASSERT_TRUE(gate->WaitArrived());  // the task is inside a flush
  auto removed = std::async(std::launch::async, [&] { mgr.Remove(1); });
  // Only a broken Remove would wait for the gate; the limit just ends such a run.
  bool returned = removed.wait_for(120s) == std::future_status::ready;
  if (!returned) gate->Open();
  removed.wait();
  ASSERT_TRUE(returned) << "Remove waited for the task's flush";
  EXPECT_FALSE(gate->IsOpen());
  EXPECT_FALSE(mgr.Add(Entry("G1", 1)));  // its removed task has not ended
  g1->SetState(Excluded);                 // as the window does after Remove
  gate.reset();
  // The manager joins the ended task; then the game may be queued again.
  ASSERT_TRUE(WaitFor([&] { return mgr.Add(Entry("G1", 1)); }));
  EXPECT_EQ(g1->GetState(), Excluded);  // the bar outlives the task's end
  mgr.Stop();
}

// One game copies at a time, but the next starts while the one before closes: here every
// flush is held, so the games that have written their last block gather in their close, a
// removed one among them. At most SyncMgr::kMaxClosing close at once; the games after
// them wait, and no index is written before its flush. Opened, every game ends Synced but
// the removed one, which ends Cancelled or Synced as its close went.
TEST_F(SyncMgrTest, TheNextGameStartsWhileTheOneBeforeClosesUpToTheBound) {
  constexpr int kGames = static_cast<int>(SyncMgr::kMaxClosing) + 2;
  std::vector<SyncDataPtr> games;
  for (int i = 1; i <= kGames; ++i) {
    if (i > 3) MakeGame(Src("G" + std::to_string(i)), {{"f.bin", RandomBytes(70000, i)}}, i);
    games.push_back(Entry("G" + std::to_string(i), i));
  }
  // Holds every flush of a game folder (the close's flush; on Windows the writer's flushes
  // of single files go through).
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;       // guarded by mutex
  bool open = false;  // guarded by mutex
  const std::string target = Dst();
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int fd) {
    if (op != platform::SysOp::Fsync) return 0;
    const std::string where = path != nullptr ? std::string(path) : DescriptorPath(fd);
    if (!IsBelow(where, target) || where.find('/', target.size() + 1) != std::string::npos)
      return 0;
    std::unique_lock lock(mutex);
    ++held;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    return 0;
  });
  auto release = [&] {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  };
  SyncMgr mgr;
  mgr.SetTickMilliseconds(10);
  ASSERT_TRUE(mgr.Start());
  for (auto& g : games) ASSERT_TRUE(mgr.Add(g));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return held > 0; }));  // G1 in its flush
  }
  mgr.Remove(1);
  auto closing = [&] {
    int n = 0;
    for (auto& g : games) n += g->GetState() == Syncing && g->GetFinishing();
    return n;
  };
  const bool gathered =
      WaitFor([&] { return closing() == static_cast<int>(SyncMgr::kMaxClosing); });
  if (!gathered) release();
  ASSERT_TRUE(gathered) << closing() << " games closing";
  // Many ticks pass; a manager that starts a game past the bound does so in the first.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(closing(), static_cast<int>(SyncMgr::kMaxClosing));
  for (int i = static_cast<int>(SyncMgr::kMaxClosing) + 1; i <= kGames; ++i)
    EXPECT_EQ(games[i - 1]->GetState(), Waiting) << "G" << i;
  for (int i = 1; i <= kGames; ++i)
    EXPECT_FALSE(fs::exists(TargetIndex("G" + std::to_string(i)))) << "G" << i;
  release();
  ASSERT_TRUE(WaitFor([&] { return CountBatch(games).AllFinal(); }));
  mgr.Stop();
  platform::SetFaultHook(nullptr);
  EXPECT_TRUE(games[0]->GetState() == Cancelled || games[0]->GetState() == Synced);
  for (int i = 2; i <= kGames; ++i) {
    EXPECT_EQ(games[i - 1]->GetState(), Synced) << "G" << i;
    EXPECT_TRUE(SameGame(Src("G" + std::to_string(i)), Dst("G" + std::to_string(i))));
  }
}

TEST_F(SyncMgrTest, StopCancelsTheRunningGameAndLeavesQueuedOnesWaiting) {
  auto gate = std::make_unique<CallGate>(platform::SysOp::Write);
  auto g1 = Entry("G1", 1), g2 = Entry("G2", 2);
  auto mgr = std::make_unique<SyncMgr>();
  mgr->SetTickMilliseconds(20);
  ASSERT_TRUE(mgr->Start());
  mgr->Add(g1);
  mgr->Add(g2);
  ASSERT_TRUE(gate->WaitArrived());
  // Cancel signals the stop without waiting; the destruction then joins the task.
  mgr->Cancel();
  EXPECT_FALSE(mgr->Add(Entry("G3", 3)));
  gate->Open();
  mgr.reset();
  EXPECT_EQ(g1->GetState(), Cancelled);
  EXPECT_EQ(g2->GetState(), Waiting);
  EXPECT_FALSE(fs::exists(TargetIndex("G1")));
}

// Cancel while the running task flushes the disk before its new index: Cancel returns at
// once, the manager's thread joins the task and then ends, and Ended and WaitForChange say
// so. The stop came during the closing, so that game still finishes.
TEST_F(SyncMgrTest, CancelLeavesTheJoinOfATaskInItsFlushToTheManagersThread) {
  // On Windows the writer has flushed the game's one file first.
  const int files_flushed = platform::kSyncFileSystemReachesFiles ? 0 : 1;
  auto gate = std::make_unique<CallGate>(platform::SysOp::Fsync, files_flushed);
  auto g1 = Entry("G1", 1), g2 = Entry("G2", 2);
  SyncMgr mgr;
  mgr.SetTickMilliseconds(20);
  ASSERT_TRUE(mgr.Start());
  EXPECT_FALSE(mgr.Ended());
  ASSERT_TRUE(mgr.Add(g1));
  ASSERT_TRUE(mgr.Add(g2));
  ASSERT_TRUE(gate->WaitArrived(files_flushed + 1));  // G1's close flush is held
  const uint64_t seen = mgr.WaitForChange(0, 0ms);
  auto cancelled = std::async(std::launch::async, [&] { mgr.Cancel(); });
  // Only a Cancel that waits for the task would reach the limit.
  const bool returned = cancelled.wait_for(60s) == std::future_status::ready;
  if (!returned) gate->Open();
  cancelled.wait();
  ASSERT_TRUE(returned) << "Cancel waited for the task's flush";
  EXPECT_FALSE(mgr.Ended());
  EXPECT_FALSE(mgr.Add(Entry("G3", 3)));
  gate.reset();
  ASSERT_TRUE(WaitFor([&] { return mgr.Ended(); }));
  EXPECT_GT(mgr.WaitForChange(seen, 0ms), seen);
  EXPECT_EQ(g1->GetState(), Synced);
  // G2 copies beside G1's close: not begun, it still waits; begun, it is cancelled, unless
  // it had reached its own close, which a stop lets finish.
  const SyncState g2_state = g2->GetState();
  EXPECT_TRUE(g2_state == Waiting || g2_state == Cancelled || g2_state == Synced) << g2_state;
  mgr.Stop();
}

TEST_F(SyncMgrTest, AddAfterStopIsRefused) {
  SyncMgr mgr;
  ASSERT_TRUE(mgr.Start());
  mgr.Stop();
  EXPECT_FALSE(mgr.Add(Entry("G1", 1)));
}

// The manager runs the next game when one ends and tells its watchers, without waiting
// for its tick: with a tick of an hour, three games still run to their ends, and every
// start and end wakes a waiter.
TEST_F(SyncMgrTest, GamesFollowEachOtherWithoutTheTick) {
  std::vector<SyncDataPtr> games = {Entry("G1", 1), Entry("G2", 2), Entry("G3", 3)};
  SyncMgr mgr;
  mgr.SetTickMilliseconds(3600 * 1000);
  ASSERT_TRUE(mgr.Start());
  for (auto& g : games) ASSERT_TRUE(mgr.Add(g));
  uint64_t seen = 0;
  int wakes = 0;
  auto end = std::chrono::steady_clock::now() + 60s;
  while (!CountBatch(games).AllFinal() && std::chrono::steady_clock::now() < end) {
    uint64_t now = mgr.WaitForChange(seen, 60s);
    if (now != seen) ++wakes;
    seen = now;
  }
  for (auto& g : games) EXPECT_EQ(g->GetState(), Synced);
  EXPECT_GE(wakes, 3);
  EXPECT_TRUE(SameGame(Src("G1"), Dst("G1")) && SameGame(Src("G2"), Dst("G2")) &&
              SameGame(Src("G3"), Dst("G3")));
}
