// PlanRun: every game of a run planned before the first byte is written, so that the run's
// totals are right from its first second and a target drive without room for the run is
// found before anything is written to it.
//
// Each game is planned by its sync's own PlanGame, read-only and quick: no file's contents
// are read. Where the sync would let the contents decide (an interrupted sync,
// verify-and-repair, a file not as the target's index says), the plan counts the bytes it
// would read and takes every block of those files as changed, so the bytes to copy are
// then the most the sync can write. Each task plans its game again when it starts (the
// disks may have changed meanwhile) and sets its own figures.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "game/sync_data.h"

struct RunPlan {
  uint64_t bytes_to_write = 0;    // sum of the games' planned bytes to copy
  uint64_t bytes_to_compare = 0;  // contents the run will read to compare them
  // A target drive without room for the run: what the run needs there at its peak, and
  // what the drive has free.
  struct Shortfall {
    std::u16string drive;  // "T:"
    uint64_t needed = 0;
    uint64_t available = 0;
  };
  std::vector<Shortfall> shortfalls;  // in the order the run first uses each drive

  // "目标盘空间不足: 需要 <x>, 可用 <y> (T:)" for the first shortfall; empty when none.
  std::u16string SpaceText() const;
};

// Plans the Waiting games of `games`, taken to run one after another in this order (as the
// manager runs what is added to it). Stores each planned game's figures on its entry:
// SetTotalBytes(bytes to copy) and SetCompareProgress(0, bytes to compare). A game whose
// plan fails (a corrupt index, a missing drive, ...) stays Waiting and carries no figures
// (both totals 0): its task fails it with the usual text. Games in any other state are
// left alone.
//
// Per target drive the need is the peak of the running sum over its games: each game's
// growth on top of what the games before it took, less what they freed (deletions free
// space only after a game's writes, so a game's own deletions never count for itself). A
// drive lacks room when that peak reaches its free space, the rule each task applies to its
// own game; a run that fits is never refused.
//
// A stop requested through `stop` ends the planning: the plan then covers the games planned
// so far. Any thread; reads the entries through their own lock.
RunPlan PlanRun(const std::vector<SyncDataPtr>& games, std::stop_token stop = {});
