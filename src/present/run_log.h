// A run's record in the day's log: what the run took on, each game's outcome once it has
// ended (once per game), and how the run ended.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/sync_data.h"
#include "present/run_summary.h"
#include "sync/run_progress.h"

class RunLog {
 public:
  // Where the run's games come from: the drives and depth of the scan, and how many games
  // the list bars.
  struct Scan {
    std::u16string source;  // "D:"
    std::u16string target;
    int depth = 0;
    size_t barred = 0;
  };

  // A run of `kind` ("sync", "verify-and-repair", …) started with `games`; forgets which
  // games of an earlier run were recorded.
  void Started(const char* kind, const std::vector<SyncDataPtr>& games, const Scan& scan,
               const RunProgress& progress);
  // Logs the outcome of each of `games` that has ended since the last call. While
  // `bars_may_lift`, a barred game is not recorded yet: it may be allowed back into the run.
  void RecordEnded(const std::vector<SyncDataPtr>& games, bool bars_may_lift);
  void Ended(const RunOutcome& outcome, uint64_t bytes_written, double seconds);

 private:
  std::set<const SyncData*> recorded_;
};
