// The single entry point for every file-system call of the engine.
//
// Each function behaves exactly as the POSIX call of the same name (result and errno).
// Before the call, an installed fault hook may fail it with an errno of its choice or act
// on the file system (make a file vanish or grow); tests use that to inject faults
// (platform/fault_hook.h). With no hook the cost is one atomic load.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::sys {

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t pread(int fd, void* buf, size_t count, off_t offset);
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset);
int ftruncate(int fd, off_t length);
int fstat(int fd, struct stat* st);
int stat(const char* path, struct stat* st);
int lstat(const char* path, struct stat* st);
// Looks: a folder opened only to look at entries in it (O_PATH), and an entry looked at
// from there (fstatat with AT_SYMLINK_NOFOLLOW). `shown` is the entry's whole path, for
// the fault hook.
int open_folder_for_looks(const char* path);
int lstat_at(int folder, const char* name, struct stat* st, const char* shown);
int fsync(int fd);
int fdatasync(int fd);
// Copies inside the kernel; a read of `in` and a write of `out` for the fault hook.
ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t count);
int sync_file_range(int fd, off_t offset, off_t count, unsigned int flags);
// posix_fadvise(2) with POSIX_FADV_WILLNEED, which returns the error number instead of
// setting errno; the fault hook's error is returned the same way.
int fadvise_willneed(int fd, off_t offset, off_t length);
int syncfs(int fd);
int rename(const char* from, const char* to);
int unlink(const char* path);
int rmdir(const char* path);
int mkdir(const char* path, mode_t mode);
int chmod(const char* path, mode_t mode);
// flock(2): advisory whole-file locks, released by the kernel when the descriptor closes.
int flock(int fd, int operation);
int futimens(int fd, const timespec times[2]);
int utimensat(const char* path, const timespec times[2]);
ssize_t getxattr(const char* path, const char* name, void* value, size_t size);
int setxattr(const char* path, const char* name, const void* value, size_t size);
int removexattr(const char* path, const char* name);
// The same on an open descriptor.
int fchmod(int fd, mode_t mode);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size);
int fsetxattr(int fd, const char* name, const void* value, size_t size);
int fremovexattr(int fd, const char* name);
int statvfs(const char* path, struct statvfs* st);
DIR* opendir(const char* path);
// readdir and closedir need no fault point of their own: a listing fails at opendir.
struct dirent* readdir(DIR* dir);
int closedir(DIR* dir);

}  // namespace platform::sys
