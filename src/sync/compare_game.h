// The comparison step of a game's sync, shared by the sync task and the dry run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/torrent_file.h"
#include "platform/event.h"

// Reads the source's entries and marks what must be copied to `target`: against the
// target's index when it carries one of the same game, else against the files there;
// then joins changed blocks into runs. With `by_contents` (verify-and-repair) the target's
// files are read and compared with the source's digests whatever its index says. Raises
// TaskError with the comparison's text when it cannot be done, TaskStop on a stop request.
void CompareGame(TorrentFile& source, const std::u16string& target, platform::Event* stop,
                 TorrentFile::FileList& files, TorrentFile::BlockList& blocks,
                 uint64_t& bytes_to_copy, bool by_contents = false);

// What a sync of one game would do, worked out without writing anything.
struct SyncPlan {
  struct Write {
    std::u16string path;  // relative to the game folder
    uint64_t bytes = 0;   // bytes of blocks to write (0: size, time or attributes only)
  };
  std::vector<Write> writes;
  uint64_t bytes_to_copy = 0;
  std::vector<std::u16string> deletions;  // relative paths the index no longer lists
  std::u16string error;                   // empty when the plan could be made
};

SyncPlan PlanSync(const std::u16string& source_path, const std::u16string& target_path);
