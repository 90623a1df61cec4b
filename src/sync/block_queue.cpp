/*
 * Passes items between threads under one mutex; Take tests for an abort before it looks at the
 * items, so an abort wins over queued work while a close lets it drain.
 */
#include "sync/block_queue.h"

bool BlockQueue::Push(Item item) {
  {
    platform::MutexLock lock(&mutex_);
    if (aborted_) return false;
    items_.push_back(std::move(item));
  }
  changed_.Signal();
  return true;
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
  // Declared before the lock, so destroyed after it: the dropped items are released with the mutex
  // free.
  std::deque<Item> dropped;
  platform::MutexLock lock(&mutex_);
  dropped.swap(items_);
  closed_ = aborted_ = false;
}

BlockQueue::Taken BlockQueue::Take(size_t most, std::vector<Item>& out) {
  platform::MutexLock lock(&mutex_);
  while (!aborted_ && !closed_ && items_.empty()) changed_.Wait();
  if (aborted_) return Taken::kAborted;
  if (items_.empty()) return Taken::kClosed;
  // Does not wait for a full batch: with `most` 8 and 3 items queued, it hands over those 3.
  for (size_t n = 0; n < most && !items_.empty(); ++n) {
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  return Taken::kItems;
}
