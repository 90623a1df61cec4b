// Flushes the files the writer has finished. Where the flush before a game's new index does
// not reach the files' data (Windows: only a file's own handle flushes it), every written
// file must be flushed before the index is written; one flush after another on the
// writer's thread would hold the copy up for each. The writer hands each finished file,
// still open, to this instead.
//
// A few threads flush and close them, several at once so that the file system commits
// them together, in the order they came; but only while the writer lets them (Allow), and
// otherwise once it has written its last file (Wait). Under Wine every flush is made by
// Wine's server, one at a time, and holds up every other call of the process that needs
// the server while the disk writes: each open and close of the copy. So while the writer
// goes through small files, each opened and closed through the server, the files are
// held, open and unflushed; while it writes a big file, whose writes need nothing of the
// server, the flushes go on beside it. Past `held` files the oldest goes to its flush in
// any case, so that a game of many small files keeps a bounded number of them open.
//
// The writer waits for them all (Wait) before it reports its files done, so the promise
// holds: the game's new index is written only after its data is on the disk.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "platform/file_handle.h"
#include "platform/thread_annotations.h"
#include "platform/win_types.h"

class FileFlusher {
 public:
  // The first flush that failed: the file's name (as the writer names it) and the code.
  struct Failure {
    std::u16string name;
    WinError code = 0;
  };

  // Up to `threads` threads (at least one), started when the first file comes; at most
  // `held` files wait for Wait unflushed.
  FileFlusher(size_t threads, size_t held);
  // Ends the threads and joins them: files still queued are closed without their flush
  // (the game did not finish, and no index vouches for them).
  ~FileFlusher();
  FileFlusher(const FileFlusher&) = delete;
  FileFlusher& operator=(const FileFlusher&) = delete;

  // The writer's thread: takes over `file` (open, every write made) to flush and close it.
  // The first failure so far (code 0: none), so that the writer stops at once.
  Failure Add(std::unique_ptr<FileHandle> file, std::u16string name) EXCLUDES(mutex_);
  // The writer's thread: whether the files handed over may be flushed now (the writer
  // starts a big file) or are held until Wait (it starts a small one). Held at first.
  void Allow(bool flushes) EXCLUDES(mutex_);
  // The writer's thread, once it has handed over its last file: flushes the files held,
  // and waits until every file handed over is flushed and closed; the first failure (code
  // 0: none).
  Failure Wait() EXCLUDES(mutex_);

 private:
  struct Item {
    std::unique_ptr<FileHandle> file;
    std::u16string name;
  };
  void Work() EXCLUDES(mutex_);
  void Stop() EXCLUDES(mutex_);
  // Whether a thread may take the first queued file for its flush now.
  bool FlushDue() const REQUIRES(mutex_);

  const size_t most_threads_;
  const size_t most_held_;
  platform::Mutex mutex_;
  platform::CondVar changed_{&mutex_};  // an item queued or done, or the end
  std::deque<Item> queue_ GUARDED_BY(mutex_);
  size_t in_flight_ GUARDED_BY(mutex_) = 0;  // taken by a thread, not yet closed
  bool ending_ GUARDED_BY(mutex_) = false;
  bool writes_done_ GUARDED_BY(mutex_) = false;  // Wait was called: every file is due
  bool allowed_ GUARDED_BY(mutex_) = false;      // Allow(true): the files are due now
  Failure failure_ GUARDED_BY(mutex_);
  // Started by Add (the writer's thread only) and joined by Stop, from the destructor.
  std::deque<std::jthread> threads_;
};
