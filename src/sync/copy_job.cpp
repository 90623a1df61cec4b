#include "sync/copy_job.h"

namespace copy {

uint32_t ReadFlags(uint64_t size) {
  // A small file is one read, with no hint worth its call.
  return size > kSmallFileMax ? kOpenFlags | FILE_FLAG_SEQUENTIAL_SCAN : kOpenFlags;
}

bool StreamsWriteBack(uint64_t size, uint64_t to_write) {
  if (size <= kSmallFileMax) return false;
  return !(to_write <= size / 8 && to_write <= kInPlacesMax);
}

}  // namespace copy
