// The hand-off between two stages of the copy pipeline: a first-in-first-out queue of
// items with two ways to end it. The producer calls Close when it has pushed its last item;
// the consumer then drains what is left. Abort, from any thread, ends it at once: every
// waiter on either side wakes, queued items are dropped (their buffers go back to the pool)
// and later pushes are refused. Reset makes a closed or aborted queue usable again.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "platform/thread_annotations.h"
#include "sync/task_block.h"

class BlockQueue {
 public:
  using Item = std::shared_ptr<TaskBlock>;
  enum class Taken { kItems, kClosed, kAborted };

  // Producer: appends `item`; false (and the item dropped) once the queue is aborted.
  bool Push(Item item) EXCLUDES(mutex_);
  // Producer: no more items will come.
  void Close() EXCLUDES(mutex_);
  // Any thread: ends the queue at once for both sides.
  void Abort() EXCLUDES(mutex_);
  // Before the stages start: empty, open and not aborted.
  void Reset() EXCLUDES(mutex_);

  // Consumer: waits for an item and appends it, with every further item already queued up to
  // `most` in all, to `out` in order. kClosed when the producer has closed the queue and
  // nothing is left; kAborted once aborted.
  Taken Take(size_t most, std::vector<Item>& out) EXCLUDES(mutex_);

 private:
  platform::Mutex mutex_;
  platform::CondVar changed_{&mutex_};  // an item, the close or the abort
  std::deque<Item> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
  bool aborted_ GUARDED_BY(mutex_) = false;
};
