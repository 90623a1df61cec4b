// A gate on the platform layer's fault hook: every call of one operation (on any thread)
// stops at the gate until the test opens it. The test then knows that the program is
// inside that call, and that it cannot run past it meanwhile, whatever the machine's speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/fault_hook.h"

namespace testing_support {

class CallGate {
 public:
  // Installs the hook; only one gate (or fault plan) may live at a time.
  explicit CallGate(platform::SysOp op) : op_(op) {
    platform::SetFaultHook([this](platform::SysOp op, const char*, int) {
      if (op != op_) return 0;
      std::unique_lock lock(mutex_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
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
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= calls; });
  }
  // Lets every held call and every later one through.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool IsOpen() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  const platform::SysOp op_;
  std::mutex mutex_;
  std::condition_variable changed_;  // waits on mutex_
  int arrived_ = 0;                  // guarded by mutex_
  bool open_ = false;                // guarded by mutex_
};

}  // namespace testing_support
