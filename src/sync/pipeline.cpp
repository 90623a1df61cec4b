// The copy pipeline of a SyncTask: reader -> checker -> writer, each on its own thread.
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/time_util.h"
#include "sync/sync_task.h"

namespace {

constexpr auto kQueueWait = std::chrono::milliseconds(100);
constexpr size_t kCheckBatchRuns = 8;  // runs hashed in one round: up to 4 MiB
constexpr size_t kNoBlocks = static_cast<size_t>(-1);

uint64_t RoundUp(uint64_t value, uint32_t multiple) {
  if (multiple == 0) return value;
  return (value + multiple - 1) / multiple * multiple;
}

uint32_t OpenFlags(uint64_t size) {
  uint32_t flags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
  // A small file is one read or write: no read-ahead hint is worth its call.
  if (size > SyncTask::kUnbufferedAbove)
    flags |= FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN;
  return flags;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- Reader ----------------------------------------------------------------------------

void SyncTask::ReadStage() {
  source_sector_size = SectorSize(entry->source_path);
  for (const auto& f : plan.files) {
    if (!f->changed) continue;
    // The file's last run carries its end, so a small file of one run is one item in each
    // queue; a file without runs to read (times or attributes only, or empty) gets a marker.
    std::shared_ptr<TaskBlock> last = ReadSourceFile(f);
    if (!last) {
      last = std::make_shared<TaskBlock>();
      last->end_of_file = true;
      last->file = f;
    }
    last->finishes_file = true;
    read_queue.Push(std::move(last));
  }
  read_queue.SetDone();
}

std::shared_ptr<TaskBlock> SyncTask::ReadSourceFile(
    const std::shared_ptr<TorrentFile::FileInfo>& f) {
  ThrowIfStopped();
  FileHandle handle;
  std::u16string path = platform::PathJoin(entry->source_path, f->path);
  if (!handle.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, OpenFlags(f->size)) ||
      handle.last_error != 0) {
    throw TaskError(fmt::format(u"读文件[{}]:{}", f->name, ErrorText(handle.last_error)));
  }
  uint64_t size = 0;
  handle.GetSize(size);
  if (size != f->size) {
    uint64_t again = 0;
    handle.GetSize(again);
    throw TaskError(fmt::format(u"文件[{}]大小{}与索引不符", f->name, again));
  }
  if (f->size == 0) return nullptr;
  if (f->first_block + f->block_count > plan.blocks.size())
    throw std::out_of_range("file's blocks");
  // Each run goes on when the next is read; the last is returned.
  std::shared_ptr<TaskBlock> last;
  for (uint64_t i = 0; i < f->block_count; i += plan.blocks.RunBlocks(f->first_block + i)) {
    ThrowIfStopped();
    if (!plan.blocks.Changed(f->first_block + i)) continue;
    if (last) read_queue.Push(std::move(last));
    last = ReadRun(handle, f, i);
  }
  return last;
}

std::shared_ptr<TaskBlock> SyncTask::ReadRun(FileHandle& handle,
                                             const std::shared_ptr<TorrentFile::FileInfo>& f,
                                             uint64_t number) {
  const TorrentFile::BlockList& blocks = plan.blocks;
  auto t = std::make_shared<TaskBlock>();
  t->file = f;
  t->run.first = f->first_block + number;
  t->run.number = number;
  t->run.offset = number * kBlockSize;
  t->run.length = blocks.RunLength(t->run.first);
  t->run.blocks = blocks.RunBlocks(t->run.first);
  t->run.inline_data = blocks.Inline(t->run.first);
  t->buffer_size = static_cast<int64_t>(t->run.blocks) * kBlockSize;
  WinError code = pool->Acquire(stop_event, t->buffer);
  if (code == ERROR_OPERATION_ABORTED) throw TaskStop();
  if (code != 0) {
    throw TaskError(fmt::format(u"分配内存[{}]失败: ({}), {}", t->buffer_size, code,
                                ErrorText(code)));
  }
  auto* data = static_cast<uint8_t*>(t->buffer.data());
  if (t->run.inline_data) {
    std::memset(data, 0, kBlockSize);
    if (!blocks.CopyInlineData(t->run.first, data, t->bytes_read)) {
      zarquin::TorrentIndexEntry* e = source_index->index->GetEntry(f->number);
      uint64_t reserved = 0;
      zarquin::TorrentIndexBlock* d =
          e ? source_index->index->GetBlock(e, number, &reserved) : nullptr;
      t->bytes_read = d ? d->GetData(data) : 0;
    }
  } else {
    uint64_t length = t->run.length;
    if (f->size > kUnbufferedAbove && handle.IsDirect())
      length = RoundUp(length, source_sector_size);
    Overlapped request;
    request.offset = t->run.offset;
    request.event = &read_event;
    if (!handle.Read(data, static_cast<uint32_t>(length), &t->bytes_read, &request))
      throw TaskError(fmt::format(u"读数据块错误:[{}]", f->name));
    // The buffer is reused: what lies past the end of the file reads as zeros.
    if (t->bytes_read < length) std::memset(data + t->bytes_read, 0, length - t->bytes_read);
  }
  return t;
}

// ---- Checker ---------------------------------------------------------------------------

void SyncTask::CheckStage() {
  hasher = std::make_unique<ParallelHasher>(ParallelHasher::DefaultHelpers());
  std::vector<std::shared_ptr<TaskBlock>> batch;
  std::vector<ParallelHasher::Block> work;
  std::vector<size_t> first;  // per run of the batch: its first block in `work`
  while (true) {
    ThrowIfStopped();
    bool done = false;
    batch.clear();
    if (read_queue.TakeSome(kQueueWait, kCheckBatchRuns, batch, done) == 0) {
      if (done) {
        write_queue.SetDone();
        return;
      }
      continue;
    }
    // Every block of the runs taken is hashed in one round: the hashing threads meet once
    // per round, not once per run, and keep the cores busy in between. The runs are then
    // checked and passed on one by one, in order.
    work.clear();
    first.clear();
    for (const auto& t : batch)
      first.push_back(t->end_of_file ? kNoBlocks : CollectBlocks(*t, work));
    hasher->Hash(work.data(), work.size());
    for (size_t r = 0; r < batch.size(); ++r) {
      if (!batch[r]->end_of_file)
        CheckRun(*batch[r], first[r] == kNoBlocks ? nullptr : work.data() + first[r]);
      write_queue.Push(std::move(batch[r]));
    }
  }
}

// Appends the blocks of run `t` to `work` and returns the index of the first, or kNoBlocks
// when the run's shape does not match the index (it then fails its check).
size_t SyncTask::CollectBlocks(const TaskBlock& t, std::vector<ParallelHasher::Block>& work) const {
  const auto* data = static_cast<const uint8_t*>(t.buffer.data());
  const uint32_t count = t.run.blocks;
  if (data == nullptr || count < 1 || count > TorrentFile::kMaxRunBlocks ||
      t.run.first + count > plan.blocks.size())
    return kNoBlocks;
  const size_t start = work.size();
  for (uint32_t i = 0; i < count; ++i) {
    // Every block of a run but its last is a whole block.
    uint32_t size = plan.blocks.Size(t.run.first + i);
    uint32_t expected = (i + 1u == count) ? size : kBlockSize;
    if (expected == 0 || size != expected) {
      work.resize(start);
      return kNoBlocks;
    }
    ParallelHasher::Block block;
    block.data = data + static_cast<size_t>(i) * kBlockSize;
    block.size = expected;
    work.push_back(block);
  }
  return start;
}

// Compares the digests of run `t`'s blocks (null: the run could not be hashed) with the index.
void SyncTask::CheckRun(const TaskBlock& t, const ParallelHasher::Block* digests) {
  bool pass = digests != nullptr;
  for (uint32_t i = 0; pass && i < t.run.blocks; ++i)
    pass = digests[i].ok &&
           std::memcmp(digests[i].digest, plan.blocks.Digest(t.run.first + i), 16) == 0;
  if (!pass) throw TaskError(fmt::format(u"数据块校验错误:[{}]", t.file->name));
}

// ---- Writer ----------------------------------------------------------------------------

void SyncTask::WriteStage() {
  target_sector_size = SectorSize(entry->target_path);
  FileHandle h;
  bytes_since = 0;
  writer_start_ms = last_sample_ms = NowMs();
  while (!stop_event.IsSet()) {
    bool done = false;
    std::shared_ptr<TaskBlock> t = write_queue.Take(kQueueWait, done);
    if (!t) {
      if (done) {
        h.Close();
        return;
      }
      continue;
    }
    OpenTargetFile(*t->file, h);
    if (!t->end_of_file) {
      WriteRun(h, *t);
      UpdateSpeed(t->run.length);
    }
    if (t->finishes_file) FinishTargetFile(*t->file, h);
  }
  throw TaskStop();
}

void SyncTask::OpenTargetFile(const TorrentFile::FileInfo& f, FileHandle& h) {
  std::u16string p = platform::PathJoin(entry->target_path, f.path);
  if (h.IsValid() && h.path == p) return;
  created_new = false;
  // A small file where the target held nothing is made new: there are no attributes to
  // clear and no size to set ahead (its buffered writes end at its size). Should anything
  // have appeared there since, the way below deals with it.
  if (f.size <= kUnbufferedAbove && !f.replace &&
      f.on_target.type == platform::EntryType::kNone) {
    if (h.Open(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW,
               OpenFlags(f.size) | FILE_FLAG_OPEN_REPARSE_POINT) &&
        h.last_error == 0) {
      created_new = true;
      return;
    }
    if (h.last_error != ERROR_FILE_EXISTS && h.last_error != ERROR_ALREADY_EXISTS)
      throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(h.last_error)));
  }
  // What is not a regular file of the game's own (a link, a folder, a FIFO or device, a
  // file with other names outside the game) is removed, never written through; the
  // comparison marked the file to be written whole.
  if (f.replace) {
    if (WinError removed = platform::RemoveEntry(p); removed != 0)
      throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(removed)));
  }
  platform::SetFileAttributes(p, FILE_ATTRIBUTE_NORMAL);
  // Opened without following a link: one made since the comparison fails the game.
  if (!h.Open(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
              OpenFlags(f.size) | FILE_FLAG_OPEN_REPARSE_POINT) ||
      h.last_error != 0) {
    throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(h.last_error)));
  }
  uint64_t presize = f.size;
  if (f.size > kUnbufferedAbove && h.IsDirect()) presize = RoundUp(presize, target_sector_size);
  WinError code = 0;
  if (!h.SetEndOfFile(presize)) code = h.last_error;
  if (code == 0) code = platform::SetFileAttributes(p, FILE_ATTRIBUTE_NORMAL);
  if (code != 0) {
    h.last_error = code;
    throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(code)));
  }
}

void SyncTask::WriteRun(FileHandle& h, const TaskBlock& t) {
  uint64_t length = t.run.length;
  if (t.file->size > kUnbufferedAbove && h.IsDirect()) length = RoundUp(length, target_sector_size);
  Overlapped request;
  request.offset = t.run.offset;
  request.event = &write_event;
  uint32_t written = 0;
  if (!h.Write(t.buffer.data(), static_cast<uint32_t>(length), &written, &request) ||
      written != length) {
    throw TaskError(fmt::format(u"写数据块错误:[{}]", t.file->name));
  }
  entry->AddCopied(t.run.length);
}

void SyncTask::FinishTargetFile(const TorrentFile::FileInfo& f, FileHandle& h) {
  // A file that keeps its rounded size would not match the index that calls it correct. A
  // small file made new holds exactly what was written: every block of it, at its size.
  if (!created_new && !h.SetEndOfFile(f.size)) {
    throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(h.last_error)));
  }
  // A time or attribute that does not stick would leave a file that the new index calls
  // correct, and no later comparison with that index would see the difference.
  FileTime time = 0;
  if (TimeToFileTime(static_cast<int64_t>(f.write_time), time) &&
      !h.SetTimes(&time, &time, &time)) {
    throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(h.last_error)));
  }
  h.Close();
  std::u16string path = platform::PathJoin(entry->target_path, f.path);
  WinError code = platform::SetFileAttributes(path, f.attributes);
  if (code != 0) throw TaskError(fmt::format(u"写目标文件[{}]:{}", f.name, ErrorText(code)));
  // Some file systems accept an attribute and keep nothing of it (exFAT has no mode bits
  // and no extended attributes): read it back and say so once per game, without failing.
  uint32_t kept = platform::GetFileAttributes(path);
  if (kept != INVALID_FILE_ATTRIBUTES && !SameAttributes(kept, f.attributes)) {
    std::u16string warning = fmt::format(u"目标盘无法保存文件[{}]的属性", f.name);
    if (entry->SetWarningText(warning))
      spdlog::warn("{}: {}", platform::ToUtf8(entry->game_name), platform::ToUtf8(warning));
  }
}

void SyncTask::UpdateSpeed(uint32_t n) {
  bytes_since += n;
  int64_t now = NowMs();
  if (now - last_sample_ms < 1000) return;
  float interval = static_cast<float>(now - last_sample_ms);
  float total = static_cast<float>(now - writer_start_ms);
  float recent = (static_cast<float>(bytes_since) / 1048576.0f) / (interval / 1000.0f);
  float overall =
      (static_cast<float>(entry->GetCopiedBytes()) / 1048576.0f) / (total / 1000.0f);
  {
    std::lock_guard lock(mutex);
    speed = overall > recent ? overall : recent;
  }
  bytes_since = 0;
  last_sample_ms = now;
}
