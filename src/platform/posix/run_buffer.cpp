#include "platform/run_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/errors.h"

namespace platform {

WinError RunBuffer::Allocate(size_t size) {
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
  size_ = ready_ = 0;
}

void RunBuffer::Prepare(size_t bytes) {
  if (data_ == nullptr || bytes <= ready_) return;
  const size_t page = 4096;
  size_t end = std::min(size_, (bytes + page - 1) / page * page);
  // Where the kernel cannot, the pages come by faults as before.
  madvise(static_cast<char*>(data_) + ready_, end - ready_, MADV_POPULATE_WRITE);
  ready_ = end;
}

}  // namespace platform
