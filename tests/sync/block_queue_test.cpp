// The hand-offs of the copy pipeline: a queue that ends by Close (drained in order) or by
// Abort (at once, for every waiter), and the buffer pool that a reader waits on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "sync/block_queue.h"
#include "sync/run_buffer_pool.h"

namespace {

using Taken = BlockQueue::Taken;

// Bounds a wait that must end; reaching it means the waiter was never woken.
constexpr auto kNeverWoken = std::chrono::seconds(30);

// Waits until `asleep` says so (a thread has reached its wait), within kNeverWoken.
template <typename Asleep>
bool Eventually(Asleep asleep) {
  auto until = std::chrono::steady_clock::now() + kNeverWoken;
  while (!asleep()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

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

// A consumer that found its queue empty is woken for a batch, not for every item: fewer
// items wait until the producer flushes (before it waits itself) or closes. What is queued
// when the consumer comes back is taken at once, batch or not.
TEST(BlockQueue, AnEmptyQueueWakesItsConsumerForABatchOrAFlush) {
  BlockQueue queue(4);
  std::vector<BlockQueue::Item> out;
  auto consumer = std::async(std::launch::async, [&] { return queue.Take(8, out); });
  ASSERT_TRUE(Eventually([&] { return queue.ConsumerWaiting(); }));
  for (uint64_t n = 0; n < 3; ++n) ASSERT_TRUE(queue.Push(Numbered(n)));
  EXPECT_EQ(consumer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  queue.Flush();
  ASSERT_EQ(consumer.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(consumer.get(), Taken::kItems);
  EXPECT_EQ(out.size(), 3u);

  // Queued before the consumer comes back: taken without waiting for a batch.
  ASSERT_TRUE(queue.Push(Numbered(3)));
  out.clear();
  EXPECT_EQ(queue.Take(8, out), Taken::kItems);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->run.first, 3u);

  // A full batch wakes the consumer by itself.
  out.clear();
  consumer = std::async(std::launch::async, [&] { return queue.Take(8, out); });
  ASSERT_TRUE(Eventually([&] { return queue.ConsumerWaiting(); }));
  for (uint64_t n = 4; n < 8; ++n) ASSERT_TRUE(queue.Push(Numbered(n)));
  ASSERT_EQ(consumer.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(consumer.get(), Taken::kItems);
  EXPECT_EQ(out.size(), 4u);
}

// A stage that goes to wait for its input first hands on what it queued for the next
// stage: otherwise both would sleep, each short of a batch.
TEST(BlockQueue, AConsumerFlushesItsOutputBeforeItWaits) {
  BlockQueue input(4), output(4);
  ASSERT_TRUE(output.Push(Numbered(1)));
  std::vector<BlockQueue::Item> next_stage;
  auto after = std::async(std::launch::async, [&] { return output.Take(8, next_stage); });
  std::vector<BlockQueue::Item> taken;
  auto middle = std::async(std::launch::async, [&] { return input.Take(8, taken, &output); });
  ASSERT_EQ(after.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(after.get(), Taken::kItems);
  ASSERT_EQ(next_stage.size(), 1u);
  input.Close();
  ASSERT_EQ(middle.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(middle.get(), Taken::kClosed);
}

// A reader that finds the pool used up runs its hand-on first, then waits until a batch
// of buffers is back (an eighth of the pool), not just one.
TEST(RunBufferPool, AReaderWaitingForRoomHandsOnFirstAndResumesForABatch) {
  auto pool = std::make_shared<RunBufferPool>(4096, 16 * 4096);
  std::vector<RunBufferPool::Lease> held(16);
  for (auto& lease : held) ASSERT_EQ(pool->Acquire(lease), 0u);
  std::promise<void> handed_on;
  auto reader = std::async(std::launch::async, [&] {
    RunBufferPool::Lease lease;
    return pool->Acquire(lease, [&] { handed_on.set_value(); });
  });
  ASSERT_EQ(handed_on.get_future().wait_for(kNeverWoken), std::future_status::ready);
  ASSERT_TRUE(Eventually([&] { return pool->ReaderWaiting(); }));
  held[0] = RunBufferPool::Lease();
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  held[1] = RunBufferPool::Lease();
  ASSERT_EQ(reader.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(reader.get(), 0u);
  // With room, the hand-on is not run.
  RunBufferPool::Lease more;
  bool ran = false;
  EXPECT_EQ(pool->Acquire(more, [&] { ran = true; }), 0u);
  EXPECT_FALSE(ran);
}

// Small runs (an eighth of a buffer or less) may hold a quarter of the pool at most, so
// that a long lead of them does not spread over fresh buffers; big runs still get room
// while small ones wait, and a waiting small run goes on when one of its kind is back.
TEST(RunBufferPool, SmallRunsHoldAQuarterOfThePoolAndBigRunsTheRest) {
  auto pool = std::make_shared<RunBufferPool>(4096, 16 * 4096);
  const size_t small = 512, big = 4096;
  std::vector<RunBufferPool::Lease> smalls(4);
  for (auto& lease : smalls) ASSERT_EQ(pool->Acquire(lease, {}, small), 0u);
  auto reader = std::async(std::launch::async, [&] {
    RunBufferPool::Lease lease;
    return pool->Acquire(lease, {}, small);
  });
  ASSERT_TRUE(Eventually([&] { return pool->ReaderWaiting(); }));
  // Big runs (and runs of unknown size) take the rest of the pool meanwhile.
  std::vector<RunBufferPool::Lease> bigs(11);
  for (auto& lease : bigs) ASSERT_EQ(pool->Acquire(lease, {}, big), 0u);
  RunBufferPool::Lease whole;
  ASSERT_EQ(pool->Acquire(whole), 0u);
  // A big run coming back gives no room to small ones.
  bigs[0] = RunBufferPool::Lease();
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  smalls[0] = RunBufferPool::Lease();
  ASSERT_EQ(reader.wait_for(kNeverWoken), std::future_status::ready);
  EXPECT_EQ(reader.get(), 0u);
}

// One pool serves one copy after another: a buffer given back keeps its pages (and what
// the last run left in them) for the next run, and the mapping goes back only while no
// buffer is out.
TEST(RunBufferPool, KeptBetweenCopiesAndGivenBackOnlyWhenIdle) {
  auto pool = std::make_shared<RunBufferPool>(4096, 4 * 4096);
  RunBufferPool::Lease first;
  ASSERT_EQ(pool->Acquire(first), 0u);
  first.Prepare(4096);
  auto* bytes = static_cast<unsigned char*>(first.data());
  std::memset(bytes, 0xAB, 4096);
  pool->ReleaseIdle();  // a buffer is out: nothing goes
  EXPECT_EQ(bytes[4095], 0xAB);
  first = RunBufferPool::Lease();
  RunBufferPool::Lease next;
  ASSERT_EQ(pool->Acquire(next), 0u);
  ASSERT_EQ(next.data(), bytes);
  EXPECT_EQ(bytes[0], 0xAB);  // the same pages, not made anew
  next = RunBufferPool::Lease();
  pool->ReleaseIdle();
  RunBufferPool::Lease fresh;
  ASSERT_EQ(pool->Acquire(fresh), 0u);
  fresh.Prepare(4096);
  auto* made = static_cast<unsigned char*>(fresh.data());
  EXPECT_EQ(made[0], 0);  // a new mapping: its pages made fresh
  made[4095] = 1;
}
