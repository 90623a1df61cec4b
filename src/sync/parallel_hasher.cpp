#include "sync/parallel_hasher.h"

#include <algorithm>

#include "platform/md5.h"

ParallelHasher::ParallelHasher(unsigned helpers) {
  for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back(&ParallelHasher::HelperLoop, this);
}

ParallelHasher::~ParallelHasher() {
  {
    platform::MutexLock lock(&mutex_);
    stopping_ = true;
  }
  start_.SignalAll();
  for (auto& t : threads_) t.join();
}

unsigned ParallelHasher::DefaultHelpers() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 3u);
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
  while (true) {
    // A ticket holds the run's generation and the next index: a thread that comes late
    // can never take a block of a later run with this run's pointers.
    uint64_t ticket = next_.load();
    size_t i;
    do {
      if ((ticket >> 32) != (generation & 0xFFFFFFFF)) return;
      i = static_cast<size_t>(ticket & 0xFFFFFFFF);
      if (i >= count) return;
    } while (!next_.compare_exchange_weak(ticket, ticket + 1));
    Block& b = blocks[i];
    b.ok = Md5Buffer(b.data, b.size, b.digest);
    if (finished_.fetch_add(1) + 1 == count) {
      platform::MutexLock lock(&mutex_);
      done_.SignalAll();
    }
  }
}

void ParallelHasher::HelperLoop() {
  uint64_t seen = 0;
  while (true) {
    {
      platform::MutexLock lock(&mutex_);
      while (!stopping_ && generation_ == seen) start_.Wait();
      if (stopping_) return;
      seen = generation_;
    }
    Work();
  }
}

void ParallelHasher::Hash(Block* blocks, size_t count) {
  if (count == 0) return;
  if (threads_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i)
      blocks[i].ok = Md5Buffer(blocks[i].data, blocks[i].size, blocks[i].digest);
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
