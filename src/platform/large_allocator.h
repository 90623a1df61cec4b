// An allocator for very large arrays (millions of index records).
//
// Fresh memory is slow to touch on the machines this runs on: every 4 KiB page costs a
// fault. Arrays of a few MiB and more are mapped directly and asked for transparent huge
// pages, so the kernel hands them out 2 MiB at a time; small arrays use the heap as usual.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace platform {

inline constexpr size_t kLargeAllocationBytes = 4u << 20;

inline void* AllocateLarge(size_t bytes) {
  if (bytes < kLargeAllocationBytes) {
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

inline void FreeLarge(void* p, size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kLargeAllocationBytes) std::free(p);
  else munmap(p, bytes);
}

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

}  // namespace platform
