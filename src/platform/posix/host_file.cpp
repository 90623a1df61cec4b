#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/errors.h"

namespace platform {
namespace {

// The system's calls, tried again when a signal interrupts them.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) r;
  do r = call();
  while (r < 0 && errno == EINTR);
  return r;
}

// A name beside `host` that no other writer uses: this process's id and a count.
std::string TemporaryBeside(const std::string& host) {
  static std::atomic<unsigned> made{0};
  return host + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
}

WinError WriteAll(int fd, std::string_view contents) {
  size_t at = 0;
  while (at < contents.size()) {
    ssize_t n = Retried([&] { return ::write(fd, contents.data() + at, contents.size() - at); });
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) return ERROR_DISK_FULL;
    at += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

}  // namespace

WinError ReadHostFile(const std::string& host, size_t limit, std::string& contents) {
  contents.clear();
  int fd = Retried([&] { return ::open(host.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st{};
  WinError code = ERROR_SUCCESS;
  if (::fstat(fd, &st) != 0) {
    code = ErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    code = ERROR_ACCESS_DENIED;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    code = ERROR_FILE_TOO_LARGE;
  }
  // Read to the end, not to the size seen: a file that grew meanwhile is read as it is now
  // (and refused when it grew past the limit).
  std::string data;
  char buffer[64 * 1024];
  while (code == ERROR_SUCCESS) {
    ssize_t n = Retried([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      code = ErrorFromErrno(errno);
    } else if (n == 0) {
      break;
    } else if (data.size() + static_cast<size_t>(n) > limit) {
      code = ERROR_FILE_TOO_LARGE;
    } else {
      data.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (code == ERROR_SUCCESS) contents = std::move(data);
  return code;
}

WinError ReplaceHostFile(const std::string& host, std::string_view contents) {
  // The new file keeps the permission bits of the one it replaces.
  struct stat old{};
  const bool replacing = ::stat(host.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return ERROR_ACCESS_DENIED;
  const mode_t mode = replacing ? (old.st_mode & 0777) : 0666;
  const std::string tmp = TemporaryBeside(host);
  int fd = Retried([&] { return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
  if (fd < 0) return ErrorFromErrno(errno);
  // The umask applied at the creation; the old file's bits count.
  if (replacing) ::fchmod(fd, mode);
  WinError code = WriteAll(fd, contents);
  // On the disk before the name points at it: a power cut leaves the old file or the new.
  if (code == ERROR_SUCCESS && ::fdatasync(fd) != 0) code = ErrorFromErrno(errno);
  if (::close(fd) != 0 && code == ERROR_SUCCESS) code = ErrorFromErrno(errno);
  if (code == ERROR_SUCCESS && ::rename(tmp.c_str(), host.c_str()) != 0)
    code = ErrorFromErrno(errno);
  if (code != ERROR_SUCCESS) ::unlink(tmp.c_str());
  return code;
}

WinError HostFileLock::Lock(const std::string& host, std::chrono::milliseconds wait) {
  Unlock();
  int fd = Retried([&] { return ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); });
  if (fd < 0) return ErrorFromErrno(errno);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Tries without blocking, so that a holder that never lets go cannot hang the caller.
  while (Retried([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      WinError code = errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno);
      ::close(fd);
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  handle_ = fd;
  return ERROR_SUCCESS;
}

void HostFileLock::Unlock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));  // closing releases the lock
  handle_ = -1;
}

}  // namespace platform
