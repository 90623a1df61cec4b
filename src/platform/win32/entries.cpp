#include "platform/entries.h"

#include <atomic>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/thread_annotations.h"
#include "platform/time_util.h"
#include "zarquin/long_path.h"
#include "zarquin/name_rule.h"
// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/remove.h"
#include "platform/win32/sys.h"

namespace platform {
namespace {

// The path of `name` in `folder`, in its long form once it passes the classic limit (a
// tree being removed may go deeper than its top).
std::wstring Child(const std::wstring& folder, const std::wstring& name) {
  return zarquin::LongWindowsPath(folder + (folder.back() == L'\\' ? L"" : L"\\") + name);
}

bool Missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Names in the folder at `path` (a real folder: a link is not listed through).
WinError ListNames(const std::wstring& path, std::vector<std::wstring>& names) {
  WIN32_FIND_DATAW data;
  HANDLE find = sys::FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError();
  do {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name);
  } while (::FindNextFileW(find, &data));
  WinError code = ::GetLastError();
  ::FindClose(find);
  return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
}

WinError RemoveHost(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(path, &data))
    return Missing(::GetLastError()) ? 0 : ::GetLastError();
  DWORD attributes = data.dwFileAttributes;
  bool real_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkAt(path, attributes);
  if (!real_folder) return DeleteHostFile(path, attributes);
  std::vector<std::wstring> names;
  if (WinError code = ListNames(path, names); code != 0) return code;
  for (const std::wstring& name : names)
    if (WinError code = RemoveHost(Child(path, name)); code != 0) return code;
  return sys::RemoveDirectoryW(path) ? 0 : ::GetLastError();
}

bool HasAsciiLetter(const std::wstring& name) {
  for (wchar_t c : name)
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return true;
  return false;
}

std::wstring FlipCase(std::wstring name) {
  for (wchar_t& c : name) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
  return name;
}

// kIgnore when the case-flipped spelling of `name` finds an entry in `folder` that the
// listing `names` does not hold under that spelling: the file system matched it to `name`.
zarquin::NameCase Compare(const std::wstring& folder, const std::wstring& name,
                          const std::vector<std::wstring>& names) {
  const std::wstring flipped = FlipCase(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(Child(folder, flipped), &data)) return zarquin::NameCase::kExact;
  for (const std::wstring& other : names)
    if (other == flipped) return zarquin::NameCase::kExact;  // a second entry of its own
  return zarquin::NameCase::kIgnore;
}

// Folder locks held by this process: a named mutex can be taken again by its owner
// thread, while a second lock on the same folder must fail as it does on Linux.
Mutex g_held_mutex;
std::set<std::wstring> g_held GUARDED_BY(g_held_mutex);

}  // namespace

WinError GetEntryInfo(std::u16string_view path, EntryInfo& info) {
  info = EntryInfo{};
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  return GetHostEntryInfo(host, info);
}

// The entries of one folder as its listing gave them, by their exact names, and the keys
// of all its names ignoring case.
struct EntryLooks::Listing {
  struct Listed {
    EntryInfo info;
    bool by_path = false;  // a reparse point: its tag decides, read by path
  };
  std::unordered_map<std::wstring, Listed> entries;
  std::unordered_set<std::u16string> keys;
};

namespace {

std::u16string CaseKey(std::wstring_view name) {
  return zarquin::NameKey(
      std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()),
      zarquin::NameCase::kIgnore);
}

// One entry of a listing as GetHostEntryInfo would tell it; a reparse point is left to a
// look by path.
void FromListing(const FILE_FULL_DIR_INFO& e, EntryInfo& info, bool& by_path) {
  const DWORD a = e.FileAttributes;
  by_path = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (a & FILE_ATTRIBUTE_DIRECTORY) info.type = EntryType::kFolder;
  else if (a & FILE_ATTRIBUTE_DEVICE) info.type = EntryType::kOther;
  else info.type = EntryType::kFile;
  info.write_seconds = UnixSecondsFromFileTime(static_cast<uint64_t>(e.LastWriteTime.QuadPart));
  info.links = 1;
  if (info.type != EntryType::kFile) return;
  info.size = static_cast<uint64_t>(e.EndOfFile.QuadPart);
  info.occupied = static_cast<uint64_t>(e.AllocationSize.QuadPart);
  info.links = 0;  // a listing holds no link count
}

}  // namespace

EntryLooks::EntryLooks() = default;
EntryLooks::~EntryLooks() = default;

WinError EntryLooks::Look(std::u16string_view path, EntryInfo& info) {
  info = EntryInfo{};
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  // A drive's own folder, or an entry right below it, is looked at by path.
  const size_t slash = host.find_last_of("\\/");
  if (slash == std::string::npos || slash < 3 || slash + 1 == host.size())
    return GetHostEntryInfo(host, info);
  std::string_view folder(host.data(), slash);
  if (folder != folder_) {
    folder_.assign(folder);
    listing_.reset();
    auto listing = std::make_unique<Listing>();
    WinError code = sys::ListFolderEntries(win::Wide(folder_), [&](const FILE_FULL_DIR_INFO& e) {
      std::wstring name(e.FileName, e.FileNameLength / sizeof(wchar_t));
      if (name == L"." || name == L"..") return;
      Listing::Listed listed;
      FromListing(e, listed.info, listed.by_path);
      listing->keys.insert(CaseKey(name));
      listing->entries.emplace(std::move(name), listed);
    });
    folder_missing_ = Missing(code);
    if (code == 0) listing_ = std::move(listing);
  }
  if (folder_missing_) return ERROR_SUCCESS;
  // A folder that could not be listed for another reason (a file where the folder belongs,
  // no right to list it): the look along the path gives what it gives.
  if (!listing_) return GetHostEntryInfo(host, info);
  const std::wstring name = win::Wide(std::string_view(host).substr(slash + 1));
  auto found = listing_->entries.find(name);
  if (found != listing_->entries.end()) {
    if (found->second.by_path) return GetHostEntryInfo(host, info);
    info = found->second.info;
    return ERROR_SUCCESS;
  }
  // Listed under another spelling only: whether the system takes this one for it is the
  // file system's rule, which the look by path follows.
  if (listing_->keys.count(CaseKey(name)) != 0) return GetHostEntryInfo(host, info);
  return ERROR_SUCCESS;
}

WinError GetHostEntryInfo(const std::string& host, EntryInfo& info) {
  info = EntryInfo{};
  std::wstring wide = win::Wide(host);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(wide, &data)) {
    DWORD code = ::GetLastError();
    return Missing(code) ? ERROR_SUCCESS : code;
  }
  DWORD a = data.dwFileAttributes;
  // A reparse point that is no link (a deduplicated file, a cloud placeholder) is the file
  // or folder it looks like.
  if (IsLinkAt(wide, a)) info.type = EntryType::kLink;
  else if (a & FILE_ATTRIBUTE_DIRECTORY) info.type = EntryType::kFolder;
  else if (a & FILE_ATTRIBUTE_DEVICE) info.type = EntryType::kOther;
  else info.type = EntryType::kFile;
  info.write_seconds = UnixSecondsFromFileTime(win::FromFiletime(data.ftLastWriteTime));
  info.links = 1;
  if (info.type != EntryType::kFile) return ERROR_SUCCESS;
  info.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // The names of the file, from the file itself (never through a link).
  // One query gives the link count and the space the file occupies. (The fuller
  // GetFileInformationByHandle also asks the volume for its serial number, which costs
  // Wine a millisecond per file.)
  HANDLE h = sys::OpenForInformation(wide, FILE_FLAG_OPEN_REPARSE_POINT);
  FILE_STANDARD_INFO standard;
  bool known = h != INVALID_HANDLE_VALUE && sys::GetFileStandardInfo(h, &standard);
  // Without its link count a file cannot be told apart from one hard-linked from outside
  // the game: the entry is not judged, as when lstat fails on Linux.
  DWORD code = known ? 0 : ::GetLastError();
  if (h != INVALID_HANDLE_VALUE) sys::CloseHandle(h);
  if (!known) {
    info = EntryInfo{};
    return Missing(code) ? ERROR_SUCCESS : code;
  }
  info.links = standard.NumberOfLinks;
  info.occupied = static_cast<uint64_t>(standard.AllocationSize.QuadPart);
  return ERROR_SUCCESS;
}

WinError RemoveEntry(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  return RemoveHost(win::Wide(host));
}

WinError RemoveEmptyFolder(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  std::wstring wide = win::Wide(host);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!sys::GetFileAttributesExW(wide, &data)) return ::GetLastError();
  // Only a real folder: removing a link to one would be removing the link.
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsLinkAt(wide, data.dwFileAttributes))
    return ERROR_PATH_NOT_FOUND;
  return sys::RemoveDirectoryW(wide) ? 0 : ::GetLastError();
}

zarquin::NameCase ProbeHostNameCase(const std::string& host_folder) {
  if (host_folder.empty()) return zarquin::NameCase::kExact;
  std::wstring dir = win::Wide(host_folder);
  WIN32_FILE_ATTRIBUTE_DATA data;
  while (!sys::GetFileAttributesExW(dir, &data) ||
         !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    size_t slash = dir.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == dir.size()) return zarquin::NameCase::kExact;
    dir = dir.substr(0, slash == 2 && dir[1] == L':' ? 3 : slash);
  }
  // A name already there answers without writing anything.
  std::vector<std::wstring> names;
  if (ListNames(dir, names) == 0) {
    for (const std::wstring& name : names)
      if (HasAsciiLetter(name)) return Compare(dir, name, names);
  }
  // Otherwise a probe file of our own, removed at once.
  static std::atomic<unsigned> probes{0};
  std::wstring probe = L".plexor-case-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(probes.fetch_add(1));
  HANDLE h = sys::CreateFileW(Child(dir, probe), GENERIC_WRITE, 0, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return zarquin::NameCase::kExact;
  sys::CloseHandle(h);
  zarquin::NameCase rule = Compare(dir, probe, {probe});
  sys::DeleteFileW(Child(dir, probe));
  return rule;
}

namespace {

// The name of the lock of the real folder at `host`: from the folder's identity, the
// volume's serial number and the folder's file index, the same whichever path leads to it.
// `look` opens it only to read that identity again (a look, as lstat is on Linux); the
// lock's own open is an open, as the one the lock is held on is on Linux.
WinError FolderLockName(const std::string& host, bool look, std::wstring& lock_name) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE folder =
      look ? sys::OpenForInformation(win::Wide(host), flags)
           : sys::CreateFileW(win::Wide(host), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING, flags);
  if (folder == INVALID_HANDLE_VALUE) return ::GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = sys::GetFileInformationByHandle(folder, &info);
  WinError code = ok ? 0 : ::GetLastError();
  const bool link = ok && IsLinkHandle(folder, info.dwFileAttributes);
  sys::CloseHandle(folder);
  if (!ok) return code;
  if (link) return ERROR_CANT_RESOLVE_FILENAME;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
  wchar_t name[96];
  swprintf(name, 96, L"Global\\plexor-folder-%08lx-%08lx%08lx",
           static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh),
           static_cast<unsigned long>(info.nFileIndexLow));
  lock_name = name;
  return ERROR_SUCCESS;
}

}  // namespace

WinError FolderLock::TryLock(std::u16string_view path) {
  Unlock();
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  std::wstring name;
  if (WinError code = FolderLockName(host, false, name); code != ERROR_SUCCESS) return code;
  {
    MutexLock lock(&g_held_mutex);
    if (g_held.count(name) != 0) return ERROR_LOCK_VIOLATION;
    HANDLE mutex = sys::CreateMutexW(name);
    if (mutex == nullptr) {
      // A holder of another user (an elevated sync) may have made the mutex so that this
      // user may not open it: the folder is held all the same.
      const DWORD error = ::GetLastError();
      return error == ERROR_ACCESS_DENIED ? ERROR_LOCK_VIOLATION : error;
    }
    // An abandoned mutex (its holder died) is taken over: the kernel released it.
    DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      return waited == WAIT_TIMEOUT ? ERROR_LOCK_VIOLATION : ::GetLastError();
    }
    g_held.insert(name);
    handle_ = reinterpret_cast<intptr_t>(mutex);
    name_ = name;
  }
  return ERROR_SUCCESS;
}

bool FolderLock::IsAt(std::u16string_view path) const {
  if (handle_ == -1) return false;
  std::string host = HostPath(path);
  std::wstring name;
  return !host.empty() && FolderLockName(host, true, name) == ERROR_SUCCESS && name == name_;
}

void FolderLock::Unlock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  MutexLock lock(&g_held_mutex);
  g_held.erase(name_);
  handle_ = -1;
  name_.clear();
}

}  // namespace platform
