// The run's figures: speed across games from the first sample on, games and bytes done,
// and the time left.
#include "sync/run_progress.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;

SyncDataPtr Game(uint32_t id) {
  return std::make_shared<SyncData>(id, u"g", u"S:\\g", u"T:\\g");
}

constexpr uint64_t kMiB = 1024 * 1024;

TEST(RunProgressTest, SpeedFromTheFirstSampleAndAcrossGames) {
  const Clock::time_point t0{};
  SyncDataPtr a = Game(1), b = Game(2);
  RunProgress progress(5s);
  progress.Start({a, b}, t0);
  EXPECT_EQ(progress.BytesPerSecond(), 0);
  EXPECT_LT(progress.SecondsLeft(), 0);

  a->SetState(Syncing);
  a->SetTotalBytes(2 * kMiB);
  a->AddCopied(kMiB / 2);
  progress.Sample(t0 + 500ms);
  EXPECT_DOUBLE_EQ(progress.BytesPerSecond(), 1.0 * kMiB);  // half a second in
  EXPECT_EQ(progress.BytesWritten(), kMiB / 2);
  EXPECT_EQ(progress.BytesToWrite(), 2 * kMiB);
  EXPECT_DOUBLE_EQ(progress.SecondsLeft(), 1.5);

  // a ends; b starts over from zero copied bytes: the speed does not fall back to zero.
  a->AddCopied(kMiB + kMiB / 2);
  a->SetState(Synced);
  b->SetState(Syncing);
  b->SetTotalBytes(kMiB);
  progress.Sample(t0 + 1500ms);
  EXPECT_EQ(progress.GamesDone(), 1u);
  EXPECT_EQ(progress.GamesToSync(), 2u);
  EXPECT_DOUBLE_EQ(progress.BytesPerSecond(), 2.0 * kMiB / 1.5);
  EXPECT_EQ(progress.BytesToWrite(), 3 * kMiB);

  // Beyond the window only the last seconds count.
  b->AddCopied(kMiB / 4);
  progress.Sample(t0 + 7000ms);
  b->AddCopied(kMiB / 4);
  progress.Sample(t0 + 8000ms);
  // The window reaches back to the sample at 1.5 s, the last one at or before 3 s.
  EXPECT_DOUBLE_EQ(progress.BytesPerSecond(), (kMiB / 2) / 6.5);
  EXPECT_EQ(progress.Elapsed(), 8000ms);
}

// A game whose task restarts copies from zero again; its earlier bytes stay written.
TEST(RunProgressTest, RestartedGameKeepsItsBytes) {
  SyncDataPtr a = Game(1);
  RunProgress progress;
  progress.Start({a}, Clock::time_point{});
  a->SetTotalBytes(kMiB);
  a->AddCopied(1000);
  progress.Sample(Clock::time_point{} + 1s);
  a->ResetCopied();
  a->AddCopied(10);
  progress.Sample(Clock::time_point{} + 2s);
  EXPECT_EQ(progress.BytesWritten(), 1000u);
  a->SetState(Failed);
  progress.Sample(Clock::time_point{} + 3s);
  EXPECT_EQ(progress.GamesDone(), 1u);
}

// The contents a run reads to compare them: the planned totals from the start, the
// reading speed over the window, each game's bytes once, and a game that ends early no
// longer counts what it did not read (nor what it did not write).
TEST(RunProgressTest, ComparisonBytesSpeedAndTimeLeft) {
  const Clock::time_point t0{};
  SyncDataPtr a = Game(1), c = Game(2);
  a->SetCompareProgress(0, 8 * kMiB);
  a->SetTotalBytes(kMiB);
  c->SetCompareProgress(0, 4 * kMiB);
  c->SetTotalBytes(kMiB);
  RunProgress progress(5s);
  progress.Start({a, c}, t0);
  EXPECT_EQ(progress.BytesToCompare(), 12 * kMiB);
  EXPECT_EQ(progress.BytesToWrite(), 2 * kMiB);
  EXPECT_EQ(progress.BytesCompared(), 0u);
  EXPECT_LT(progress.CompareSecondsLeft(), 0);

  a->SetState(Comparing);
  a->SetCompareProgress(2 * kMiB, 8 * kMiB);
  progress.Sample(t0 + 1s);
  EXPECT_EQ(progress.BytesCompared(), 2 * kMiB);
  EXPECT_DOUBLE_EQ(progress.CompareBytesPerSecond(), 2.0 * kMiB);
  EXPECT_DOUBLE_EQ(progress.CompareSecondsLeft(), 5.0);
  EXPECT_EQ(progress.BytesPerSecond(), 0);  // nothing written yet

  // The task starts over and reads its first megabyte again: counted once.
  a->ResetCopied();
  a->SetCompareProgress(kMiB, 8 * kMiB);
  progress.Sample(t0 + 2s);
  EXPECT_EQ(progress.BytesCompared(), 2 * kMiB);
  EXPECT_EQ(progress.BytesToCompare(), 12 * kMiB);
  EXPECT_DOUBLE_EQ(progress.CompareBytesPerSecond(), 1.0 * kMiB);

  a->SetCompareProgress(8 * kMiB, 8 * kMiB);
  a->SetState(Syncing);
  progress.Sample(t0 + 4s);
  EXPECT_EQ(progress.BytesCompared(), 8 * kMiB);
  EXPECT_DOUBLE_EQ(progress.CompareBytesPerSecond(), 2.0 * kMiB);
  EXPECT_DOUBLE_EQ(progress.CompareSecondsLeft(), 2.0);

  // a ends synced; c is cancelled a megabyte into its comparison.
  a->AddCopied(static_cast<uint32_t>(kMiB));
  a->SetState(Synced);
  c->SetState(Comparing);
  c->SetCompareProgress(kMiB, 4 * kMiB);
  c->SetState(Cancelled);
  progress.Sample(t0 + 5s);
  EXPECT_EQ(progress.GamesDone(), 2u);
  EXPECT_EQ(progress.BytesCompared(), 9 * kMiB);
  EXPECT_EQ(progress.BytesToCompare(), 9 * kMiB);
  EXPECT_EQ(progress.BytesToWrite(), kMiB);
  EXPECT_EQ(progress.CompareSecondsLeft(), 0);
  EXPECT_EQ(progress.SecondsLeft(), 0);

  // Nothing read over a whole window: the speed is 0 again.
  progress.Sample(t0 + 12s);
  EXPECT_EQ(progress.CompareBytesPerSecond(), 0);
}

TEST(RunProgressTest, SecondsLeftTable) {
  struct Case {
    uint64_t total, done;
    double speed, left;
  } cases[] = {
      {100, 0, 10, 10},   {100, 50, 10, 5},  {100, 100, 0, 0},
      {100, 150, 10, 0},  {100, 0, 0, -1},   {100, 0, -5, -1},
  };
  for (const Case& c : cases) {
    const double left = SecondsLeft(c.total, c.done, c.speed);
    if (c.left < 0) {
      EXPECT_LT(left, 0) << c.total << " " << c.done << " " << c.speed;
    } else {
      EXPECT_DOUBLE_EQ(left, c.left) << c.total << " " << c.done << " " << c.speed;
    }
  }
}

}  // namespace
