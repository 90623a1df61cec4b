// The library's services over POSIX (see host.h).
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "format.h"
#include "host.h"

namespace zarquin {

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
    // An errno without a case of its own joins EIO in the general device error, so a failure is
    // never reported as 0.
    case EIO:
    default: return 1117;
  }
}

namespace {

// A link comes out as kOther only when `st` was filled without following it (lstat, or fstatat
// with AT_SYMLINK_NOFOLLOW); after a plain stat the kind would be the target's.
HostKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return HostKind::kFile;
  if (S_ISDIR(st.st_mode)) return HostKind::kFolder;
  return HostKind::kOther;
}

// The engine's rule: 0x10 for a folder, read-only (0x1) when the owner may not write a
// file, the hidden, system, archive, temporary and not-content-indexed bits from the
// extended attribute "user.plexor.attributes" (4 bytes, little-endian); 0x80 for a file
// with none of them.
uint32_t HostAttributes(const std::string& path, const struct stat& st) {
  // The mask keeps the stored value from setting 0x10 or 0x1, which come from the mode alone: a
  // stored 0x31 counts as 0x20.
  constexpr uint32_t kStoredBits = 0x2 | 0x4 | 0x20 | 0x100 | 0x2000;
  uint8_t raw[4] = {};
  uint32_t stored = 0;
  // A missing attribute, or one that is not exactly 4 bytes long, leaves `stored` at 0 and is not
  // an error.
  if (::getxattr(path.c_str(), "user.plexor.attributes", raw, sizeof raw) == 4)
    stored = (raw[0] | (raw[1] << 8) | (raw[2] << 16) | (uint32_t{raw[3]} << 24)) & kStoredBits;
  // Folders return before the owner's write bit is looked at: a folder of mode 0555 with a stored
  // 0x2 gives 0x12, without read-only.
  if (S_ISDIR(st.st_mode)) return kDirectoryAttribute | stored;
  uint32_t attributes = stored;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= 0x1;
  // A file of mode 0444 with a stored 0x20 gives 0x21; a writable one with nothing stored gives
  // 0x80.
  return attributes == 0 ? 0x80 : attributes;
}

// Clamps instead of letting the cast wrap: one second before 1970 gives 0, where a bare cast of -1
// would give 4294967295.
uint32_t WriteTimeSeconds(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  if (st.st_mtim.tv_sec > static_cast<time_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(st.st_mtim.tv_sec);
}

// The names of an open directory stream, "." and ".." left out; closes the stream.
std::vector<std::string> ReadNames(DIR* d) {
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    // The name is copied at once, because the next readdir may overwrite the entry.
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

}  // namespace

uint32_t ListFolder(const std::string& dir, std::vector<HostEntry>& entries, std::string& failed) {
  entries.clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    failed = dir;
    return ErrorFromErrno(errno);
  }
  for (std::string& name : ReadNames(d)) {
    // The root already ends in a slash: "/" and "a" give "/a", while "/srv" and "a" give "/srv/a".
    std::string host = dir + (dir == "/" ? "" : "/") + name;
    struct stat st{};
    // An entry that vanishes between the listing and this look fails the whole call; `entries`
    // then still holds those taken before it.
    if (::lstat(host.c_str(), &st) != 0) {
      failed = host;
      return ErrorFromErrno(errno);
    }
    HostEntry e;
    e.name = std::move(name);
    e.kind = KindOf(st);
    // getxattr follows links, so asking for a link would give the attributes of its target; other
    // entries keep 0.
    if (e.kind != HostKind::kOther) e.attributes = HostAttributes(host, st);
    e.size = e.kind == HostKind::kFile ? static_cast<uint64_t>(st.st_size) : 0;
    e.write_seconds = WriteTimeSeconds(st);
    entries.push_back(std::move(e));
  }
  return code::kOk;
}

uint32_t CheckFolder(const std::string& path) {
  struct stat st{};
  // stat follows links, so a dangling one gives ENOENT and counts as nothing there.
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? code::kPathNotFound : ErrorFromErrno(errno);
  return S_ISDIR(st.st_mode) ? code::kOk : code::kDirectory;
}

uint32_t MakeFolder(const std::string& path) {
  // EEXIST does not settle the matter, since a file or a link may hold the name; the lstat below
  // decides. Missing parents are not made.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
  return S_ISDIR(st.st_mode) ? code::kOk : code::kDirectory;
}

HostFile::~HostFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// Expects an object not yet open, as setting `handle_` closes nothing. Kind and size come from the
// descriptor, so they describe the file that was opened even if the path is renamed meanwhile.
uint32_t HostFile::Open(const std::string& path, bool no_follow) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // The code is taken before close, which may change errno.
    uint32_t rc = ErrorFromErrno(errno);
    ::close(fd);
    return rc;
  }
  handle_ = fd;
  regular_ = S_ISREG(st.st_mode);
  size_ = regular_ ? static_cast<uint64_t>(st.st_size) : 0;
  return code::kOk;
}

