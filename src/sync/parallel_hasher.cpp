#include "sync/parallel_hasher.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/md5_lanes.h"

ParallelHasher::ParallelHasher(unsigned helpers) {
  for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this](std::stop_token stop) { HelperLoop(std::move(stop)); });
}

ParallelHasher::~ParallelHasher() {
  for (auto& t : threads_) t.request_stop();
  threads_.clear();  // joins them
}

unsigned ParallelHasher::DefaultHelpers() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 3u);
}

size_t ParallelHasher::Share(size_t count) const {
  // Each thread takes a few blocks at a time so that their lanes are hashed side by side,
  // but no more than its share of the set, so that every thread has some.
  size_t threads = threads_.size() + 1;
  size_t share = (count + threads - 1) / threads;
  return std::clamp<size_t>(share, 1, lanes_);
}

void ParallelHasher::HashRange(Block* blocks, size_t count) {
  Md5Job jobs[kMd5MaxLanes];
  for (size_t i = 0; i < count; ++i) {
    jobs[i].data = blocks[i].data;
    jobs[i].length = blocks[i].size;
  }
  Md5Lanes(jobs, count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(blocks[i].digest, jobs[i].digest, sizeof jobs[i].digest);
    blocks[i].ok = jobs[i].ok;
  }
}

void ParallelHasher::Work() {
  Block* blocks;
  size_t count;
  uint64_t generation;
  {
    platform::MutexLock lock(&mutex_);
    blocks = blocks_;
    count = count_;
    generation = generation_;
  }
  const size_t share = Share(count);
  while (true) {
    // A ticket holds the run's generation and the next index: a thread that comes late
    // can never take a block of a later run with this run's pointers.
    uint64_t ticket = next_.load();
    size_t i, n;
    do {
      if ((ticket >> 32) != (generation & 0xFFFFFFFF)) return;
      i = static_cast<size_t>(ticket & 0xFFFFFFFF);
      if (i >= count) return;
      n = std::min(share, count - i);
    } while (!next_.compare_exchange_weak(ticket, ticket + n));
    HashRange(blocks + i, n);
    if (finished_.fetch_add(n) + n == count) {
      platform::MutexLock lock(&mutex_);
      done_.SignalAll();
    }
  }
}

void ParallelHasher::HelperLoop(std::stop_token stop) {
  // The stop is requested before the lock is taken here, so a helper that found no stop
  // under the lock is already waiting when the signal comes.
  std::stop_callback wake(stop, [this] {
    platform::MutexLock lock(&mutex_);
    start_.SignalAll();
  });
  uint64_t seen = 0;
  while (true) {
    {
      platform::MutexLock lock(&mutex_);
      while (!stop.stop_requested() && generation_ == seen) start_.Wait();
      if (stop.stop_requested()) return;
      seen = generation_;
    }
    Work();
  }
}

void ParallelHasher::Hash(Block* blocks, size_t count) {
  if (count == 0) return;
  // Waking the helpers costs more than hashing a few small blocks (the files of a game of
  // many small files come in batches of a few KiB): those are hashed here, side by side.
  // So is a set that fits the lanes of one core: hashing eight blocks side by side takes
  // as long as hashing four (sixteen little longer than eight with AVX-512), so splitting
  // them between threads would only add the wait.
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += blocks[i].size;
  if (threads_.empty() || count <= lanes_ || bytes < kHelpersWorthIt) {
    for (size_t i = 0; i < count; i += lanes_) HashRange(blocks + i, std::min(lanes_, count - i));
    return;
  }
  {
    platform::MutexLock lock(&mutex_);
    blocks_ = blocks;
    count_ = count;
    ++generation_;
    next_ = (generation_ & 0xFFFFFFFF) << 32;
    finished_ = 0;
  }
  start_.SignalAll();
  Work();
  platform::MutexLock lock(&mutex_);
  while (finished_.load() != count) done_.Wait();
}
