/*
 * Reads exact byte ranges, replaces whole files by way of a temporary file, and derives
 * Windows-style attributes and write times from POSIX file metadata. The reading and writing
 * functions report failures as Windows error codes, mapped from errno in one place.
 */
#include "host.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "format.h"

namespace zarquin {

// Many errno values share a code, so the mapping cannot be reversed. Values without a case become
// 1117, so no failure turns into 0.
uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EMFILE:
    case ENFILE: return 4;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EROFS: return 19;
    case ENODEV:
    case ENXIO:
    case ESTALE: return 21;
    case EBUSY:
    case ETXTBSY: return 32;
    case EWOULDBLOCK: return 33;
    case EOPNOTSUPP: return 50;
    case EEXIST: return 183;
    case EINVAL: return 87;
    case ENOSPC:
    case EDQUOT: return 112;
    case ENOTEMPTY: return 145;
    case ENAMETOOLONG: return 206;
    case EFBIG: return 223;
    case ECANCELED: return 995;
    case ELOOP: return 1921;
    case EIO:
    default: return 1117;
  }
}

// Loops because pread may return fewer bytes than asked. On failure part of `out` may already be
// overwritten.
uint32_t ReadExactly(int fd, uint64_t offset, size_t size, void* out) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    // End of file before `size` bytes: the file is shorter than the caller expected.
    if (n == 0) return code::kFileCorrupt;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return code::kOk;
}

uint32_t WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size) {
  FilePiece whole{data, size};
  return WriteFileAtomically(path, &whole, 1);
}

uint32_t WriteFileAtomically(const std::string& path, const FilePiece* pieces, size_t count) {
  // Together with the process id this keeps the temporary names of concurrent writers apart.
  static std::atomic<uint64_t> counter{0};
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Placed beside the target, since rename cannot cross file systems.
  std::string tmp = path + ".zqtmp." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // With O_CREAT, ENOENT points to a missing folder, not a missing file.
  if (fd < 0) return errno == ENOENT ? code::kPathNotFound : ErrorFromErrno(errno);
  uint32_t rc = code::kOk;
  for (size_t p = 0; p < count && rc == code::kOk; ++p) {
    size_t done = 0;
    while (done < pieces[p].size) {
      ssize_t n = ::write(fd, pieces[p].data + done, pieces[p].size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        rc = ErrorFromErrno(errno);
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  // Synced before the rename, or a crash could leave the final name on incomplete data.
  if (rc == code::kOk && ::fsync(fd) != 0) rc = ErrorFromErrno(errno);
  if (::close(fd) != 0 && rc == code::kOk) rc = ErrorFromErrno(errno);
  if (rc == code::kOk && ::rename(tmp.c_str(), path.c_str()) != 0) rc = ErrorFromErrno(errno);
  if (rc != code::kOk) {
    ::unlink(tmp.c_str());
    return rc;
  }
  // The rename is durable only once the folder is.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures here are not reported, as the new file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return code::kOk;
}

uint32_t HostAttributes(const std::string& path, const struct stat& st) {
  constexpr uint32_t kStoredBits = 0x2 | 0x4 | 0x20 | 0x100 | 0x2000;
  uint8_t raw[4] = {};
  uint32_t stored = 0;
  // A missing value or one not exactly 4 bytes long leaves `stored` at 0.
  if (::getxattr(path.c_str(), "user.plexor.attributes", raw, sizeof raw) == 4)
    stored = (raw[0] | (raw[1] << 8) | (raw[2] << 16) | (uint32_t{raw[3]} << 24)) & kStoredBits;
  if (S_ISDIR(st.st_mode)) return kDirectoryAttribute | stored;
  uint32_t attributes = stored;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= 0x1;
  // 0x80 means "no other attribute" and is used only alone.
  return attributes == 0 ? 0x80 : attributes;
}

uint32_t WriteTimeSeconds(const struct stat& st) {
  // Times outside the 32-bit range are clamped, not wrapped.
  if (st.st_mtim.tv_sec < 0) return 0;
  if (st.st_mtim.tv_sec > static_cast<time_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(st.st_mtim.tv_sec);
}

}  // namespace zarquin
