// A pool of page-aligned run buffers with a bound on the memory in flight.
//
// The reader takes a buffer for every run it reads; the buffer comes back to the pool
// when the writer drops the run. While the budget is used up the reader waits (until a
// buffer comes back or the pool is aborted), so a fast source and a slow target never grow
// memory without bound. Buffers are kept mapped for reuse: touching fresh pages costs more than a copy.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/run_buffer.h"
#include "platform/thread_annotations.h"
#include "platform/win_types.h"

class RunBufferPool : public std::enable_shared_from_this<RunBufferPool> {
 public:
  // Every buffer holds `buffer_size` bytes; at most `budget` bytes are handed out at once.
  RunBufferPool(size_t buffer_size, size_t budget);

  // A buffer on loan; given back when the lease ends.
  class Lease {
   public:
    Lease() = default;
    ~Lease();
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept;
    void* data() const { return buffer_ ? buffer_->data() : nullptr; }
    explicit operator bool() const { return buffer_ != nullptr; }

   private:
    friend class RunBufferPool;
    std::shared_ptr<RunBufferPool> pool_;
    std::unique_ptr<platform::RunBuffer> buffer_;
  };

  // Waits for room; returns ERROR_OPERATION_ABORTED once the pool is aborted, or the
  // mapping's error.
  WinError Acquire(Lease& out) EXCLUDES(mutex_);
  // Any thread: every Acquire, waiting or later, returns ERROR_OPERATION_ABORTED until Reset.
  void Abort() EXCLUDES(mutex_);
  void Reset() EXCLUDES(mutex_);
  size_t buffer_size() const { return buffer_size_; }

 private:
  void Return(std::unique_ptr<platform::RunBuffer> buffer) EXCLUDES(mutex_);

  const size_t buffer_size_;
  const size_t max_buffers_;
  platform::Mutex mutex_;
  platform::CondVar returned_{&mutex_};  // signalled on Return and Abort
  std::vector<std::unique_ptr<platform::RunBuffer>> free_ GUARDED_BY(mutex_);
  size_t outstanding_ GUARDED_BY(mutex_) = 0;
  bool aborted_ GUARDED_BY(mutex_) = false;
};
