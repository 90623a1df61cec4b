#include "index/content_compare.h"

#include <stdexcept>
#include <vector>

#include "index/file_check.h"
#include "platform/entries.h"
#include "platform/paths.h"

void CompareFileContents(TorrentFile& source, const std::u16string& path,
                         TorrentFile::FileInfo& file, BlockList& blocks,
                         uint64_t& bytes_to_copy) {
  platform::EntryInfo info;
  FileBlockCheck check;
  if (platform::GetEntryInfo(path, info) != 0 || info.type != platform::EntryType::kFile ||
      info.size != file.size || check.Open(path) != 0) {
    MarkWhole(file, blocks, bytes_to_copy);
    return;
  }
  if (file.first_block + file.block_count > blocks.size()) throw std::out_of_range("file's blocks");
  for (uint64_t i = 0; i < file.block_count; ++i) {
    if ((i & 63) == 0) source.ThrowIfStopped();
    uint64_t k = file.first_block + i;
    if (blocks.Changed(k)) continue;
    bool same = false;
    if (check.Check(file, blocks, i, same) != 0) {
      MarkWhole(file, blocks, bytes_to_copy);
      return;
    }
    source.Advance(blocks.Size(k));
    if (!same) {
      file.changed = true;
      blocks.SetChanged(k);
      bytes_to_copy += blocks.Size(k);
    }
  }
  // Same contents: the time (to the second: the index's time is what the file must
  // carry) and the attributes may still differ.
  if (FileDifferences(path, info, file, 0) != kNoDifference) file.changed = true;
}

namespace {

// Bytes of the blocks of `file` not marked yet: what reading it would take.
uint64_t UnmarkedBytes(const TorrentFile::FileInfo& file, const BlockList& blocks) {
  if (file.first_block + file.block_count > blocks.size()) throw std::out_of_range("file's blocks");
  uint64_t bytes = 0;
  for (uint64_t k = file.first_block; k < file.first_block + file.block_count; ++k)
    if (!blocks.Changed(k)) bytes += blocks.Size(k);
  return bytes;
}

// A file whose contents would be read: a regular file of the source's size there.
bool WouldRead(const TorrentFile::FileInfo& file) {
  return file.on_target.type == platform::EntryType::kFile && file.on_target.size == file.size;
}

}  // namespace

void CompareContents(TorrentFile& source, const std::u16string& target,
                     const std::vector<TorrentFile::FileInfo*>& chosen,
                     BlockList& blocks, uint64_t& bytes_to_copy, ContentsCheck how) {
  uint64_t to_read = 0;
  for (const TorrentFile::FileInfo* file : chosen)
    if (WouldRead(*file)) to_read += UnmarkedBytes(*file, blocks);
  source.ExpectContents(to_read);
  for (TorrentFile::FileInfo* file : chosen) {
    source.ThrowIfStopped();
    if (how == ContentsCheck::kCount || !WouldRead(*file))
      MarkWhole(*file, blocks, bytes_to_copy);
    else
      CompareFileContents(source, platform::PathJoin(target, file->path), *file, blocks,
                          bytes_to_copy);
  }
}

bool CompareWithFolderContents(TorrentFile& source, const std::u16string& target,
                               TorrentFile::FileList& files, BlockList& blocks,
                               uint64_t& bytes_to_copy, ContentsCheck how) {
  if (target.empty()) return false;
  std::vector<TorrentFile::FileInfo*> chosen;
  chosen.reserve(files.size());
  for (auto& file : files) {
    source.ThrowIfStopped();
    if (file->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // What is not a regular file there (or lies below a folder that is not one) is never
    // read: it is replaced.
    if (file->on_target.type != platform::EntryType::kFile) {
      MarkWhole(*file, blocks, bytes_to_copy);
      continue;
    }
    chosen.push_back(file.get());
  }
  CompareContents(source, target, chosen, blocks, bytes_to_copy, how);
  return true;
}
