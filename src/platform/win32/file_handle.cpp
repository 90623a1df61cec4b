#include "platform/file_handle.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/attributes.h"
#include "platform/win32/remove.h"
#include "platform/win32/sys.h"

namespace platform {
namespace {
HANDLE Native(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}
// The most one ReadFile or WriteFile call moves (its count is a DWORD).
constexpr size_t kMaxTransfer = 1u << 30;
}  // namespace
}  // namespace platform

using platform::Native;

bool FileHandle::Fail(WinError code) {
  last_error = code == 0 ? ERROR_IO_DEVICE : code;
  platform::SetLastError(last_error);
  return false;
}

bool FileHandle::FailErrno(int err) { return Fail(platform::ErrorFromErrno(err)); }

void FileHandle::Close() {
  if (handle_ != kNoHandle) platform::sys::CloseHandle(Native(handle_));
  handle_ = kNoHandle;
  size_at_open_ = 0;
  last_error = 0;
  path.clear();
}

bool FileHandle::OpenResolved(const std::string& host, const std::u16string& file,
                              uint32_t access, uint32_t share, uint32_t disposition,
                              uint32_t flags) {
  std::wstring wide = platform::win::Wide(host);
  HANDLE h = platform::sys::CreateFileW(wide, access, share, disposition, flags);
  if (h == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
  // The attributes and the size by two light queries: the fuller GetFileInformationByHandle
  // also asks the volume for its serial number, which costs Wine a millisecond per file
  // (and every file copied is opened twice). The identity is read only where it is needed.
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  WinError refused = 0;
  if (!platform::sys::GetFileBasicInfo(h, &basic) ||
      !platform::sys::GetFileStandardInfo(h, &standard))
    refused = ::GetLastError();
  else if (platform::IsLinkHandle(h, basic.FileAttributes)) refused = ERROR_CANT_RESOLVE_FILENAME;
  else if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h) != FILE_TYPE_DISK)
    refused = ERROR_ACCESS_DENIED;  // only regular files are read or written
  if (refused == 0 && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (flags & FILE_FLAG_OPEN_REPARSE_POINT)) {
    // A reparse point that is no link (a deduplicated file, a cloud placeholder) opened as
    // itself shows the reparse point's own data, not the file's: it is opened again the
    // ordinary way, through the driver that serves its data, and must still be the file
    // that was looked at (the first handle goes first, so that its sharing mode does not
    // refuse the second).
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = platform::sys::GetFileInformationByHandle(h, &info);
    platform::sys::CloseHandle(h);
    if (!known) return Fail(::GetLastError());
    h = platform::sys::CreateFileW(wide, access, share, OPEN_EXISTING,
                                   flags & ~FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
    BY_HANDLE_FILE_INFORMATION again;
    if (!platform::sys::GetFileInformationByHandle(h, &again) ||
        !platform::sys::GetFileStandardInfo(h, &standard))
      refused = ::GetLastError();
    else if (again.dwVolumeSerialNumber != info.dwVolumeSerialNumber ||
             again.nFileIndexHigh != info.nFileIndexHigh ||
             again.nFileIndexLow != info.nFileIndexLow ||
             (again.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      refused = ERROR_CANT_RESOLVE_FILENAME;  // replaced in between
  }
  if (refused != 0) {
    platform::sys::CloseHandle(h);
    return Fail(refused);
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  size_at_open_ = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  last_error = 0;
  path = file;
  return true;
}

WinError FileHandle::Read(uint64_t offset, std::span<std::byte> buffer, size_t& bytes_read) {
  bytes_read = 0;
  if (handle_ == kNoHandle) return Failed(ERROR_INVALID_HANDLE);
  while (bytes_read < buffer.size()) {
    std::span<std::byte> rest =
        buffer.subspan(bytes_read, std::min(buffer.size() - bytes_read, platform::kMaxTransfer));
    OVERLAPPED at = platform::At(offset + bytes_read);
    DWORD n = 0;
    if (!platform::sys::ReadFile(Native(handle_), rest.data(), static_cast<DWORD>(rest.size()),
                                 &n, &at)) {
      DWORD e = ::GetLastError();
      if (e == ERROR_HANDLE_EOF) break;
      return Failed(e);
    }
    if (n == 0) break;
    bytes_read += n;
  }
  return 0;
}

WinError FileHandle::Write(uint64_t offset, std::span<const std::byte> data) {
  if (handle_ == kNoHandle) return Failed(ERROR_INVALID_HANDLE);
  size_t done = 0;
  while (done < data.size()) {
    std::span<const std::byte> rest =
        data.subspan(done, std::min(data.size() - done, platform::kMaxTransfer));
    OVERLAPPED at = platform::At(offset + done);
    DWORD n = 0;
    if (!platform::sys::WriteFile(Native(handle_), rest.data(), static_cast<DWORD>(rest.size()),
                                  &n, &at))
      return Failed(::GetLastError());
    if (n == 0) return Failed(ERROR_DISK_FULL);
    done += n;
  }
  return 0;
}

bool FileHandle::SetAttributes(uint32_t attributes, uint32_t* kept) {
  // Through the open file, as its times are set: no walk along its path, and the file is
  // the regular file this handle opened (never a link). Times of 0 are left as they are.
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  FILE_BASIC_INFO basic{};
  if (!platform::sys::GetFileBasicInfo(Native(handle_), &basic)) return Fail(::GetLastError());
  const DWORD next = platform::win::NativeAttributesFor(basic.FileAttributes, attributes);
  if (!platform::win::HasAttributes(basic.FileAttributes, next)) {
    FILE_BASIC_INFO set{};
    set.FileAttributes = next == 0 ? FILE_ATTRIBUTE_NORMAL : next;
    if (!platform::sys::SetFileBasicInfo(Native(handle_), set)) return Fail(::GetLastError());
    // What the file system kept of it, read back.
    if (kept != nullptr && !platform::sys::GetFileBasicInfo(Native(handle_), &basic))
      return Fail(::GetLastError());
  }
  if (kept != nullptr) *kept = platform::win::EngineAttributes(basic.FileAttributes);
  last_error = 0;
  return true;
}

bool FileHandle::GetSize(uint64_t& size) {
  size = 0;
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  if (!platform::sys::GetFileInformationByHandle(Native(handle_), &info))
    return Fail(::GetLastError());
  size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

bool FileHandle::SetEndOfFile(uint64_t size) {
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  if (!platform::sys::SetFileSize(Native(handle_), size)) return Fail(::GetLastError());
  return true;
}

bool FileHandle::GetTimes(FileTime* creation, FileTime* access, FileTime* write) {
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  if (!platform::sys::GetFileInformationByHandle(Native(handle_), &info))
    return Fail(::GetLastError());
  if (creation) *creation = platform::win::FromFiletime(info.ftCreationTime);
  if (access) *access = platform::win::FromFiletime(info.ftLastAccessTime);
  if (write) *write = platform::win::FromFiletime(info.ftLastWriteTime);
  return true;
}

bool FileHandle::SetTimes(const FileTime* creation, const FileTime* access,
                          const FileTime* write) {
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  FILETIME c, a, w;
  if (creation) c = platform::win::ToFiletime(*creation);
  if (access) a = platform::win::ToFiletime(*access);
  if (write) w = platform::win::ToFiletime(*write);
  if (!platform::sys::SetFileTime(Native(handle_), creation ? &c : nullptr,
                                  access ? &a : nullptr, write ? &w : nullptr))
    return Fail(::GetLastError());
  return true;
}

// Windows writes a file's cached data back on its own; there is no call to start it.
void FileHandle::StartRead(uint64_t /*offset*/, uint64_t /*length*/) {}
void FileHandle::StartWriteBack(uint64_t /*offset*/, uint64_t /*length*/) {}
void FileHandle::FinishWriteBack(uint64_t /*offset*/, uint64_t /*length*/) {}

bool FileHandle::FlushData() {
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  if (!platform::sys::FlushFileBuffers(Native(handle_))) return Fail(::GetLastError());
  return true;
}
