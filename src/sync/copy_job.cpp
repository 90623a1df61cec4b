#include "sync/copy_job.h"

namespace copy {

uint32_t OpenFlags(uint64_t size) {
  uint32_t flags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
  // A small file is one transfer, with no hint worth its call.
  if (size > kSmallFileMax) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  return flags;
}

bool StreamsWriteBack(uint64_t size, uint64_t to_write) {
  if (size <= kSmallFileMax) return false;
  return !(to_write <= size / 8 && to_write <= kCachedUpdateMax);
}

}  // namespace copy
