#include "sync/run_buffer_pool.h"

#include <algorithm>
#include <chrono>

RunBufferPool::RunBufferPool(size_t buffer_size, size_t budget)
    : buffer_size_(buffer_size), max_buffers_(std::max<size_t>(1, budget / buffer_size)) {}

RunBufferPool::Lease::~Lease() {
  if (pool_ && buffer_) pool_->Return(std::move(buffer_));
}

RunBufferPool::Lease& RunBufferPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (pool_ && buffer_) pool_->Return(std::move(buffer_));
    pool_ = std::move(other.pool_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

WinError RunBufferPool::Acquire(platform::Event& stop, Lease& out) {
  std::unique_ptr<platform::RunBuffer> buffer;
  {
    std::unique_lock lock(mutex_);
    while (free_.empty() && outstanding_ >= max_buffers_) {
      if (stop.IsSet()) return ERROR_OPERATION_ABORTED;
      returned_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
    ++outstanding_;
  }
  if (!buffer) {
    buffer = std::make_unique<platform::RunBuffer>();
    WinError code = buffer->Allocate(buffer_size_);
    if (code != 0) {
      std::lock_guard lock(mutex_);
      --outstanding_;
      return code;
    }
  }
  out = Lease();
  out.pool_ = shared_from_this();
  out.buffer_ = std::move(buffer);
  return ERROR_SUCCESS;
}

void RunBufferPool::Return(std::unique_ptr<platform::RunBuffer> buffer) {
  {
    std::lock_guard lock(mutex_);
    --outstanding_;
    free_.push_back(std::move(buffer));
  }
  returned_.notify_one();
}
