// TorrentFile: the engine's handle on one game's opened index.
//
// It holds a reference on the index library for its whole life, the library's index
// object (closed at the end), the last error of loading and opening, and the stop event
// of the sync task that uses it (not owned). One thread at a time uses it.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "index/library_reference.h"
#include "platform/entries.h"
#include "platform/event.h"
#include "platform/win_types.h"
#include "zarquin/name_rules.h"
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
    std::u16string path;       // relative to the game folder; checked to stay inside it
    std::u16string name;       // for messages only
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

  static constexpr uint8_t kMaxRunBlocks = 16;  // blocks in one read or write: 512 KiB

  // The values of one block, as BlockList::Info gives them.
  struct BlockInfo {
    uint64_t number = 0;       // block number within its file
    uint64_t offset = 0;       // byte position in its file
    uint32_t size = 0;
    uint32_t run_length = 0;   // bytes of the run that starts here (grown by MergeBlockRuns)
    uint8_t run_blocks = 1;    // blocks of that run, at most kMaxRunBlocks
    bool changed = false;
    bool inline_data = false;  // no digest in the index: the data comes from the index
    std::array<uint8_t, 16> digest{};  // MD5; all zero when the index gives none
  };

  // The blocks of a game's files in file-table order: a file's blocks are
  // [first_block, first_block + block_count). Sizes and digests are read in place in the
  // index library's block table (zq_get_block_table), which stays valid while the
  // TorrentFile that filled the list is open; the list itself adds one byte per block
  // (changed, run length), so a game of millions of blocks costs megabytes here. A block's
  // number and offset within its file follow from its position. One thread writes (the
  // comparison); the copy stages only read.
  class BlockList {
   public:
    size_t size() const { return state_.size(); }
    bool empty() const { return state_.empty(); }
    void clear();

    uint32_t Size(uint64_t i) const { return Word(i) & kSizeMask; }
    // No digest in the index: the data comes from the index.
    bool Inline(uint64_t i) const { return (Word(i) & kInlineFlag) != 0; }
    // The MD5 digest the block's bytes must have; for an inline block that of its data in
    // the index (all zero when the index holds none).
    const uint8_t* Digest(uint64_t i) const;
    // Same size and digest as block `j` of `other`.
    bool SameBlock(uint64_t i, const BlockList& other, uint64_t j) const;
    bool Changed(uint64_t i) const { return (state_[i] & kChanged) != 0; }
    void SetChanged(uint64_t i) { state_[i] |= kChanged; }
    // Blocks of the run that starts at block i: 1 where no longer run starts.
    unsigned RunBlocks(uint64_t i) const { return (state_[i] & kRunMask) + 1u; }
    void SetRunBlocks(uint64_t i, unsigned blocks);
    // Bytes of that run.
    uint32_t RunLength(uint64_t i) const;
    // Copies an inline block's data from the table into `out` (32768 bytes); false when
    // the list reads no table (the caller asks the library block by block).
    bool CopyInlineData(uint64_t i, void* out, uint32_t& length) const;

    // A copy of block i's values; `at` checks the position (std::out_of_range).
    BlockInfo Info(uint64_t i) const;
    struct View {
      BlockInfo info;
      const BlockInfo* operator->() const { return &info; }
    };
    View operator[](uint64_t i) const { return View{Info(i)}; }
    View at(uint64_t i) const;

    // Filling: the library's table in place (`records` of `count` 20-byte records, then
    // the inline data), or records of its own appended one by one.
    void UseTable(const uint8_t* records, uint64_t count, const uint8_t* inline_data,
                  uint64_t inline_bytes);
    void Append(uint32_t size, const std::array<uint8_t, 16>& digest, bool inline_data);
    // Every file's first block, in file-table order (for Info's number and offset).
    void SetFileStarts(std::vector<uint64_t> starts) { file_starts_ = std::move(starts); }

   private:
    static constexpr size_t kRecordSize = 20;
    static constexpr uint32_t kSizeMask = 0x1FFFF;
    static constexpr uint32_t kInlineFlag = 0x80000000u;
    static constexpr uint8_t kChanged = 0x80;
    static constexpr uint8_t kRunMask = 0x0F;  // run blocks less one
    const uint8_t* Record(uint64_t i) const {
      return (owned_.empty() ? records_ : owned_.data()) + i * kRecordSize;
    }
    uint32_t Word(uint64_t i) const;

    const uint8_t* records_ = nullptr;  // the library's table, or null
    const uint8_t* inline_data_ = nullptr;
    uint64_t inline_bytes_ = 0;
    std::vector<uint8_t> owned_;        // records of its own, in the table's layout
    std::vector<uint8_t> state_;        // per block: kChanged | run blocks less one
    // Digests of the inline blocks' data, by block position, ascending.
    std::vector<std::pair<uint64_t, std::array<uint8_t, 16>>> inline_digests_;
    std::vector<uint64_t> file_starts_;
  };

  using FileList = std::vector<std::shared_ptr<FileInfo>>;

  // Loads the library and opens the index file of `folder` with `extension` (".fpt" when
  // empty). Whatever happens, the object holds a library reference until it ends.
  TorrentFile(const std::u16string& folder, const std::u16string& extension,
              platform::Event* stop_event);
  ~TorrentFile();
  TorrentFile(const TorrentFile&) = delete;
  TorrentFile& operator=(const TorrentFile&) = delete;

  // Raises TaskStop when the stop event is set.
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
  // would leave the game folder.
  bool ReadEntries(FileList& files, BlockList& blocks);
  // Creates every folder the index lists below `target`, replacing whatever else lies
  // where one belongs (a link, never followed; a file). False for an empty target or no
  // index; raises TaskError for a folder that cannot be made or whose path is unsafe.
  bool CreateFolders(const std::u16string& target);
  // The game's name from the folder path ("D:\Games\Hero.Gold" gives "Hero").
  std::u16string GameName() const;
  // Puts this (source) index onto the target game folder: the .tor copied with its times,
  // the .fpt saved by the library. 0 or a Windows code; when the .tor's copy fails, that
  // code is ERROR_CANNOT_COPY and `cause` (when given) gets the copy's own failure.
  uint32_t CopyIndexTo(const std::u16string& target, uint32_t* cause = nullptr);
  // Marks what must be copied by looking at the files in `target` (size and time rule).
  bool CompareWithFolder(const std::u16string& target, FileList& files, BlockList& blocks,
                         uint64_t& bytes_to_copy);
  // The folders the index lists, relative to the game folder, each checked to stay inside
  // it (TaskError otherwise).
  std::vector<std::u16string> Folders() const;

  // The library's index object; null when none could be opened.
  zarquin::TorrentIndex* Index() const { return index; }
  // 0, or the Windows code of the failed load, open or folder step.
  uint32_t Error() const { return error; }
  // The game folder whose index this is.
  const std::u16string& Folder() const { return folder; }
  // The stop event the long operations test (not owned; may be null).
  void SetStopEvent(platform::Event* event) { stop_event = event; }
  // Told the bytes of contents read of those expected as a comparison goes (on the thread
  // that compares); may be empty.
  void SetProgress(std::function<void(uint64_t done, uint64_t total)> callback) {
    progress = std::move(callback);
  }
  // Reads through `other` instead of the opened index (another implementation of the
  // library's interface, e.g. one that fails on purpose); null goes back to the opened one.
  void AttachIndex(zarquin::TorrentIndex* other) { index = other ? other : opened_; }

 private:
  platform::Event* stop_event = nullptr;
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

