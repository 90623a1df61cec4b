// Memory for the big parts of an opened index (the block section, the block objects):
// anonymous pages with transparent huge pages asked for and made in advance, so that
// filling 60 MB costs no page fault, not tens of thousands. Every buffer starts zero-filled
// (fresh pages by the kernel, kept ones by the library).
//
// On Linux the pages of a buffer given back are kept for the next one (TakePages): a
// program opens the same index again and again (a game is scanned, planned, then synced),
// and making pages costs more than filling them (every page a trap into the kernel, dear
// on a virtual machine).
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer the memory comes from the heap instead, where every byte past the
// end is a reported error (the fuzz target relies on it).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_HEAP_BUFFERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZQ_HEAP_BUFFERS 1
#endif

namespace zarquin {

#if !defined(ZQ_HEAP_BUFFERS) && !defined(_WIN32)
// A mapping of at least `length` bytes: a kept one (`fresh` false; `length` becomes its
// own length), else a new one (`fresh` true). Null when none can be had. When no kept
// mapping is long enough, the kept ones are given back before the new one is made, so
// that what is kept never adds to a program's peak.
uint8_t* TakePages(size_t& length, bool& fresh);
// Keeps the mapping for the next TakePages (at most two, each of at most kKeptPagesMax
// bytes: with two kept, the one kept longer goes back), or gives it back to the system.
void GivePages(uint8_t* map, size_t length);
inline constexpr size_t kKeptPagesMax = 8u << 20;
#endif

class LargeBuffer {
 public:
  LargeBuffer() = default;
  ~LargeBuffer() { Release(); }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  // `size` bytes aligned to `alignment` (a power of two from 16 to 2 MiB). False when the
  // memory cannot be had.
  bool Allocate(size_t size, size_t alignment = 16) {
    Release();
    if (size == 0) return true;
#ifdef ZQ_HEAP_BUFFERS
    map_ = data_ = static_cast<uint8_t*>(
        std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
    if (map_ == nullptr) return false;
    std::memset(map_, 0, size);
#elif defined(_WIN32)
    // Committed pages come zero-filled and 64 KiB aligned; a larger alignment is cut
    // out of a slightly bigger allocation.
    length_ = size + (alignment > 65536 ? alignment : 0);
    map_ = static_cast<uint8_t*>(::VirtualAlloc(nullptr, length_, MEM_RESERVE | MEM_COMMIT,
                                                PAGE_READWRITE));
    if (map_ == nullptr) {
      length_ = 0;
      return false;
    }
    auto address = reinterpret_cast<uintptr_t>(map_);
    data_ = map_ + ((alignment - address % alignment) % alignment);
#else
    constexpr size_t kHuge = 2u << 20;
    size_t align = size >= kHuge ? kHuge : std::max<size_t>(alignment, 4096);
    length_ = size + align;
    bool fresh = false;
    map_ = TakePages(length_, fresh);
    if (map_ == nullptr) {
      length_ = 0;
      return false;
    }
    auto address = reinterpret_cast<uintptr_t>(map_);
    data_ = map_ + ((align - address % align) % align);
    if (fresh) {
      if (size >= kHuge) ::madvise(data_, size, MADV_HUGEPAGE);
      // Every byte is written right after: the pages are made in one call, not one fault
      // each. Where the kernel cannot, the faults come as before.
      ::madvise(data_, size, MADV_POPULATE_WRITE);
    } else {
      std::memset(data_, 0, size);
    }
#endif
    size_ = size;
    return true;
  }
  void Release() {
#ifdef ZQ_HEAP_BUFFERS
    std::free(map_);
#elif defined(_WIN32)
    if (map_ != nullptr) ::VirtualFree(map_, 0, MEM_RELEASE);
#else
    if (map_ != nullptr) GivePages(map_, length_);
#endif
    map_ = data_ = nullptr;
    size_ = length_ = 0;
  }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t length_ = 0;
};

}  // namespace zarquin
