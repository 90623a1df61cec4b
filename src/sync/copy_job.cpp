#include "sync/copy_job.h"

namespace copy {

uint32_t OpenFlags(uint64_t size) {
  uint32_t flags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
  // A small file is one read or write: no read-ahead hint is worth its call.
  if (size > kUnbufferedAbove) flags |= FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN;
  return flags;
}

uint64_t RoundUp(uint64_t value, uint32_t multiple) {
  if (multiple == 0) return value;
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace copy
