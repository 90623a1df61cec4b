// Hashes a set of blocks on several cores at once.
//
// One MD5 stream runs at about the speed of a disk; a copy that checks every block needs
// more than one core to keep up, and each core hashes several blocks side by side
// (platform/md5_lanes.h). The checker hands the blocks of the runs it has taken
// here and gets all digests back before it compares them in order, so the stage stays one
// stage with its order kept. The calling thread hashes too; helper threads join it for the
// same set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/md5_lanes.h"
#include "platform/thread_annotations.h"

class ParallelHasher {
 public:
  struct Block {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t digest[16] = {};
    bool ok = false;  // Md5Buffer's answer for the block
  };

  // `helpers` threads besides the caller (0: hash on the caller only).
  explicit ParallelHasher(unsigned helpers);
  ~ParallelHasher();
  ParallelHasher(const ParallelHasher&) = delete;
  ParallelHasher& operator=(const ParallelHasher&) = delete;

  // Hashes every block; returns when all are done. One caller at a time.
  void Hash(Block* blocks, size_t count);

  // Helper threads that suit this machine (one per further core, at most 3).
  static unsigned DefaultHelpers();

 private:
  // Hashes each run it is woken for until `stop` is requested.
  void HelperLoop(std::stop_token stop) EXCLUDES(mutex_);
  void Work() EXCLUDES(mutex_);
  // Below this many bytes in a set the caller hashes it alone.
  static constexpr size_t kHelpersWorthIt = 256 << 10;
  // How many blocks of a set of `count` one thread takes at a time.
  size_t Share(size_t count) const;
  // Hashes `count` blocks (at most kMd5MaxLanes) side by side.
  static void HashRange(Block* blocks, size_t count);

  // Blocks the processor hashes side by side on one core.
  const size_t lanes_ = Md5KernelLanes(Md5BestKernel());
  platform::Mutex mutex_;
  platform::CondVar start_{&mutex_};  // a new run is ready, or a stop was requested
  platform::CondVar done_{&mutex_};   // the last block of a run is finished
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts runs
  Block* blocks_ GUARDED_BY(mutex_) = nullptr;  // stable while a run is hashed
  size_t count_ GUARDED_BY(mutex_) = 0;
  std::atomic<uint64_t> next_{0};  // generation << 32 | next block index to take
  std::atomic<size_t> finished_{0};
  // Last: stopped and joined first when the object goes, while the rest still stands.
  std::vector<std::jthread> threads_;
};
