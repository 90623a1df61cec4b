/*
 * Runs small jobs on a worker to pin down how a stop request, a join and a repeated start behave.
 * Atomics shared with the job hold one side back until the other has reached a known point. The
 * future then brings back the job's value or the exception that ended it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "sync/thread_work.h"

using Thread::ThreadWork;
using namespace std::chrono_literals;

TEST(ThreadWork, StopEndsALongWaitAtOnce) {
  ThreadWork worker;
  std::atomic<bool> waiting{false};
  auto future = worker.Start([&] {
    waiting = true;
    ThreadWork::CheckStop(60000);
    return 1;
  });
  ASSERT_TRUE(future.valid());
  while (!waiting) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // the job is now inside CheckStop (or about to be)
  auto begin = std::chrono::steady_clock::now();
  worker.Stop();
  // 10 s leaves room for a slow machine yet stays far below the job's 60 s wait, so only a wait
  // that was cut short passes.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_THROW(future.get(), ThreadWork::WorkStopException);
  EXPECT_FALSE(worker.IsRunning());
  worker.Stop();  // a second stop does nothing
}

TEST(ThreadWork, StartWhileAttachedGivesAnEmptyFutureAndJoinAllowsANewStart) {
  ThreadWork worker;
  std::atomic<bool> release{false};
  auto first = worker.Start([&] {
    while (!release) std::this_thread::sleep_for(1ms);
    return 7;
  });
  // The first job still spins on `release`, so this start meets an occupied worker.
  auto second = worker.Start([] { return 8; });
  EXPECT_FALSE(second.valid());
  release = true;
  EXPECT_EQ(first.get(), 7);
  worker.Join();
  auto third = worker.Start([] {
    ThreadWork::CheckStop(0);  // a fresh stop state: no stop pending
    return 9;
  });
  ASSERT_TRUE(third.valid());
  EXPECT_EQ(third.get(), 9);
}

TEST(ThreadWork, CheckStopOutsideAWorkerOnlySleeps) {
  auto begin = std::chrono::steady_clock::now();
  ThreadWork::CheckStop(0);
  // Only a lower bound is checked below, since a sleep may overrun.
  ThreadWork::CheckStop(30);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);
}

TEST(ThreadWork, StopBetweenInterruptionPointsRaisesAtTheNext) {
  ThreadWork worker;
  std::atomic<bool> go{false}, stopped_seen{false};
  auto future = worker.Start([&] {
    while (!go) std::this_thread::sleep_for(1ms);
    try {
      // Unstopped, the loop would take at least 100 s (100000 rounds of 1 ms) and return 1.
      // Catching the exception makes the future hold 0 instead of throwing.
      for (int i = 0; i < 100000; ++i) {
        std::this_thread::sleep_for(1ms);
        ThreadWork::CheckStop(0);
      }
    } catch (const ThreadWork::WorkStopException&) {
      stopped_seen = true;
      return 0;
    }
    return 1;
  });
  go = true;
  std::this_thread::sleep_for(20ms);
  worker.Stop();
  EXPECT_EQ(future.get(), 0);
  EXPECT_TRUE(stopped_seen);
}
