#include "platform/program_path.h"

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return win::Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);  // cut off: a longer buffer
  }
}

}  // namespace platform
