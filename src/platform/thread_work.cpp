#include "platform/thread_work.h"

#include <chrono>
#include <system_error>
#include <unordered_map>

namespace Thread {
namespace {

// The registry: thread id -> that thread's stop state. The lock is held for single map
// operations only and never together with a ThreadData's mutex.
struct Registry {
  platform::Mutex mutex;
  std::unordered_map<std::thread::id, std::weak_ptr<ThreadWork::ThreadData>> map
      GUARDED_BY(mutex);
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

ThreadWork::~ThreadWork() {
  if (thread.IsCallingThread()) {
    // Destroyed by its own job's last reference: the job is over and a thread cannot join
    // itself. The member detaches it.
    RequestStop();
    if (data) Unregister(data->thread_id);
    data.reset();
    return;
  }
  Stop();
}

void ThreadWork::RequestStop() {
  if (!data) return;
  bool wake = false;
  {
    platform::MutexLock lock(&data->mutex);
    if (!data->stop_requested) {
      data->stop_requested = true;
      wake = true;
    }
  }
  if (wake) data->wakeup.Signal();
}

std::shared_ptr<ThreadWork::ThreadData> ThreadWork::Register(std::thread::id id) {
  Registry& r = TheRegistry();
  platform::MutexLock lock(&r.mutex);
  auto it = r.map.find(id);
  if (it != r.map.end()) {
    if (auto existing = it->second.lock()) return existing;
  }
  auto fresh = std::make_shared<ThreadData>();
  fresh->thread_id = id;
  r.map[id] = fresh;
  return fresh;
}

std::shared_ptr<ThreadWork::ThreadData> ThreadWork::Lookup(std::thread::id id) {
  Registry& r = TheRegistry();
  platform::MutexLock lock(&r.mutex);
  auto it = r.map.find(id);
  if (it == r.map.end()) return nullptr;
  auto found = it->second.lock();
  if (!found) r.map.erase(it);
  return found;
}

void ThreadWork::Unregister(std::thread::id id) {
  Registry& r = TheRegistry();
  platform::MutexLock lock(&r.mutex);
  r.map.erase(id);
}

void ThreadWork::Stop() {
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    RequestStop();
    thread.join();
  }
  if (data) {
    Unregister(data->thread_id);
    data.reset();
  }
}

void ThreadWork::Join() {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  thread.join();
}

void ThreadWork::CheckStop(unsigned milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::shared_ptr<ThreadData> mine = Lookup(std::this_thread::get_id());
  if (!mine) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  platform::MutexLock lock(&mine->mutex);
  // No wait asked for: a look at the flag (a wait with a deadline already past would still
  // be a call into the system, once per folder of a scan).
  while (!mine->stop_requested && milliseconds > 0)
    if (!mine->wakeup.WaitUntil(deadline)) break;
  if (mine->stop_requested) throw WorkStopException();
}

}  // namespace Thread
