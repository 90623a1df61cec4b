// What the window shows while a run goes on: the speed line, the overall progress line
// and the overall bar, from the run's figures.
#pragma once

#include <string>
#include <vector>

#include "game/sync_data.h"
#include "sync/run_progress.h"

struct RunStatus {
  // "同步速度: 12.3 MiB/s", or "对比速度: …" while a target's contents are read.
  std::u16string speed;
  // "总进度: 1/3 个游戏，已对比 … / …，已写入 … / …，剩余时间 00:42" (the comparison's
  // part only when the run compares contents).
  std::u16string status;
  // The overall bar, 0 to 1000: bytes compared and written of the whole to compare and to
  // write; games done of games to sync while no byte is known.
  int permille = 0;
};

// `games`: the run's games, read for whether one is comparing its target's contents now.
RunStatus DescribeRun(const RunProgress& progress, const std::vector<SyncDataPtr>& games);
