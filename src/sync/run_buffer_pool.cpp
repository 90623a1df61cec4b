#include "sync/run_buffer_pool.h"

#include <algorithm>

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

WinError RunBufferPool::Acquire(Lease& out) {
  std::unique_ptr<platform::RunBuffer> buffer;
  {
    platform::MutexLock lock(&mutex_);
    while (!aborted_ && free_.empty() && outstanding_ >= max_buffers_) returned_.Wait();
    if (aborted_) return ERROR_OPERATION_ABORTED;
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
      platform::MutexLock lock(&mutex_);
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
    platform::MutexLock lock(&mutex_);
    --outstanding_;
    free_.push_back(std::move(buffer));
  }
  returned_.Signal();
}

void RunBufferPool::Abort() {
  {
    platform::MutexLock lock(&mutex_);
    aborted_ = true;
  }
  returned_.SignalAll();
}

void RunBufferPool::Reset() {
  platform::MutexLock lock(&mutex_);
  aborted_ = false;
}
