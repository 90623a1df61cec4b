// The library's services over Win32 (see host.h): wide-character calls on UTF-8 host
// paths, native attributes and handles, MD5 through CNG.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>

#include "format.h"
#include "host.h"
#include "zarquin/host_text.h"
#include "zarquin/long_path.h"
#include "zarquin/reparse_point.h"

namespace zarquin {
namespace {

// The attribute bits an index keeps besides the folder bit.
constexpr uint32_t kKeptBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A host path as the wide text of the system calls, with '\' separators, in its long form
// past the classic limit (on a drive and on a share alike).
std::wstring Wide(const std::string& host) {
  std::u16string text = HostToUtf16(host);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return LongWindowsPath(std::wstring(text.begin(), text.end()));
}

std::string HostName(const wchar_t* name) {
  return Utf16ToHost(reinterpret_cast<const char16_t*>(name));
}

uint32_t LastError() {
  DWORD e = ::GetLastError();
  return e == 0 ? code::kIoDevice : e;
}

// The reparse tag of the entry open as `h` (opened without following a link); 0 when it
// cannot be read.
DWORD TagOf(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ? tag.ReparseTag
                                                                                  : 0;
}

// The reparse tag of the entry at `path` itself; 0 when it cannot be read.
DWORD TagAt(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const DWORD tag = TagOf(h);
  ::CloseHandle(h);
  return tag;
}

// `tag` counts only for a reparse point: links (symbolic links, junctions) are other
// entries; a reparse point of another kind (a deduplicated file, a cloud placeholder) is
// the file or folder it looks like.
HostKind KindOf(DWORD attributes, DWORD tag) {
  if (IsLinkEntry(attributes, tag)) return HostKind::kOther;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HostKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return HostKind::kOther;
  return HostKind::kFile;
}

uint32_t IndexAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return kDirectoryAttribute | (attributes & kKeptBits & ~FILE_ATTRIBUTE_READONLY);
  uint32_t kept = attributes & kKeptBits;
  return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

uint32_t WriteSeconds(const FILETIME& ft) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
  uint64_t t = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  if (t < kUnixEpoch) return 0;
  uint64_t seconds = (t - kUnixEpoch) / 10000000ULL;
  return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

// Every entry of folder `dir` but "." and "..".
uint32_t Find(const std::wstring& dir, std::vector<WIN32_FIND_DATAW>& out) {
  out.clear();
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return LastError();
  do {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") out.push_back(data);
  } while (::FindNextFileW(find, &data));
  DWORD end = ::GetLastError();
  ::FindClose(find);
  return end == ERROR_NO_MORE_FILES ? code::kOk : end;
}

HostEntry EntryOf(const WIN32_FIND_DATAW& data) {
  HostEntry e;
  e.name = HostName(data.cFileName);
  e.kind = KindOf(data.dwFileAttributes, data.dwReserved0);  // a listing gives the tag there
  if (e.kind == HostKind::kFile)
    e.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  e.attributes = IndexAttributes(data.dwFileAttributes);
  e.write_seconds = WriteSeconds(data.ftLastWriteTime);
  return e;
}

}  // namespace

uint32_t ListFolder(const std::string& dir, std::vector<HostEntry>& entries, std::string& failed) {
  entries.clear();
  std::vector<WIN32_FIND_DATAW> found;
  uint32_t rc = Find(Wide(dir), found);
  if (rc != code::kOk) {
    failed = dir;
    return rc;
  }
  for (const WIN32_FIND_DATAW& data : found) entries.push_back(EntryOf(data));
  return code::kOk;
}

uint32_t CheckFolder(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? code::kPathNotFound
                                                                  : LastError();
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? code::kOk : code::kDirectory;
}

uint32_t MakeFolder(const std::string& path) {
  std::wstring wide = Wide(path);
  if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return LastError();
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  bool real_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                     !((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                       IsLinkEntry(attributes, TagAt(wide)));
  return real_folder ? code::kOk : code::kDirectory;
}

HostFile::~HostFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

uint32_t HostFile::Open(const std::string& path, bool no_follow) {
  const std::wstring wide = Wide(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // The attributes and the size by two light queries (the fuller
  // GetFileInformationByHandle also asks the volume for its serial number, a round trip
  // through Wine's mount manager); the identity only where a file is opened again.
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    uint32_t rc = LastError();
    ::CloseHandle(h);
    return rc;
  }
  const bool reparse = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  HostKind kind = KindOf(basic.FileAttributes, reparse ? TagOf(h) : 0);
  if (no_follow && reparse && kind == HostKind::kFile) {
    // A file with a reparse point of its own (deduplicated, a cloud placeholder) opened as
    // itself shows the reparse point's data: it is opened again the ordinary way, through
    // the driver that serves its data, and must still be the same file.
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
      uint32_t rc = LastError();
      ::CloseHandle(h);
      return rc;
    }
    HANDLE again = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    BY_HANDLE_FILE_INFORMATION same;
    const bool ok = again != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(again, &same) &&
                    ::GetFileInformationByHandleEx(again, FileStandardInfo, &standard,
                                                   sizeof standard);
    const uint32_t rc = ok ? code::kOk : LastError();
    ::CloseHandle(h);
    if (!ok) {
      if (again != INVALID_HANDLE_VALUE) ::CloseHandle(again);
      return rc;
    }
    h = again;
    if (same.dwVolumeSerialNumber != info.dwVolumeSerialNumber ||
        same.nFileIndexHigh != info.nFileIndexHigh || same.nFileIndexLow != info.nFileIndexLow)
      kind = HostKind::kOther;  // replaced in between: not read
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  regular_ = ::GetFileType(h) == FILE_TYPE_DISK && kind == HostKind::kFile;
  size_ = regular_ ? static_cast<uint64_t>(standard.EndOfFile.QuadPart) : 0;
  return code::kOk;
}

uint32_t HostFile::ReadAt(uint64_t offset, size_t size, void* out) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), p, want, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return code::kFileCorrupt;
      return LastError();
    }
    if (got == 0) return code::kFileCorrupt;
    p += got;
    size -= got;
    offset += got;
  }
  return code::kOk;
}

