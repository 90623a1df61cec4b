#include "sync/copy_job.h"

namespace copy {

uint32_t WriteFlags(uint64_t size) {
  uint32_t flags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
  // A small file is one write, with no hint worth its call.
  if (size > kUnbufferedAbove) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  return flags;
}

bool StreamsWriteBack(uint64_t size, uint64_t to_write) {
  if (size <= kUnbufferedAbove) return false;
  return !(to_write <= size / 8 && to_write <= kCachedUpdateMax);
}

uint32_t ReadFlags(uint64_t size) {
  uint32_t flags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
  // A bigger read-ahead for a file read from start to end in runs.
  if (size > kUnbufferedAbove) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  return flags;
}

uint64_t RoundUp(uint64_t value, uint32_t multiple) {
  if (multiple == 0) return value;
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace copy
