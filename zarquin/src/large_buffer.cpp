/*
 * Recycles anonymous mappings between buffers through two process-wide slots guarded by one mutex.
 * TakePages empties the slot it takes from, so a mapping is never kept and in use at once, and
 * GivePages must get back the same pointer and the length TakePages reported. The mmap and munmap
 * calls run outside the lock, so other threads wait only for the slot bookkeeping.
 */
#include "large_buffer.h"

#if !defined(ZQ_HEAP_BUFFERS) && !defined(_WIN32)

#include <mutex>
#include <utility>

namespace zarquin {

namespace {

struct KeptPages {
  uint8_t* map = nullptr;
  size_t length = 0;
};

std::mutex kept_mutex;
KeptPages kept[2];  // guarded by kept_mutex

}  // namespace

uint8_t* TakePages(size_t& length, bool& fresh) {
  KeptPages found, too_short[2];
  {
    std::lock_guard lock(kept_mutex);
    int best = -1;  // the shortest kept mapping that is long enough
    for (int i = 0; i < 2; ++i)
      if (kept[i].map != nullptr && kept[i].length >= length &&
          (best < 0 || kept[i].length < kept[best].length))
        best = i;
    if (best >= 0) {
      found = kept[best];
      kept[best] = {};
    } else {
      for (int i = 0; i < 2; ++i) {
        too_short[i] = kept[i];
        kept[i] = {};
      }
    }
  }
  for (const KeptPages& k : too_short)
    if (k.map != nullptr) ::munmap(k.map, k.length);
  if (found.map != nullptr) {
    // If a 5 MiB mapping serves a 3 MiB request, the caller must learn of all 5 MiB, or a later
    // munmap would leave the last 2 MiB mapped.
    length = found.length;
    fresh = false;
    return found.map;
  }
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  fresh = true;
  return static_cast<uint8_t*>(p);
}

void GivePages(uint8_t* map, size_t length) {
  KeptPages back{map, length};  // what goes back to the system
  if (length <= kKeptPagesMax) {
    std::lock_guard lock(kept_mutex);
    if (kept[0].map == nullptr) {
      kept[0] = back;
      back = {};
    } else if (kept[1].map == nullptr) {
      kept[1] = back;
      back = {};
    } else {
      std::swap(back, kept[0]);
      std::swap(kept[0], kept[1]);
    }
  }
  if (back.map != nullptr) ::munmap(back.map, back.length);
}

}  // namespace zarquin

#endif
