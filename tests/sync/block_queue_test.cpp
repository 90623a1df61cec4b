// The hand-offs of the copy pipeline: a queue that ends by Close (drained in order) or by
// Abort (at once, for every waiter), and the buffer pool that a reader waits on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "sync/block_queue.h"
#include "sync/run_buffer_pool.h"

namespace {

using Taken = BlockQueue::Taken;

// Bounds a wait that must end; reaching it means the waiter was never woken.
constexpr auto kNeverWoken = std::chrono::seconds(30);

BlockQueue::Item Numbered(uint64_t n) {
  auto item = std::make_shared<TaskBlock>();
  item->run.first = n;
  return item;
}

}  // namespace

TEST(BlockQueue, ClosedQueueIsDrainedInOrderBeforeItSaysClosed) {
  BlockQueue queue;
  for (uint64_t n = 0; n < 5; ++n) ASSERT_TRUE(queue.Push(Numbered(n)));
  queue.Close();
  std::vector<BlockQueue::Item> out;
  EXPECT_EQ(queue.Take(3, out), Taken::kItems);
  EXPECT_EQ(queue.Take(3, out), Taken::kItems);
  ASSERT_EQ(out.size(), 5u);
  for (uint64_t n = 0; n < 5; ++n) EXPECT_EQ(out[n]->run.first, n);
  EXPECT_EQ(queue.Take(3, out), Taken::kClosed);
}

TEST(BlockQueue, AbortWakesAWaitingConsumerAndRefusesLaterItems) {
  BlockQueue queue;
  auto consumer = std::async(std::launch::async, [&] {
    std::vector<BlockQueue::Item> out;
    return queue.Take(1, out);
  });
  // Whether the consumer waits already or not yet, it must come back aborted.
  queue.Abort();
  ASSERT_EQ(consumer.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(consumer.get(), Taken::kAborted);
  EXPECT_FALSE(queue.Push(Numbered(1)));
  std::vector<BlockQueue::Item> out;
  EXPECT_EQ(queue.Take(1, out), Taken::kAborted);
  EXPECT_TRUE(out.empty());

  queue.Reset();
  EXPECT_TRUE(queue.Push(Numbered(7)));
  EXPECT_EQ(queue.Take(1, out), Taken::kItems);
  EXPECT_EQ(out.at(0)->run.first, 7u);
}

TEST(BlockQueue, AbortDropsQueuedRunsSoTheirBuffersWakeAReaderWaitingForRoom) {
  // A pool with room for two buffers, both queued; the reader waits for a third.
  auto pool = std::make_shared<RunBufferPool>(4096, 2 * 4096);
  BlockQueue queue;
  for (int i = 0; i < 2; ++i) {
    auto item = Numbered(static_cast<uint64_t>(i));
    ASSERT_EQ(pool->Acquire(item->buffer), 0u);
    ASSERT_TRUE(queue.Push(std::move(item)));
  }
  auto reader = std::async(std::launch::async, [&] {
    RunBufferPool::Lease lease;
    return pool->Acquire(lease);
  });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  queue.Abort();
  ASSERT_EQ(reader.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(reader.get(), 0u);  // a buffer came back: the reader has its room
}

TEST(RunBufferPool, AbortWakesAReaderWaitingForRoomUntilReset) {
  auto pool = std::make_shared<RunBufferPool>(4096, 4096);
  RunBufferPool::Lease held;
  ASSERT_EQ(pool->Acquire(held), 0u);
  auto reader = std::async(std::launch::async, [&] {
    RunBufferPool::Lease lease;
    return pool->Acquire(lease);
  });
  pool->Abort();
  ASSERT_EQ(reader.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(reader.get(), ERROR_OPERATION_ABORTED);
  held = RunBufferPool::Lease();
  RunBufferPool::Lease again;
  EXPECT_EQ(pool->Acquire(again), ERROR_OPERATION_ABORTED);
  pool->Reset();
  EXPECT_EQ(pool->Acquire(again), 0u);
}
