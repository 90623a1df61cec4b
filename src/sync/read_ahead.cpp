#include "sync/read_ahead.h"

#include <algorithm>

#include "platform/paths.h"

ReadAhead::ReadAhead(const CopyJob& job, uint64_t window_bytes, size_t max_files)
    : job_(job),
      window_(FileHandle::kStartsReads ? window_bytes : 0),
      max_files_(max_files == 0 ? 1 : max_files) {}

namespace {

std::unique_ptr<FileHandle> OpenSource(const CopyJob& job, const TorrentFile::FileInfo& f) {
  auto handle = std::make_unique<FileHandle>();
  handle->Open(platform::PathJoin(job.entry.source_path, f.path), GENERIC_READ,
               FILE_SHARE_READ, OPEN_EXISTING, copy::ReadFlags(f.size));
  return handle;
}

}  // namespace

FileHandle& ReadAhead::Open(size_t position) {
  while (!open_.empty() && open_.front().first < position) open_.pop_front();
  // Not opened ahead: the read-ahead is behind the reader, or passed over this file (it has
  // nothing to read from the disk).
  if (open_.empty() || open_.front().first != position)
    open_.emplace_front(position, OpenSource(job_, *job_.plan.files[position]));
  return *open_.front().second;
}

void ReadAhead::Reading(size_t position, uint64_t length) {
  if (position >= file_) {
    // The reader has caught up with what was asked for: the rest of its file is left to
    // the system's own read-ahead of a file read from start to end, and the asking goes on
    // from the next file.
    file_ = position + 1;
    ahead_ = 0;
  } else {
    ahead_ -= std::min(ahead_, length);
  }
  Fill();
}

void ReadAhead::Fill() {
  const auto& files = job_.plan.files;
  while (ahead_ < window_ && file_ < files.size()) {
    const TorrentFile::FileInfo& f = *files[file_];
    if (f.changed && f.size != 0) {
      FileHandle* handle = CursorFile();
      if (handle == nullptr) return;  // as many files held as allowed
      // One that does not open is left to the reader, which finds that out itself.
      if (handle->IsValid()) ahead_ += AskFor(f, *handle);
    }
    ++file_;
  }
}

uint64_t ReadAhead::AskFor(const TorrentFile::FileInfo& f, FileHandle& handle) {
  // The changed runs from the start of the file, neighbours asked for together (a file
  // copied whole is one request), up to the window: the system's own read-ahead of a file
  // read from start to end takes over from there.
  const BlockList& blocks = job_.plan.blocks;
  uint64_t asked = 0, start = 0, end = 0;
  for (uint64_t i = 0; i < f.block_count && asked + (end - start) < window_;) {
    const uint64_t first = f.first_block + i;
    if (first >= blocks.size()) break;  // the reader reports a block list too short
    const unsigned run = blocks.RunBlocks(first);
    if (blocks.Changed(first) && !blocks.Inline(first)) {
      const uint64_t offset = i * zarquin::kBlockSize;
      if (offset != end) {
        if (end > start) handle.StartRead(start, end - start);
        asked += end - start;
        start = offset;
      }
      end = offset + blocks.RunLength(first);
    }
    i += run;
  }
  if (end > start) handle.StartRead(start, end - start);
  return asked + (end - start);
}

FileHandle* ReadAhead::CursorFile() {
  if (!open_.empty() && open_.back().first == file_) return open_.back().second.get();
  if (open_.size() >= max_files_) return nullptr;
  open_.emplace_back(file_, OpenSource(job_, *job_.plan.files[file_]));
  return open_.back().second.get();
}
