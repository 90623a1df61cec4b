#include "platform/fault_hook.h"

#include <atomic>
#include <memory>
#include <vector>

#include "platform/thread_annotations.h"

namespace platform {
namespace {
std::atomic<FaultHook*> g_hook{nullptr};
// Every hook ever set. A replaced hook may still be running on another thread, so none is
// destroyed before the process ends; hooks are set a handful of times, by tests.
Mutex g_hooks_mutex;
std::vector<std::unique_ptr<FaultHook>> g_hooks GUARDED_BY(g_hooks_mutex);
}  // namespace

void SetFaultHook(FaultHook hook) {
  FaultHook* next = nullptr;
  if (hook) {
    MutexLock lock(&g_hooks_mutex);
    g_hooks.push_back(std::make_unique<FaultHook>(std::move(hook)));
    next = g_hooks.back().get();
  }
  g_hook.store(next, std::memory_order_release);
}

FaultHook* CurrentFaultHook() { return g_hook.load(std::memory_order_acquire); }

}  // namespace platform
