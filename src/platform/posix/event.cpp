#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

struct Event::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool set = false;  // guarded by mutex
};

Event::Event() : state_(std::make_unique<State>()) {}
Event::~Event() = default;

void Event::Set() {
  {
    std::lock_guard lock(state_->mutex);
    state_->set = true;
  }
  state_->cv.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(state_->mutex);
  state_->set = false;
}

bool Event::Wait(uint32_t milliseconds) {
  std::unique_lock lock(state_->mutex);
  if (milliseconds == 0) return state_->set;
  return state_->cv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return state_->set; });
}

}  // namespace platform
