#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "platform/job_thread.h"
#include "support/wait_for.h"

using Thread::JobThread;
using namespace std::chrono_literals;

namespace {

// A job that waits up to a minute for its stop, as a long system call or a long wait of
// the engine would: 0 when stopped, 1 when the minute ran out.
int WaitForStop(std::stop_token stop, std::atomic<bool>& waiting) {
  std::mutex mutex;
  std::condition_variable_any wakeup;
  std::unique_lock lock(mutex);
  waiting = true;
  wakeup.wait_for(lock, stop, 60s, [] { return false; });
  return stop.stop_requested() ? 0 : 1;
}

}  // namespace

TEST(JobThread, StopEndsALongWaitAtOnceAndTheResultStays) {
  JobThread<int> worker;
  std::atomic<bool> waiting{false};
  worker.Start([&](std::stop_token stop) { return WaitForStop(stop, waiting); });
  while (!waiting) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(worker.Done());
  EXPECT_FALSE(worker.StopRequested());
  auto begin = std::chrono::steady_clock::now();
  worker.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_TRUE(worker.StopRequested());
  EXPECT_TRUE(worker.Done());
  worker.Stop();  // a second stop does nothing
  EXPECT_EQ(worker.Take(), 0);
  EXPECT_FALSE(worker.Done());  // taken
}

// RequestStop returns at once; the job sees the stop at its next look and Take waits for
// its end. A new Start gets a fresh stop state, and a thread still attached (here one that
// ignores its stop for a while) is stopped and joined first.
TEST(JobThread, RequestStopIsSeenAtTheNextLookAndANewStartIsFresh) {
  JobThread<int> worker;
  // Stopped once it has looked at least once (a fixed sleep here let a loaded machine
  // request the stop before the job's first look).
  std::atomic<int> looked{0};
  worker.Start([&](std::stop_token stop) {
    int looks = 0;
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(1ms);
      looked = ++looks;
    }
    return looks;
  });
  ASSERT_TRUE(testing_support::WaitFor([&] { return looked > 0; }));
  worker.RequestStop();
  EXPECT_GT(worker.Take(), 0);

  std::atomic<bool> first_ended{false};
  worker.Start([&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    first_ended = true;
    return 7;
  });
  worker.Start([&](std::stop_token stop) { return first_ended && !stop.stop_requested() ? 9 : -1; });
  EXPECT_FALSE(worker.StopRequested());
  EXPECT_EQ(worker.Take(), 9);
}

TEST(JobThread, WhatTheJobRaisesComesOutOfTake) {
  JobThread<int> worker;
  worker.Start([](std::stop_token) -> int { throw std::runtime_error("walk failed"); });
  EXPECT_TRUE(worker.WaitFor(60s));
  EXPECT_THROW(worker.Take(), std::runtime_error);
}
