// The last stage of the copy pipeline: writes each checked run into its target file and
// finishes every file (exact size, times, attributes, read back) after its last run.
// Whatever stands where a file belongs and is not a regular file of the game's own is
// removed first, never written through. Runs on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_handle.h"
#include "sync/block_queue.h"
#include "sync/copy_job.h"
#include "sync/file_flusher.h"

class Writer {
 public:
  Writer(const CopyJob& job, BlockQueue& in) : job_(job), in_(in) {}

  // Writes every run until `in` is closed and drained, and returns once every file it
  // wrote is finished (on Windows: flushed to the disk as well). Throws TaskError on a
  // failure and TaskStop when the queue was aborted.
  void Run();

 private:
  void OpenFile(const TorrentFile::FileInfo& f, FileHandle& h);
  void WriteRun(FileHandle& h, const TaskBlock& t);
  // Ends the file open as `h`: closed, or handed to the flusher (`h` is then a new one).
  void FinishFile(const TorrentFile::FileInfo& f, std::unique_ptr<FileHandle>& h);
  // Keeps the open file's write-back one chunk behind the run just written.
  void StreamWriteBack(FileHandle& h, uint64_t written_to);
  // `failure`, naming the target drive and its room left when `code` says it is full.
  TaskError Failure(TaskError failure, WinError code) const;

  const CopyJob& job_;
  BlockQueue& in_;
  // The open file's write-back: whether it follows the writer, where the chunk not yet
  // started begins, and the chunk started but not yet waited for (kNoChunk: none).
  static constexpr uint64_t kNoChunk = ~uint64_t{0};
  bool streamed_ = false;
  uint64_t chunk_start_ = 0;
  uint64_t started_chunk_ = kNoChunk;
  // Data was written into the open file: where the flush before the new index does not
  // reach the files (Windows), the file is flushed before it is closed.
  bool data_written_ = false;
  // Flushes the files written, once the last is written, where the flush before the new
  // index does not reach them (Windows).
  FileFlusher flusher_{copy::kFlushThreads, copy::kFilesHeldForFlush};
};
