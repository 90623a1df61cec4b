/*
 * Compares the target's files with the source's index by reading them block by block and checking
 * each block's MD5 against the listed digest. A file that is missing, of another size or
 * unreadable is marked whole; otherwise just the differing blocks are marked and counted. Time and
 * attributes are checked last and can mark a file as changed without adding bytes.
 */
#include "sync/content_compare.h"

#include <cstring>
#include <vector>

#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/time_util.h"

namespace {

// Size of the one read buffer shared by all files; a block read into it must not be larger.
constexpr uint32_t kBlock = 32768;

// Adds the full file size, so the caller must not have counted any of this file's blocks in
// `bytes` already.
void MarkWhole(TorrentFile::FileInfo& file, TorrentFile::BlockList& blocks, uint64_t& bytes) {
  file.changed = true;
  for (uint64_t i = 0; i < file.block_count; ++i) blocks.at(file.first_block + i)->changed = true;
  bytes += file.size;
}

}  // namespace

bool CompareWithFolderContents(TorrentFile& source, const std::u16string& target,
                               TorrentFile::FileList& files, TorrentFile::BlockList& blocks,
                               uint64_t& bytes_to_copy) {
  if (target.empty()) return false;
  std::vector<uint8_t> buffer(kBlock);
  for (auto& file : files) {
    source.ThrowIfStopped();
    if (file->attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::u16string path = platform::PathJoin(target, file->path);
    platform::FileInfo info;
    FileHandle h;
    // The size is compared before the file is opened, so a file of the wrong length is marked
    // without being read.
    if (platform::GetFileInfo(path, info) != 0 || (info.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        info.size != file->size ||
        !h.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)) {
      MarkWhole(*file, blocks, bytes_to_copy);
      continue;
    }
    // Kept apart from the total until the file is read through. If two blocks of 32768 differ and
    // a later read fails in a file of 100000 bytes, the total grows by 100000, not 165536.
    uint64_t file_bytes = 0;  // bytes of this file's blocks marked so far
    bool unreadable = false;
    for (uint64_t i = 0; i < file->block_count && !unreadable; ++i) {
      // Checks for a stop every 64 blocks, so a big file does not hold up a cancel until its end.
      if ((i & 63) == 0) source.ThrowIfStopped();
      TorrentFile::BlockInfo& b = *blocks.at(file->first_block + i);
      Overlapped request;
      request.offset = b.offset;
      uint32_t got = 0;
      uint8_t digest[16] = {};
      if (!h.Read(buffer.data(), b.size, &got, &request)) {
        unreadable = true;
        break;
      }
      // A short read, an empty block or a failed hash counts as different, so doubt leads to a
      // copy.
      bool same = got == b.size && b.size != 0 && Md5Buffer(buffer.data(), got, digest) &&
                  std::memcmp(digest, b.digest.data(), 16) == 0;
      if (!same) {
        file->changed = true;
        b.changed = true;
        file_bytes += b.size;
      }
    }
    if (unreadable) {
      MarkWhole(*file, blocks, bytes_to_copy);
      continue;
    }
    bytes_to_copy += file_bytes;
    // Same contents: the time (to the second: the index's time is what the file must
    // carry) and the attributes may still differ.
    if (platform::UnixSecondsFromFileTime(info.write_time) != static_cast<int64_t>(file->write_time) ||
        CheckFileOnDisk(path, *file) != 2)
      file->changed = true;
  }
  return true;
}