// Windows takes the read-ahead hint only when a file is opened; the cache manager's own
// detection of sequential reads does the rest.
void HostFile::HintSequential() {}

HostFolder::~HostFolder() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {
// Opens a folder handle that keeps the folder from being renamed or removed while the walk
// is inside it (no FILE_SHARE_DELETE); with `no_follow` a link is opened as itself.
uint32_t OpenFolderHandle(const std::wstring& path, bool no_follow, intptr_t& handle) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS |
                               (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // Its attributes alone: GetFileInformationByHandle would also ask the volume for its
  // serial number, a round trip through Wine's mount manager for every folder walked.
  FILE_BASIC_INFO basic{};
  uint32_t rc = code::kOk;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) rc = LastError();
  else if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           IsLinkEntry(basic.FileAttributes, TagOf(h)))
    rc = ERROR_CANT_RESOLVE_FILENAME;
  else if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) rc = code::kPathNotFound;
  if (rc != code::kOk) {
    ::CloseHandle(h);
    return rc;
  }
  handle = reinterpret_cast<intptr_t>(h);
  return code::kOk;
}
}  // namespace

uint32_t HostFolder::Open(const std::string& path) {
  std::wstring wide = Wide(path);
  uint32_t rc = OpenFolderHandle(wide, /*no_follow=*/false, handle_);
  if (rc == code::kOk) path_ = path;
  return rc;
}

uint32_t HostFolder::OpenChild(const HostFolder& parent, const std::string& name) {
  std::string path = parent.path_ + '\\' + name;
  uint32_t rc = OpenFolderHandle(Wide(path), /*no_follow=*/true, handle_);
  if (rc == code::kOk) path_ = std::move(path);
  return rc;
}

