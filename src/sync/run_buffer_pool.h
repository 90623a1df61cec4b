// A pool of page-aligned run buffers with a bound on the memory in flight.
//
// The reader takes a buffer for every run it reads; the buffer comes back to the pool
// when the writer drops the run. While the budget is used up the reader waits (until a
// batch of buffers comes back or the pool is aborted), so a fast source and a slow target never grow
// memory without bound. Buffers are kept mapped for reuse: touching fresh pages costs more than a copy.
#pragma once

#include <cstddef>
#include <functional>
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
    // See platform::RunBuffer::Prepare.
    void Prepare(size_t bytes) {
      if (buffer_) buffer_->Prepare(bytes);
    }
    explicit operator bool() const { return buffer_ != nullptr; }

   private:
    friend class RunBufferPool;
    std::shared_ptr<RunBufferPool> pool_;
    std::unique_ptr<platform::RunBuffer> buffer_;
  };

  // Waits for room; returns ERROR_OPERATION_ABORTED once the pool is aborted, or the
  // mapping's error. `before_wait`, if given, runs (without the pool's lock) before the
  // caller would wait: a reader hands on what it has queued there.
  WinError Acquire(Lease& out, const std::function<void()>& before_wait = {}) EXCLUDES(mutex_);
  // Any thread: every Acquire, waiting or later, returns ERROR_OPERATION_ABORTED until Reset.
  void Abort() EXCLUDES(mutex_);
  void Reset() EXCLUDES(mutex_);
  size_t buffer_size() const { return buffer_size_; }
  // Whether a reader is asleep in Acquire now.
  bool ReaderWaiting() const EXCLUDES(mutex_);

 private:
  void Return(std::unique_ptr<platform::RunBuffer> buffer) EXCLUDES(mutex_);

  const size_t buffer_size_;
  const size_t max_buffers_;
  const size_t resume_room_;  // buffers back before a reader that waits for room goes on
  mutable platform::Mutex mutex_;
  platform::CondVar returned_{&mutex_};  // a batch of buffers is back, or the abort
  std::vector<std::unique_ptr<platform::RunBuffer>> free_ GUARDED_BY(mutex_);
  size_t outstanding_ GUARDED_BY(mutex_) = 0;
  size_t waiting_ GUARDED_BY(mutex_) = 0;  // readers waiting for room
  bool aborted_ GUARDED_BY(mutex_) = false;
};
