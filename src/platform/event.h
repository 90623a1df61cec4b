// A manual-reset event: once set it stays set until reset; any number of threads may wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when set; a wait of 0 ms is a pure test.
  bool Wait(uint32_t milliseconds);
  bool IsSet() { return Wait(0); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;  // guarded by mutex_
};

}  // namespace platform
