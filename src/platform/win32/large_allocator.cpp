#include "platform/large_allocator.h"

#include <cstdlib>
#include <new>

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

void* AllocateLarge(size_t bytes) {
  if (bytes < kLargeAllocationBytes) {
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void FreeLarge(void* p, size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kLargeAllocationBytes) std::free(p);
  else ::VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace platform
