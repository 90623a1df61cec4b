/*
 * Answers the host questions through Win32 calls; a thread or handle count that cannot be taken is
 * returned as -1.
 */
#include "support/host_facts.h"

#include <cstdio>

#include "platform/win32/win.h"
// After <windows.h>.
#include <tlhelp32.h>

namespace testing_support {

std::string HostNotes(const std::string& path) {
  // This first call only measures. Because the length is passed, no terminator is counted, and the
  // wide string supplies its own for GetFileAttributesW.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  // The entry's own attributes: a link is not followed by GetFileAttributesW.
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "?";
  char text[16];
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(attributes));
  return text;
}

bool MakeFifo(const std::string&) { return false; }

bool WaitSignalled(intptr_t handle, int milliseconds) {
  // A timeout and a failed wait both give false; -1 milliseconds turns into INFINITE through the
  // cast.
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle),
                               static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

int ThreadCount() {
  // A thread snapshot covers the whole system whatever process id is given, hence the owner test
  // in the loop.
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  DWORD self = ::GetCurrentProcessId();
  int n = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++n;
  ::CloseHandle(snapshot);
  return n;
}

int DescriptorCount() {
  DWORD handles = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &handles)) return -1;
  return static_cast<int>(handles);
}

}  // namespace testing_support
