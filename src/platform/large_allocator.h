// An allocator for very large arrays (millions of index records).
//
// Fresh memory is slow to touch on the machines this runs on: every 4 KiB page costs a
// fault. Arrays of a few MiB and more are mapped directly (on Linux asked for transparent
// huge pages, so the kernel hands them out 2 MiB at a time); small arrays use the heap.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

inline constexpr size_t kLargeAllocationBytes = 4u << 20;

// Memory for `bytes` bytes; throws std::bad_alloc when there is none. Large arrays are
// mapped directly (mmap with huge pages on Linux, VirtualAlloc on Windows).
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes);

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
