/*
 * Reads mode bits, an extended attribute, readiness and process counts straight from system calls
 * and /proc.
 */
#include "support/host_facts.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

std::string HostNotes(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return "?";
  std::ostringstream notes;
  // Octal for the mode alone: a file with mode 0644 starts its notes with "644 ".
  notes << std::oct << (st.st_mode & 07777) << std::dec << ' ';
  unsigned char buf[64] = {};
  ssize_t n = ::lgetxattr(path.c_str(), "user.plexor.attributes", buf, sizeof buf);
  // A missing attribute, an empty one and one longer than the 64-byte buffer all come out as '-'.
  if (n <= 0) {
    notes << '-';
  } else {
    static const char* digits = "0123456789abcdef";
    // High half first, so byte 0x2f becomes "2f".
    for (ssize_t i = 0; i < n; ++i) notes << digits[buf[i] >> 4] << digits[buf[i] & 15];
  }
  return notes.str();
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool WaitSignalled(intptr_t handle, int milliseconds) {
  pollfd ready{static_cast<int>(handle), POLLIN, 0};
  // poll returns 0 on a timeout and -1 on an error, and both give false.
  return poll(&ready, 1, milliseconds) == 1;
}

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

int DescriptorCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own descriptor
}

}  // namespace testing_support
