// A run buffer's ownership, the same on every system; the mapping itself (Allocate,
// Release) is in posix/ or win32/.
#include "platform/run_buffer.h"

namespace platform {

RunBuffer::~RunBuffer() { Release(); }

}  // namespace platform
