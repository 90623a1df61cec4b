// Source (S:), target (T:) and an "outside" folder in one temporary folder, with a task
// runner. Paths are canonical, so that they compare with what /proc reports for an open
// descriptor.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/text.h"
#include "game/sync_data.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "sync/sync_task.h"

namespace reliability {

class GameDrives {
 public:
  GameDrives()
      : root(std::filesystem::canonical(dir.path()).string()),
        src(root + "/s"),
        dst(root + "/t"),
        outside(root + "/outside") {
    for (const auto& p : {src, dst, outside}) std::filesystem::create_directories(p);
    drives = std::make_unique<testing_support::ScopedDrives>(
        std::map<char16_t, std::string>{{u'S', src}, {u'T', dst}});
  }

  // An entry for game folder `game` on both drives; `source_game` reads the source from
  // another folder of S: (to put an older version of the game onto the target).
  static SyncDataPtr Entry(const std::string& game, uint32_t id, const std::string& source_game = "") {
    std::u16string g = platform::FromUtf8(game);
    std::u16string s = platform::FromUtf8(source_game.empty() ? game : source_game);
    return std::make_shared<SyncData>(id, g, u"S:\\" + s, u"T:\\" + g);
  }

  // Runs one task to its end (at most `limit`) and returns the entry's state.
  static int32_t Sync(const SyncDataPtr& entry, std::chrono::seconds limit = std::chrono::seconds(60)) {
    SyncTask task(entry);
    if (!task.Start()) return entry->GetState();
    auto end = std::chrono::steady_clock::now() + limit;
    while (!task.Ended() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task.Stop();
    return entry->GetState();
  }

  testing_support::TempDir dir;
  const std::string root, src, dst, outside;
  std::unique_ptr<testing_support::ScopedDrives> drives;
  testing_support::LibraryRef library;
};

inline std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

}  // namespace reliability
