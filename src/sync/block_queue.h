// The hand-off between two stages of the copy pipeline: a first-in-first-out queue of
// runs and end-of-file markers, with the producer's "no more items" flag.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "index/torrent_file.h"
#include "sync/run_buffer_pool.h"

// One run of 1 to 16 changed blocks of one file with its buffer (the file's last run carries
// its end), or the end marker of a file without runs.
struct TaskBlock {
  // The run: its first block in the game's block list and within its file, its bytes and
  // blocks (all zero in a marker).
  struct Run {
    uint64_t first = 0;
    uint64_t number = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t blocks = 0;
    bool inline_data = false;
  };
  bool end_of_file = false;    // a marker: no run, only the file's end
  bool finishes_file = false;  // the writer finishes the file after this item
  Run run;
  std::shared_ptr<TorrentFile::FileInfo> file;
  RunBufferPool::Lease buffer;                   // empty in a marker
  int64_t buffer_size = 0;                       // run_blocks × 32768
  uint32_t bytes_read = 0;
};

struct BlockQueue {
  std::condition_variable wakeup;  // one waiter per item; all when producer_done is set
  std::mutex mutex;
  bool producer_done = false;                     // guarded by mutex
  std::deque<std::shared_ptr<TaskBlock>> items;   // guarded by mutex

  void Push(std::shared_ptr<TaskBlock> item) {
    {
      std::lock_guard lock(mutex);
      items.push_back(std::move(item));
    }
    wakeup.notify_one();
  }

  void SetDone() {
    {
      std::lock_guard lock(mutex);
      producer_done = true;
    }
    wakeup.notify_all();
  }

  // Waits up to `wait` for an item. Returns it, or null with `done` telling whether the
  // producer has finished (and nothing is left).
  std::shared_ptr<TaskBlock> Take(std::chrono::milliseconds wait, bool& done) {
    std::unique_lock lock(mutex);
    if (!WaitForItem(lock, wait, done)) return nullptr;
    auto item = std::move(items.front());
    items.pop_front();
    return item;
  }

  // As Take, then also every further item already queued, up to `most` in all, appended
  // to `out` in order. Returns how many were taken.
  size_t TakeSome(std::chrono::milliseconds wait, size_t most,
                  std::vector<std::shared_ptr<TaskBlock>>& out, bool& done) {
    std::unique_lock lock(mutex);
    if (!WaitForItem(lock, wait, done)) return 0;
    size_t n = 0;
    for (; n < most && !items.empty(); ++n) {
      out.push_back(std::move(items.front()));
      items.pop_front();
    }
    return n;
  }

 private:
  // With `lock` held on `mutex`: waits up to `wait` for an item. False when none is there,
  // with `done` set when the producer has finished.
  bool WaitForItem(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait,
                   bool& done) {
    wakeup.wait_for(lock, wait, [&] { return producer_done || !items.empty(); });
    done = items.empty() && producer_done;
    return !items.empty();
  }
};
