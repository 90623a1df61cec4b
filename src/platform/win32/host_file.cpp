#include "platform/host_file.h"

#include <algorithm>
#include <atomic>
#include <thread>

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {
namespace {

// A name beside `host` that no other writer uses: this process's id and a count.
std::string TemporaryBeside(const std::string& host) {
  static std::atomic<unsigned> made{0};
  return host + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(made.fetch_add(1));
}

WinError WriteAll(HANDLE h, std::string_view contents) {
  size_t done = 0;
  while (done < contents.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(h, contents.data() + done, chunk, &n, nullptr)) return ::GetLastError();
    if (n == 0) return ERROR_DISK_FULL;
    done += n;
  }
  return ERROR_SUCCESS;
}

}  // namespace

WinError ReadHostFile(const std::string& host, size_t limit, std::string& contents) {
  contents.clear();
  // Shared for deleting too: a writer may rename its new file over this one meanwhile.
  HANDLE h = ::CreateFileW(win::Wide(host).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  WinError code = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) {
    code = ::GetLastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    code = ERROR_ACCESS_DENIED;
  } else if (((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) > limit) {
    code = ERROR_FILE_TOO_LARGE;
  }
  std::string data;
  char buffer[64 * 1024];
  while (code == ERROR_SUCCESS) {
    DWORD n = 0;
    if (!::ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      code = ::GetLastError();
    } else if (n == 0) {
      break;
    } else if (data.size() + n > limit) {
      code = ERROR_FILE_TOO_LARGE;
    } else {
      data.append(buffer, n);
    }
  }
  ::CloseHandle(h);
  if (code == ERROR_SUCCESS) contents = std::move(data);
  return code;
}

WinError ReplaceHostFile(const std::string& host, std::string_view contents) {
  const std::wstring target = win::Wide(host);
  WIN32_FILE_ATTRIBUTE_DATA old;
  if (::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &old) &&
      (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_ACCESS_DENIED;
  const std::wstring tmp = win::Wide(TemporaryBeside(host));
  HANDLE h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  WinError code = WriteAll(h, contents);
  // On the disk before the name points at it: a power cut leaves the old file or the new.
  if (code == ERROR_SUCCESS && !::FlushFileBuffers(h)) code = ::GetLastError();
  if (!::CloseHandle(h) && code == ERROR_SUCCESS) code = ::GetLastError();
  // A file that is open cannot be replaced, even when its reader shares its deletion (as
  // ReadHostFile does): another program reading the list, or a virus scanner looking at
  // it, holds off the rename for a moment. Tried again for a while.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (code == ERROR_SUCCESS) {
    if (::MoveFileExW(tmp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
        std::chrono::steady_clock::now() >= give_up)
      break;
    code = ERROR_SUCCESS;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (code != ERROR_SUCCESS) ::DeleteFileW(tmp.c_str());
  return code;
}

WinError HostFileLock::Lock(const std::string& host, std::chrono::milliseconds wait) {
  Unlock();
  HANDLE h = ::CreateFileW(win::Wide(host).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Tries without blocking, so that a holder that never lets go cannot hang the caller.
  OVERLAPPED whole{};
  while (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
    WinError code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
      ::CloseHandle(h);
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return ERROR_SUCCESS;
}

void HostFileLock::Unlock() {
  // Closing the handle releases its lock.
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace platform
