/*
 * Lays out lettered folders below one temporary root, maps the letters to them for as long as the
 * fixture lives, and runs sync tasks over the result. Entry builds its S: and T: paths without
 * looking at which letters are mapped, so a fixture with both letters has to be alive before Sync
 * can reach those folders.
 */
#include "support/game_drives.h"

#include <filesystem>
#include <map>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

std::string Folder(const std::string& root, char16_t letter) {
  // The arithmetic yields an int, hence the cast: u'S' - u'A' is 18, and 18 + 'a' is 's'.
  return root + "/" + static_cast<char>(letter - u'A' + 'a');
}

}  // namespace

GameDrives::GameDrives(const std::u16string& letters)
    : root(U8String(fs::canonical(U8Path(dir.path())))),
      src(Folder(root, u'S')),
      dst(Folder(root, u'T')),
      outside(root + "/outside") {
  std::map<char16_t, std::string> table;
  for (char16_t letter : letters) {
    table[letter] = Folder(root, letter);
    fs::create_directories(U8Path(table[letter]));
  }
  fs::create_directories(U8Path(outside));
  drives = std::make_unique<ScopedDrives>(std::move(table));
}

std::string GameDrives::Drive(char16_t letter) const { return Folder(root, letter); }

std::string GameDrives::TargetIndex(const std::string& game, const std::string& ext) const {
  return Dst(game + "/" + kIndexFolder + "/" + kIndexFolder + "." + ext);
}

SyncDataPtr GameDrives::Entry(const std::string& game, uint32_t id,
                              const std::string& source_game) {
  std::u16string g = platform::FromUtf8(game);
  std::u16string s = platform::FromUtf8(source_game.empty() ? game : source_game);
  return std::make_shared<SyncData>(id, g, u"S:\\" + s, u"T:\\" + g);
}

SyncState GameDrives::Sync(const SyncDataPtr& entry, std::chrono::seconds limit) {
  SyncTask task(entry);
  // A task that did not start is neither waited for nor stopped.
  if (!task.Start()) return entry->GetState();
  WaitEnded(task, limit);
  task.Stop();
  return entry->GetState();
}

void GameDrives::WaitEnded(SyncTask& task, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Reaching the limit ends the wait without an error, so Sync goes on to Stop in either case.
  while (!task.Ended() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace testing_support
