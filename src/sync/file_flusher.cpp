#include "sync/file_flusher.h"

#include <thread>
#include <utility>

FileFlusher::FileFlusher(size_t threads, size_t held)
    : most_threads_(threads < 1 ? 1 : threads), most_held_(held) {}

FileFlusher::~FileFlusher() { Stop(); }

void FileFlusher::Stop() {
  std::deque<Item> dropped;
  {
    platform::MutexLock lock(&mutex_);
    ending_ = true;
    dropped.swap(queue_);
  }
  changed_.SignalAll();
  threads_.clear();  // each joined as it goes
  // `dropped` closes its files here, outside the lock.
}

FileFlusher::Failure FileFlusher::Add(std::unique_ptr<FileHandle> file, std::u16string name) {
  {
    platform::MutexLock lock(&mutex_);
    if (failure_.code != 0) return failure_;
    queue_.push_back(Item{std::move(file), std::move(name)});
  }
  // A thread more with each file, up to the most: a game of one big file needs one.
  if (threads_.size() < most_threads_) {
    threads_.emplace_back([this] { Work(); });
  }
  changed_.Signal();
  return {};
}

bool FileFlusher::FlushDue() const {
  return !queue_.empty() && (writes_done_ || allowed_ || queue_.size() > most_held_);
}

void FileFlusher::Allow(bool flushes) {
  {
    platform::MutexLock lock(&mutex_);
    if (allowed_ == flushes) return;
    allowed_ = flushes;
  }
  if (flushes) changed_.SignalAll();
}

FileFlusher::Failure FileFlusher::Wait() {
  {
    platform::MutexLock lock(&mutex_);
    writes_done_ = true;
  }
  changed_.SignalAll();
  platform::MutexLock lock(&mutex_);
  while ((!queue_.empty() || in_flight_ > 0) && failure_.code == 0) changed_.Wait();
  return failure_;
}

void FileFlusher::Work() {
  while (true) {
    Item item;
    {
      platform::MutexLock lock(&mutex_);
      while (!FlushDue() && !ending_) changed_.Wait();
      if (!FlushDue()) return;  // the end (Stop took the files still queued)
      item = std::move(queue_.front());
      queue_.pop_front();
      ++in_flight_;
    }
    // The flush and the close happen outside the lock, beside the other threads'.
    WinError code = item.file->FlushData() ? 0 : item.file->last_error;
    item.file->Close();
    item.file.reset();
    {
      platform::MutexLock lock(&mutex_);
      --in_flight_;
      if (code != 0 && failure_.code == 0) failure_ = Failure{std::move(item.name), code};
    }
    changed_.SignalAll();
  }
}
