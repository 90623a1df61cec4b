#include "scan/game_folder.h"

#include <cstring>

#include "index/index_folder.h"
#include "index/task_error.h"
#include "index/torrent_file.h"
#include "platform/files.h"
#include "platform/paths.h"

SyncDataPtr CheckGameFolder(const std::u16string& folder, char16_t target_letter) {
  // A folder without an index folder is no game; one with an index folder that cannot be
  // used is a game the sync cannot bring up to date, and the list says so.
  // The .fpt is opened first: where it opens, the index folder is a folder.
  TorrentFile source(folder, u".fpt");
  if (source.Index() == nullptr) {
    bool index_folder = false;
    if (!platform::PathExists(platform::PathJoin(folder, kIndexFolderName), &index_folder) ||
        !index_folder)
      return nullptr;
  }
  std::u16string source_path = platform::ToBackslash(folder);
  std::u16string target_path = source_path;
  target_path[0] = target_letter;
  auto unusable = [&](const std::u16string& text) {
    auto entry = std::make_shared<SyncData>(0, source.GameName(), source_path, target_path);
    entry->SetErrorText(text);
    return entry;
  };
  // The index folder is a folder and its .fpt opened: of what makes a game's index
  // (HasGameIndex) only the .tor is left to look for.
  if (source.Index() == nullptr || !platform::PathExists(IndexFilePath(folder, u".tor")) ||
      source.Index()->GetGameId() == 0)
    return unusable(TaskError::CorruptIndex(source_path).message);
  uint64_t source_id = source.Index()->GetGameId();
  if (source_id > UINT32_MAX)
    return unusable(TaskError::GameIdOutOfRange(source_id, source_path).message);
  auto entry = std::make_shared<SyncData>(static_cast<uint32_t>(source_id), source.GameName(),
                                          source_path, target_path);
  // A target whose last sync did not finish (its mark is still there) or whose index is
  // reached through a link is never up to date, whatever its index says.
  if (HasTrustedIndexFiles(target_path) && !SyncBegun(target_path)) {
    TorrentFile target(target_path, u".fpt");
    uint64_t target_id = target.Index() ? target.Index()->GetGameId() : 0;
    if (source_id == target_id) {
      uint8_t a[16] = {}, b[16] = {};
      source.Index()->GetStamp(a);
      target.Index()->GetStamp(b);
      if (std::memcmp(a, b, 16) == 0) entry->SetState(UpToDate);
    }
  }
  return entry;
}

