// Small files of the programs' own at host paths (a list the window and plexor-cli share,
// not a game's files): read whole, replaced whole, edited by one program at a time. One
// implementation per system: posix/host_file.cpp, win32/host_file.cpp.
//
// Their reads, writes, renames and locks call the system directly, not through the
// engine's entry point (platform/sys.h): like the window's QSettings, these files are the
// programs' settings, and a test that holds or fails the engine's calls to a game's files
// must not hold the window's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

// Reads the whole file at `host` into `contents`. ERROR_FILE_NOT_FOUND when there is none,
// ERROR_FILE_TOO_LARGE when it holds more than `limit` bytes, ERROR_ACCESS_DENIED for a
// folder; otherwise the code of the failure. `contents` is empty unless the read succeeds.
WinError ReadHostFile(const std::string& host, size_t limit, std::string& contents);

// Replaces the file at `host` with `contents`: they are written to a temporary file of this
// call's own beside it (two writers never share one), flushed, and the temporary is renamed
// over `host`. A reader at any moment finds the old file or the new one, whole. On a
// failure the old file stays as it was and the temporary is removed. On Windows a file
// that is open cannot be replaced: while a reader holds it, the rename is tried again for
// up to 3 seconds.
WinError ReplaceHostFile(const std::string& host, std::string_view contents);

// An exclusive lock between processes (and between threads, each with its own object) on
// the lock file at `host`, made when missing and left in place. The kernel releases it when
// the holder dies: flock on Linux, LockFileEx on Windows.
class HostFileLock {
 public:
  HostFileLock() = default;
  ~HostFileLock() { Unlock(); }
  HostFileLock(const HostFileLock&) = delete;
  HostFileLock& operator=(const HostFileLock&) = delete;

  // Takes the lock, trying again for up to `wait` while another holder has it. 0, or
  // ERROR_LOCK_VIOLATION when it was still held at the end, or the code of the failure.
  WinError Lock(const std::string& host, std::chrono::milliseconds wait);
  void Unlock();
  bool Locked() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;  // the open lock file: a descriptor, or on Windows a handle
};

}  // namespace platform