// Compares the source with the target's index of the same game, block by block; entries
// match by the target's name rule `names`.
bool CompareWithIndex(TorrentFile& source, TorrentFile& target, TorrentFile::FileList& files,
                      TorrentFile::BlockList& blocks, uint64_t& bytes_to_copy,
                      const zarquin::NameRules& names);
// True when attributes read from a disk are those of the index entry, in the bits that
// count (read-only, hidden, system, archive, temporary; the folder bit).
bool SameAttributes(uint32_t on_disk, uint32_t in_index);
// How a file on disk differs from its index entry: one policy for the sync's comparison
// and for `plexor-cli index verify`.
enum FileDifference : unsigned {
  kNoDifference = 0,
  kNotAFile = 1u << 0,  // nothing there, or no regular file (a link is never followed)
  kSizeDiffers = 1u << 1,
  kTimeDiffers = 1u << 2,         // by more than the tolerance, in seconds
  kAttributesDiffer = 1u << 3,    // in the bits that count (SameAttributes)
  kAttributesUnreadable = 1u << 4,
};
// The differences of the entry at `path`, as `entry` (looked at already) describes it,
// from `file`. A write time within `time_tolerance` seconds of the index's counts as the
// same (2 for the size-and-time rule, which a FAT disk's times meet; 0 where the time must
// be the index's). The attributes are read only from a regular file, into `attributes`
// when given (INVALID_FILE_ATTRIBUTES when unreadable).
unsigned FileDifferences(const std::u16string& path, const platform::EntryInfo& entry,
                         const TorrentFile::FileInfo& file, int64_t time_tolerance,
                         uint32_t* attributes = nullptr);
