#include "platform/heap_trim.h"

#include <malloc.h>

namespace platform {

// The process heap decommits big free blocks by itself.
void ReturnFreedMemory() {}

void TrimHeap() {
  // The C runtime's heap gives its free blocks back to the process heap, which decommits
  // what it can.
  _heapmin();
}

}  // namespace platform
