/*
 * Gives a POSIX descriptor the manner of a Win32 file. OpenResolved translates access and
 * disposition into open flags and stores the descriptor only once it is known to be a regular
 * file; the other operations need that descriptor and check for kNoHandle first. Read and Write
 * name their offset in each call, so they share no file position. Methods returning bool report
 * failures through Fail, which records the code, while Read and Write return the code itself.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/posix/sys.h"
#include "platform/time_util.h"

// Returns false so that a caller can record the error and leave in one statement.
bool FileHandle::Fail(WinError code) {
  last_error = code;
  platform::SetLastError(last_error);
  return false;
}

bool FileHandle::FailErrno(int err) { return Fail(platform::ErrorFromErrno(err)); }

// Also clears last_error and path, so a caller that needs either must read it first. Closing twice
// does no harm, as handle_ is reset.
void FileHandle::Close() {
  if (handle_ != kNoHandle) platform::sys::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  made_ = false;
  size_at_open_ = 0;
  last_error = 0;
  path.clear();
}

// Expects a closed object: handle_ is overwritten without closing what it held. On failure
// handle_, path and size_at_open_ keep their values.
bool FileHandle::OpenResolved(const std::string& host, const std::u16string& file,
                              uint32_t access, uint32_t /*share*/, uint32_t disposition,
                              uint32_t flags) {
  int oflags = 0;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  // Asking for neither read nor write still opens for reading, which is enough for size and times.
  oflags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    // O_EXCL makes the open fail if the name exists, even as a link.
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    // Without O_CREAT a missing file is an error, as it is for dispositions that reach the
    // default.
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: break;
  }
  // With O_NOFOLLOW a link as the last element makes the open fail; the link itself is not opened.
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) oflags |= O_NOFOLLOW;
  // A FIFO or a device where a file was expected must never block the open; on a regular
  // file O_NONBLOCK changes nothing.
  oflags |= O_NONBLOCK;
  int fd = platform::sys::open(host.c_str(), oflags, 0666);
  if (fd < 0) return FailErrno(errno);
  struct stat st{};
  // A file this call made (O_CREAT with O_EXCL) is a new, empty regular file: no look.
  const bool made = (oflags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if (made) {
    // The rest of `st` is zero, so size_at_open_ becomes 0, which is right for a new file.
    st.st_mode = S_IFREG;
  } else if (platform::sys::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    platform::sys::close(fd);
    return FailErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    // Only regular files are read or written: never a folder, FIFO, socket or device.
    platform::sys::close(fd);
    return FailErrno(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  }
  if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  made_ = made;
  size_at_open_ = static_cast<uint64_t>(st.st_size);
  last_error = 0;
  path = file;
  return true;
}

// Repeats short reads until the buffer is full or the file ends. Reading 64 bytes at offset 80 of
// a 100-byte file succeeds with bytes_read 20, so callers must check the count. After an error it
// tells how much arrived before.
WinError FileHandle::Read(uint64_t offset, std::span<std::byte> buffer, size_t& bytes_read) {
  bytes_read = 0;
  if (handle_ == kNoHandle) return Failed(platform::ErrorFromErrno(EBADF));
  while (bytes_read < buffer.size()) {
    std::span<std::byte> rest = buffer.subspan(bytes_read);
    ssize_t n = platform::sys::pread(static_cast<int>(handle_), rest.data(), rest.size(),
                                     static_cast<off_t>(offset + bytes_read));
    if (n < 0) return Failed(platform::ErrorFromErrno(errno));
    if (n == 0) break;
    bytes_read += static_cast<size_t>(n);
  }
  return 0;
}

// Repeats short writes until all is written. After a failure the part already written stays in the
// file, and its length is not reported.
WinError FileHandle::Write(uint64_t offset, std::span<const std::byte> data) {
  if (handle_ == kNoHandle) return Failed(platform::ErrorFromErrno(EBADF));
  size_t done = 0;
  while (done < data.size()) {
    std::span<const std::byte> rest = data.subspan(done);
    ssize_t n = platform::sys::pwrite(static_cast<int>(handle_), rest.data(), rest.size(),
                                      static_cast<off_t>(offset + done));
    if (n < 0) return Failed(platform::ErrorFromErrno(errno));
    // A write without progress would repeat forever, so it is reported as a full disk.
    if (n == 0) return Failed(platform::ErrorFromErrno(ENOSPC));
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool FileHandle::GetSize(uint64_t& size) {
  size = 0;
  struct stat st{};
  if (handle_ == kNoHandle) return FailErrno(EBADF);
  if (platform::sys::fstat(static_cast<int>(handle_), &st) != 0) return FailErrno(errno);
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileHandle::SetEndOfFile(uint64_t size) {
  if (handle_ == kNoHandle) return FailErrno(EBADF);
  // Cuts the file or extends it with zeros.
  if (platform::sys::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) return FailErrno(errno);
  return true;
}

bool FileHandle::GetTimes(FileTime* creation, FileTime* access, FileTime* write) {
  struct stat st{};
  if (handle_ == kNoHandle) return FailErrno(EBADF);
  if (platform::sys::fstat(static_cast<int>(handle_), &st) != 0) return FailErrno(errno);
  FileTime w = platform::FileTimeFromTimespec(st.st_mtim);
  // struct stat holds no creation time, so the write time stands in for it.
  if (creation) *creation = w;
  if (access) *access = platform::FileTimeFromTimespec(st.st_atim);
  if (write) *write = w;
  return true;
}

// A null pointer leaves that time unchanged through UTIME_OMIT. Entry 0 is the access time and
// entry 1 the write time; the creation time is ignored.
bool FileHandle::SetTimes(const FileTime* /*creation*/, const FileTime* access,
                          const FileTime* write) {
  if (handle_ == kNoHandle) return FailErrno(EBADF);
  timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (access) times[0] = platform::TimespecFromFileTime(*access);
  if (write) times[1] = platform::TimespecFromFileTime(*write);
  if (platform::sys::futimens(static_cast<int>(handle_), times) != 0) return FailErrno(errno);
  return true;
}

void FileHandle::StartWriteBack(uint64_t offset, uint64_t length) {
  // Only a hint: a failure of the write shows when the data is flushed.
  if (handle_ != kNoHandle)
    platform::sys::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(offset),
                                   static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

// Asks the system to read the range ahead into its cache. The result is ignored, because a later
// Read works either way.
void FileHandle::StartRead(uint64_t offset, uint64_t length) {
  if (handle_ != kNoHandle)
    platform::sys::fadvise_willneed(static_cast<int>(handle_), static_cast<off_t>(offset),
                                    static_cast<off_t>(length));
}

// Waits until the range is written, then drops it from the page cache. The order matters, since
// pages not yet written cannot be dropped; after a failed wait they are kept. A length of 0
// reaches to the end of the file.
void FileHandle::FinishWriteBack(uint64_t offset, uint64_t length) {
  if (handle_ == kNoHandle) return;
  const int fd = static_cast<int>(handle_);
  const unsigned wait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                        SYNC_FILE_RANGE_WAIT_AFTER;
  if (platform::sys::sync_file_range(fd, static_cast<off_t>(offset),
                                     static_cast<off_t>(length), wait) == 0)
    posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_DONTNEED);
}

// Needed for durability even after FinishWriteBack, as sync_file_range writes no metadata;
// fdatasync includes what is needed to read the data back, such as a changed size.
bool FileHandle::FlushData() {
  if (handle_ == kNoHandle) return FailErrno(EBADF);
  if (platform::sys::fdatasync(static_cast<int>(handle_)) != 0) return FailErrno(errno);
  return true;
}
