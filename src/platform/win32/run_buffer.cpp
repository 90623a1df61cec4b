#include "platform/run_buffer.h"


// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

WinError RunBuffer::Allocate(size_t size) {
  Release();
  if (size == 0) return ERROR_INVALID_PARAMETER;
  // Committed pages, zero-filled and page aligned; memory is used as they are touched.
  void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return ::GetLastError();
  data_ = p;
  size_ = size;
  return ERROR_SUCCESS;
}

void RunBuffer::Release() {
  if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
}

void RunBuffer::Prepare(void* /*at*/, size_t /*bytes*/) {}

}  // namespace platform
