#include "app/crash_dump.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include "app/program_path.h"
#include "app/version.h"
#include "platform/files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>.
#include <dbghelp.h>

namespace app {
namespace {

// The code of the exception raised for std::terminate: an application code (bit 29), so
// that no system handler takes it for its own.
constexpr DWORD kTerminateCode = 0xE0504C58;

// ---- Written by InstallCrashDumpFilter (one thread at a time), read by the dump thread. ----
char g_dump_folder[4 * MAX_PATH];     // "<data folder>\Dump\" as UTF-8
wchar_t g_dump_folder_w[2 * MAX_PATH];
wchar_t g_name_prefix_w[2 * MAX_PATH];  // "<data folder>\Dump\<program>-<version>-"
bool g_installed = false;
std::terminate_handler g_previous_terminate = nullptr;

// ---- The dump thread: waits for a crash, writes its dump, says it is done. ----
HANDLE g_request = nullptr;  // auto-reset: a crashing thread asks for its dump
HANDLE g_done = nullptr;     // auto-reset: the dump is written
EXCEPTION_POINTERS* g_exception = nullptr;  // set by the crashing thread before the request
DWORD g_crashed_thread = 0;
std::atomic<bool> g_claimed{false};  // the first crash writes the one dump

std::wstring Wide(const std::string& utf8) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

void Copy(wchar_t* out, size_t capacity, const std::wstring& text) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::wmemcpy(out, text.data(), n);
  out[n] = L'\0';
}

void WriteDump() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  wchar_t path[3 * MAX_PATH];
  ::_snwprintf(path, sizeof path / sizeof path[0], L"%ls%04u%02u%02u-%02u%02u%02u.dmp",
               g_name_prefix_w, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
               now.wSecond);
  path[sizeof path / sizeof path[0] - 1] = L'\0';
  ::CreateDirectoryW(g_dump_folder_w, nullptr);  // an existing folder is fine
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  MINIDUMP_EXCEPTION_INFORMATION exception{};
  exception.ThreadId = g_crashed_thread;
  exception.ExceptionPointers = g_exception;
  exception.ClientPointers = FALSE;
  auto type = static_cast<MINIDUMP_TYPE>(MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules |
                                         MiniDumpWithIndirectlyReferencedMemory);
  ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, type,
                      g_exception != nullptr ? &exception : nullptr, nullptr, nullptr);
  ::CloseHandle(file);
}

DWORD WINAPI DumpThread(void*) {
  for (;;) {
    if (::WaitForSingleObject(g_request, INFINITE) != WAIT_OBJECT_0) return 0;
    WriteDump();
    ::SetEvent(g_done);
  }
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
  if (!g_claimed.exchange(true)) {
    g_exception = info;
    g_crashed_thread = ::GetCurrentThreadId();
    ::SignalObjectAndWait(g_request, g_done, INFINITE, FALSE);
  }
  // The process ends with the exception's code. The filter found in place is not asked:
  // the C runtime's own (mingw-w64 installs one) hands the crash on to the system's
  // debugger, which would keep a café machine waiting at a dialog.
  return EXCEPTION_EXECUTE_HANDLER;
}

// An exception nobody catches: the runtime's abort would end the process without the
// filter, so the terminate handler raises one of its own.
[[noreturn]] void TerminateHandler() {
  ::RaiseException(kTerminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void PrepareNames() {
  std::string exe = ExecutablePath();
  std::string data = DataFolder(exe);
  std::string folder = (data.empty() ? FolderOf(exe) : data) + "Dump\\";
  std::string prefix = folder + ProgramNameOf(exe) + "-" + GetFileVersionText(exe) + "-";
  std::strncpy(g_dump_folder, folder.c_str(), sizeof g_dump_folder - 1);
  g_dump_folder[sizeof g_dump_folder - 1] = '\0';
  Copy(g_dump_folder_w, sizeof g_dump_folder_w / sizeof g_dump_folder_w[0], Wide(folder));
  Copy(g_name_prefix_w, sizeof g_name_prefix_w / sizeof g_name_prefix_w[0], Wide(prefix));
}

}  // namespace

void PrepareThreadForCrashDump() {}

const char* CrashDumpFolder() { return g_dump_folder; }

void InstallCrashDumpFilter() {
  PrepareNames();
  if (g_installed) return;
  g_request = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_request == nullptr || g_done == nullptr) return;
  // dbghelp is loaded now: a crash is no time to load a library.
  HANDLE thread = ::CreateThread(nullptr, 256 * 1024, DumpThread, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  ::CloseHandle(thread);
  ::SetUnhandledExceptionFilter(CrashFilter);
  g_previous_terminate = std::set_terminate(TerminateHandler);
  g_installed = true;
}

}  // namespace app
