#include "sync/read_ahead.h"

#include <algorithm>

#include "platform/paths.h"

ReadAhead::ReadAhead(const CopyJob& job, uint64_t window_bytes, size_t max_files)
    : job_(job),
      window_(FileHandle::kStartsReads ? window_bytes : 0),
      max_files_(max_files == 0 ? 1 : max_files) {}

namespace {

std::shared_ptr<FileHandle> OpenSource(const CopyJob& job, const TorrentFile::FileInfo& f) {
  auto handle = std::make_shared<FileHandle>();
  handle->Open(platform::PathJoin(job.entry.source_path, f.path), GENERIC_READ,
               FILE_SHARE_READ, OPEN_EXISTING, copy::ReadFlags(f.size));
  return handle;
}

}  // namespace

std::shared_ptr<FileHandle> ReadAhead::Open(size_t position) {
  while (!open_.empty() && open_.front().first < position) open_.pop_front();
  if (!open_.empty() && open_.front().first == position) return open_.front().second;
  // Not opened ahead: the read-ahead is behind the reader, or passed over this file (it has
  // nothing to read from the disk).
  std::shared_ptr<FileHandle> handle = OpenSource(job_, *job_.plan.files[position]);
  open_.emplace_front(position, handle);
  return handle;
}

void ReadAhead::Reading(size_t position, uint64_t block, unsigned blocks, uint64_t length) {
  if (position > file_ || (position == file_ && block >= block_)) {
    // The reader has caught up with what was asked for: go on from the run after this one.
    file_ = position;
    block_ = block + blocks;
    ahead_ = 0;
  } else {
    ahead_ -= std::min(ahead_, length);
  }
  Fill();
}

void ReadAhead::Fill() {
  const auto& files = job_.plan.files;
  const BlockList& blocks = job_.plan.blocks;
  while (ahead_ < window_ && file_ < files.size()) {
    const TorrentFile::FileInfo& f = *files[file_];
    if (!f.changed || block_ >= f.block_count) {
      ++file_;
      block_ = 0;
      continue;
    }
    const uint64_t first = f.first_block + block_;
    if (first >= blocks.size()) return;  // the reader reports a block list too short
    const unsigned run = blocks.RunBlocks(first);
    if (blocks.Changed(first) && !blocks.Inline(first)) {
      FileHandle* handle = CursorFile();
      if (handle == nullptr) return;  // as many files held as allowed
      if (!handle->IsValid()) {
        // It does not open: the reader finds that out itself, and the runs after it are
        // asked for meanwhile.
        ++file_;
        block_ = 0;
        continue;
      }
      const uint64_t length = blocks.RunLength(first);
      handle->StartRead(block_ * zarquin::kBlockSize, length);
      ahead_ += length;
    }
    block_ += run;
  }
}

FileHandle* ReadAhead::CursorFile() {
  if (!open_.empty() && open_.back().first == file_) return open_.back().second.get();
  if (open_.size() >= max_files_) return nullptr;
  open_.emplace_back(file_, OpenSource(job_, *job_.plan.files[file_]));
  return open_.back().second.get();
}
