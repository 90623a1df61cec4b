// A run buffer's ownership, the same on every system; the mapping itself (Allocate,
// Release) is in posix/ or win32/.
#include "platform/run_buffer.h"

#include <utility>

namespace platform {

RunBuffer::~RunBuffer() { Release(); }

RunBuffer::RunBuffer(RunBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

RunBuffer& RunBuffer::operator=(RunBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace platform
