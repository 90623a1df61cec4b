// What a sync of one game decides before it writes anything, shared by the sync task and
// the dry run, so that what the dry run lists is exactly what the sync then does.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "index/content_compare.h"
#include "index/task_error.h"
#include "index/torrent_file.h"
#include "zarquin/name_rules.h"

struct GamePlan {
  zarquin::NameRules names;       // the target's name rules: the game folder's and its mounts'
  TorrentFile::FileList files;    // the source's files, those to write marked changed
  BlockList blocks;  // their blocks, those to copy marked changed, in runs
  uint64_t bytes_to_copy = 0;     // bytes of the blocks to write
  uint64_t bytes_to_grow = 0;     // new space the target needs for them
  // Contents the comparison read to decide (an interrupted sync, verify-and-repair, a file
  // not as the target's index says), or with ContentsCheck::kCount would read.
  uint64_t bytes_to_compare = 0;
};

// How PlanGame goes about a game.
struct PlanOptions {
  bool by_contents = false;  // every file compared by its contents (verify-and-repair)
  // kRead for a sync and its dry run; kCount for a plan of a whole run, which reads no
  // contents: its bytes to copy are then the most the reading could find.
  ContentsCheck contents = ContentsCheck::kRead;
  // Fail the game when its target has no room for its growth. A plan of a whole run weighs
  // each drive for all its games instead.
  bool check_space = true;
};

// Bytes of the blocks of file `f` that are marked to be written.
uint64_t BytesToWrite(const BlockList& blocks, const TorrentFile::FileInfo& f);

// Opens the source's index (.tor) of the game folder `source_path`, its long operations
// ended by `stop`; raises TaskError with the opening's text when it cannot be used.
std::shared_ptr<TorrentFile> OpenSourceIndex(const std::u16string& source_path,
                                             std::stop_token stop = {});

// Raises TaskError when the target game folder is a symbolic link (the game would be
// written somewhere else entirely) or anything else that is not a folder.
void CheckTargetFolder(const std::u16string& target);

// Raises the missing-drive failure when the drive of the game's source or target folder
// is gone or lies on another device than when the drive table was made.
void CheckGameDrives(const std::u16string& source_path, const std::u16string& target_path);

// Finds the target's name rule and fails a game whose names the target cannot hold apart;
// looks at what the target holds where each file belongs; marks what must be copied
// (against the target's index when it carries a trusted one of the same game and no sync
// was interrupted, else by the files' sizes and times, or by their contents after an
// interruption, when the target's index files are there but cannot be opened, or with
// `options.by_contents`); settles entries that must be replaced;
// checks the free space (unless told not to); joins changed blocks into runs. Reads only.
// Raises TaskError with the game's failure text, TaskStop once a stop is requested through
// `stop` (the source's own token covers the source's index; this one the target's).
void PlanGame(TorrentFile& source, const std::u16string& target, std::stop_token stop,
              const PlanOptions& options, GamePlan& plan);

// Raises the disk-full failure when the target has no room for what the plan grows by.
void CheckRoom(const GamePlan& plan, const std::u16string& target);

// Space the target gets back from a planned game once it is synced, found without reading
// any contents: what the pruning will delete (asked by its own walk against `source`, the
// game's index the plan read and still open; the walk keeps everything; a file with other
// names elsewhere frees nothing) and what the files made shorter give up. The files
// replaced whole are not counted.
uint64_t BytesFreed(const GamePlan& plan, TorrentFile& source, const std::u16string& target);

// The drive of `path` as a text names it: "T:".
std::u16string DriveName(const std::u16string& path);

// `failure`, or when `code` says the disk is full (a write of the copy, the flush), the
// same failure naming the drive of `target` and the room it has left now.
TaskError WithRoomLeft(TaskError failure, WinError code, const std::u16string& target);

// What a sync of one game would do, worked out by PlanGame and the pruning's own walk
// (which is asked, and keeps everything), without writing anything.
struct SyncPlan {
  struct Write {
    std::u16string path;  // relative to the game folder
    uint64_t bytes = 0;   // bytes of blocks to write (0: size, time or attributes only)
  };
  std::vector<Write> writes;
  uint64_t bytes_to_copy = 0;
  std::vector<std::u16string> deletions;  // relative paths, folders ending with '\'
  std::u16string error;                   // the failure text of a game the sync would fail
};

SyncPlan PlanSync(const std::u16string& source_path, const std::u16string& target_path,
                  bool by_contents = false);
