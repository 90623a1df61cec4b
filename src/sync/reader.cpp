#include "sync/reader.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "index/task_error.h"

Reader::Reader(const CopyJob& job, RunBufferPool& pool, BlockQueue& out)
    : job_(job), pool_(pool), out_(out),
      ahead_(job, copy::kReadAheadBytes, copy::kReadAheadFiles) {}

void Reader::Run() {
  const auto& files = job_.plan.files;
  for (size_t position = 0; position < files.size(); ++position) {
    const auto& f = files[position];
    if (!f->changed) continue;
    // The file's last run carries its end, so a small file of one run is one item in each
    // queue; a file without runs to read gets a marker.
    std::shared_ptr<TaskBlock> last = ReadFile(position);
    if (!last) {
      last = std::make_shared<TaskBlock>();
      last->end_of_file = true;
      last->file = f;
    }
    last->finishes_file = true;
    Push(std::move(last));
  }
  out_.Close();
}

void Reader::ThrowIfStopped() {
  if (job_.stop.stop_requested()) throw TaskStop();
}

void Reader::Push(std::shared_ptr<TaskBlock> item) {
  if (!out_.Push(std::move(item))) throw TaskStop();
}

std::shared_ptr<TaskBlock> Reader::ReadFile(size_t position) {
  ThrowIfStopped();
  const std::shared_ptr<TorrentFile::FileInfo>& f = job_.plan.files[position];
  FileHandle& handle = ahead_.Open(position);
  if (!handle.IsValid() || handle.last_error != 0)
    throw TaskError::ReadFile(f->name, handle.last_error);
  const uint64_t size = handle.SizeAtOpen();
  if (size != f->size) throw TaskError::SourceSizeChanged(f->name, size);
  if (f->size == 0) return nullptr;
  const BlockList& blocks = job_.plan.blocks;
  if (f->first_block + f->block_count > blocks.size()) throw std::out_of_range("file's blocks");
  // Each run goes on when the next is read; the last is returned.
  std::shared_ptr<TaskBlock> last;
  for (uint64_t i = 0; i < f->block_count; i += blocks.RunBlocks(f->first_block + i)) {
    ThrowIfStopped();
    const uint64_t first = f->first_block + i;
    if (!blocks.Changed(first)) continue;
    if (!blocks.Inline(first))
      ahead_.Reading(position, blocks.RunLength(first));
    if (last) Push(std::move(last));
    last = ReadRun(handle, f, i);
  }
  return last;
}

std::shared_ptr<TaskBlock> Reader::ReadRun(FileHandle& handle,
                                           const std::shared_ptr<TorrentFile::FileInfo>& f,
                                           uint64_t number) {
  const BlockList& blocks = job_.plan.blocks;
  auto t = std::make_shared<TaskBlock>();
  t->file = f;
  t->run.first = f->first_block + number;
  t->run.number = number;
  t->run.offset = number * zarquin::kBlockSize;
  t->run.length = blocks.RunLength(t->run.first);
  t->run.blocks = blocks.RunBlocks(t->run.first);
  t->run.inline_data = blocks.Inline(t->run.first);
  t->buffer_size = static_cast<int64_t>(t->run.blocks) * zarquin::kBlockSize;
  // The bytes of the buffer the run fills (an inline block is cleared to a whole block).
  const size_t fills = t->run.inline_data ? zarquin::kBlockSize : t->run.length;
  WinError code = pool_.Acquire(t->buffer, [this] { out_.Flush(); }, fills);
  if (code == ERROR_OPERATION_ABORTED) throw TaskStop();
  if (code != 0) throw TaskError::OutOfMemory(static_cast<uint64_t>(t->buffer_size), code);
  t->buffer.Prepare(fills);
  auto* data = static_cast<uint8_t*>(t->buffer.data());
  if (t->run.inline_data) {
    if (!blocks.CopyInlineData(t->run.first, data, t->bytes_read)) {
      zarquin::TorrentIndexEntry* e = job_.source_index.Index()->GetEntry(f->number);
      uint64_t reserved = 0;
      zarquin::TorrentIndexBlock* d =
          e ? job_.source_index.Index()->GetBlock(e, number, &reserved) : nullptr;
      t->bytes_read = d ? d->GetData(data) : 0;
    }
    // The buffer is reused: the rest of the block reads as zeros.
    if (t->bytes_read < zarquin::kBlockSize)
      std::memset(data + t->bytes_read, 0, zarquin::kBlockSize - t->bytes_read);
  } else {
    const uint32_t length = t->run.length;
    size_t got = 0;
    if (handle.Read(t->run.offset, {static_cast<std::byte*>(t->buffer.data()), length}, got) != 0)
      throw TaskError::ReadBlock(f->name);
    t->bytes_read = static_cast<uint32_t>(got);
    // The buffer is reused: what lies past the end of the file reads as zeros.
    if (t->bytes_read < length) std::memset(data + t->bytes_read, 0, length - t->bytes_read);
  }
  return t;
}
