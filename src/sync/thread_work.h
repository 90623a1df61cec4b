// Thread::ThreadWork: runs one job at a time on a thread of its own, with a cooperative
// stop. The job calls ThreadWork::CheckStop at places where it may be abandoned; after a
// stop request the next call raises ThreadWork::WorkStopException.
//
// The owner's operations (Start, Stop, Join, destruction) belong to one thread; the job
// calls CheckStop on its worker thread.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Thread {

class ThreadWork {
 public:
  // The stop state of one worker thread, shared by its ThreadWork (owning) and the
  // process's registry (weak).
  struct ThreadData {
    std::thread::id thread_id;
    bool stop_requested = false;  // guarded by mutex; set once, never cleared
    std::mutex mutex;
    std::condition_variable wakeup;  // signalled when stop_requested is set
  };

  struct WorkStopException : std::exception {
    const char* what() const noexcept override { return "work stopped"; }
  };

  ThreadWork() = default;
  virtual ~ThreadWork();
  ThreadWork(const ThreadWork&) = delete;
  ThreadWork& operator=(const ThreadWork&) = delete;

  // Runs `job` on a new thread and returns the future of its result; an empty future
  // (valid() false) while a thread is still attached.
  template <typename Job>
  auto Start(Job job) -> std::future<std::invoke_result_t<Job>> {
    using Result = std::invoke_result_t<Job>;
    if (thread.joinable()) return {};
    std::packaged_task<Result()> task(std::move(job));
    std::future<Result> future = task.get_future();
    // The job waits until its stop state is registered, so that no interruption point
    // can miss a stop by running before the registry knows the thread.
    std::promise<void> registered;
    std::shared_future<void> ready = registered.get_future().share();
    thread = std::thread([task = std::move(task), ready]() mutable {
      ready.wait();
      task();
    });
    data = Register(thread.get_id());
    registered.set_value();
    return future;
  }

  // Requests the stop, joins the thread, and forgets its stop state.
  void Stop();
  // Waits for the job's end; the stop state stays.
  void Join();
  // The interruption point: waits up to `milliseconds` for a stop request of the calling
  // worker thread and raises WorkStopException when there is one. On a thread that no
  // ThreadWork started it only sleeps.
  static void CheckStop(unsigned milliseconds);

  bool IsRunning() const { return thread.joinable(); }

 private:
  static std::shared_ptr<ThreadData> Register(std::thread::id id);
  static std::shared_ptr<ThreadData> Lookup(std::thread::id id);
  static void Unregister(std::thread::id id);

  std::shared_ptr<ThreadData> data;
  std::thread thread;
};

}  // namespace Thread
