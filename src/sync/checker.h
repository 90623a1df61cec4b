// The middle stage of the copy pipeline: hashes every block the reader read (on helper
// threads, a batch of runs at a time) and compares each digest with the source's index; a
// run that passes goes on to the writer, in order, and the first that does not fails the
// game before anything of it is written. Runs on a thread of its own.
#pragma once

#include <memory>
#include <vector>

#include "sync/block_queue.h"
#include "sync/copy_job.h"
#include "sync/parallel_hasher.h"

class Checker {
 public:
  Checker(const CopyJob& job, BlockQueue& in, BlockQueue& out) : job_(job), in_(in), out_(out) {}

  // Checks every run until `in` is closed and drained, then closes `out`. Throws TaskError
  // on a block that does not match and TaskStop when a queue was aborted.
  void Run();

 private:
  // Appends the blocks of run `t` to `work` and returns the index of the first, or kNoBlocks
  // when the run's shape does not match the index (it then fails its check).
  size_t CollectBlocks(const TaskBlock& t, std::vector<ParallelHasher::Block>& work) const;
  // Compares the digests of run `t`'s blocks (null: the run could not be hashed).
  void CheckRun(const TaskBlock& t, const ParallelHasher::Block* digests) const;

  static constexpr size_t kNoBlocks = static_cast<size_t>(-1);
  static constexpr size_t kBatchRuns = 8;  // runs hashed in one round: up to 4 MiB

  const CopyJob& job_;
  BlockQueue& in_;
  BlockQueue& out_;
};
