// The first stage of the copy pipeline: reads the changed runs of every file of the plan
// from the source, in order, into buffers from the pool and queues them for the checker.
// A file's last run carries its end; a file without runs to read (times or attributes
// only, or empty) gets an end marker. The runs it needs next are asked of the disk ahead
// of it (ReadAhead). Runs on a thread of its own.
#pragma once

#include <memory>

#include "platform/file_handle.h"
#include "sync/block_queue.h"
#include "sync/copy_job.h"
#include "sync/read_ahead.h"
#include "sync/run_buffer_pool.h"

class Reader {
 public:
  Reader(const CopyJob& job, RunBufferPool& pool, BlockQueue& out);

  // Reads every changed run and closes `out`. Throws TaskError on a failure and TaskStop
  // when stopped or when the queue was aborted.
  void Run();

 private:
  // Reads the changed runs of the file at `position` of the plan and queues all but the
  // last, which it returns (null for a file without runs to read).
  std::shared_ptr<TaskBlock> ReadFile(size_t position);
  // Reads the run that starts at block `number` of `f`.
  std::shared_ptr<TaskBlock> ReadRun(FileHandle& handle,
                                     const std::shared_ptr<TorrentFile::FileInfo>& f,
                                     uint64_t number);
  void Push(std::shared_ptr<TaskBlock> item);
  void ThrowIfStopped();

  const CopyJob& job_;
  RunBufferPool& pool_;
  BlockQueue& out_;
  ReadAhead ahead_;
};
