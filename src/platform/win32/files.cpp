/*
 * Carries out file operations by path on Win32: attributes, folder creation, deletion, copying,
 * moving, listing and flushing. A UTF-16 path first goes through HostPath, which asks the shared
 * DriveTable; an unresolved path comes back empty and is turned down before the system is asked.
 * The outcome then usually passes through Fail or Ok, which record it as the platform's last error
 * as well as returning it, and PathExists depends on that record. Links are told from real folders
 * and files first, because deleting or changing attributes must act on the link and not on its
 * target.
 */
#include "platform/files.h"

#include <vector>

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/host_path.h"
#include "platform/text.h"
#include "zarquin/reparse_point.h"
// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/attributes.h"
#include "platform/win32/remove.h"
#include "platform/win32/sys.h"

namespace platform {
namespace {

// A failure whose native code reads 0 becomes ERROR_IO_DEVICE, since returning 0 would tell the
// caller it had succeeded.
WinError Fail(WinError code) {
  if (code == 0) code = ERROR_IO_DEVICE;
  SetLastError(code);
  return code;
}
WinError FailNative() { return Fail(::GetLastError()); }
// Clears the recorded error too, so that a later look at it does not find one left by an earlier
// call.
WinError Ok() {
  SetLastError(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

// A folder that is not a link (a folder with a reparse point of another kind is one).
bool IsRealFolder(const std::wstring& path, DWORD native) {
  return (native & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkAt(path, native);
}

}  // namespace

// For a handle that is already open, which saves a second open by path. It sees a link only if the
// handle was opened with FILE_FLAG_OPEN_REPARSE_POINT; otherwise the handle and its attributes
// belong to the target. A tag that cannot be read is passed on as 0.
bool IsLinkHandle(HANDLE h, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool known = sys::GetFileAttributeTagInfo(h, &tag);
  return zarquin::IsLinkEntry(attributes, known ? tag.ReparseTag : 0);
}

// `attributes` must be those just read for `path`: without the reparse flag the answer is false at
// once, and nothing is opened.
bool IsLinkAt(const std::wstring& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // One flag opens the reparse point itself instead of what it leads to, the other lets the open
  // succeed on a folder.
  HANDLE h =
      sys::OpenForInformation(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  // A reparse point that cannot be opened counts as a link. This is the cautious answer:
  // RemoveHost then does not descend into it, and SetHostAttributes refuses it.
  if (h == INVALID_HANDLE_VALUE) return true;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool known = sys::GetFileAttributeTagInfo(h, &tag);
  sys::CloseHandle(h);
  return zarquin::IsLinkEntry(attributes, known ? tag.ReparseTag : 0);
}

// An empty string means the path has no place on the host; callers test for it before using the
// result.
std::string HostPath(std::u16string_view path) {
  auto host = DriveTable::Instance().Resolve(path);
  return host ? *host : std::string();
}

// INVALID_FILE_ATTRIBUTES signals failure, with the reason in the platform's last error. The
// native bits go through EngineAttributes before they are returned.
uint32_t GetHostAttributes(const std::string& host) {
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::wstring wide = win::Wide(host);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(wide, &data)) {
    Fail(::GetLastError());
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD native = data.dwFileAttributes;
  if (IsLinkAt(wide, native)) {
    // A link is followed, as the attributes of a path always have been: ask its target.
    HANDLE h = sys::OpenForInformation(wide, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = h != INVALID_HANDLE_VALUE && sys::GetFileInformationByHandle(h, &info);
    // Read before CloseHandle, which may overwrite the last error. If the open failed, the &&
    // skipped the query and the code is still that of the open.
    WinError code = ok ? 0 : ::GetLastError();
    if (h != INVALID_HANDLE_VALUE) sys::CloseHandle(h);
    if (!ok) {
      Fail(code);
      return INVALID_FILE_ATTRIBUTES;
    }
    native = info.dwFileAttributes;
  }
  SetLastError(ERROR_SUCCESS);
  return win::EngineAttributes(native);
}

uint32_t GetFileAttributes(std::u16string_view path) { return GetHostAttributes(HostPath(path)); }

bool PathExists(std::u16string_view path, bool* is_folder) {
  if (is_folder != nullptr) *is_folder = false;
  uint32_t attrs = GetFileAttributes(path);
  // A sharing violation means something is there but in use, so the path exists; `is_folder` stays
  // false because its kind could not be read. Other failures count as not existing.
  if (attrs == INVALID_FILE_ATTRIBUTES) return platform::GetLastError() == ERROR_SHARING_VIOLATION;
  if (is_folder != nullptr) *is_folder = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

WinError SetHostAttributes(const std::string& host, uint32_t attributes) {
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // Attributes are set on the entry itself, never through a link: a link's destination
  // may lie outside the game folder. Only files and folders carry them.
  std::wstring wide = win::Wide(host);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(wide, &data)) return FailNative();
  DWORD now = data.dwFileAttributes;
  if ((now & FILE_ATTRIBUTE_DEVICE) || IsLinkAt(wide, now)) return Fail(ERROR_ACCESS_DENIED);
  // The new value is worked out from the current bits as well as the requested ones, which is why
  // the entry is read first.
  const DWORD next = win::NativeAttributesFor(now, attributes);
  if (win::HasAttributes(now, next)) return Ok();
  // Win32 expresses "no attributes" as FILE_ATTRIBUTE_NORMAL, so a result of 0 is replaced by it.
  if (!sys::SetFileAttributesW(wide, next == 0 ? FILE_ATTRIBUTE_NORMAL : next)) return FailNative();
  return Ok();
}

WinError SetFileAttributes(std::u16string_view path, uint32_t attributes) {
  return SetHostAttributes(HostPath(path), attributes);
}

// Succeeds when the folder is already there. A file at the full path gives ERROR_ALREADY_EXISTS,
// while a file in place of a parent gives ERROR_PATH_NOT_FOUND.
WinError CreateHostDirectoryTree(const std::string& host) {
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (sys::GetFileAttributesExW(win::Wide(host), &data)) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Ok();
    return Fail(ERROR_ALREADY_EXISTS);
  }
  // Create each missing element from the top down, after the root ("D:\", "\\server\share\").
  size_t pos = 0;
  // `pos` is where the first element to create begins: 3 for "D:\games", and 12 for
  // "\\srv\share\x", whose server ends at index 5 and share at 11. The roots themselves cannot be
  // made with CreateDirectoryW.
  if (host.size() >= 3 && host[1] == ':') pos = 3;
  else if (host.rfind("\\\\", 0) == 0) {
    size_t server_end = host.find_first_of("\\/", 2);
    size_t share_end = server_end == std::string::npos ? server_end
                                                       : host.find_first_of("\\/", server_end + 1);
    pos = share_end == std::string::npos ? host.size() : share_end + 1;
  } else if (!host.empty() && IsHostSeparator(host[0])) pos = 1;
  // For "D:\games\a" the first round finds the separator at 8 and makes "D:\games"; the second
  // starts at 9, finds none, makes the whole path and stops. A trailing separator leaves `pos` at
  // the end and adds no round.
  while (pos < host.size()) {
    size_t next = host.find_first_of("\\/", pos);
    std::wstring part = win::Wide(host.substr(0, next));
    // ERROR_ALREADY_EXISTS is normal for the upper elements, and also covers another process
    // making the folder meanwhile. It is reported for a file of that name too, hence the attribute
    // check that follows.
    if (!sys::CreateDirectoryW(part) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return FailNative();
    if (!sys::GetFileAttributesExW(part, &data)) return FailNative();
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_PATH_NOT_FOUND);
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return Ok();
}

WinError CreateDirectoryTree(std::u16string_view path) {
  // A drive's own folder is never made: one that went away is a missing drive, and a
  // folder made in its place would take the game onto whatever disk lies below it.
  if (!DrivePresent(DriveLetterOf(path))) return Fail(ERROR_PATH_NOT_FOUND);
  return CreateHostDirectoryTree(HostPath(path));
}

// Returns the bare code without recording it, so RemoveHost can use it as well as DeleteFile.
// Callers must have ruled out a real folder, because the directory bit is taken here to mean a
// link.
WinError DeleteHostFile(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)  // a link to a folder: the link itself
    return sys::RemoveDirectoryW(path) ? 0 : ::GetLastError();
  if (sys::DeleteFileW(path)) return 0;
  WinError code = ::GetLastError();
  // Windows refuses to delete a read-only file, so the bit is taken off for one more try.
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      sys::SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (sys::DeleteFileW(path)) return 0;
    code = ::GetLastError();
    // The file stays, so it gets its old attributes back; the code was saved first because this
    // call may change the last error.
    sys::SetFileAttributesW(path, attributes);
  }
  return code;
}

WinError DeleteFile(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  std::wstring wide = win::Wide(host);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(wide, &data)) return FailNative();
  // A link to a folder passes this test and is removed as a link, leaving its target alone.
  if (IsRealFolder(wide, data.dwFileAttributes)) return Fail(ERROR_ACCESS_DENIED);
  WinError code = DeleteHostFile(wide, data.dwFileAttributes);
  return code == 0 ? Ok() : Fail(code);
}

// Writes the data to a temporary file beside the destination and moves it into place at the end,
// so a copy that breaks off halfway leaves an existing destination as it was.
WinError CopyFile(std::u16string_view from, std::u16string_view to, bool fail_if_exists,
                  bool flush) {
  std::string src = HostPath(from), dst = HostPath(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  std::wstring wide_dst = win::Wide(dst);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (sys::GetFileAttributesExW(wide_dst, &data)) {
    if (fail_if_exists) return Fail(ERROR_FILE_EXISTS);
    if (IsRealFolder(wide_dst, data.dwFileAttributes)) return Fail(ERROR_ACCESS_DENIED);
  }
  // Sharing only for reading keeps others from writing to the source while it is copied. A link is
  // followed here, so its target's data is what gets copied.
  HANDLE in = sys::CreateFileW(win::Wide(src), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN);
  if (in == INVALID_HANDLE_VALUE) return FailNative();
  BY_HANDLE_FILE_INFORMATION info;
  if (!sys::GetFileInformationByHandle(in, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    WinError code = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ACCESS_DENIED
                                                                       : ::GetLastError();
    sys::CloseHandle(in);
    return Fail(code);
  }
  std::wstring tmp = win::Wide(dst + ".plexor-copy");
  // A leftover from an interrupted copy would make CREATE_NEW fail. The result is ignored, as
  // usually there is nothing to delete.
  sys::DeleteFileW(tmp);
  HANDLE out = sys::CreateFileW(tmp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (out == INVALID_HANDLE_VALUE) {
    WinError code = ::GetLastError();
    sys::CloseHandle(in);
    return Fail(code);
  }
  std::vector<char> buffer(1 << 20);
  WinError code = ERROR_SUCCESS;
  // Runs until a read returns 0 bytes: a file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB, then the
  // empty one.
  while (true) {
    DWORD n = 0;
    if (!sys::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      code = ::GetLastError();
      break;
    }
    if (n == 0) break;
    DWORD done = 0;
    while (done < n) {
      DWORD w = 0;
      if (!sys::WriteFile(out, buffer.data() + done, n - done, &w, nullptr)) {
        code = ::GetLastError();
        break;
      }
      // A write that succeeds without taking a byte would repeat forever, so it is treated as a
      // full disk.
      if (w == 0) {
        code = ERROR_DISK_FULL;
        break;
      }
      done += w;
    }
    if (code != ERROR_SUCCESS) break;
  }
  // The flush comes before the move, so that the data is on disk before the destination's name
  // leads to it.
  if (code == ERROR_SUCCESS && flush && !sys::FlushFileBuffers(out)) code = ::GetLastError();
  sys::CloseHandle(in);
  // `out` was opened with no sharing, so it has to be closed before the file can be moved. A
  // failed close counts only if nothing failed earlier, keeping the first error.
  if (!sys::CloseHandle(out) && code == ERROR_SUCCESS) code = ::GetLastError();
  if (code == ERROR_SUCCESS && !sys::MoveFileExW(tmp, wide_dst, MOVEFILE_REPLACE_EXISTING))
    code = ::GetLastError();
  if (code != ERROR_SUCCESS) {
    sys::DeleteFileW(tmp);
    return Fail(code);
  }
  return Ok();
}

WinError MoveFile(std::u16string_view from, std::u16string_view to) {
  std::string src = HostPath(from), dst = HostPath(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // Without MOVEFILE_COPY_ALLOWED, moving a file to another volume fails instead of turning into a
  // copy.
  if (!sys::MoveFileExW(win::Wide(src), win::Wide(dst), MOVEFILE_REPLACE_EXISTING))
    return FailNative();
  return Ok();
}

namespace {
// Calls `each` for every entry but "." and ".."; stops when it returns false.
template <typename F>
WinError ForEachEntry(const std::wstring& folder, F&& each) {
  WIN32_FIND_DATAW data;
  HANDLE find = sys::FindFirstFileW(folder, &data);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError();
  WinError code = ERROR_SUCCESS;
  do {
    std::wstring_view name = data.cFileName;
    // In a do-while, continue goes to the loop condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    // `code` is still ERROR_SUCCESS here, so a stop asked for by `each` is no error.
    if (!each(data)) break;
  } while (::FindNextFileW(find, &data) || (code = ::GetLastError()) != ERROR_NO_MORE_FILES);
  ::FindClose(find);
  return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
}
}  // namespace

WinError ListDirectory(std::u16string_view path, std::vector<DirEntry>& entries) {
  entries.clear();
  std::string host = HostPath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return ListHostDirectory(host, entries);
}

WinError ListHostDirectory(const std::string& host, std::vector<DirEntry>& entries) {
  entries.clear();
  WinError code = ForEachEntry(win::Wide(host), [&](const WIN32_FIND_DATAW& data) {
    DirEntry entry;
    entry.name = FromUtf8(win::Narrow(data.cFileName));
    // Only folder or not is kept; bits such as read-only or hidden are dropped. A link to a folder
    // carries the directory bit and is listed as a folder.
    entry.attributes = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? FILE_ATTRIBUTE_DIRECTORY
                           : FILE_ATTRIBUTE_NORMAL;
    entries.push_back(std::move(entry));
    return true;
  });
  return code == ERROR_SUCCESS ? Ok() : Fail(code);
}

// The callback stops at the first entry, so a large folder costs no more than a small one. False
// also covers a path that does not resolve or a folder that cannot be listed.
bool DirectoryHasEntries(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  bool found = false;
  ForEachEntry(win::Wide(host), [&](const WIN32_FIND_DATAW&) {
    found = true;
    return false;
  });
  return found;
}

WinError SyncFileSystem(std::u16string_view path) {
  // Flushing a whole volume takes an administrator; the folder's own handle flushes the
  // folder and its entries. The files' data is flushed through their own handles by
  // whoever wrote them (kSyncFileSystemReachesFiles).
  std::string host = HostPath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // FlushFileBuffers needs a handle with write access, even for a folder. Full sharing keeps this
  // open from clashing with handles others hold on it.
  HANDLE h = sys::CreateFileW(win::Wide(host), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return FailNative();
  WinError code = sys::FlushFileBuffers(h) ? ERROR_SUCCESS : ::GetLastError();
  sys::CloseHandle(h);
  return code == ERROR_SUCCESS ? Ok() : Fail(code);
}

}  // namespace platform
