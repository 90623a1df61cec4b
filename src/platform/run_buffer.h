// Page-aligned memory for unbuffered transfers (mmap), released when the owner ends.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

namespace platform {

class RunBuffer {
 public:
  RunBuffer() = default;
  ~RunBuffer();
  RunBuffer(const RunBuffer&) = delete;
  RunBuffer& operator=(const RunBuffer&) = delete;
  RunBuffer(RunBuffer&& other) noexcept;
  RunBuffer& operator=(RunBuffer&& other) noexcept;

  // Maps `size` zero-filled bytes; on failure returns the Windows code and stays empty.
  WinError Allocate(size_t size);
  void Release();

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
