/*
 * Puts a fault check in front of Win32 calls on files, folders, volumes and a named mutex. Each
 * wrapper first hands Fault its kind of operation with a path, a handle or neither. When the hook
 * refuses, the wrapper returns the failure value and skips the system call, except that
 * CloseHandle still closes. Otherwise the arguments go on to the system, and its last error is
 * left for the caller, while ListFolderEntries returns the code itself. No state is kept here
 * between calls: the hook is looked up afresh each time.
 */
#include <atomic>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/fault_hook.h"
#include "platform/thread_annotations.h"
// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/sys.h"

namespace platform {

namespace sys {
namespace {
// True when the hook fails the call; the thread's last error then holds the code.
bool Fault(SysOp op, const std::wstring* path, HANDLE h) {
  FaultHook* hook = CurrentFaultHook();
  if (hook == nullptr) return false;
  std::string narrow;
  if (path != nullptr) {
    std::wstring_view wide = *path;
    // The hook sees a path as it was given, without its long form's prefix.
    const bool unc = wide.substr(0, 8) == L"\\\\?\\UNC\\";
    // For a share only 7 of the 8 prefix characters go, so one backslash stays and the next line
    // adds the other: "\\?\UNC\srv\x" becomes "\srv\x", then "\\srv\x", and the hook sees
    // "//srv/x". A drive path loses 4: "\\?\C:\a" is seen as "C:/a".
    if (wide.substr(0, 4) == L"\\\\?\\") wide.remove_prefix(unc ? 7 : 4);
    narrow = (unc ? "\\" : "") + win::Narrow(wide);
    for (char& c : narrow)
      if (c == '\\') c = '/';
  }
  // Null means that the call has no handle, which the hook sees as -1. The cast to int keeps the
  // low 32 bits, the only significant ones in a Windows handle.
  int fd = h == nullptr ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(h));
  int err = (*hook)(op, path ? narrow.c_str() : nullptr, fd);
  if (err == 0) return false;
  ::SetLastError(ErrorFromErrno(err));
  return true;
}
}  // namespace

HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags) {
  if (Fault(SysOp::Open, &path, nullptr)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}
HANDLE OpenForInformation(const std::wstring& path, DWORD flags) {
  if (Fault(SysOp::Stat, &path, nullptr)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}
BOOL CloseHandle(HANDLE h) {
  if (Fault(SysOp::Close, nullptr, h)) {
    ::CloseHandle(h);  // the handle is gone all the same, as after a failed close(2)
    return FALSE;
  }
  return ::CloseHandle(h);
}
BOOL ReadFile(HANDLE h, void* buffer, DWORD length, DWORD* done, OVERLAPPED* at) {
  // A refused read leaves *done as the caller set it, so the count means nothing after FALSE.
  if (Fault(SysOp::Read, nullptr, h)) return FALSE;
  return ::ReadFile(h, buffer, length, done, at);
}
BOOL WriteFile(HANDLE h, const void* buffer, DWORD length, DWORD* done, OVERLAPPED* at) {
  if (Fault(SysOp::Write, nullptr, h)) return FALSE;
  return ::WriteFile(h, buffer, length, done, at);
}
BOOL SetFileSize(HANDLE h, uint64_t size) {
  if (Fault(SysOp::Truncate, nullptr, h)) return FALSE;
  // Sets the end of the file through the handle without moving the file pointer, which
  // SetEndOfFile would need at the new size first.
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info);
}
BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  if (Fault(SysOp::Stat, nullptr, h)) return FALSE;
  return ::GetFileInformationByHandle(h, info);
}
BOOL GetFileStandardInfo(HANDLE h, FILE_STANDARD_INFO* info) {
  if (Fault(SysOp::Stat, nullptr, h)) return FALSE;
  return ::GetFileInformationByHandleEx(h, FileStandardInfo, info, sizeof *info);
}
BOOL GetFileAttributeTagInfo(HANDLE h, FILE_ATTRIBUTE_TAG_INFO* info) {
  if (Fault(SysOp::Stat, nullptr, h)) return FALSE;
  return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, info, sizeof *info);
}
BOOL GetFileBasicInfo(HANDLE h, FILE_BASIC_INFO* info) {
  if (Fault(SysOp::Stat, nullptr, h)) return FALSE;
  return ::GetFileInformationByHandleEx(h, FileBasicInfo, info, sizeof *info);
}
BOOL SetFileBasicInfo(HANDLE h, const FILE_BASIC_INFO& info) {
  if (Fault(SysOp::Chmod, nullptr, h)) return FALSE;
  // The system call takes a pointer to non-const data, hence the copy.
  FILE_BASIC_INFO copy = info;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &copy, sizeof copy);
}
BOOL GetFileAttributesExW(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (Fault(SysOp::Stat, &path, nullptr)) return FALSE;
  return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, data);
}
BOOL FlushFileBuffers(HANDLE h) {
  if (Fault(SysOp::Fsync, nullptr, h)) return FALSE;
  return ::FlushFileBuffers(h);
}
BOOL MoveFileExW(const std::wstring& from, const std::wstring& to, DWORD flags) {
  // The hook is shown the source path only, so a fault plan cannot pick a rename by its target.
  if (Fault(SysOp::Rename, &from, nullptr)) return FALSE;
  return ::MoveFileExW(from.c_str(), to.c_str(), flags);
}
BOOL DeleteFileW(const std::wstring& path) {
  if (Fault(SysOp::Unlink, &path, nullptr)) return FALSE;
  return ::DeleteFileW(path.c_str());
}
BOOL RemoveDirectoryW(const std::wstring& path) {
  if (Fault(SysOp::Rmdir, &path, nullptr)) return FALSE;
  return ::RemoveDirectoryW(path.c_str());
}
BOOL CreateDirectoryW(const std::wstring& path) {
  if (Fault(SysOp::Mkdir, &path, nullptr)) return FALSE;
  return ::CreateDirectoryW(path.c_str(), nullptr);
}
BOOL SetFileAttributesW(const std::wstring& path, DWORD attributes) {
  if (Fault(SysOp::Chmod, &path, nullptr)) return FALSE;
  return ::SetFileAttributesW(path.c_str(), attributes);
}
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write) {
  if (Fault(SysOp::SetTimes, nullptr, h)) return FALSE;
  return ::SetFileTime(h, creation, access, write);
}
BOOL GetDiskFreeSpaceExW(const std::wstring& root, ULARGE_INTEGER* available,
                         ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
  if (Fault(SysOp::Statvfs, &root, nullptr)) return FALSE;
  return ::GetDiskFreeSpaceExW(root.c_str(), available, total, free);
}
HANDLE FindFirstFileW(const std::wstring& folder, WIN32_FIND_DATAW* data) {
  if (Fault(SysOp::ListDir, &folder, nullptr)) return INVALID_HANDLE_VALUE;
  std::wstring pattern = folder;
  // A root already ends in a backslash: "C:\" gives "C:\*", and "C:\a" gives "C:\a\*". The hook
  // has seen the folder without the star.
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, data, FindExSearchNameMatch,
                            nullptr, FIND_FIRST_EX_LARGE_FETCH);
}
DWORD ListFolderEntries(const std::wstring& folder,
                        const std::function<void(const FILE_FULL_DIR_INFO&)>& each) {
  if (Fault(SysOp::ListDir, &folder, nullptr)) return ::GetLastError();
  // The open, the reads and the close here call the system directly, so a whole listing is one
  // ListDir to the hook. Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened as a handle.
  HANDLE h = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  // 64 KiB holds a few hundred entries: most folders come in one read. The entries are
  // aligned to 8 bytes, and so is the buffer.
  std::vector<uint64_t> buffer(8192);
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(uint64_t));
  // Each call goes on where the one before stopped and overwrites the buffer, so `each` must copy
  // what it wants to keep of an entry.
  while (::GetFileInformationByHandleEx(h, FileFullDirectoryInfo, buffer.data(), bytes)) {
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    while (true) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      each(*entry);
      // The offset counts bytes from the start of this entry to the next, as names differ in
      // length; 0 marks the last one in the buffer.
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  // Taken before the handle is closed, since that call may change the last error.
  DWORD code = ::GetLastError();
  ::CloseHandle(h);
  // The loop ends only by a failed read, and running out of entries is the normal one.
  return code == ERROR_NO_MORE_FILES ? 0 : code;
}
HANDLE CreateMutexW(const std::wstring& name) {
  if (Fault(SysOp::Lock, nullptr, nullptr)) return nullptr;
  // FALSE: the caller does not own the mutex yet and has to wait for it, whether it was created or
  // opened.
  return ::CreateMutexW(nullptr, FALSE, name.c_str());
}

}  // namespace sys
}  // namespace platform
