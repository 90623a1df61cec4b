// A manual-reset event (posix/event.cpp, win32/event.cpp): once set it stays set until reset; any number of threads may wait.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when set; a wait of 0 ms is a pure test.
  bool Wait(uint32_t milliseconds);
  bool IsSet() { return Wait(0); }

 private:
  // A Mutex, a CondVar and the flag it guards on Linux (posix/event.cpp), an event object
  // on Windows (win32/event.cpp).
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
