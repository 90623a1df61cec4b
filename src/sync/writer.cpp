#include "sync/writer.h"

#include <cstddef>
#include <vector>

#include <spdlog/spdlog.h>

#include "index/file_check.h"
#include "index/task_error.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/time_util.h"

TaskError Writer::Failure(TaskError failure, WinError code) const {
  // A full disk is said with the drive and what it has left, so the admin knows what to
  // free.
  return WithRoomLeft(std::move(failure), code, job_.entry.target_path);
}

void Writer::Run() {
  auto h = std::make_unique<FileHandle>();
  std::vector<BlockQueue::Item> items;
  while (true) {
    items.clear();
    BlockQueue::Taken taken = in_.Take(copy::kBatchRuns, items);
    if (taken == BlockQueue::Taken::kAborted) throw TaskStop();
    if (taken == BlockQueue::Taken::kClosed) break;
    for (auto& item : items) {
      // A stop ends the copy at the next run, not at the end of the batch.
      if (job_.stop.stop_requested()) throw TaskStop();
      const TaskBlock& t = *item;
      OpenFile(*t.file, *h);
      if (!t.end_of_file) WriteRun(*h, t);
      if (t.finishes_file) FinishFile(*t.file, h);
      // Its buffer goes back to the pool now, not after the rest of the batch.
      item.reset();
    }
  }
  h->Close();
  // The files handed to the flusher: the copy is done once the last is on the disk.
  const FileFlusher::Failure failed = flusher_.Wait();
  if (failed.code != 0)
    throw Failure(TaskError::WriteTarget(failed.name, failed.code), failed.code);
}

void Writer::OpenFile(const TorrentFile::FileInfo& f, FileHandle& h) {
  std::u16string p = platform::PathJoin(job_.entry.target_path, f.path);
  if (h.IsValid() && h.path == p) return;
  streamed_ = false;
  chunk_start_ = 0;
  started_chunk_ = kNoChunk;
  data_written_ = false;
  // A small file: opened and closed through Wine's server, which a flush would hold up.
  if (f.size <= copy::kSmallFileMax) flusher_.Allow(false);
  // A small file where the target held nothing is made new: there are no attributes to
  // clear and no size to set ahead (its buffered writes end at its size). Should anything
  // have appeared there since, the way below deals with it.
  if (f.size <= copy::kSmallFileMax && !f.replace &&
      f.on_target.type == platform::EntryType::kNone) {
    if (h.Open(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW,
               copy::kOpenFlags | FILE_FLAG_OPEN_REPARSE_POINT) &&
        h.last_error == 0) {
      return;
    }
    if (h.last_error != ERROR_FILE_EXISTS && h.last_error != ERROR_ALREADY_EXISTS)
      throw Failure(TaskError::WriteTarget(f.name, h.last_error), h.last_error);
  }
  // What is not a regular file of the game's own (a link, a folder, a FIFO or device, a
  // file with other names outside the game) is removed, never written through; the
  // comparison marked the file to be written whole.
  if (f.replace) {
    if (WinError removed = platform::RemoveEntry(p); removed != 0)
      throw Failure(TaskError::WriteTarget(f.name, removed), removed);
  }
  platform::SetFileAttributes(p, FILE_ATTRIBUTE_NORMAL);
  // Opened without following a link: one made since the comparison fails the game.
  if (!h.Open(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
              copy::kOpenFlags | FILE_FLAG_OPEN_REPARSE_POINT) ||
      h.last_error != 0) {
    throw Failure(TaskError::WriteTarget(f.name, h.last_error), h.last_error);
  }
  // Its runs come in the order of their places, so the write-back can follow them.
  streamed_ = copy::StreamsWriteBack(f.size, BytesToWrite(job_.plan.blocks, f));
  // Its exact size from the start: every run is written within it.
  WinError code = 0;
  if (!h.SetEndOfFile(f.size)) code = h.last_error;
  if (code == 0) code = platform::SetFileAttributes(p, FILE_ATTRIBUTE_NORMAL);
  if (code != 0) {
    h.last_error = code;
    throw Failure(TaskError::WriteTarget(f.name, code), code);
  }
  // A big file: the files written before may be flushed while its runs are written, which
  // need nothing of Wine's server (see FileFlusher).
  if (f.size > copy::kSmallFileMax) flusher_.Allow(true);
}

void Writer::WriteRun(FileHandle& h, const TaskBlock& t) {
  if (const WinError error = h.Write(t.run.offset, {static_cast<const std::byte*>(t.buffer.data()), t.run.length});
      error != 0)
    throw Failure(TaskError::WriteBlock(t.file->name), error);
  data_written_ = true;
  job_.entry.AddCopied(t.run.length);
  if (streamed_) StreamWriteBack(h, t.run.offset + t.run.length);
}

void Writer::StreamWriteBack(FileHandle& h, uint64_t written_to) {
  if (written_to < chunk_start_ + copy::kWriteBackChunk) return;
  h.StartWriteBack(chunk_start_, written_to - chunk_start_);
  // The chunk before has had a chunk's time to reach the disk: wait for what is left of
  // it (the writer slows to the disk's pace here) and drop it from the cache.
  if (started_chunk_ != kNoChunk) h.FinishWriteBack(started_chunk_, chunk_start_ - started_chunk_);
  started_chunk_ = chunk_start_;
  chunk_start_ = written_to;
}

void Writer::FinishFile(const TorrentFile::FileInfo& f, std::unique_ptr<FileHandle>& h) {
  // A time or attribute that does not stick would leave a file that the new index calls
  // correct, and no later comparison with that index would see the difference.
  FileTime time = 0;
  if (TimeToFileTime(static_cast<int64_t>(f.write_time), time) &&
      !h->SetTimes(&time, &time, &time)) {
    throw Failure(TaskError::WriteTarget(f.name, h->last_error), h->last_error);
  }
  // Set through the open file, as the times are: no walk along the path, no second look.
  uint32_t kept = INVALID_FILE_ATTRIBUTES;
  if (!h->SetAttributes(f.attributes, &kept))
    throw Failure(TaskError::WriteTarget(f.name, h->last_error), h->last_error);
  if (!platform::kSyncFileSystemReachesFiles && data_written_) {
    // The new index vouches for this file's data, and is written only after the data is
    // on the disk. On Linux the one flush of the file system before the index sees to
    // that; on Windows only a flush of the file's own handle does: the flusher holds the
    // file open and makes it once the last file is written (Run waits for it). A
    // file that got no data (its size, times or attributes alone changed) is not flushed:
    // the contents the index vouches for were on the disk already, and a size or time
    // that did not stick shows to the next comparison, which then reads the file.
    const FileFlusher::Failure failed = flusher_.Add(std::move(h), std::u16string(f.name));
    h = std::make_unique<FileHandle>();
    if (failed.code != 0)
      throw Failure(TaskError::WriteTarget(failed.name, failed.code), failed.code);
  } else {
    // A big file: what it still holds in the cache starts out to the disk now, while the
    // copy goes on, rather than all at the flush before the new index.
    if (f.size > copy::kSmallFileMax) h->StartWriteBack();
    h->Close();
  }
  // Some file systems accept an attribute and keep nothing of it (exFAT has no mode bits
  // and no extended attributes): say so once per game, without failing.
  if (!SameAttributes(kept, f.attributes)) {
    std::u16string warning = AttributesDroppedWarning(f.name);
    if (job_.entry.SetWarningText(warning))
      spdlog::warn("{}: {}", platform::ToUtf8(job_.entry.game_name), platform::ToUtf8(warning));
  }
}
