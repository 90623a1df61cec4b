// <windows.h> for the Win32 back end. Include it after the platform headers: they name
// values and functions as Windows does (ERROR_SUCCESS, GetFileAttributes, DeleteFile, ...),
// which the system header defines as macros. The values are the same numbers; the macros
// that would rename the layer's own functions are taken back here.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef GetFileAttributes
#undef SetFileAttributes
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef CreateDirectory

#include <string>
#include <string_view>

namespace platform::win {

// A UTF-8 host path as the wide text of the system calls, '/' turned into '\'. Absolute
// paths longer than the classic limit get the "\\?\" prefix ("\\?\UNC\" for a share).
std::wstring Wide(std::string_view host);
// Wide system text (a name, a path) as UTF-8, names that are not valid UTF-16 escaped as
// the engine's text rules say.
std::string Narrow(std::wstring_view text);

// 100-ns file time of a FILETIME and back.
inline uint64_t FromFiletime(const FILETIME& ft) {
  return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}
inline FILETIME ToFiletime(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

}  // namespace platform::win
