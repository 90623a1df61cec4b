// Thread::JobThread: one job at a time on a thread of its own (a std::jthread), its result
// (or the exception it raised) handed back through a future. The job is called with the
// thread's std::stop_token and looks at it wherever it may end early; RequestStop asks for
// that end without waiting, Stop asks and joins.
//
// The owner's thread makes every call; the job runs on the worker thread. Destruction, or
// a Start while an earlier thread is still attached, asks that thread to stop and joins it.
#pragma once

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>
#include <utility>

namespace Thread {

template <typename Result>
class JobThread {
 public:
  JobThread() = default;
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Runs job(std::stop_token) on a new thread, once a thread still attached has been
  // asked to stop and joined.
  template <typename Job>
  void Start(Job job) {
    Stop();
    std::packaged_task<Result(std::stop_token)> task(std::move(job));
    result_ = task.get_future();
    thread_ = std::jthread(std::move(task));
  }

  // Waits up to `limit` for the job's end; true when Take would return at once (false
  // when no job was started or its result was taken).
  bool WaitFor(std::chrono::milliseconds limit) const {
    return result_.valid() && result_.wait_for(limit) == std::future_status::ready;
  }
  bool Done() const { return WaitFor(std::chrono::milliseconds(0)); }
  // Waits for the job's end, joins its thread and returns its result (raising what the
  // job raised). Once per Start, after it.
  Result Take() {
    result_.wait();
    if (thread_.joinable()) thread_.join();
    return result_.get();
  }

  // Asks the job to end; returns at once.
  void RequestStop() { thread_.request_stop(); }
  // Whether the job of the last Start was asked to end (it stays so after its end).
  bool StopRequested() const { return thread_.get_stop_token().stop_requested(); }
  // Asks the job to end and joins its thread; its result, if any, stays to be taken.
  void Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::future<Result> result_;
  std::jthread thread_;
};

}  // namespace Thread
