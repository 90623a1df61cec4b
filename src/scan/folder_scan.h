// FolderScan: finds the games on the source drive and pairs each with its target folder.
//
// A game is a folder at `depth` (1 = the drive root, 2 its sub-folders, ...) that holds an
// index folder. When its index is complete and its .fpt opens with a game id from 1 to
// 2^32-1, the entry carries that id; otherwise the entry has id 0 and is Failed with a text
// that names the folder (and the id when it is out of range), so that the game is shown as
// one the sync cannot bring up to date. Ids are unique among the usable games (the first
// one met in walk order stays); every unusable folder is listed. Runs on the scan worker's
// thread, which looks at the folders of a level side by side with helper threads it joins
// before it goes on; the window reads the progress from its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "game/sync_data.h"
#include "platform/thread_annotations.h"

class FolderScan {
 public:
  static constexpr uint64_t kWholeRange = 4294967295ULL;

  FolderScan(char16_t source_letter, int32_t depth);

  // Walks the source drive and fills `list` in walk order. False when a drive is missing
  // (list empty) or the walk was ended early (a stop requested through `stop`, looked at
  // before each folder, or a failure; the list keeps what was found).
  bool Scan(char16_t target_letter, std::vector<SyncDataPtr>& list, std::stop_token stop = {});
  // Work done so far, 0 to kWholeRange.
  uint64_t GetProgress() const;

  char16_t SourceDrive() const { return source_drive; }
  int32_t Depth() const { return depth; }

 private:
  // False once the stop is requested: the walk ends there.
  bool ScanFolder(const std::u16string& folder, int32_t levels, char16_t target_letter,
                  std::vector<SyncDataPtr>& list, uint32_t share, const std::stop_token& stop);
  // Looks at `folders` (siblings, in walk order) side by side on up to kMaxCheckThreads
  // threads (one more for every kFoldersPerThread folders), adds their games to `list` in
  // walk order, and credits `share` of the progress for each. False once the stop is
  // requested (the list keeps the games of the folders before the first one not looked
  // at); raises what looking at a folder raised, after the games before it are listed.
  bool CheckFolders(const std::vector<std::u16string>& folders, uint32_t share,
                    char16_t target_letter, std::vector<SyncDataPtr>& list,
                    const std::stop_token& stop);
  // Any thread of the scan.
  void AddProgress(uint64_t share);

  static constexpr size_t kFoldersPerThread = 8;
  static constexpr size_t kMaxCheckThreads = 4;

  // Constant after construction.
  const char16_t source_drive;
  const int32_t depth;
  // Scan thread only.
  std::set<uint32_t> seen_ids;
  mutable platform::Mutex mutex;
  uint64_t progress GUARDED_BY(mutex) = 0;
};

// The scan job: Scan (ended early by `stop`), then the list sorted by game_id (ascending,
// unsigned).
std::vector<SyncDataPtr> RunScanJob(const std::shared_ptr<FolderScan>& scan,
                                    char16_t target_letter, std::stop_token stop = {});
