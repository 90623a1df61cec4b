// A gate on the platform layer's fault hook: every call of one operation (on any thread)
// stops at the gate until the test opens it. The test then knows that the program is
// inside that call, and that it cannot run past it meanwhile, whatever the machine's speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/fault_hook.h"

namespace testing_support {

class CallGate {
 public:
  // Installs the hook; only one gate (or fault plan) may live at a time. The first
  // `pass_first` calls go through; the gate holds the later ones.
  explicit CallGate(platform::SysOp op, int pass_first = 0) : state_(std::make_shared<State>()) {
    // The hook keeps the state: a call may still be leaving the gate when it is destroyed.
    platform::SetFaultHook([state = state_, op, pass_first](platform::SysOp call, const char*, int) {
      if (call != op) return 0;
      std::unique_lock lock(state->mutex);
      int ordinal = ++state->arrived;
      state->changed.notify_all();
      if (ordinal > pass_first) state->changed.wait(lock, [&] { return state->open; });
      return 0;
    });
  }
  // Opens the gate and removes the hook.
  ~CallGate() {
    Open();
    platform::SetFaultHook(nullptr);
  }
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // Waits until `calls` calls have reached the gate (held ones and, once open, passed
  // ones). False after `limit`, which only bounds a test that already failed.
  bool WaitArrived(int calls = 1, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->arrived >= calls; });
  }
  // Lets every held call and every later one through.
  void Open() {
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
    }
    state_->changed.notify_all();
  }
  bool IsOpen() {
    std::lock_guard lock(state_->mutex);
    return state_->open;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;  // waits on mutex
    int arrived = 0;                  // guarded by mutex
    bool open = false;                // guarded by mutex
  };
  std::shared_ptr<State> state_;
};

}  // namespace testing_support