// pread takes its own offset and leaves the file position alone, so calls do not depend on each
// other. A partial read goes on where it stopped: 10 bytes wanted at 100 with 6 delivered leaves 4
// to read at 106.
uint32_t HostFile::ReadAt(uint64_t offset, size_t size, void* out) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    ssize_t n = ::pread(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    if (n == 0) return code::kFileCorrupt;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return code::kOk;
}

void HostFile::HintSequential() {
  ::posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

HostFolder::~HostFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

uint32_t HostFolder::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  handle_ = fd;
  path_ = path;
  return code::kOk;
}

uint32_t HostFolder::OpenChild(const HostFolder& parent, const std::string& name) {
  // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
  int fd = ::openat(static_cast<int>(parent.handle_), name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  handle_ = fd;
  path_ = parent.path_ + '/' + name;
  return code::kOk;
}

uint32_t HostFolder::List(std::vector<HostEntry>& entries) {
  entries.clear();
  // The stream takes over its descriptor and closedir closes it, so it gets a fresh one: `handle_`
  // stays open for OpenChild and Remove, and each listing starts at the first entry.
  int copy = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return ErrorFromErrno(errno);
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    uint32_t rc = ErrorFromErrno(errno);
    ::close(copy);
    return rc;
  }
  // The kind comes with the name from the listing; only a file system that does not give
  // it (DT_UNKNOWN) costs a look per entry.
  std::vector<std::pair<std::string, unsigned char>> listed;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") listed.emplace_back(std::move(name), e->d_type);
  }
  ::closedir(d);
  uint32_t rc = code::kOk;
  for (auto& [name, type] : listed) {
    HostEntry e;
    if (type == DT_REG) {
      e.kind = HostKind::kFile;
    } else if (type == DT_DIR) {
      e.kind = HostKind::kFolder;
    } else if (type != DT_UNKNOWN) {
      e.kind = HostKind::kOther;
    } else {
      struct stat st{};
      if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Unlike ListFolder, one failed look does not end the listing: the entry is left out, the
        // rest follow, and the first error is returned along with them.
        if (rc == code::kOk) rc = ErrorFromErrno(errno);
        continue;
      }
      e.kind = KindOf(st);
    }
    e.name = std::move(name);
    entries.push_back(std::move(e));
  }
  return rc;
}

uint32_t HostFolder::Remove(const std::string& name, bool folder) {
  if (::unlinkat(static_cast<int>(handle_), name.c_str(), folder ? AT_REMOVEDIR : 0) == 0)
    return code::kOk;
  // POSIX lets a folder that is not empty fail with either EEXIST or ENOTEMPTY; both must become
  // 145, not 183.
  return errno == EEXIST ? ErrorFromErrno(ENOTEMPTY) : ErrorFromErrno(errno);
}

uint32_t WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size) {
  FilePiece whole{data, size};
  return WriteFileAtomically(path, &whole, 1);
}

uint32_t WriteFileAtomically(const std::string& path, const FilePiece* pieces, size_t count,
                             bool flush) {
  static std::atomic<uint64_t> counter{0};
  size_t slash = path.rfind('/');
  // The folder to flush after the rename: "a.bin" gives ".", "/a.bin" gives "/", "/x/a.bin" gives
  // "/x".
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Process id and counter keep concurrent writers, even of the same `path`, on different
  // temporary names. Being in the same folder lets rename work, which cannot cross file systems.
  std::string tmp = path + ".zqtmp." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1));
  // With O_EXCL an existing file of that name makes the open fail, and the return below comes
  // before the unlink, so that file is neither overwritten nor removed.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
      // write may take fewer bytes than asked; the loop goes on with the rest of the piece.
      done += static_cast<size_t>(n);
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on a file
  // without its contents.
  if (rc == code::kOk && flush && ::fsync(fd) != 0) rc = ErrorFromErrno(errno);
  // close can be the first to report a failed write on some file systems, so its error also stops
  // the rename.
  if (::close(fd) != 0 && rc == code::kOk) rc = ErrorFromErrno(errno);
  // rename replaces `path` in one step: a reader opening it gets either the old file or the
  // complete new one.
  if (rc == code::kOk && ::rename(tmp.c_str(), path.c_str()) != 0) rc = ErrorFromErrno(errno);
  if (rc != code::kOk) {
    ::unlink(tmp.c_str());
    return rc;
  }
  if (!flush) return code::kOk;
  // The rename is durable only once the folder is.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return code::kOk;
}

// A failed allocation leaves `state_` null, which Start, Add and Finish each report as false.
Md5::Md5() : state_(EVP_MD_CTX_new()) {}

Md5::~Md5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

// Initialising again resets the context, so one object serves many digests: Start, any number of
// Adds, Finish, then Start again.
bool Md5::Start() {
  return state_ != nullptr &&
         EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_md5(), nullptr) == 1;
}

bool Md5::Add(const void* data, size_t size) {
  return state_ != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size) == 1;
}

bool Md5::Finish(uint8_t digest[16]) {
  unsigned int len = 0;
  return state_ != nullptr &&
         EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &len) == 1 && len == 16;
}

}  // namespace zarquin
