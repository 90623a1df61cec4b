// TorrentFile: the engine's handle on one game's opened index, the model every comparison
// and the copy read: its files (FileInfo) and, through ReadEntries, their blocks
// (index/block_list.h). The comparisons of a game with a disk or another index are in
// index/comparison.h, the check of one file in index/file_check.h, the deletion of what an
// index no longer lists in index/pruning.h.
//
// It holds a reference on the index library for its whole life, the library's index
// object (closed at the end), the last error of loading and opening, and the stop token of
// the job that uses it (a sync task's, a planning's). One thread at a time uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/block_list.h"
#include "index/library_reference.h"
#include "platform/entries.h"
#include "platform/win_types.h"
#include "zarquin/zarquin.h"

class TorrentFile {
 public:
  struct FileInfo {
    uint64_t number = 0;      // entry number in the index
    bool changed = false;     // set by the comparison when the file must be written
    uint32_t attributes = 0;
    uint64_t write_time = 0;  // seconds since 1970 (32-bit value)
    uint64_t size = 0;
    uint64_t block_count = 0;
    uint64_t first_block = 0;  // position of the file's first block in the block list
    // Relative to the game folder, checked to stay inside it; and the name for messages.
    // Both are the index's own strings where ReadEntries could read them in place (see
    // there), so they are valid while the TorrentFile that filled the list is open.
    std::u16string_view path;
    std::u16string_view name;
    // What the target holds at the file's place, as InspectTarget found it (kNone also
    // when a folder above it is not a real folder there).
    platform::EntryInfo on_target;
    bool inspected = false;  // on_target was filled by InspectTarget
    // That entry is not a regular file of the game's own (a link, a folder, a FIFO or
    // device, or a file with other names elsewhere): it is removed, never read or written
    // through, and the file is written whole.
    bool replace = false;
    // The size and time the target's index gives the file on the target, when the
    // comparison went by that index (CompareWithIndex): the blocks it keeps are trusted
    // only while the file on the disk still has that size and time.
    bool indexed = false;
    uint64_t indexed_size = 0;
    uint64_t indexed_time = 0;
  };

  using FileList = std::vector<std::shared_ptr<FileInfo>>;

  // Loads the library and opens the index file of `folder` with `extension` (".fpt" when
  // empty). Whatever happens, the object holds a library reference until it ends. Its long
  // operations end with TaskStop once a stop is requested through `stop`.
  TorrentFile(const std::u16string& folder, const std::u16string& extension,
              std::stop_token stop = {});
  ~TorrentFile();
  TorrentFile(const TorrentFile&) = delete;
  TorrentFile& operator=(const TorrentFile&) = delete;

  // Raises TaskStop once a stop is requested.
  void ThrowIfStopped() const;
  // The contents a comparison reads to decide what to copy, in bytes: ExpectContents adds
  // what it is about to read (before it reads), Advance what it has read and checked.
  // After each, `progress` (when set) hears the bytes read of those expected. Comparisons
  // by sizes, times or indexes read no contents and count nothing.
  void ExpectContents(uint64_t bytes);
  void Advance(uint64_t bytes);
  uint64_t ContentsExpected() const { return contents_expected; }
  uint64_t ContentsRead() const { return contents_read; }
  // Fills both lists from the index (records held in one block of memory). False only
  // without an index. Raises TaskStop on a stop request and TaskError when an entry's path
  // would leave the game folder. The records' paths and names, like the block list's
  // table, are read in place in the index this object opened: neither list may outlive
  // this object. (Another implementation's strings are copied, and live with the records.)
  bool ReadEntries(FileList& files, BlockList& blocks);
  // Creates every folder the index lists below `target`, replacing whatever else lies
  // where one belongs (a link, never followed; a file). False for an empty target or no
  // index; raises TaskError for a folder that cannot be made or whose path is unsafe.
  bool CreateFolders(const std::u16string& target);
  // The game's name from the folder path ("D:\Games\Hero.Gold" gives "Hero").
  std::u16string GameName() const;
  // Puts this (source) index onto the target game folder: the .tor copied with its times,
  // the .fpt saved by the library. 0 or a Windows code; when the .tor's copy fails, that
  // code is ERROR_CANNOT_COPY and `cause` (when given) gets the copy's own failure. With
  // `flushed_later` neither file has a flush of its own (the .fpt saved with
  // ZQ_SAVE_NO_FLUSH): for a caller that flushes the target's file system afterwards.
  uint32_t CopyIndexTo(const std::u16string& target, uint32_t* cause = nullptr,
                       bool flushed_later = false);
  // The folders the index lists, relative to the game folder, each checked to stay inside
  // it (TaskError otherwise).
  std::vector<std::u16string> Folders() const;

  // The library's index object; null when none could be opened.
  zarquin::TorrentIndex* Index() const { return index; }
  // The index object this one opened through the library (what the library's own calls,
  // such as the pruning, take), whatever AttachIndex reads through; null when none.
  zarquin::TorrentIndex* OpenedIndex() const { return opened_; }
  // 0, or the Windows code of the failed load, open or folder step.
  uint32_t Error() const { return error; }
  // Records the code of a step on this index that failed (a comparison with no target).
  void SetError(uint32_t code) { error = code; }
  // The game folder whose index this is.
  const std::u16string& Folder() const { return folder; }
  // The stop token the long operations look at (an empty one never stops).
  void SetStopToken(std::stop_token token) { stop = std::move(token); }
  // Told the bytes of contents read of those expected as a comparison goes (on the thread
  // that compares); may be empty.
  void SetProgress(std::function<void(uint64_t done, uint64_t total)> callback) {
    progress = std::move(callback);
  }
  // Reads through `other` instead of the opened index (another implementation of the
  // library's interface, e.g. one that fails on purpose); null goes back to the opened one.
  void AttachIndex(zarquin::TorrentIndex* other) { index = other ? other : opened_; }

 private:
  std::stop_token stop;
  std::function<void(uint64_t done, uint64_t total)> progress;
  uint64_t contents_expected = 0;  // by ExpectContents
  uint64_t contents_read = 0;      // by Advance
  std::u16string folder;
  uint32_t error = 0;
  zarquin::TorrentIndex* index = nullptr;
  IndexLibraryReference library_;  // held until the index is closed
  // The index this object opened through the library: only its block table can be read in
  // place (`index` may be set to another implementation of the interface).
  zarquin::TorrentIndex* opened_ = nullptr;
};
