#include "sync/run_plan.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "game/units.h"
#include "index/task_error.h"
#include "index/torrent_file.h"
#include "platform/drives.h"
#include "platform/heap_trim.h"
#include "platform/paths.h"
#include "sync/sync_plan.h"

std::u16string RunPlan::SpaceText() const {
  if (shortfalls.empty()) return {};
  const Shortfall& first = shortfalls.front();
  return RunShortOfSpaceText(first.drive, FormatBytes(first.needed), FormatBytes(first.available));
}

namespace {

// One game's planned figures.
struct GameFigures {
  uint64_t to_copy = 0;
  uint64_t to_compare = 0;
  uint64_t growth = 0;
  uint64_t freed = 0;
};

// Plans `game` as its task would, reading no contents and leaving the free space to the
// caller. False when the plan fails; raises TaskStop on a stop.
bool PlanOneGame(const SyncData& game, const std::stop_token& stop, GameFigures& figures) {
  try {
    CheckGameDrives(game.source_path, game.target_path);
    std::shared_ptr<TorrentFile> source = OpenSourceIndex(game.source_path, stop);
    PlanOptions options;
    options.by_contents = game.GetVerify();
    options.contents = ContentsCheck::kCount;
    options.check_space = false;
    GamePlan plan;
    PlanGame(*source, game.target_path, stop, options, plan);
    figures.to_copy = plan.bytes_to_copy;
    figures.to_compare = plan.bytes_to_compare;
    figures.growth = plan.bytes_to_grow;
    try {
      figures.freed = BytesFreed(plan, *source, game.target_path);
    } catch (const TaskError&) {
      figures.freed = 0;  // a target the pruning cannot walk frees nothing we can count on
    }
    return true;
  } catch (const TaskStop&) {
    throw;
  } catch (const std::exception&) {
    return false;  // its task fails it with the same text
  }
}

// The room one target drive needs for the run.
struct DriveNeed {
  char16_t letter = 0;
  std::u16string first_target;  // a game folder on it, for the free-space query
  int64_t running = 0;          // what the games so far took, less what they freed
  // The most the run needs there at any one game that grows (it may be below zero, when
  // games before it freed more than it takes); INT64_MIN while no game grows.
  int64_t peak = INT64_MIN;
};

int64_t Signed(uint64_t bytes) {
  return static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX));
}

}  // namespace

RunPlan PlanRun(const std::vector<SyncDataPtr>& games, std::stop_token stop) {
  RunPlan run;
  std::vector<DriveNeed> drives;
  for (const SyncDataPtr& game : games) {
    if (!game || game->GetState() != Waiting) continue;
    if (stop.stop_requested()) break;
    GameFigures figures;
    bool planned = false;
    try {
      planned = PlanOneGame(*game, stop, figures);
    } catch (const TaskStop&) {
      break;
    }
    if (!planned) {
      game->SetTotalBytes(0);
      game->SetCompareProgress(0, 0);
      continue;
    }
    game->SetTotalBytes(figures.to_copy);
    game->SetCompareProgress(0, figures.to_compare);
    run.bytes_to_write += figures.to_copy;
    run.bytes_to_compare += figures.to_compare;

    const char16_t letter = platform::DriveLetterOf(game->target_path);
    auto it = std::find_if(drives.begin(), drives.end(),
                           [letter](const DriveNeed& d) { return d.letter == letter; });
    if (it == drives.end()) it = drives.insert(drives.end(), DriveNeed{letter, game->target_path});
    DriveNeed& drive = *it;
    if (figures.growth > 0) {
      // The task refuses a game whose growth reaches the free space it finds; that is
      // what the games before it left of the drive's free space now.
      drive.peak = std::max(drive.peak, drive.running + Signed(figures.growth));
    }
    drive.running += Signed(figures.growth) - Signed(figures.freed);
  }
  // Every game's plan (its files, its blocks, the pruning's list) is gone: the copy that
  // follows should not carry what they took on this thread's heap.
  platform::TrimHeap();
  for (const DriveNeed& drive : drives) {
    if (drive.peak == INT64_MIN) continue;
    const uint64_t available = FreeBytes(drive.first_target);
    if (drive.peak >= Signed(available))
      run.shortfalls.push_back(
          {DriveName(drive.first_target), static_cast<uint64_t>(drive.peak), available});
  }
  return run;
}
