#include "platform/file_version.h"

#include <string>
#include <vector>

#include "platform/program_path.h"

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

std::string FileVersionText(const std::string& file) {
  const std::wstring wide = win::Wide(file);
  // The VERSIONINFO resource (cmake/version.rc.in) holds the same four numbers as the ELF
  // note of the Linux build.
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return "0.0.0.0";
  std::vector<char> block(size);
  if (!::GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return "0.0.0.0";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof *fixed)
    return "0.0.0.0";
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::string OwnVersionText() { return FileVersionText(ExecutablePath()); }

}  // namespace platform
