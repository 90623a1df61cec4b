/*
 * Judges one file on disk against its index entry, first by metadata and then, if the caller
 * wants, by contents. Size and time come from an entry looked up beforehand, attributes are read
 * by path, and the difference bits are reduced to one verdict. The content check needs a
 * successful Open before Check, since Open sizes the buffer that Check reads into. Marking a file
 * whole updates the shared block list and the caller's byte count together.
 */
#include "index/file_check.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/md5.h"

namespace {

// Attribute bits that count when a file on disk is compared with its index entry.
uint32_t NormalisedAttributes(uint32_t attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FILE_ATTRIBUTE_DIRECTORY;
  // The last bit is set on both sides, so it never counts as a difference: 0x80 and 0x2000 both
  // become 0x2000, while 0x21 becomes 0x2021.
  return (attributes & 0x127) | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
}

}  // namespace

bool SameAttributes(uint32_t on_disk, uint32_t in_index) {
  return NormalisedAttributes(on_disk) == NormalisedAttributes(in_index);
}

unsigned FileDifferences(const std::u16string& path, const platform::EntryInfo& entry,
                         const TorrentFile::FileInfo& file, int64_t time_tolerance,
                         uint32_t* attributes) {
  if (attributes != nullptr) *attributes = INVALID_FILE_ATTRIBUTES;
  if (entry.type != platform::EntryType::kFile) return kNotAFile;
  unsigned differences = kNoDifference;
  if (entry.size != file.size) differences |= kSizeDiffers;
  // Signed, so a file older on disk gives a negative difference instead of wrapping. The tolerance
  // is inclusive: with 2, a difference of -2 passes and -3 does not.
  int64_t diff = entry.write_seconds - static_cast<int64_t>(file.write_time);
  if (diff > time_tolerance || diff < -time_tolerance) differences |= kTimeDiffers;
  uint32_t on_disk = platform::GetFileAttributes(path);
  if (attributes != nullptr) *attributes = on_disk;
  if (on_disk == INVALID_FILE_ATTRIBUTES) differences |= kAttributesUnreadable;
  else if (!SameAttributes(on_disk, file.attributes)) differences |= kAttributesDiffer;
  return differences;
}

EntryCheck CheckFileOnDisk(const std::u16string& path, const TorrentFile::FileInfo& file) {
  platform::EntryInfo entry;
  if (platform::GetEntryInfo(path, entry) != 0) return EntryCheck::kDiffers;
  return CheckEntry(path, entry, file);
}

EntryCheck CheckEntry(const std::u16string& path, const platform::EntryInfo& entry,
                      const TorrentFile::FileInfo& file) {
  // A file of another size is written whole anyway: its attributes are not read.
  if (entry.type != platform::EntryType::kFile || entry.size != file.size)
    return EntryCheck::kDiffers;
  unsigned differences = FileDifferences(path, entry, file, kTimeTolerance);
  // Time is tested first, so a file that must be rewritten anyway is not reported as an attribute
  // problem.
  if (differences & kTimeDiffers) return EntryCheck::kDiffers;
  if (differences & kAttributesUnreadable) return EntryCheck::kAttributesUnreadable;
  return (differences & kAttributesDiffer) ? EntryCheck::kAttributesDiffer : EntryCheck::kSame;
}

// Blocks already marked are skipped, so a call after a partial comparison counts no byte twice. A
// file without blocks still becomes changed.
void MarkWhole(TorrentFile::FileInfo& file, BlockList& blocks, uint64_t& bytes) {
  file.changed = true;
  if (file.first_block + file.block_count > blocks.size()) throw std::out_of_range("file's blocks");
  for (uint64_t k = file.first_block; k < file.first_block + file.block_count; ++k) {
    if (blocks.Changed(k)) continue;
    blocks.SetChanged(k);
    bytes += blocks.Size(k);
  }
}

WinError FileBlockCheck::Open(const std::u16string& path) {
  if (!handle_.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT))
    return platform::GetLastError();
  buffer_.resize(zarquin::kBlockSize);
  return 0;
}

WinError FileBlockCheck::Check(const TorrentFile::FileInfo& file, const BlockList& blocks,
                               uint64_t i, bool& same) {
  same = false;
  if (i >= file.block_count || file.first_block + file.block_count > blocks.size())
    throw std::out_of_range("file's blocks");
  uint64_t k = file.first_block + i;
  const uint32_t size = blocks.Size(k);
  // No block is bigger than the buffer; one that claimed to be could not be the same.
  std::span<std::byte> into = std::span(buffer_).first(std::min<size_t>(size, buffer_.size()));
  size_t got = 0;
  // Offsets assume that every block before this one is full size. A read past the end shows up as
  // a short count, not necessarily as an error.
  if (WinError code = handle_.Read(i * zarquin::kBlockSize, into, got); code != 0) return code;
  uint8_t digest[16] = {};
  // The digest is computed only for a complete, non-empty block. A mismatch still returns 0, so
  // callers must look at both results.
  same = got == size && size != 0 &&
         Md5Buffer(buffer_.data(), static_cast<uint32_t>(got), digest) &&
         std::memcmp(digest, blocks.Digest(k).data(), 16) == 0;
  return 0;
}
