// The hand-off between two stages of the copy pipeline: a first-in-first-out queue of
// items with two ways to end it. The producer calls Close when it has pushed its last item;
// the consumer then drains what is left. Abort, from any thread, ends it at once: every
// waiter on either side wakes, queued items are dropped (their buffers go back to the pool)
// and later pushes are refused. Reset makes a closed or aborted queue usable again.
//
// A consumer that finds the queue empty sleeps until a batch of items is there (or the
// queue is flushed, closed or aborted), not until the first item: with many small files a
// wake-up per item would cost more than the item. So that no stage sleeps while the one
// after it waits for a batch that cannot fill, every stage flushes its output queue before
// it waits for anything (its input, or room in the buffer pool).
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

  // A waiting consumer wakes once `wake_batch` items are queued (1: at every item).
  explicit BlockQueue(size_t wake_batch = 1) : wake_batch_(wake_batch < 1 ? 1 : wake_batch) {}

  // Producer: appends `item`; false (and the item dropped) once the queue is aborted.
  bool Push(Item item) EXCLUDES(mutex_);
  // Producer: no more items will come.
  void Close() EXCLUDES(mutex_);
  // Producer, before it waits for anything: a waiting consumer takes what is queued now.
  void Flush() EXCLUDES(mutex_);
  // Any thread: ends the queue at once for both sides.
  void Abort() EXCLUDES(mutex_);
  // Before the stages start: empty, open and not aborted.
  void Reset() EXCLUDES(mutex_);

  // Consumer: appends the items queued, up to `most`, to `out` in order; when there are
  // none, flushes `output` (the consumer's own output queue, if any) and waits for a batch.
  // kClosed when the producer has closed the queue and nothing is left; kAborted once
  // aborted.
  Taken Take(size_t most, std::vector<Item>& out, BlockQueue* output = nullptr)
      EXCLUDES(mutex_);
  // Whether a consumer is asleep in Take now.
  bool ConsumerWaiting() const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  platform::CondVar changed_{&mutex_};  // an item, the close or the abort
  const size_t wake_batch_;
  std::deque<Item> items_ GUARDED_BY(mutex_);
  bool flushed_ GUARDED_BY(mutex_) = false;
  bool waiting_ GUARDED_BY(mutex_) = false;  // a consumer sleeps in Take  // the items queued may be taken short of a batch
  bool closed_ GUARDED_BY(mutex_) = false;
  bool aborted_ GUARDED_BY(mutex_) = false;
};
