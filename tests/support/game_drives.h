// Drives for a test: letters mapped to folders of one temporary folder (S: the source and
// T: the target unless told otherwise), an "outside" folder no letter maps, the index
// library loaded, and the entries and task runs of games on those drives. Paths are
// canonical, so that they compare with what /proc reports for an open descriptor.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "game/sync_data.h"
#include "platform/text.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "sync/sync_task.h"

namespace testing_support {

class GameDrives {
 public:
  // Maps each of `letters` (upper case) to the folder root/<letter in lower case>.
  explicit GameDrives(const std::u16string& letters = u"ST");

  // Host path of `rel` below the source (S:) or the target (T:) folder.
  std::string Src(const std::string& rel = "") const { return src + "/" + rel; }
  std::string Dst(const std::string& rel = "") const { return dst + "/" + rel; }
  // The folder a mapped letter stands for.
  std::string Drive(char16_t letter) const;
  // Host path of the target game's index file (`ext` "fpt", "tor", "fpt-syncing", ...).
  std::string TargetIndex(const std::string& game, const std::string& ext = "fpt") const;

  // An entry for game folder `game` (S:\game to T:\game); `source_game` reads the source
  // from another folder of S: (to put an older version of the game onto the target).
  static SyncDataPtr Entry(const std::string& game, uint32_t id = 1,
                           const std::string& source_game = "");
  // Runs one task to its end (at most `limit`) and returns the entry's state.
  static SyncState Sync(const SyncDataPtr& entry,
                      std::chrono::seconds limit = std::chrono::seconds(60));
  // Waits until the task has left Run, at most `limit`.
  static void WaitEnded(SyncTask& task, std::chrono::seconds limit = std::chrono::seconds(60));

  TempDir dir;
  const std::string root, src, dst, outside;
  std::unique_ptr<ScopedDrives> drives;
  LibraryRef library;
};

// An entry's text (a failure text) in UTF-8, for test messages.
inline std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

}  // namespace testing_support
