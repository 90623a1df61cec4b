/*
 * Puts a fault hook in front of the system's file calls. Except in readdir and closedir, a wrapper
 * first asks Fault; a nonzero answer ends it with that error before the system call is made. The
 * hook is given a path or a descriptor, with nullptr or -1 for the one that does not apply. Where
 * a loop retries on EINTR, the hook stands outside it, so an EINTR it injects reaches the caller.
 */
#include "platform/posix/sys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/thread_annotations.h"

namespace platform {

namespace sys {
namespace {
// 0 to go on; otherwise the errno the call fails with.
inline int Fault(SysOp op, const char* path, int fd) {
  FaultHook* hook = CurrentFaultHook();
  if (hook == nullptr) return 0;
  return (*hook)(op, path, fd);
}
// Returns from the enclosing function, so `fail` must be that function's own failure value: -1, or
// nullptr in opendir. The `if` scopes e_, which lets one function use the macro twice.
#define PLEXOR_FAULT(op, path, fd, fail) \
  if (int e_ = Fault(op, path, fd); e_ != 0) { errno = e_; return fail; }
}  // namespace

int open(const char* path, int flags, mode_t mode) {
  PLEXOR_FAULT(SysOp::Open, path, -1, -1);
  int fd;
  // O_CLOEXEC keeps the descriptor from leaking into a program started by exec. The leading :: is
  // needed, since a bare open here would be this wrapper.
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}
int close(int fd) {
  PLEXOR_FAULT(SysOp::Close, nullptr, fd, -1);
  // Not retried on EINTR: Linux has already released the number by then, and a second close could
  // hit a descriptor another thread just opened.
  return ::close(fd);
}
ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  PLEXOR_FAULT(SysOp::Read, nullptr, fd, -1);
  ssize_t r;
  do r = ::pread(fd, buf, count, offset);
  while (r < 0 && errno == EINTR);
  return r;
}
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  PLEXOR_FAULT(SysOp::Write, nullptr, fd, -1);
  ssize_t r;
  // Only a failure is retried, not a short count: if 1000 of 4096 bytes are written, 1000 is
  // returned and the caller must go on at offset + 1000.
  do r = ::pwrite(fd, buf, count, offset);
  while (r < 0 && errno == EINTR);
  return r;
}
int ftruncate(int fd, off_t length) {
  PLEXOR_FAULT(SysOp::Truncate, nullptr, fd, -1);
  return ::ftruncate(fd, length);
}
int fstat(int fd, struct stat* st) {
  PLEXOR_FAULT(SysOp::Stat, nullptr, fd, -1);
  return ::fstat(fd, st);
}
int stat(const char* path, struct stat* st) {
  PLEXOR_FAULT(SysOp::Stat, path, -1, -1);
  return ::stat(path, st);
}
int lstat(const char* path, struct stat* st) {
  PLEXOR_FAULT(SysOp::Stat, path, -1, -1);
  return ::lstat(path, st);
}
int open_folder_for_looks(const char* path) {
  PLEXOR_FAULT(SysOp::Stat, path, -1, -1);
  int fd;
  // An O_PATH descriptor cannot be read or listed, but it serves as the `folder` of lstat_at.
  // O_DIRECTORY makes anything but a folder fail with ENOTDIR.
  do fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}
