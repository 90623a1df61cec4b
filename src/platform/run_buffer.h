// Page-aligned anonymous memory for the copy's runs (one mapping, sliced by the run buffer
// pool), released when the owner ends.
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

  // Maps `size` zero-filled bytes; on failure returns the Windows code and stays empty.
  WinError Allocate(size_t size);
  void Release();

  // Makes the pages of `bytes` bytes at `at` (page aligned, within a mapping of this kind)
  // in one call before they are filled, rather than by a fault per page: each fault is a
  // trap into the kernel, dear on a virtual machine. Where the kernel cannot, the pages
  // come by faults as before; nothing to do on Windows.
  static void Prepare(void* at, size_t bytes);

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