uint32_t HostFolder::List(std::vector<HostEntry>& entries) {
  entries.clear();
  std::vector<WIN32_FIND_DATAW> found;
  uint32_t rc = Find(Wide(path_), found);
  for (const WIN32_FIND_DATAW& data : found) entries.push_back(EntryOf(data));
  return rc;
}

uint32_t HostFolder::Remove(const std::string& name, bool folder) {
  std::wstring path = Wide(path_ + '\\' + name);
  if (folder) return ::RemoveDirectoryW(path.c_str()) ? code::kOk : LastError();
  if (::DeleteFileW(path.c_str())) return code::kOk;
  uint32_t rc = LastError();
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (rc != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES) return rc;
  // A link to a folder (or a junction) is removed as a folder, which removes the link only.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ::RemoveDirectoryW(path.c_str()) ? code::kOk : LastError();
  // A read-only file goes as on POSIX, where the folder's rights decide.
  if ((attributes & FILE_ATTRIBUTE_READONLY) &&
      ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::DeleteFileW(path.c_str())) return code::kOk;
    rc = LastError();
    ::SetFileAttributesW(path.c_str(), attributes);
  }
  return rc;
}

uint32_t WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size) {
  FilePiece whole{data, size};
  return WriteFileAtomically(path, &whole, 1);
}

uint32_t WriteFileAtomically(const std::string& path, const FilePiece* pieces, size_t count,
                             bool flush) {
  static std::atomic<uint64_t> counter{0};
  std::string tmp = path + ".zqtmp." + std::to_string(::GetCurrentProcessId()) + "." +
                    std::to_string(counter.fetch_add(1));
  std::wstring wide_tmp = Wide(tmp);
  HANDLE h = ::CreateFileW(wide_tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  uint32_t rc = code::kOk;
  for (size_t p = 0; p < count && rc == code::kOk; ++p) {
    size_t done = 0;
    while (done < pieces[p].size) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(pieces[p].size - done, 1u << 30));
      DWORD wrote = 0;
      if (!::WriteFile(h, pieces[p].data + done, want, &wrote, nullptr)) {
        rc = LastError();
        break;
      }
      done += wrote;
    }
  }
  if (rc == code::kOk && flush && !::FlushFileBuffers(h)) rc = LastError();
  if (!::CloseHandle(h) && rc == code::kOk) rc = LastError();
  // The rename is written through (unless the caller flushes), so it is on the disk when
  // the call returns.
  const DWORD move_flags = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
  if (rc == code::kOk && !::MoveFileExW(wide_tmp.c_str(), Wide(path).c_str(), move_flags))
    rc = LastError();
  if (rc != code::kOk) ::DeleteFileW(wide_tmp.c_str());
  return rc;
}

namespace {
// The provider is opened once per process and kept.
BCRYPT_ALG_HANDLE Md5Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
      h = nullptr;
    return h;
  }();
  return provider;
}
}  // namespace

Md5::Md5() = default;

Md5::~Md5() {
  if (state_ != nullptr) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

bool Md5::Start() {
  if (state_ != nullptr) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
  state_ = nullptr;
  BCRYPT_ALG_HANDLE provider = Md5Provider();
  if (provider == nullptr) return false;
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &h, nullptr, 0, nullptr, 0, 0))) return false;
  state_ = h;
  return true;
}

bool Md5::Add(const void* data, size_t size) {
  if (state_ == nullptr) return false;
  auto* p = static_cast<uint8_t*>(const_cast<void*>(data));
  while (size > 0) {
    ULONG n = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), p, n, 0)))
      return false;
    p += n;
    size -= n;
  }
  return true;
}

bool Md5::Finish(uint8_t digest[16]) {
  if (state_ == nullptr) return false;
  bool ok = BCRYPT_SUCCESS(
      ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest, 16, 0));
  ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
  state_ = nullptr;
  return ok;
}

}  // namespace zarquin
