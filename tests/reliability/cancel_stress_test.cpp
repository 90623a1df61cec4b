// Syncs stopped at random moments: at a random file-system call of the sync (so during
// the comparison, in the middle of a file, between files or in the closing steps alike)
// or after a random delay from another thread. No stop may deadlock or crash, every game
// must end in a final state, a sync without a stop must then complete the game, and no
// thread or descriptor may be left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "game/batch_status.h"
#include "reliability_support.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/sync_mgr.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 41;

class CancelStressTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    // Two versions of one game: the target swings between them, so every sync copies.
    std::map<std::string, std::string> v1, v2;
    for (int i = 0; i < 8; ++i) {
      std::string name = "f" + std::to_string(i) + (i % 3 ? ".bin" : "/nested.pak");
      size_t size = static_cast<size_t>(i) * 40000 + 1000;
      v1[name] = RandomBytes(size, static_cast<uint32_t>(i));
      v2[name] = RandomBytes(size + static_cast<size_t>(i % 2) * 5000, static_cast<uint32_t>(i + 100));
    }
    v1["empty.dat"] = "";
    v2["only_in_v2.txt"] = "new";
    MakeGame(src + "/V1", v1, kGameId);
    MakeGame(src + "/V2", v2, kGameId);
    for (const auto& f : {"V1", "V2"})
      for (auto& e : fs::recursive_directory_iterator(src + "/" + f))
        if (e.is_regular_file()) SetMtime(e.path().string(), f[1] == '1' ? 1600000000 : 1700000000);
    ASSERT_EQ(CreateIndex(src + "/V1", kGameId), 0u);
    ASSERT_EQ(CreateIndex(src + "/V2", kGameId), 0u);
  }
  void TearDown() override { platform::SetFaultHook(nullptr); }
};

