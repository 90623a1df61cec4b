#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/file_handle.h"
#include "platform/posix/sys.h"
#include "platform/text.h"

namespace platform {
namespace {

// The attribute bits that have no POSIX meaning live in this extended attribute.
constexpr const char* kAttrXattr = "user.plexor.attributes";
constexpr uint32_t kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

WinError Fail(WinError code) {
  SetLastError(code);
  return code;
}

WinError FailErrno() { return SetLastErrorFromErrno(); }

WinError Ok() {
  SetLastError(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

// Where attributes are read or set: a path (the entry itself when setting, never through a
// link) or an open descriptor, which saves the walk along the path.
struct Place {
  const char* path = nullptr;
  int fd = -1;
  bool bare = false;  // a file made by this open: it has no extended attribute to read
};

ssize_t GetXattr(const Place& at, void* value, size_t size) {
  return at.fd >= 0 ? sys::fgetxattr(at.fd, kAttrXattr, value, size)
                    : sys::getxattr(at.path, kAttrXattr, value, size);
}
int SetXattr(const Place& at, const void* value, size_t size) {
  return at.fd >= 0 ? sys::fsetxattr(at.fd, kAttrXattr, value, size)
                    : sys::setxattr(at.path, kAttrXattr, value, size);
}
int RemoveXattr(const Place& at) {
  return at.fd >= 0 ? sys::fremovexattr(at.fd, kAttrXattr) : sys::removexattr(at.path, kAttrXattr);
}
int Chmod(const Place& at, mode_t mode) {
  return at.fd >= 0 ? sys::fchmod(at.fd, mode) : sys::chmod(at.path, mode);
}

uint32_t StoredBits(const Place& at) {
  if (at.bare) return 0;
  uint8_t raw[4] = {};
  ssize_t n = GetXattr(at, raw, sizeof raw);
  if (n != 4) return 0;
  uint32_t v = raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24);
  return v & kStoredBits;
}

// The attributes of an entry of status `st` whose extended attribute holds `stored`.
uint32_t Attributes(const struct stat& st, uint32_t stored) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | stored;
  uint32_t attrs = stored;
  if ((st.st_mode & S_IWUSR) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

uint32_t AttributesFromStat(const Place& at, const struct stat& st) {
  return Attributes(st, StoredBits(at));
}

// Sets `attributes` on the entry at `at`, whose status is `st`. `changed` says whether
// anything had to be written; when not, `stored` holds the bits the entry already had.
WinError SetAttributesAt(const Place& at, const struct stat& st, uint32_t attributes,
                         bool& changed, uint32_t& stored_before) {
  changed = false;
  stored_before = 0;
  // Only files and folders carry attributes.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (attributes == FILE_ATTRIBUTE_NORMAL) attributes = 0;
  if (!S_ISDIR(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY)
                        ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                        : (mode | S_IWUSR);
    if (wanted != mode) {
      changed = true;
      if (Chmod(at, wanted) != 0) return FailErrno();
    }
  }
  uint32_t stored = attributes & kStoredBits;
  stored_before = StoredBits(at);
  if (stored == stored_before) return Ok();
  changed = true;
  if (stored == 0) {
    if (RemoveXattr(at) != 0 && errno != ENODATA && errno != ENOTSUP) return FailErrno();
    return Ok();
  }
  uint8_t raw[4] = {static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8),
                    static_cast<uint8_t>(stored >> 16), static_cast<uint8_t>(stored >> 24)};
  if (SetXattr(at, raw, sizeof raw) != 0) {
    // A file system without extended attributes keeps only what POSIX can say; the sync
    // reads the attributes back to find out.
    if (errno == ENOTSUP) return Ok();
    return FailErrno();
  }
  return Ok();
}

}  // namespace

std::string HostPath(std::u16string_view path) {
  auto host = DriveTable::Instance().Resolve(path);
  return host ? *host : std::string();
}

uint32_t GetHostAttributes(const std::string& host) {
  struct stat st{};
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (sys::stat(host.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  return AttributesFromStat(Place{host.c_str()}, st);
}

uint32_t GetFileAttributes(std::u16string_view path) { return GetHostAttributes(HostPath(path)); }

bool PathExists(std::u16string_view path, bool* is_folder) {
  if (is_folder != nullptr) *is_folder = false;
  std::string host = HostPath(path);
  struct stat st{};
  if (host.empty() || sys::stat(host.c_str(), &st) != 0) return false;
  if (is_folder != nullptr) *is_folder = S_ISDIR(st.st_mode);
  return true;
}

WinError SetHostAttributes(const std::string& host, uint32_t attributes) {
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // Attributes are set on the entry itself, never through a link: a link's destination
  // may lie outside the game folder.
  struct stat st{};
  if (sys::lstat(host.c_str(), &st) != 0) return FailErrno();
  bool changed = false;
  uint32_t stored_before = 0;
  return SetAttributesAt(Place{host.c_str()}, st, attributes, changed, stored_before);
}

WinError SetFileAttributes(std::u16string_view path, uint32_t attributes) {
  return SetHostAttributes(HostPath(path), attributes);
}

WinError CreateHostDirectoryTree(const std::string& host) {
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st{};
  if (sys::stat(host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(ERROR_ALREADY_EXISTS);
  }
  // Most often only the last element is missing (a game's folders are made top down).
  if (errno == ENOENT) {
    if (sys::mkdir(host.c_str(), 0777) == 0) return Ok();
    // ENOENT: a folder above is missing too; EEXIST: made meanwhile; both are seen to below.
    if (errno != ENOENT && errno != EEXIST) return FailErrno();
  }
  // Create each missing element from the top down.
  size_t pos = 1;
  while (true) {
    size_t next = host.find('/', pos);
    std::string part = host.substr(0, next);
    if (sys::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return FailErrno();
    struct stat pst{};
    if (sys::stat(part.c_str(), &pst) != 0) return FailErrno();
    if (!S_ISDIR(pst.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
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

WinError DeleteFile(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st{};
  if (sys::lstat(host.c_str(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (sys::unlink(host.c_str()) != 0) return FailErrno();
  return Ok();
}

WinError CopyFile(std::u16string_view from, std::u16string_view to, bool fail_if_exists,
                  bool flush) {
  std::string src = HostPath(from), dst = HostPath(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat dst_st{};
  if (sys::lstat(dst.c_str(), &dst_st) == 0) {
    if (fail_if_exists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst_st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  int in = sys::open(src.c_str(), O_RDONLY);
  if (in < 0) return FailErrno();
  struct stat st{};
  if (sys::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    WinError code = S_ISREG(st.st_mode) ? ErrorFromErrno(errno) : ERROR_ACCESS_DENIED;
    sys::close(in);
    return Fail(code);
  }
  std::string tmp = dst + ".plexor-copy";
  sys::unlink(tmp.c_str());
  int out = sys::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, (st.st_mode & 0777) | S_IWUSR);
  if (out < 0) {
    WinError code = ErrorFromErrno(errno);
    sys::close(in);
    return Fail(code);
  }
  // Inside the kernel where it can (no buffer of ours to fill and empty); through a buffer
  // where the file systems cannot (across them on older kernels, some FUSE ones).
  off_t offset = 0;
  WinError code = ERROR_SUCCESS;
  bool in_kernel = true;
  while (in_kernel) {
    off_t in_at = offset, out_at = offset;
    ssize_t n = sys::copy_file_range(in, &in_at, out, &out_at, 1u << 30);
    if (n > 0) {
      offset += n;
      continue;
    }
    if (n == 0 && offset >= st.st_size) break;  // the end of the source
    if (n == 0) {
      in_kernel = false;  // nothing copied short of the end: the buffer tries
      break;
    }
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
      in_kernel = false;  // what is copied so far stays; the buffer goes on from there
    else {
      code = ErrorFromErrno(errno);
      break;
    }
  }
  // A buffer the heap has at hand (below the size from which each block is a mapping of
  // its own, made page by page and given back at once): an index of some MiB costs a few
  // more reads, not a fault for every page of a new mapping.
  std::vector<char> buffer(in_kernel ? 0 : 64 << 10);
  while (!in_kernel && code == ERROR_SUCCESS) {
    ssize_t n = sys::pread(in, buffer.data(), buffer.size(), offset);
    if (n < 0) { code = ErrorFromErrno(errno); break; }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = sys::pwrite(out, buffer.data() + done, n - done, offset + done);
      if (w <= 0) { code = w < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL; break; }
      done += w;
    }
    if (code != ERROR_SUCCESS) break;
    offset += n;
  }
  if (code == ERROR_SUCCESS && flush && sys::fdatasync(out) != 0) code = ErrorFromErrno(errno);
  sys::close(in);
  if (sys::close(out) != 0 && code == ERROR_SUCCESS) code = ErrorFromErrno(errno);
  if (code == ERROR_SUCCESS && sys::rename(tmp.c_str(), dst.c_str()) != 0)
    code = ErrorFromErrno(errno);
  if (code != ERROR_SUCCESS) {
    sys::unlink(tmp.c_str());
    return Fail(code);
  }
  return Ok();
}

WinError MoveFile(std::u16string_view from, std::u16string_view to) {
  std::string src = HostPath(from), dst = HostPath(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (sys::rename(src.c_str(), dst.c_str()) != 0) return FailErrno();
  return Ok();
}

WinError ListDirectory(std::u16string_view path, std::vector<DirEntry>& entries) {
  entries.clear();
  std::string host = HostPath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return ListHostDirectory(host, entries);
}

WinError ListHostDirectory(const std::string& host, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* dir = sys::opendir(host.c_str());
  if (dir == nullptr) return FailErrno();
  while (struct dirent* d = sys::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = FromUtf8(d->d_name);
    bool is_dir = d->d_type == DT_DIR;
    if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      struct stat st{};
      std::string child = host + (host.back() == '/' ? "" : "/") + d->d_name;
      is_dir = sys::stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entry.attributes = is_dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    entries.push_back(std::move(entry));
  }
  sys::closedir(dir);
  return Ok();
}

bool DirectoryHasEntries(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  DIR* dir = sys::opendir(host.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* d = sys::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
      found = true;
      break;
    }
  }
  sys::closedir(dir);
  return found;
}

WinError SyncFileSystem(std::u16string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  int fd = sys::open(host.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return FailErrno();
  int r = sys::syncfs(fd);
  WinError code = r == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
  sys::close(fd);
  return code == ERROR_SUCCESS ? Ok() : Fail(code);
}

}  // namespace platform

bool FileHandle::SetAttributes(uint32_t attributes, uint32_t* kept) {
  using namespace platform;
  const int fd = static_cast<int>(handle_);
  struct stat st{};
  if (sys::fstat(fd, &st) != 0) return FailErrno(errno);
  // A file this handle made carries no stored bits yet: the look for them is spared (one
  // call per file of a game of many small files). What was set is always read back.
  const Place at{nullptr, fd, made_};
  bool changed = false;
  uint32_t stored_before = 0;
  if (WinError code = SetAttributesAt(at, st, attributes, changed, stored_before); code != 0) {
    last_error = code;
    return false;
  }
  if (kept) {
    // Unchanged, the file already had what was read above; otherwise read it back.
    if (!changed) {
      *kept = Attributes(st, stored_before);
    } else {
      if (sys::fstat(fd, &st) != 0) return FailErrno(errno);
      *kept = AttributesFromStat(Place{nullptr, fd}, st);
    }
  }
  last_error = 0;
  return true;
}
