// BatchStatus: where a batch of games stands, counted the same way for every front end
// (the window's end-of-run summary, plexor-cli's exit code and progress, the tests).
//
// A snapshot: each entry's state is read once, through its own lock, so a batch that is
// still running may move on right after. Empty entries (null pointers) are not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/sync_data.h"

// True when `state` is one a task leaves behind: anything but Waiting, Comparing and
// Syncing (unknown codes included).
bool IsFinal(SyncState state);

struct BatchStatus {
  size_t games = 0;       // the entries counted
  size_t pending = 0;     // Waiting, Comparing or Syncing: not ended (or never started)
  size_t synced = 0;      // Synced with bytes copied
  size_t unchanged = 0;   // Synced without a byte copied: the target needed nothing
  size_t up_to_date = 0;  // UpToDate: the scan found the target's index identical
  size_t failed = 0;      // Failed
  size_t cancelled = 0;   // Cancelled, or a state code the engine does not know
  size_t excluded = 0;    // Excluded: barred by the user
  // Synced verify-and-repairs that rewrote at least one file (also counted in synced or
  // unchanged).
  size_t repaired = 0;

  // No entry is waiting or running.
  bool AllFinal() const { return pending == 0; }
  // Every entry ended synced, up to date or barred.
  bool AllSucceeded() const { return pending == 0 && failed == 0 && cancelled == 0; }
};

BatchStatus CountBatch(const std::vector<SyncDataPtr>& games);
