#include "app/version.h"

#include <string>
#include <vector>

#include "app/program_path.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace app {

std::string GetFileVersionText(std::string_view path) {
  std::string file(path);
  // A colon marks a drive and a leading slash a rooted or network path; other names are relative.
  if (!file.empty() && file.find(':') == std::string::npos && file[0] != '\\' && file[0] != '/')
    file = FolderOf(ExecutablePath()) + file;
  // This call only measures. With an explicit length the count includes no null; the wstring
  // supplies its own.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), wide.data(), n);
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

}  // namespace app
