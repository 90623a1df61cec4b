/*
 * A flag behind a mutex and condition variable: Set raises it and wakes the waiters, and it stays
 * raised until Reset, since Wait does not clear it.
 */
#include "platform/event.h"

#include <chrono>

#include "platform/thread_annotations.h"

namespace platform {

struct Event::State {
  Mutex mutex;
  CondVar cv{&mutex};  // signalled when set
  bool set GUARDED_BY(mutex) = false;
};

Event::Event() : state_(std::make_unique<State>()) {}
Event::~Event() = default;

void Event::Set() {
  {
    MutexLock lock(&state_->mutex);
    state_->set = true;
  }
  state_->cv.SignalAll();
}

void Event::Reset() {
  MutexLock lock(&state_->mutex);
  state_->set = false;
}

bool Event::Wait(uint32_t milliseconds) {
  MutexLock lock(&state_->mutex);
  if (milliseconds == 0) return state_->set;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The deadline is fixed beforehand, so waking without the flag set does not lengthen the wait.
  while (!state_->set)
    if (!state_->cv.WaitUntil(deadline)) break;
  return state_->set;
}

}  // namespace platform
