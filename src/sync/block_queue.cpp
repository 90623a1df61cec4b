#include "sync/block_queue.h"

bool BlockQueue::Push(Item item) {
  bool batch;
  {
    platform::MutexLock lock(&mutex_);
    if (aborted_) return false;
    items_.push_back(std::move(item));
    batch = items_.size() >= wake_batch_;
  }
  if (batch) changed_.Signal();
  return true;
}

void BlockQueue::Flush() {
  {
    platform::MutexLock lock(&mutex_);
    if (items_.empty()) return;
    flushed_ = true;
  }
  changed_.Signal();
}

void BlockQueue::Close() {
  {
    platform::MutexLock lock(&mutex_);
    closed_ = true;
  }
  changed_.SignalAll();
}

void BlockQueue::Abort() {
  std::deque<Item> dropped;
  {
    platform::MutexLock lock(&mutex_);
    aborted_ = true;
    dropped.swap(items_);
  }
  changed_.SignalAll();
  // `dropped` goes here, outside the lock: its buffers return to their pool, which wakes a
  // reader waiting there.
}

void BlockQueue::Reset() {
  std::deque<Item> dropped;
  platform::MutexLock lock(&mutex_);
  dropped.swap(items_);
  closed_ = aborted_ = flushed_ = false;
}

BlockQueue::Taken BlockQueue::Take(size_t most, std::vector<Item>& out, BlockQueue* output) {
  if (output) {
    bool idle;
    {
      platform::MutexLock lock(&mutex_);
      idle = items_.empty() && !closed_ && !aborted_;
    }
    // Never with this queue's lock held: the two queues' locks are not taken together.
    if (idle) output->Flush();
  }
  platform::MutexLock lock(&mutex_);
  // What is queued is taken at once; only an empty queue waits, and then for a batch.
  if (items_.empty()) {
    waiting_ = true;
    while (!aborted_ && !closed_ && items_.size() < wake_batch_ &&
           !(flushed_ && !items_.empty()))
      changed_.Wait();
    waiting_ = false;
  }
  if (aborted_) return Taken::kAborted;
  if (items_.empty()) return Taken::kClosed;
  flushed_ = false;
  for (size_t n = 0; n < most && !items_.empty(); ++n) {
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  return Taken::kItems;
}

bool BlockQueue::ConsumerWaiting() const {
  platform::MutexLock lock(&mutex_);
  return waiting_;
}
