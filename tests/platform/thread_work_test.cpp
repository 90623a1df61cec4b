#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/thread_work.h"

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
  ThreadWork::CheckStop(30);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);
}

TEST(ThreadWork, StopBetweenInterruptionPointsRaisesAtTheNext) {
  ThreadWork worker;
  std::atomic<bool> go{false}, stopped_seen{false};
  auto future = worker.Start([&] {
    while (!go) std::this_thread::sleep_for(1ms);
    try {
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

// A job that holds the last reference to its own ThreadWork destroys it on the worker
// thread when it ends: a thread cannot join itself, and the process must go on.
TEST(ThreadWork, DestroyedByItsOwnJobOnItsOwnThread) {
  std::promise<std::thread::id> destroyed_on;
  auto destroyed = destroyed_on.get_future();
  std::shared_ptr<ThreadWork> worker(new ThreadWork, [&destroyed_on](ThreadWork* w) {
    delete w;
    destroyed_on.set_value(std::this_thread::get_id());
  });
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::promise<std::thread::id> ran_on;
  auto ran = ran_on.get_future();
  auto result = worker->Start([owner = worker, released, &ran_on]() mutable {
    std::shared_ptr<ThreadWork> last = std::move(owner);
    released.wait();
    ran_on.set_value(std::this_thread::get_id());
    return 5;  // `last` goes here, inside the job
  });
  worker.reset();  // the job now holds the only reference
  go.set_value();
  EXPECT_EQ(result.get(), 5);
  std::thread::id job_thread = ran.get();
  EXPECT_EQ(destroyed.get(), job_thread);
}

// The same for the thread member alone: replaced or destroyed, it joins; destroyed on its
// own thread, it detaches.
TEST(OwnedThread, JoinsElsewhereAndDetachesOnItsOwnThread) {
  std::atomic<int> finished{0};
  {
    Thread::OwnedThread joined;
    joined = std::thread([&] { ++finished; });
    joined = std::thread([&] { ++finished; });  // the first one is joined here
  }                                              // the second one here
  EXPECT_EQ(finished.load(), 2);

  auto holder = std::make_shared<Thread::OwnedThread>();
  std::promise<void> started, done;
  auto done_future = done.get_future();
  std::shared_future<void> go = started.get_future().share();
  *holder = std::thread([keep = holder, go, &done]() mutable {
    go.wait();
    keep.reset();  // the last reference: the holder is destroyed on this very thread
    done.set_value();
  });
  holder.reset();
  started.set_value();
  done_future.wait();
}