TEST_F(CancelStressTest, RandomStopsEndCleanlyAndLeaveNothingBehind) {
  const uint64_t seed = EnvNumber("PLEXOR_SEED", 20240617);
  const uint64_t rounds = EnvNumber("PLEXOR_CANCEL_ROUNDS", 200);
  std::mt19937 rng(static_cast<uint32_t>(seed));

  // Warm up (the library, the logger), then take the baseline and count the calls of
  // a whole sync.
  ASSERT_EQ(Sync(Entry("G", kGameId, "V1")), Synced);
  int calls = 0;
  for (const char* version : {"V2", "V1"}) {
    FaultPlan count({platform::SysOp::Stat, root, ""});
    ASSERT_EQ(Sync(Entry("G", kGameId, version)), Synced);
    calls = std::max(calls, count.Calls());
  }
  ASSERT_GT(calls, 10);
  const int threads = ThreadCount(), descriptors = DescriptorCount();

  // Every platform call counts as a moment at which a stop may come.
  const platform::SysOp kOps[] = {platform::SysOp::Stat, platform::SysOp::Open,
                                  platform::SysOp::Read, platform::SysOp::Write,
                                  platform::SysOp::Truncate, platform::SysOp::Fsync,
                                  platform::SysOp::Rename, platform::SysOp::SetTimes};
  int cancelled = 0, synced = 0;
  for (uint64_t round = 0; round < rounds; ++round) {
    const char* version = round % 2 ? "V1" : "V2";
    const bool by_call = rng() % 4 != 0;
    const platform::SysOp op = kOps[rng() % std::size(kOps)];
    const int nth = 1 + static_cast<int>(rng() % static_cast<uint32_t>(op == platform::SysOp::Stat ? calls : 12));
    const auto delay = std::chrono::microseconds(rng() % 40000);
    const std::string where = "PLEXOR_SEED=" + std::to_string(seed) + " round " + std::to_string(round) +
                              (by_call ? std::string(" stop at ") + SysOpName(op) + " call " + std::to_string(nth)
                                       : " stop after " + std::to_string(delay.count()) + " us");
    SCOPED_TRACE(where);
    auto entry = Entry("G", kGameId, version);
    {
      SyncTask task(entry);
      std::unique_ptr<FaultPlan> plan;
      if (by_call)
        plan = std::make_unique<FaultPlan>(FaultPlan::Match{op, root, ""}, nth,
                                           FaultPlan::Run([&task] { task.RequestStop(); }));
      ASSERT_TRUE(task.Start());
      if (!by_call) {
        std::this_thread::sleep_for(delay);
        task.Stop();
      }
      auto limit = std::chrono::steady_clock::now() + 30s;
      while (!task.Ended() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
      if (!task.Ended()) {
        // A task that never ends would hang the test at its destruction: stop here.
        ADD_FAILURE() << "the task did not end within 30 s after a stop: " << where;
        std::abort();
      }
      task.Stop();
    }
    const SyncState state = entry->GetState();
    ASSERT_TRUE(IsFinal(state)) << state;
    ASSERT_TRUE(state == Cancelled || state == Synced) << state << " " << Utf8(entry->GetErrorText());
    if (state == Cancelled) {
      ++cancelled;
      EXPECT_EQ(entry->GetErrorText(), u"");
    } else {
      ++synced;
      ASSERT_TRUE(SameGame(src + "/" + version, dst + "/G"));
    }
    // Now and then a sync without a stop must complete what the stops left.
    if (round % 10 == 9) {
      auto again = Entry("G", kGameId, version);
      ASSERT_EQ(Sync(again), Synced) << Utf8(again->GetErrorText());
      ASSERT_TRUE(SameGame(src + "/" + version, dst + "/G"));
      ASSERT_TRUE(MatchesItsIndex(dst + "/G", kGameId));
    }
  }
  EXPECT_GT(cancelled, 0);
  // Threads end a little after join() returns in the kernel's view: allow a moment.
  for (int i = 0; i < 200 && ThreadCount() > threads; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(DescriptorCount(), descriptors);
  std::cout << "stops: " << cancelled << " cancelled, " << synced << " after the copy\n";
}

// The manager stopped while a game runs: the running game ends in a final state, queued
// games stay Waiting, and the manager's destruction returns.
TEST_F(CancelStressTest, ManagerStoppedAtRandomMoments) {
  const uint64_t seed = EnvNumber("PLEXOR_SEED", 20240617);
  std::mt19937 rng(static_cast<uint32_t>(seed) ^ 0x51u);
  ASSERT_EQ(Sync(Entry("G", kGameId, "V1")), Synced);
  const int threads = ThreadCount(), descriptors = DescriptorCount();
  for (int round = 0; round < 20; ++round) {
    const auto delay = std::chrono::milliseconds(rng() % 120);
    SCOPED_TRACE("PLEXOR_SEED=" + std::to_string(seed) + " manager round " + std::to_string(round) +
                 " stop after " + std::to_string(delay.count()) + " ms");
    std::vector<SyncDataPtr> games = {Entry("G", kGameId, round % 2 ? "V1" : "V2"),
                                      Entry("H", kGameId + 1, "V1"), Entry("I", kGameId + 2, "V2")};
    {
      SyncMgr mgr;
      mgr.SetTickMilliseconds(5);
      ASSERT_TRUE(mgr.Start());
      for (auto& g : games) ASSERT_TRUE(mgr.Add(g));
      std::this_thread::sleep_for(delay);
      mgr.Stop();
    }
    bool waiting_seen = false;
    for (auto& g : games) {
      SyncState s = g->GetState();
      // Once a queued game is left Waiting, every later one is too.
      if (waiting_seen) {
        EXPECT_EQ(s, Waiting);
      }
      if (s == Waiting) {
        waiting_seen = true;
      } else {
        EXPECT_TRUE(s == Cancelled || s == Synced) << s;
      }
    }
  }
  for (int i = 0; i < 200 && ThreadCount() > threads; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(DescriptorCount(), descriptors);
}

}  // namespace
}  // namespace reliability
