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
// caller; with `count_freed`, also walks the target for what the pruning would free. False
// when the plan fails; raises TaskStop on a stop.
bool PlanOneGame(const SyncData& game, const std::stop_token& stop, bool count_freed,
                 GameFigures& figures) {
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
    figures.freed = 0;
    if (count_freed) {
      try {
        figures.freed = BytesFreed(plan, *source, game.target_path);
      } catch (const TaskError&) {
        figures.freed = 0;  // a target the pruning cannot walk frees nothing we can count on
      }
    }
    return true;
  } catch (const TaskStop&) {
    throw;
  } catch (const std::exception&) {
    return false;  // its task fails it with the same text
  }
}

// A game of the run that was planned, with its figures.
struct PlannedGame {
  SyncDataPtr game;
  char16_t drive = 0;  // its target's drive letter
  GameFigures figures;
};

// The room one target drive needs for the run.
struct DriveNeed {
  std::u16string first_target;  // a game folder on it, for the free-space query
  int64_t running = 0;          // what the games so far took, less what they freed
  // The most the run needs there at any one game that grows (it may be below zero, when
  // games before it freed more than it takes); INT64_MIN while no game grows.
  int64_t peak = INT64_MIN;
};

int64_t Signed(uint64_t bytes) {
  return static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX));
}

// The need of drive `letter` over the planned games, in their order.
DriveNeed NeedOn(char16_t letter, const std::vector<PlannedGame>& games) {
  DriveNeed need;
  for (const PlannedGame& g : games) {
    if (g.drive != letter) continue;
    if (need.first_target.empty()) need.first_target = g.game->target_path;
    if (g.figures.growth > 0) {
      // The task refuses a game whose growth reaches the free space it finds; that is
      // what the games before it left of the drive's free space now.
      need.peak = std::max(need.peak, need.running + Signed(g.figures.growth));
    }
    need.running += Signed(g.figures.growth) - Signed(g.figures.freed);
  }
  return need;
}

}  // namespace

RunPlan PlanRun(const std::vector<SyncDataPtr>& games, std::stop_token stop) {
  RunPlan run;
  std::vector<PlannedGame> planned;
  std::vector<char16_t> letters;  // in the order the run first uses each drive
  for (const SyncDataPtr& game : games) {
    if (!game || game->GetState() != Waiting) continue;
    if (stop.stop_requested()) break;
    GameFigures figures;
    bool ok = false;
    try {
      ok = PlanOneGame(*game, stop, false, figures);
    } catch (const TaskStop&) {
      break;
    }
    if (!ok) {
      game->SetTotalBytes(0);
      game->SetCompareProgress(0, 0);
      continue;
    }
    game->SetTotalBytes(figures.to_copy);
    game->SetCompareProgress(0, figures.to_compare);
    run.bytes_to_write += figures.to_copy;
    run.bytes_to_compare += figures.to_compare;
    const char16_t letter = platform::DriveLetterOf(game->target_path);
    if (std::find(letters.begin(), letters.end(), letter) == letters.end())
      letters.push_back(letter);
    planned.push_back({game, letter, figures});
  }
  for (const char16_t letter : letters) {
    // Counted without what the games free, the need is the most it can be (and exact when
    // nothing goes). Only a drive where that does not fit is weighed again with what each
    // game's pruning frees, which walks each of its games' target.
    DriveNeed need = NeedOn(letter, planned);
    if (need.peak == INT64_MIN) continue;
    uint64_t available = FreeBytes(need.first_target);
    if (need.peak >= Signed(available)) {
      try {
        // A game whose plan now fails keeps its figures, freeing nothing.
        for (PlannedGame& g : planned)
          if (g.drive == letter) PlanOneGame(*g.game, stop, true, g.figures);
      } catch (const TaskStop&) {
        break;
      }
      need = NeedOn(letter, planned);
      available = FreeBytes(need.first_target);
    }
    if (need.peak >= Signed(available))
      run.shortfalls.push_back(
          {DriveName(need.first_target), static_cast<uint64_t>(need.peak), available});
  }
  // Every game's plan (its files, its blocks, the pruning's list) is gone: the copy that
  // follows should not carry what they took on this thread's heap.
  platform::TrimHeap();
  return run;
}
