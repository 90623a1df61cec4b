#include "sync/run_buffer_pool.h"

#include <algorithm>
#include <utility>

RunBufferPool::RunBufferPool(size_t buffer_size, size_t budget)
    : buffer_size_(buffer_size),
      max_buffers_(std::max<size_t>(1, budget / buffer_size)),
      resume_room_(std::max<size_t>(1, max_buffers_ / 8)),
      max_small_(std::max<size_t>(1, max_buffers_ / 4)),
      resume_small_(std::max<size_t>(1, max_small_ / 8)),
      ready_(max_buffers_, 0) {}

RunBufferPool::Lease::~Lease() { Release(); }

RunBufferPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)), slot_(other.slot_), small_(other.small_) {}

RunBufferPool::Lease& RunBufferPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
    slot_ = other.slot_;
    small_ = other.small_;
  }
  return *this;
}

void RunBufferPool::Lease::Release() {
  if (pool_) pool_->Return(slot_, small_);
  pool_.reset();
}

void* RunBufferPool::Lease::data() const {
  return pool_ ? pool_->base_ + slot_ * pool_->buffer_size_ : nullptr;
}

void RunBufferPool::Lease::Prepare(size_t bytes) {
  if (!pool_) return;
  size_t& ready = pool_->ready_[slot_];
  bytes = std::min(bytes, pool_->buffer_size_);
  if (bytes <= ready) return;
  // Whole pages from where the last run's stopped; the mapping is page aligned and every
  // slice a whole number of pages.
  const size_t page = 4096;
  const size_t end = std::min(pool_->buffer_size_, (bytes + page - 1) / page * page);
  platform::RunBuffer::Prepare(pool_->base_ + slot_ * pool_->buffer_size_ + ready, end - ready);
  ready = end;
}

bool RunBufferPool::HasRoom(bool small, bool resume) const {
  const size_t room = max_buffers_ - std::min(outstanding_, max_buffers_);
  if (room < (resume ? resume_room_ : 1)) return false;
  if (!small) return true;
  const size_t small_room = max_small_ - std::min(small_outstanding_, max_small_);
  return small_room >= (resume ? resume_small_ : 1);
}

WinError RunBufferPool::Acquire(Lease& out, const std::function<void()>& before_wait,
                                size_t run_bytes) {
  const bool small = run_bytes != 0 && run_bytes <= buffer_size_ / 8;
  if (before_wait) {
    bool full;
    {
      platform::MutexLock lock(&mutex_);
      full = !aborted_ && !HasRoom(small, false);
    }
    if (full) before_wait();
  }
  size_t slot;
  {
    platform::MutexLock lock(&mutex_);
    if (!aborted_ && !HasRoom(small, false)) {
      // Full: wait until a batch of buffers is back, not just one, so that a reader ahead
      // of the writer is woken once per batch of runs rather than once per run.
      ++waiting_;
      if (small) ++waiting_small_;
      while (!aborted_ && !HasRoom(small, true)) returned_.Wait();
      --waiting_;
      if (small) --waiting_small_;
    }
    if (aborted_) return ERROR_OPERATION_ABORTED;
    if (base_ == nullptr) {
      // Address space only: a page costs memory when a run first needs it.
      if (WinError code = mapping_.Allocate(max_buffers_ * buffer_size_); code != 0)
        return code;
      base_ = static_cast<uint8_t*>(mapping_.data());
    }
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = fresh_++;
    }
    ++outstanding_;
    if (small) ++small_outstanding_;
  }
  out = Lease();
  out.pool_ = shared_from_this();
  out.slot_ = slot;
  out.small_ = small;
  return ERROR_SUCCESS;
}

void RunBufferPool::Return(size_t slot, bool small) {
  bool wake;
  {
    platform::MutexLock lock(&mutex_);
    --outstanding_;
    if (small) --small_outstanding_;
    free_.push_back(slot);
    // A waiting reader for a small run needs room of both kinds; one for a big run, the
    // buffers' room only.
    wake = waiting_ > 0 && HasRoom(waiting_small_ > 0, true);
  }
  if (wake) returned_.Signal();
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

bool RunBufferPool::ReaderWaiting() const {
  platform::MutexLock lock(&mutex_);
  return waiting_ > 0;
}

void RunBufferPool::ReleaseIdle() {
  platform::MutexLock lock(&mutex_);
  if (outstanding_ != 0 || base_ == nullptr) return;
  mapping_.Release();
  base_ = nullptr;
  free_.clear();
  fresh_ = 0;
  std::fill(ready_.begin(), ready_.end(), 0);
}
