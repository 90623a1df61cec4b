// A source and a target drive in a temporary folder, and helpers to sync a game.
#pragma once

#include <memory>
#include <string>

#include "game/sync_data.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "sync/sync_task.h"

class SyncFixture {
 public:
  SyncFixture();

  std::string Src(const std::string& rel = "") const { return dir.path() + "/s/" + rel; }
  std::string Dst(const std::string& rel = "") const { return dir.path() + "/t/" + rel; }
  std::string TargetIndex(const std::string& game, const std::string& ext = "fpt") const;

  SyncDataPtr Entry(const std::string& game, uint32_t id = 1) const;
  // Runs one task to its end and returns its entry's final state.
  int32_t Sync(const SyncDataPtr& entry);
  // Waits until the task has left Run.
  static void WaitEnded(SyncTask& task);
  // True when the target game equals the source: contents, sizes, times, attributes.
  ::testing::AssertionResult SameTree(const std::string& game) const;

  testing_support::TempDir dir;
  std::unique_ptr<testing_support::ScopedDrives> drives;
  testing_support::LibraryRef library;
};
