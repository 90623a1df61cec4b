#include "sync/checker.h"

#include <cstring>

#include "index/task_error.h"

void Checker::Run() {
  ParallelHasher hasher(ParallelHasher::DefaultHelpers());
  std::vector<BlockQueue::Item> batch;
  std::vector<ParallelHasher::Block> work;
  std::vector<size_t> first;  // per run of the batch: its first block in `work`
  while (true) {
    batch.clear();
    BlockQueue::Taken taken = in_.Take(copy::kBatchRuns, batch, &out_);
    if (taken == BlockQueue::Taken::kAborted) throw TaskStop();
    if (taken == BlockQueue::Taken::kClosed) break;
    // Every block of the runs taken is hashed in one round: the hashing threads meet once
    // per round, not once per run, and keep the cores busy in between. The runs are then
    // checked and passed on one by one, in order.
    work.clear();
    first.clear();
    for (const auto& t : batch)
      first.push_back(t->end_of_file ? kNoBlocks : CollectBlocks(*t, work));
    hasher.Hash(work.data(), work.size());
    for (size_t r = 0; r < batch.size(); ++r) {
      if (!batch[r]->end_of_file)
        CheckRun(*batch[r], first[r] == kNoBlocks ? nullptr : work.data() + first[r]);
      if (!out_.Push(std::move(batch[r]))) throw TaskStop();
    }
  }
  out_.Close();
}

size_t Checker::CollectBlocks(const TaskBlock& t, std::vector<ParallelHasher::Block>& work) const {
  const BlockList& blocks = job_.plan.blocks;
  const auto* data = static_cast<const uint8_t*>(t.buffer.data());
  const uint32_t count = t.run.blocks;
  if (data == nullptr || count < 1 || count > kMaxRunBlocks ||
      t.run.first + count > blocks.size())
    return kNoBlocks;
  const size_t start = work.size();
  for (uint32_t i = 0; i < count; ++i) {
    // Every block of a run but its last is a whole block.
    uint32_t size = blocks.Size(t.run.first + i);
    uint32_t expected = (i + 1u == count) ? size : zarquin::kBlockSize;
    if (expected == 0 || size != expected) {
      work.resize(start);
      return kNoBlocks;
    }
    ParallelHasher::Block block;
    block.data = data + static_cast<size_t>(i) * zarquin::kBlockSize;
    block.size = expected;
    work.push_back(block);
  }
  return start;
}

void Checker::CheckRun(const TaskBlock& t, const ParallelHasher::Block* digests) const {
  bool pass = digests != nullptr;
  for (uint32_t i = 0; pass && i < t.run.blocks; ++i)
    pass = digests[i].ok &&
           std::memcmp(digests[i].digest, job_.plan.blocks.Digest(t.run.first + i).data(), 16) == 0;
  if (!pass) throw TaskError::BlockCheck(t.file->name);
}
