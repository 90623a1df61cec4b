#include "platform/large_allocator.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace platform {

void* AllocateLarge(size_t bytes) {
  if (bytes < kLargeAllocationBytes) {
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
  // The array is filled right away: its pages are made in one call, not a fault each.
  madvise(p, bytes, MADV_POPULATE_WRITE);
  return p;
}

void FreeLarge(void* p, size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kLargeAllocationBytes) std::free(p);
  else munmap(p, bytes);
}

}  // namespace platform
