#include "platform/heap_trim.h"

// The C library's own header (GNU's mallopt and malloc_trim; __GLIBC__ comes with it).
#include <malloc.h>

namespace platform {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // Either value set by hand also stops the library from raising both as blocks are freed.
  constexpr int kMappedFrom = 128 << 10;
  ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  ::mallopt(M_TRIM_THRESHOLD, kMappedFrom);
  // One heap for every thread: what a phase frees on its thread (the plan of a run, on the
  // planning's) serves the next phase on its own threads (the copy's), instead of staying
  // with a heap whose thread has ended. The copy's threads allocate little (their buffers
  // come from the run buffer pool), so they hardly ever wait for each other here.
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

void TrimHeap() {
#if defined(__GLIBC__)
  // Every arena, not only the main one: each thread's frees stay in its own arena.
  ::malloc_trim(0);
#endif
}

}  // namespace platform
