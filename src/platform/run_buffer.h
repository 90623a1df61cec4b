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

  // Makes the pages of the first `bytes` bytes in one call before they are filled, rather
  // than by a fault per page (each fault a trap into the kernel, dear on a virtual
  // machine); pages made before stay, and the rest are made only when a longer run needs
  // them, so a buffer that holds small runs keeps its memory small. Nothing to do on
  // Windows.
  void Prepare(size_t bytes);

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  size_t ready_ = 0;  // bytes from the start whose pages were made by Prepare
};

}  // namespace platform
