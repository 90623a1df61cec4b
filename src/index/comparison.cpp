#include "index/comparison.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "index/file_check.h"
#include "platform/entries.h"
#include "platform/paths.h"

namespace {

// True when the plan keeps at least one block of `file` as it is on the target.
bool KeepsBlocks(const TorrentFile::FileInfo& file, const BlockList& blocks) {
  if (file.first_block + file.block_count > blocks.size()) throw std::out_of_range("file's blocks");
  for (uint64_t k = file.first_block; k < file.first_block + file.block_count; ++k)
    if (!blocks.Changed(k)) return true;
  return false;
}

}  // namespace

bool FindNameClash(const std::vector<std::u16string>& paths, const zarquin::NameRules& names,
                   std::u16string& first, std::u16string& second) {
  std::unordered_map<std::u16string, size_t> seen;
  seen.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    auto [it, added] = seen.emplace(names.Key(paths[i]), i);
    if (added) continue;
    first = paths[it->second];
    second = paths[i];
    return true;
  }
  return false;
}

void InspectTarget(const std::u16string& target, const std::vector<std::u16string>& folders,
                   TorrentFile::FileList& files, const zarquin::NameRules& names) {
  // Listed folders that are not real folders on the target: what lies below one is read
  // through a link or not there at all, and counts as absent. Below a folder that is not
  // there nothing is either, so its files need no look of their own (a game copied to an
  // empty target makes no call per file here).
  std::unordered_set<std::u16string> not_folders;
  for (const std::u16string& relative : folders) {
    platform::EntryInfo info;
    platform::GetEntryInfo(platform::PathJoin(target, relative), info);
    if (info.type != platform::EntryType::kFolder)
      not_folders.insert(names.Key(relative));
  }
  platform::EntryLooks looks;
  for (auto& file : files) {
    file->on_target = platform::EntryInfo{};
    file->replace = false;
    file->inspected = true;
    bool below_other = false;
    if (!not_folders.empty()) {
      std::u16string key = names.Key(file->path);
      for (size_t slash = key.find(u'\\'); slash != std::u16string::npos && !below_other;
           slash = key.find(u'\\', slash + 1))
        below_other = not_folders.count(key.substr(0, slash)) != 0;
    }
    if (below_other) continue;
    // A look that fails (a folder above that cannot be searched) counts as absent: the
    // write that follows fails with the reason.
    looks.Look(platform::PathJoin(target, file->path), file->on_target);
  }
}

