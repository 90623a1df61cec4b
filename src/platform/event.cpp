#include "platform/event.h"

#include <chrono>

namespace platform {

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds == 0) return set_;
  return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return set_; });
}

}  // namespace platform