// The tolerance of the size-and-time rule.
inline constexpr int64_t kTimeTolerance = 2;
// By FileDifferences with kTimeTolerance: 2 same, 1 only the attributes differ, 0
// missing, not a regular file or different, -1 attributes unreadable. A link is never
// followed.
int CheckFileOnDisk(const std::u16string& path, const TorrentFile::FileInfo& file);
// The same for the entry at `path` as `entry` (looked at already) describes it.
int CheckEntry(const std::u16string& path, const platform::EntryInfo& entry,
               const TorrentFile::FileInfo& file);
// Joins neighbouring changed blocks of each changed file into runs of at most 16.
void MergeBlockRuns(TorrentFile::FileList& files, TorrentFile::BlockList& blocks);
// Marks every block of `file` changed, counting in `bytes` the ones not marked before.
void MarkWhole(TorrentFile::FileInfo& file, TorrentFile::BlockList& blocks, uint64_t& bytes);
// Two paths (folders or files) of `paths` that name one file by `names`, or false.
bool FindNameClash(const std::vector<std::u16string>& paths, const zarquin::NameRules& names,
                   std::u16string& first, std::u16string& second);
// Looks at what the target holds where each file belongs (one lstat per file, none below
// a listed folder that is not a real folder there) and records it in `on_target`.
void InspectTarget(const std::u16string& target, const std::vector<std::u16string>& folders,
                   TorrentFile::FileList& files, const zarquin::NameRules& names);
// What a comparison does with a file whose contents decide what to copy.
enum class ContentsCheck {
  // Reads the file and marks the blocks whose digests differ.
  kRead,
  // Reads nothing (a plan of a whole run, which must be quick): counts the bytes reading
  // would take (TorrentFile::ExpectContents) and marks every block of the file, the most
  // that reading could find.
  kCount,
};
// After a comparison: files whose target entry is missing or is no regular file of its own
// are marked to be replaced and written whole; a file whose blocks the comparison keeps,
// all or some of them, and whose size or time on the target is not what the target's index
// says is compared by its contents, as `how` says.
void SettleTargetEntries(TorrentFile& source, const std::u16string& target,
                         TorrentFile::FileList& files, TorrentFile::BlockList& blocks,
                         uint64_t& bytes_to_copy, ContentsCheck how = ContentsCheck::kRead);
// The new space the changed files need on the target: per file its size less what the
// entry there occupies now (never below zero; nothing counts for an entry to be replaced).
uint64_t GrowthBytes(const TorrentFile::FileList& files);
// Lets the library delete what the target folder's index (or, when `index_file` is given,
// that index) no longer lists, matching names by `names`. `on_path` is called for each
// path about to go (error 0; returning true keeps it) and for each that could not go
// (error its code), with the path relative to the game folder ('\'-separated). 0 or the
// first failure's code.
uint32_t DeleteObsoleteFiles(const std::u16string& target, const zarquin::NameRules& names,
                             const std::function<bool(const std::u16string& relative,
                                                      uint32_t error)>& on_path = {},
                             const std::u16string& index_file = {});
// Host path of an engine path in the UTF-16 form the library's entry points take; empty
// when the drive table cannot resolve it.
std::u16string LibraryPath(const std::u16string& path);
