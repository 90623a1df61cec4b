// What the window shows while a run goes on: which speed, the progress line, and a bar that
// counts comparing and writing together.
#include "present/run_status.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;
constexpr uint64_t kMiB = 1024 * 1024;

SyncDataPtr Game(uint32_t id) { return std::make_shared<SyncData>(id, u"g", u"S:\\g", u"T:\\g"); }

std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

// Two games, 1 MiB to write each; the first also compares 8 MiB of its target first.
struct TwoGameRun {
  SyncDataPtr a = Game(1), b = Game(2);
  RunProgress progress{5s};
  const Clock::time_point t0{};
  TwoGameRun() {
    a->SetCompareProgress(0, 8 * kMiB);
    a->SetTotalBytes(kMiB);
    b->SetTotalBytes(kMiB);
    progress.Start({a, b}, t0);
  }
};

TEST(RunStatusTest, ComparingShowsTheComparisonsSpeedAndCountsItInTheBar) {
  TwoGameRun run;
  run.a->SetState(Comparing);
  run.a->SetCompareProgress(4 * kMiB, 8 * kMiB);
  run.progress.Sample(run.t0 + 2s);
  const RunStatus status = DescribeRun(run.progress, {run.a, run.b});
  EXPECT_EQ(Utf8(status.speed), "对比速度: 2.0 MiB/s");
  // 4 MiB left to compare at 2 MiB/s, and 2 MiB to write at no speed yet: unknown.
  EXPECT_EQ(Utf8(status.status),
            "总进度: 0/2 个游戏，已对比 4.0 MiB / 8.0 MiB，已写入 0 B / 2.0 MiB，剩余时间 --:--");
  EXPECT_EQ(status.permille, 400);  // 4 of 10 MiB
}

TEST(RunStatusTest, WritingShowsTheCopysSpeedAndTheTimeLeftOfBoth) {
  TwoGameRun run;
  run.a->SetState(Syncing);
  run.a->SetCompareProgress(8 * kMiB, 8 * kMiB);  // compared: no longer "comparing"
  run.a->AddCopied(static_cast<uint32_t>(kMiB / 2));
  run.progress.Sample(run.t0 + 1s);
  const RunStatus status = DescribeRun(run.progress, {run.a, run.b});
  EXPECT_EQ(Utf8(status.speed), "同步速度: 512.0 KiB/s");
  EXPECT_EQ(Utf8(status.status),
            "总进度: 0/2 个游戏，已对比 8.0 MiB / 8.0 MiB，已写入 512.0 KiB / 2.0 MiB，剩余时间 00:03");
  EXPECT_EQ(status.permille, static_cast<int>((8 * kMiB + kMiB / 2) * 1000 / (10 * kMiB)));
}

TEST(RunStatusTest, ARunWithNothingToWriteCountsItsGames) {
  SyncDataPtr a = Game(1), b = Game(2), c = Game(3), d = Game(4);
  RunProgress progress(5s);
  progress.Start({a, b, c, d}, Clock::time_point{});
  a->SetState(UpToDate);
  progress.Sample(Clock::time_point{} + 1s);
  const RunStatus status = DescribeRun(progress, {a, b, c, d});
  EXPECT_EQ(Utf8(status.speed), "同步速度: 0.0 B/s");
  EXPECT_EQ(Utf8(status.status), "总进度: 1/4 个游戏，已写入 0 B / 0 B，剩余时间 --:--");
  EXPECT_EQ(status.permille, 250);
  EXPECT_EQ(DescribeRun(RunProgress(), {}).permille, 0);
}

}  // namespace
