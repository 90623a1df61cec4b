// Deciding which files and blocks of a game must be copied, and joining changed blocks
// into runs for the reader.
#include <cstring>
#include <unordered_map>

#include "index/index_folder.h"
#include "index/torrent_file.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/time_util.h"

namespace {

// Attribute bits that count when a file on disk is compared with its index entry.
uint32_t NormalisedAttributes(uint32_t attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FILE_ATTRIBUTE_DIRECTORY;
  return (attributes & 0x127) | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
}

}  // namespace

std::u16string IndexPathKey(const std::u16string& path) {
  std::u16string key(path);
  for (auto& c : key) {
    if (c == u'/') c = u'\\';
    else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return key;
}

int CheckFileOnDisk(const std::u16string& path, const TorrentFile::FileInfo& file) {
  platform::FileInfo info;
  if (platform::GetFileInfo(path, info) != 0) return 0;
  uint64_t size = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : info.size;
  if (size != file.size) return 0;
  int64_t seconds = platform::UnixSecondsFromFileTime(info.write_time);
  int64_t diff = seconds - static_cast<int64_t>(file.write_time);
  if (diff > 2 || diff < -2) return 0;
  uint32_t attrs = platform::GetFileAttributes(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return -1;
  return NormalisedAttributes(attrs) == NormalisedAttributes(file.attributes) ? 2 : 1;
}

bool TorrentFile::CompareWithFolder(const std::u16string& target, FileList& files,
                                    BlockList& blocks, uint64_t& bytes_to_copy) {
  if (target.empty()) {
    error = ERROR_DIRECTORY;
    return false;
  }
  for (auto& file : files) {
    ThrowIfStopped();
    if (file->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    int r = CheckFileOnDisk(platform::PathJoin(target, file->path), *file);
    if (r == 2) continue;
    file->changed = true;
    if (r == 1) continue;
    for (uint64_t i = 0; i < file->block_count; ++i) {
      if ((i & 1023) == 0) ThrowIfStopped();
      blocks.at(file->first_block + i)->changed = true;
    }
    bytes_to_copy += file->size;
  }
  return true;
}

bool CompareWithIndex(TorrentFile& source, TorrentFile& target, TorrentFile::FileList& files,
                      TorrentFile::BlockList& blocks, uint64_t& bytes_to_copy) {
  TorrentFile::FileList target_files;
  TorrentFile::BlockList target_blocks;
  if (!target.ReadEntries(target_files, target_blocks)) return false;
  std::unordered_map<std::u16string, size_t> lookup;
  lookup.reserve(target_files.size());
  for (size_t i = 0; i < target_files.size(); ++i)
    lookup.emplace(IndexPathKey(target_files[i]->path), i);  // the first of equal keys wins

  for (auto& sf : files) {
    source.ThrowIfStopped();
    auto found = lookup.find(IndexPathKey(sf->path));
    if (found == lookup.end()) {
      sf->changed = true;
      for (uint64_t i = 0; i < sf->block_count; ++i) blocks.at(sf->first_block + i)->changed = true;
      bytes_to_copy += sf->size;
      continue;
    }
    const TorrentFile::FileInfo& tf = *target_files[found->second];
    if (sf->size != tf.size || sf->write_time != tf.write_time ||
        sf->attributes != tf.attributes || sf->block_count != tf.block_count)
      sf->changed = true;
    uint64_t n = std::min(sf->block_count, tf.block_count);
    for (uint64_t i = 0; i < n; ++i) {
      if ((i & 1023) == 0) source.ThrowIfStopped();
      TorrentFile::BlockInfo& sb = *blocks.at(sf->first_block + i);
      const TorrentFile::BlockInfo& tb = *target_blocks.at(tf.first_block + i);
      if (sb.offset != tb.offset || sb.size != tb.size || sb.digest != tb.digest) {
        sf->changed = true;
        sb.changed = true;
        bytes_to_copy += sb.size;
      }
    }
    for (uint64_t i = tf.block_count; i < sf->block_count; ++i) {
      if ((i & 1023) == 0) source.ThrowIfStopped();
      TorrentFile::BlockInfo& sb = *blocks.at(sf->first_block + i);
      sb.changed = true;
      bytes_to_copy += sb.size;
    }
  }
  return true;
}

void MergeBlockRuns(TorrentFile::FileList& files, TorrentFile::BlockList& blocks) {
  for (auto& file : files) {
    if (!file->changed) continue;
    uint64_t start = 0;
    unsigned count = 0;
    for (uint64_t i = 0; i < file->block_count; ++i) {
      TorrentFile::BlockInfo& b = *blocks.at(file->first_block + i);
      if (!b.changed || b.inline_data) {
        start = i + 1;
        count = 0;
        continue;
      }
      if (i != start) {
        TorrentFile::BlockInfo& head = *blocks.at(file->first_block + start);
        head.run_blocks = static_cast<uint8_t>(head.run_blocks + b.run_blocks);
        head.run_length += b.run_length;
      }
      if (++count == TorrentFile::kMaxRunBlocks) {
        start = i + 1;
        count = 0;
      }
    }
  }
}
