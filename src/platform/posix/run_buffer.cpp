/*
 * Holds one anonymous memory mapping at a time; a null data_ means none is held.
 */
#include "platform/run_buffer.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {

WinError RunBuffer::Allocate(size_t size) {
  // The old mapping goes first, so it is lost even if this call fails.
  Release();
  if (size == 0) return ERROR_INVALID_PARAMETER;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return ErrorFromErrno(errno);
  data_ = p;
  size_ = size;
  return ERROR_SUCCESS;
}

void RunBuffer::Release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void RunBuffer::Prepare(void* at, size_t bytes) {
  // The result is ignored: pages not made here are made when first touched.
  if (at != nullptr && bytes != 0) madvise(at, bytes, MADV_POPULATE_WRITE);
}

}  // namespace platform
