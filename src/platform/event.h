// A manual-reset event: once set it stays set until reset; any number of threads may wait.
#pragma once

#include <cstdint>

#include "platform/thread_annotations.h"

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
  Mutex mutex_;
  CondVar cv_{&mutex_};  // signalled when set
  bool set_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform
