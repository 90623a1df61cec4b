/*
 * Looks at, removes and locks file system entries, and finds out whether a folder ignores letter
 * case. Functions taking a UTF-16 path first turn it into a host path with HostPath, where an
 * empty result means there is no such place, and errno values become WinError codes. Looks use
 * lstat, so a link is reported as itself, and a missing entry is a success that leaves the default
 * EntryInfo. EntryLooks keeps the last folder open to speed up looks at its neighbours, and
 * FolderLock holds its lock through an open descriptor.
 */
#include "platform/entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

// `folder` must not be empty, since back() is read. The test keeps "/" with "a" from becoming
// "//a".
std::string Child(const std::string& folder, const std::string& name) {
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

// Names in the folder at `host`, opened without following a link.
WinError ListNames(const std::string& host, std::vector<std::string>& names) {
  int fd = sys::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return ErrorFromErrno(errno);
  // On success the stream owns `fd` and closedir closes it; on failure it must be closed here,
  // after errno has been saved from being overwritten.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    WinError code = ErrorFromErrno(errno);
    sys::close(fd);
    return code;
  }
  while (struct dirent* d = sys::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
      names.emplace_back(d->d_name);
  }
  sys::closedir(dir);
  return ERROR_SUCCESS;
}

// Deletes depth first, because rmdir takes only an empty folder. A link is unlinked, never
// entered, and an entry already gone counts as removed. The first failure ends the work and leaves
// the rest in place.
WinError RemoveHost(const std::string& host) {
  struct stat st{};
  if (sys::lstat(host.c_str(), &st) != 0) return errno == ENOENT ? 0 : ErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return sys::unlink(host.c_str()) == 0 ? 0 : ErrorFromErrno(errno);
  std::vector<std::string> names;
  // The listing is complete and its stream closed before anything is deleted, so deletions cannot
  // disturb the reading and no descriptor stays open per level of recursion.
  if (WinError code = ListNames(host, names); code != 0) return code;
  for (const std::string& name : names)
    if (WinError code = RemoveHost(Child(host, name)); code != 0) return code;
  return sys::rmdir(host.c_str()) == 0 ? 0 : ErrorFromErrno(errno);
}

// Picks names fit for Compare: "123" flipped is still "123" and would tell nothing about case.
bool HasAsciiLetter(const std::string& name) {
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

std::string FlipCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name;
}

// kIgnore when the case-flipped spelling of `name` finds an entry in `folder` that the
// folder's listing `names` does not hold under that spelling: the file system matched it
// to `name` itself. Inode numbers cannot tell, since some file systems (FUSE) give each
// spelling a node of its own.
zarquin::NameCase Compare(const std::string& folder, const std::string& name,
                          const std::vector<std::string>& names) {
  // For "Data" this is "dATA". If that is found while the listing holds only "Data", case is
  // ignored; if the listing holds both, they are two entries and case matters.
  const std::string flipped = FlipCase(name);
  struct stat st{};
  if (sys::lstat(Child(folder, flipped).c_str(), &st) != 0) return zarquin::NameCase::kExact;
  for (const std::string& other : names)
    if (other == flipped) return zarquin::NameCase::kExact;  // a second entry of its own
  return zarquin::NameCase::kIgnore;
}

}  // namespace

WinError GetEntryInfo(std::u16string_view path, EntryInfo& info) {
  info = EntryInfo{};
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  return GetHostEntryInfo(host, info);
}

namespace {
void FromStat(const struct stat& st, EntryInfo& info) {
  if (S_ISREG(st.st_mode)) info.type = EntryType::kFile;
  else if (S_ISDIR(st.st_mode)) info.type = EntryType::kFolder;
  else if (S_ISLNK(st.st_mode)) info.type = EntryType::kLink;
  else info.type = EntryType::kOther;
  // st_size of a folder or link is not file content, so it is reported as 0.
  info.size = info.type == EntryType::kFile ? static_cast<uint64_t>(st.st_size) : 0;
  // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 means 4096
  // bytes. A sparse file can occupy less than its size.
  info.occupied = static_cast<uint64_t>(st.st_blocks) * 512u;
  info.links = static_cast<uint64_t>(st.st_nlink);
  info.write_seconds = st.st_mtim.tv_sec;
  info.device = static_cast<uint64_t>(st.st_dev);
}
}  // namespace

WinError GetHostEntryInfo(const std::string& host, EntryInfo& info) {
  info = EntryInfo{};
  struct stat st{};
  if (sys::lstat(host.c_str(), &st) != 0) {
    // ENOTDIR arises when a parent in the path is a file; nothing can exist below it, so it is
    // treated like a missing entry.
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;
    return ErrorFromErrno(errno);
  }
  FromStat(st, info);
  return ERROR_SUCCESS;
}

EntryLooks::EntryLooks() = default;

EntryLooks::~EntryLooks() {
  if (handle_ != -1) sys::close(static_cast<int>(handle_));
}

// Splits "/a/b/c" into the folder "/a/b" and the name "c", and opens the folder only when it
// differs from that of the previous look. Looks grouped by folder therefore gain the most.
WinError EntryLooks::Look(std::u16string_view path, EntryInfo& info) {
  info = EntryInfo{};
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  size_t slash = host.rfind('/');
  // Without a usable folder part or name (no slash, an entry directly below "/", a trailing slash)
  // the kept folder is left alone and the full path is used.
  if (slash == std::string::npos || slash == 0 || slash + 1 == host.size())
    return GetHostEntryInfo(host, info);
  std::string_view folder(host.data(), slash);
  if (folder != folder_) {
    if (handle_ != -1) sys::close(static_cast<int>(handle_));
    // Stored before the open, so that a failed open is remembered too and not repeated for each
    // name in the folder.
    folder_.assign(folder);
    handle_ = sys::open_folder_for_looks(folder_.c_str());
    // errno is valid only right after the failed open, so the reason is kept here for later looks.
    folder_missing_ = handle_ == -1 && (errno == ENOENT || errno == ENOTDIR);
  }
  // This answer is kept for as long as looks stay in the same folder; one created meanwhile is not
  // noticed until another folder has been looked at.
  if (folder_missing_) return ERROR_SUCCESS;
  // A folder that could not be opened for another reason: the look along the path gives
  // that reason.
  if (handle_ == -1) return GetHostEntryInfo(host, info);
  struct stat st{};
  if (sys::lstat_at(static_cast<int>(handle_), host.c_str() + slash + 1, &st, host.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;
    return ErrorFromErrno(errno);
  }
  FromStat(st, info);
  return ERROR_SUCCESS;
}

WinError RemoveEntry(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  return RemoveHost(host);
}

WinError RemoveEmptyFolder(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  // Unlike RemoveEntry, this fails on a folder with content and reports a missing one as an error.
  return sys::rmdir(host.c_str()) == 0 ? 0 : ErrorFromErrno(errno);
}

// Answers for a folder that may not exist yet by testing its nearest existing ancestor. kExact is
// also the answer when nothing can be found out.
zarquin::NameCase ProbeHostNameCase(const std::string& host_folder) {
  std::string dir = host_folder;
  if (dir.empty()) return zarquin::NameCase::kExact;
  struct stat st{};
  // A link does not count as a folder here, as ListNames would refuse to open it. "/mnt/new/x"
  // climbs to "/mnt/new", then "/mnt", and at the latest to "/".
  while (sys::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || dir == "/") return zarquin::NameCase::kExact;
    dir = slash == 0 ? std::string("/") : dir.substr(0, slash);
  }
  // A name already there answers without writing anything.
  std::vector<std::string> names;
  if (ListNames(dir, names) == 0) {
    for (const std::string& name : names)
      if (HasAsciiLetter(name)) return Compare(dir, name, names);
  }
  // Otherwise a probe file of our own, removed at once.
  static std::atomic<unsigned> probes{0};
  // Process id and counter keep probes of different processes and threads apart, and the letters
  // in the name give FlipCase something to change.
  std::string probe = ".plexor-case-probe-" + std::to_string(::getpid()) + "-" +
                      std::to_string(probes.fetch_add(1));
  int fd = sys::open(Child(dir, probe).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return zarquin::NameCase::kExact;
  sys::close(fd);
  // The probe must still exist during the comparison. The listing passed holds just its own name,
  // so a hit on the flipped spelling means kIgnore.
  zarquin::NameCase rule = Compare(dir, probe, {probe});
  sys::unlink(Child(dir, probe).c_str());
  return rule;
}

// Drops a lock already held, even if the new one then fails. It does not wait: a folder locked
// through another descriptor gives ERROR_LOCK_VIOLATION.
WinError FolderLock::TryLock(std::u16string_view path) {
  Unlock();
  std::string host = HostPath(path);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  int fd = sys::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return ErrorFromErrno(errno);
  if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A network file system may lock only files opened for writing (EBADF on a folder), or
    // not at all.
    WinError code = errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION
                    : (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP ||
                       errno == EINVAL)
                        ? ERROR_NOT_SUPPORTED
                        : ErrorFromErrno(errno);
    sys::close(fd);
    return code;
  }
  // The lock lasts as long as this descriptor is open, so it is kept until Unlock.
  handle_ = fd;
  return ERROR_SUCCESS;
}

void FolderLock::Unlock() {
  if (handle_ != -1) sys::close(static_cast<int>(handle_));  // closing releases the lock
  handle_ = -1;
}

// Compares device and inode of the held folder with what is at `path` now. If the folder was
// renamed and a new one made in its place, the lock is still held but the answer is false.
bool FolderLock::IsAt(std::u16string_view path) const {
  if (handle_ == -1) return false;
  std::string host = HostPath(path);
  struct stat held{}, now{};
  if (host.empty() || sys::fstat(static_cast<int>(handle_), &held) != 0 ||
      sys::lstat(host.c_str(), &now) != 0)
    return false;
  return held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace platform
