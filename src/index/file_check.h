// One file on a disk against its entry in an index: the one policy for sizes, times and
// attributes (FileDifferences, CheckEntry) and the one reading of its contents block by
// block (FileBlockCheck), for the sync's comparison and for `plexor-cli index verify`; and
// the marking of a file to be written whole (MarkWhole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index/block_list.h"
#include "index/torrent_file.h"
#include "platform/entries.h"
#include "platform/file_handle.h"

// True when attributes read from a disk are those of the index entry, in the bits that
// count (read-only, hidden, system, archive, temporary; the folder bit).
bool SameAttributes(uint32_t on_disk, uint32_t in_index);

// How a file on disk differs from its index entry.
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

// What the size-and-time rule (FileDifferences with kTimeTolerance) makes of a file on disk.
// A link is never followed.
enum class EntryCheck {
  kSame,                  // size, time and attributes as the index says: nothing to write
  kAttributesDiffer,      // only the attributes differ: the file is finished, no block written
  kDiffers,               // missing, not a regular file, or of another size or time
  kAttributesUnreadable,  // size and time as the index says, the attributes unreadable
};
EntryCheck CheckFileOnDisk(const std::u16string& path, const TorrentFile::FileInfo& file);
// The same for the entry at `path` as `entry` (looked at already) describes it.
EntryCheck CheckEntry(const std::u16string& path, const platform::EntryInfo& entry,
                      const TorrentFile::FileInfo& file);

// Marks every block of `file` changed, counting in `bytes` the ones not marked before.
void MarkWhole(TorrentFile::FileInfo& file, BlockList& blocks, uint64_t& bytes);

// Reads a file on disk block by block and checks each block against its digest in the
// index: the one reading of a file's contents for the sync's comparison and for
// `plexor-cli index verify`.
class FileBlockCheck {
 public:
  // Opens the regular file at `path` for reading without following a link. 0 or the code
  // of the failure.
  WinError Open(const std::u16string& path);
  // Reads block `i` of `file` (its size from `blocks`) and sets `same` when the bytes on
  // disk have the block's digest (a block beyond the end of the file is not the same).
  // 0, or the code of a failed read.
  WinError Check(const TorrentFile::FileInfo& file, const BlockList& blocks, uint64_t i,
                 bool& same);

 private:
  FileHandle handle_;
  std::vector<std::byte> buffer_;  // one block
};