void SettleTargetEntries(TorrentFile& source, const std::u16string& target,
                         TorrentFile::FileList& files, BlockList& blocks,
                         uint64_t& bytes_to_copy, ContentsCheck how) {
  // Writing in place into a file with other names would change them too, outside the game.
  // A look that did not tell the names (from a folder's listing, on Windows) is made again
  // by path for a file that is written; the many that are not cost nothing more.
  auto replace_if_linked = [&](TorrentFile::FileInfo& file) {
    if (!file.changed) return;
    if (file.on_target.type == platform::EntryType::kFile && file.on_target.links == 0) {
      platform::EntryInfo own;
      if (platform::GetEntryInfo(platform::PathJoin(target, file.path), own) == 0)
        file.on_target.links = own.links;
    }
    if (file.on_target.links > 1) {
      file.replace = true;
      MarkWhole(file, blocks, bytes_to_copy);
    }
  };
  std::vector<TorrentFile::FileInfo*> by_contents;
  for (auto& file : files) {
    source.ThrowIfStopped();
    if (file->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const platform::EntryInfo& on = file->on_target;
    switch (on.type) {
      case platform::EntryType::kNone:
        MarkWhole(*file, blocks, bytes_to_copy);
        break;
      case platform::EntryType::kFile:
        if (!file->changed || (file->indexed && KeepsBlocks(*file, blocks))) {
          // The comparison keeps blocks of it, all or some, on the word of the target's
          // index (or kept it whole by its size and time): check the file is still as that
          // index says, else its contents decide. A file cut short behind the index would
          // otherwise keep the bytes it lost.
          uint64_t size = file->indexed ? file->indexed_size : file->size;
          uint64_t time = file->indexed ? file->indexed_time : file->write_time;
          int64_t diff = on.write_seconds - static_cast<int64_t>(time);
          if (on.size != size || diff > kTimeTolerance || diff < -kTimeTolerance) {
            by_contents.push_back(file.get());
            break;  // whether it is linked elsewhere counts once its contents are known
          }
        }
        replace_if_linked(*file);
        break;
      default:
        file->replace = true;
        MarkWhole(*file, blocks, bytes_to_copy);
        break;
    }
  }
  if (by_contents.empty()) return;
  CompareContents(source, target, by_contents, blocks, bytes_to_copy, how);
  for (TorrentFile::FileInfo* file : by_contents) replace_if_linked(*file);
}

uint64_t GrowthBytes(const TorrentFile::FileList& files) {
  uint64_t growth = 0;
  for (const auto& file : files) {
    if (!file->changed || (file->attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    uint64_t need = file->size;
    uint64_t have = (file->replace || file->on_target.type != platform::EntryType::kFile)
                        ? 0
                        : file->on_target.occupied;
    if (need > have) growth += need - have;
  }
  return growth;
}

bool CompareWithFolder(TorrentFile& source, const std::u16string& target,
                       TorrentFile::FileList& files, BlockList& blocks, uint64_t& bytes_to_copy) {
  if (target.empty()) {
    source.SetError(ERROR_DIRECTORY);
    return false;
  }
  for (auto& file : files) {
    source.ThrowIfStopped();
    if (file->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // What the inspection saw is not looked at again (a game of 50,000 files would pay
    // 50,000 more calls).
    std::u16string path = platform::PathJoin(target, file->path);
    const EntryCheck check = file->inspected ? CheckEntry(path, file->on_target, *file)
                                             : CheckFileOnDisk(path, *file);
    if (check == EntryCheck::kSame) continue;
    file->changed = true;
    // Only the attributes differ: the writer finishes the file without writing a block.
    if (check == EntryCheck::kAttributesDiffer) continue;
    if (file->first_block + file->block_count > blocks.size())
      throw std::out_of_range("file's blocks");
    for (uint64_t i = 0; i < file->block_count; ++i) {
      if ((i & 1023) == 0) source.ThrowIfStopped();
      blocks.SetChanged(file->first_block + i);
    }
    bytes_to_copy += file->size;
  }
  return true;
}

bool CompareWithIndex(TorrentFile& source, TorrentFile& target, TorrentFile::FileList& files,
                      BlockList& blocks, uint64_t& bytes_to_copy,
                      const zarquin::NameRules& names) {
  TorrentFile::FileList target_files;
  BlockList target_blocks;
  if (!target.ReadEntries(target_files, target_blocks)) return false;
  CompareWithIndexEntries(source, target_files, target_blocks, files, blocks, bytes_to_copy,
                          names);
  return true;
}

void CompareWithIndexEntries(TorrentFile& source, const TorrentFile::FileList& target_files,
                             const BlockList& target_blocks, TorrentFile::FileList& files,
                             BlockList& blocks, uint64_t& bytes_to_copy,
                             const zarquin::NameRules& names) {
  std::unordered_map<std::u16string, size_t> lookup;
  lookup.reserve(target_files.size());
  for (size_t i = 0; i < target_files.size(); ++i)
    lookup.emplace(names.Key(target_files[i]->path), i);  // the first of equal keys wins

  for (auto& sf : files) {
    source.ThrowIfStopped();
    auto found = lookup.find(names.Key(sf->path));
    if (found == lookup.end()) {
      MarkWhole(*sf, blocks, bytes_to_copy);
      continue;
    }
    const TorrentFile::FileInfo& tf = *target_files[found->second];
    sf->indexed = true;
    sf->indexed_size = tf.size;
    sf->indexed_time = tf.write_time;
    if (sf->size != tf.size || sf->write_time != tf.write_time ||
        sf->attributes != tf.attributes || sf->block_count != tf.block_count)
      sf->changed = true;
    if (sf->first_block + sf->block_count > blocks.size() ||
        tf.first_block + tf.block_count > target_blocks.size())
      throw std::out_of_range("file's blocks");
    // A stretch whose records are all equal (the usual case) is passed over at once; one
    // that is not is looked at in pieces, and only a piece that differs block by block (an
    // update changes a block here and there: most pieces of a stretch that differs do not).
    constexpr uint64_t kStretch = 1024, kPiece = 32;
    const uint64_t n = std::min(sf->block_count, tf.block_count);
    auto same = [&](uint64_t at, uint64_t end) {
      return blocks.SameRecords(sf->first_block + at, target_blocks, tf.first_block + at,
                                end - at);
    };
    for (uint64_t at = 0; at < n; at += kStretch) {
      source.ThrowIfStopped();
      const uint64_t end = std::min(n, at + kStretch);
      if (same(at, end)) continue;
      for (uint64_t piece = at; piece < end; piece += kPiece) {
        const uint64_t piece_end = std::min(end, piece + kPiece);
        if (same(piece, piece_end)) continue;
        for (uint64_t i = piece; i < piece_end; ++i) {
          uint64_t k = sf->first_block + i;
          if (!blocks.SameBlock(k, target_blocks, tf.first_block + i)) {
            sf->changed = true;
            blocks.SetChanged(k);
            bytes_to_copy += blocks.Size(k);
          }
        }
      }
    }
    for (uint64_t i = tf.block_count; i < sf->block_count; ++i) {
      if ((i & 1023) == 0) source.ThrowIfStopped();
      uint64_t k = sf->first_block + i;
      blocks.SetChanged(k);
      bytes_to_copy += blocks.Size(k);
    }
  }
}

void MergeBlockRuns(TorrentFile::FileList& files, BlockList& blocks) {
  for (auto& file : files) {
    if (!file->changed) continue;
    if (file->first_block + file->block_count > blocks.size())
      throw std::out_of_range("file's blocks");
    uint64_t start = 0;
    unsigned count = 0;
    for (uint64_t i = 0; i < file->block_count; ++i) {
      uint64_t k = file->first_block + i;
      if (!blocks.Changed(k) || blocks.Inline(k)) {
        start = i + 1;
        count = 0;
        continue;
      }
      if (i != start) {
        uint64_t head = file->first_block + start;
        blocks.SetRunBlocks(head, blocks.RunBlocks(head) + 1);
      }
      if (++count == kMaxRunBlocks) {
        start = i + 1;
        count = 0;
      }
    }
  }
}
