/*
 * Threads wait on a mutex-guarded flag until it is set or their time runs out.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

void Event::Set() {
  {
    MutexLock lock(&mutex_);
    set_ = true;
  }
  cv_.SignalAll();
}

void Event::Reset() {
  MutexLock lock(&mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t milliseconds) {
  MutexLock lock(&mutex_);
  if (milliseconds == 0) return set_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // A wakeup alone proves nothing, so the flag is tested again.
  while (!set_)
    if (!cv_.WaitUntil(deadline)) break;
  return set_;
}

}  // namespace platform
