#include "platform/program_path.h"

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

#include <cstdlib>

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

bool FolderWritable(const std::string& folder) {
  // The rights of a folder are the system's to judge: a file made and removed at once.
  std::wstring probe = win::Wide(folder + "\\.plexor-write-probe");
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return true;
  }
  return ::GetLastError() == ERROR_FILE_EXISTS;  // a probe left by a crash: writable all the same
}

namespace {

std::string FolderFromVariable(const wchar_t* variable) {
  const wchar_t* folder = ::_wgetenv(variable);
  if (folder == nullptr || *folder == L'\0') return {};
  return win::Narrow(folder);
}

}  // namespace

std::string UserStateFolder() { return FolderFromVariable(L"LOCALAPPDATA"); }

std::string UserConfigFolder() { return FolderFromVariable(L"APPDATA"); }

}  // namespace platform
