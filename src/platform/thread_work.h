// Thread::ThreadWork: runs one job at a time on a thread of its own, with a cooperative
// stop. The job calls ThreadWork::CheckStop at places where it may be abandoned; after a
// stop request the next call raises ThreadWork::WorkStopException.
//
// The owner's operations (Start, Stop, Join, destruction) belong to one thread; the job
// calls CheckStop on its worker thread. Destruction stops and joins the thread, except when
// the job itself drops the last reference to its ThreadWork: then the stop is requested and
// the ending thread is detached.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/thread_annotations.h"

namespace Thread {

// A std::thread whose owner joins it: destroying or replacing a joinable one joins it.
// The one case where joining cannot be done is the thread destroying its own owner (the
// last reference to the owner was dropped by the thread's own work, which is then ending):
// there it detaches, where a std::thread would end the process.
class OwnedThread {
 public:
  OwnedThread() = default;
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  ~OwnedThread() { Release(); }
  // Joins (or, on that very thread, detaches) the thread held so far, then holds `thread`.
  OwnedThread& operator=(std::thread&& thread) {
    Release();
    thread_ = std::move(thread);
    return *this;
  }

  bool joinable() const { return thread_.joinable(); }
  std::thread::id get_id() const { return thread_.get_id(); }
  // As std::thread::join (raising resource_deadlock_would_occur on the thread itself).
  void join() { thread_.join(); }
  bool IsCallingThread() const {
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
  }

 private:
  void Release() {
    if (!thread_.joinable()) return;
    if (IsCallingThread()) thread_.detach();
    else thread_.join();
  }

  std::thread thread_;
};

class ThreadWork {
 public:
  // The stop state of one worker thread, shared by its ThreadWork (owning) and the
  // process's registry (weak).
  struct ThreadData {
    std::thread::id thread_id;
    platform::Mutex mutex;
    bool stop_requested GUARDED_BY(mutex) = false;  // set once, never cleared
    platform::CondVar wakeup{&mutex};               // signalled when stop_requested is set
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

  // Sets the stop request of the current thread's data (if any) and wakes CheckStop.
  void RequestStop();

  std::shared_ptr<ThreadData> data;
  OwnedThread thread;
};

}  // namespace Thread
