// A pool of page-aligned run buffers with a bound on the memory in flight.
//
// The reader takes a buffer for every run it reads; the buffer comes back to the pool
// when the writer drops the run. While the budget is used up the reader waits (testing
// the task's stop event), so a fast source and a slow target never grow memory without
// bound. Buffers are kept mapped for reuse: touching fresh pages costs more than a copy.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "platform/run_buffer.h"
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

  // Waits for room; returns ERROR_OPERATION_ABORTED when `stop` is set while waiting, or
  // the mapping's error.
  WinError Acquire(platform::Event& stop, Lease& out);
  size_t buffer_size() const { return buffer_size_; }

 private:
  void Return(std::unique_ptr<platform::RunBuffer> buffer);

  const size_t buffer_size_;
  const size_t max_buffers_;
  std::mutex mutex_;
  std::condition_variable returned_;                         // signalled on Return
  std::vector<std::unique_ptr<platform::RunBuffer>> free_;   // guarded by mutex_
  size_t outstanding_ = 0;                                   // guarded by mutex_
};
