// The end of a run as the window sums it up: each game of the run counted once, by its
// state at the end of the run, with games this run updated told apart from games whose
// target needed nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/sync_data.h"

struct RunOutcome {
  size_t games = 0;           // the run's games
  size_t updated = 0;         // synced, with bytes written by this run
  size_t unchanged = 0;       // synced without a byte written: already up to date
  size_t failed = 0;
  size_t cancelled = 0;       // stopped, or never started in a stopped run
  size_t barred = 0;          // barred while the run went on
  size_t verified_clean = 0;  // verify-and-repair that found nothing to repair
  size_t repaired = 0;        // verify-and-repair that rewrote at least one file
};

// Counts `games` (empty entries are not counted). A game still waiting or running counts
// as cancelled: a run that ended left it so.
RunOutcome CountRun(const std::vector<SyncDataPtr>& games);

// "同步结束: 更新 2 个，原已最新 1 个，失败 1 个；写入 1.2 GiB，用时 00:42；日志见 <folder>":
// only the counts that are not zero; "校验结束" when every game was a verify-and-repair; the
// log folder only after a failure, and only when there is one.
std::u16string SummaryText(const RunOutcome& outcome, uint64_t bytes_written, double seconds,
                           const std::u16string& log_folder);

// One game's outcome for the run's record in the log: what ended it, whole (a failure's
// or a warning's text on one line), and what it wrote.
std::string OutcomeLogText(SyncData& game);
