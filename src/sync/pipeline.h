// The copy pipeline of a game: reader -> checker -> writer, each on a thread of its own,
// joined by two block queues and a pool of run buffers that bounds the memory in flight.
//
// The first stage that fails aborts both queues and the pool, so every other stage wakes at
// once and ends; its error is the pipeline's result (later ones, the other stages' stops
// among them, do not replace it). A stop requested through the job's stop token is the
// same abort: a stop callback makes it, on the thread that requests the stop.
#pragma once

#include <exception>
#include <memory>

#include "platform/thread_annotations.h"
#include "sync/block_queue.h"
#include "sync/copy_job.h"
#include "sync/run_buffer_pool.h"

class Pipeline {
 public:
  // Copies with `pool`'s run buffers (shared with copies before and after this one, never
  // at the same time), or a pool of its own when none is given.
  explicit Pipeline(std::shared_ptr<RunBufferPool> pool = nullptr);
  // A pool of run buffers as Pipeline uses them.
  static std::shared_ptr<RunBufferPool> MakePool();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The task's thread: copies what `job` plans and returns when all three stages have
  // ended: null when every run was written and every file finished, otherwise the first
  // failure (TaskError, another exception) or TaskStop. A stop requested before Run
  // aborts it at its start; one requested while it runs aborts it at once.
  std::exception_ptr Run(const CopyJob& job) EXCLUDES(mutex_);

 private:
  // Any thread: ends a running pipeline at once (every stage wakes and ends).
  void Abort();
  void Fail(std::exception_ptr error) EXCLUDES(mutex_);

  const std::shared_ptr<RunBufferPool> pool_;
  BlockQueue read_queue_{copy::kBatchRuns};   // reader -> checker
  BlockQueue write_queue_{copy::kBatchRuns};  // checker -> writer
  platform::Mutex mutex_;
  std::exception_ptr first_error_ GUARDED_BY(mutex_);
};