int lstat_at(int folder, const char* name, struct stat* st, const char* shown) {
  PLEXOR_FAULT(SysOp::Stat, shown, -1, -1);
  return ::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW);
}
int fsync(int fd) {
  PLEXOR_FAULT(SysOp::Fsync, nullptr, fd, -1);
  return ::fsync(fd);
}
int fdatasync(int fd) {
  PLEXOR_FAULT(SysOp::Fsync, nullptr, fd, -1);
  return ::fdatasync(fd);
}
ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t count) {
  PLEXOR_FAULT(SysOp::Read, nullptr, in, -1);
  // The read is asked first; if it fails, the hook never sees the write.
  PLEXOR_FAULT(SysOp::Write, nullptr, out, -1);
  ssize_t r;
  // A non-null offset is advanced by the bytes copied, leaving that file's position alone. The
  // count may be short, and 0 means the end of `in`.
  do r = ::copy_file_range(in, in_offset, out, out_offset, count, 0);
  while (r < 0 && errno == EINTR);
  return r;
}
int sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) {
  PLEXOR_FAULT(SysOp::WriteBack, nullptr, fd, -1);
  return ::sync_file_range(fd, offset, count, flags);
}
int fadvise_willneed(int fd, off_t offset, off_t length) {
  if (int e = Fault(SysOp::ReadAhead, nullptr, fd); e != 0) return e;
  return ::posix_fadvise(fd, offset, length, POSIX_FADV_WILLNEED);
}
int syncfs(int fd) {
  PLEXOR_FAULT(SysOp::Fsync, nullptr, fd, -1);
  return ::syncfs(fd);
}
int rename(const char* from, const char* to) {
  PLEXOR_FAULT(SysOp::Rename, from, -1, -1);
  return ::rename(from, to);
}
int unlink(const char* path) {
  PLEXOR_FAULT(SysOp::Unlink, path, -1, -1);
  return ::unlink(path);
}
int rmdir(const char* path) {
  PLEXOR_FAULT(SysOp::Rmdir, path, -1, -1);
  return ::rmdir(path);
}
int mkdir(const char* path, mode_t mode) {
  PLEXOR_FAULT(SysOp::Mkdir, path, -1, -1);
  return ::mkdir(path, mode);
}
int chmod(const char* path, mode_t mode) {
  PLEXOR_FAULT(SysOp::Chmod, path, -1, -1);
  return ::chmod(path, mode);
}
int flock(int fd, int operation) {
  PLEXOR_FAULT(SysOp::Lock, nullptr, fd, -1);
  int r;
  // A signal during a blocking wait resumes the wait; with LOCK_NB a held lock gives EWOULDBLOCK,
  // which ends the loop.
  do r = ::flock(fd, operation);
  while (r < 0 && errno == EINTR);
  return r;
}
int futimens(int fd, const timespec times[2]) {
  PLEXOR_FAULT(SysOp::SetTimes, nullptr, fd, -1);
  return ::futimens(fd, times);
}
int utimensat(const char* path, const timespec times[2]) {
  PLEXOR_FAULT(SysOp::SetTimes, path, -1, -1);
  // Flags of 0 follow a symbolic link to its target.
  return ::utimensat(AT_FDCWD, path, times, 0);
}
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
  PLEXOR_FAULT(SysOp::Xattr, path, -1, -1);
  return ::getxattr(path, name, value, size);
}
int setxattr(const char* path, const char* name, const void* value, size_t size) {
  PLEXOR_FAULT(SysOp::Xattr, path, -1, -1);
  return ::setxattr(path, name, value, size, 0);
}
int removexattr(const char* path, const char* name) {
  PLEXOR_FAULT(SysOp::Xattr, path, -1, -1);
  return ::removexattr(path, name);
}
int fchmod(int fd, mode_t mode) {
  PLEXOR_FAULT(SysOp::Chmod, nullptr, fd, -1);
  return ::fchmod(fd, mode);
}
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  PLEXOR_FAULT(SysOp::Xattr, nullptr, fd, -1);
  return ::fgetxattr(fd, name, value, size);
}
int fsetxattr(int fd, const char* name, const void* value, size_t size) {
  PLEXOR_FAULT(SysOp::Xattr, nullptr, fd, -1);
  return ::fsetxattr(fd, name, value, size, 0);
}
int fremovexattr(int fd, const char* name) {
  PLEXOR_FAULT(SysOp::Xattr, nullptr, fd, -1);
  return ::fremovexattr(fd, name);
}
int statvfs(const char* path, struct statvfs* st) {
  PLEXOR_FAULT(SysOp::Statvfs, path, -1, -1);
  return ::statvfs(path, st);
}
DIR* opendir(const char* path) {
  PLEXOR_FAULT(SysOp::ListDir, path, -1, nullptr);
  return ::opendir(path);
}
// Null means either the end or an error; only an errno cleared beforehand tells them apart.
struct dirent* readdir(DIR* dir) { return ::readdir(dir); }
int closedir(DIR* dir) { return ::closedir(dir); }

}  // namespace sys
}  // namespace platform
