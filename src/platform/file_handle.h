// FileHandle: one open file with positioned reads and writes, Windows style.
//
// Never raises: every failure is a false result with `last_error` set to a Windows code.
// Transfers are synchronous; the Overlapped request only carries the file position (and
// the count of the last transfer, which WaitResult hands back).
#pragma once

#include <cstdint>
#include <string>

#include "platform/event.h"
#include "platform/win_types.h"

#ifndef _WIN32
// Opens the link itself instead of following it (O_NOFOLLOW on the last element).
inline constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
#endif

struct Overlapped {
  uint64_t offset = 0;                // file position of the transfer
  platform::Event* event = nullptr;   // reset by WaitResult when set
  uint32_t transferred = 0;           // bytes moved by the last transfer
};

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes the file if open; `last_error` = 0, `path` empty.
  void Close();
  // Close, then open `path` with Windows access, share mode, disposition and flags.
  // FILE_FLAG_NO_BUFFERING asks for unbuffered I/O (O_DIRECT on Linux, the flag itself on
  // Windows) and falls back to buffered I/O where the file system refuses it or the drive's sector is above kMaxUnbufferedSector; IsDirect says
  // which, and only a direct handle needs sector-rounded transfers. Only a regular file
  // opens: a folder, FIFO, socket or device node is ERROR_ACCESS_DENIED (and a FIFO never
  // blocks the open).
  bool Open(const std::u16string& path, uint32_t access, uint32_t share, uint32_t disposition,
            uint32_t flags);
  // The same for a host path (the programs' own tools that take host folders), always
  // through the cache; `path` is then the host path as UTF-16.
  bool OpenHost(const std::string& host, uint32_t access, uint32_t share, uint32_t disposition,
                uint32_t flags);
  // Reads up to `length` bytes at request->offset (0 when request is null); the count is
  // short only at the end of the file.
  bool Read(void* buffer, uint32_t length, uint32_t* bytes_out, Overlapped* request);
  // The result of the last transfer made with `request`.
  bool WaitResult(Overlapped* request, uint32_t* bytes_out);
  // Writes `length` bytes at request->offset; a short write is a failure (ERROR_DISK_FULL
  // when the system gives no reason).
  bool Write(const void* buffer, uint32_t length, uint32_t* bytes_out, Overlapped* request);

  bool IsValid() const { return handle_ != kNoHandle; }
  bool IsDirect() const { return direct_; }
  bool GetSize(uint64_t& size);
  // The file's size when it was opened (read with the check that it is a regular file).
  uint64_t SizeAtOpen() const { return size_at_open_; }
  // Sets the file's length (cuts or extends with zeros).
  bool SetEndOfFile(uint64_t size);
  bool GetTimes(FileTime* creation, FileTime* access, FileTime* write);
  // Null leaves that time alone. Linux keeps no settable creation time: there it is
  // ignored, and GetTimes reports the write time for it.
  bool SetTimes(const FileTime* creation, const FileTime* access, const FileTime* write);
  // Flushes the file's data to stable storage.
  bool FlushData();
  // Starts writing the file's cached data in [offset, offset + length) to the disk (to
  // the end when `length` is 0) and returns at once, so that a later flush has less to
  // wait for. Linux; Windows writes its cache back by itself and there is nothing to do.
  void StartWriteBack(uint64_t offset = 0, uint64_t length = 0);
  // Waits until that range is written and drops it from the cache. Only a hint as well:
  // a failure of the write shows when the data is flushed.
  void FinishWriteBack(uint64_t offset, uint64_t length);
  // Sets the file's attributes through the handle, as platform::SetFileAttributes does by
  // path, and gives back in `kept` (if not null) those the file now has: a file system may
  // keep less than it was asked to (exFAT keeps neither mode bits nor extended attributes).
  bool SetAttributes(uint32_t attributes, uint32_t* kept);

  // The contract of the callers: they read (and the writer sets) the code of the last
  // failed step, and read the path of the open file.
  WinError last_error = 0;
  std::u16string path;

 private:
  static constexpr intptr_t kNoHandle = -1;
  bool OpenResolved(const std::string& host, const std::u16string& shown, uint32_t access,
                    uint32_t share, uint32_t disposition, uint32_t flags);
  bool Fail(WinError code);
  bool FailErrno(int err);
  bool DropDirect();
  intptr_t handle_ = kNoHandle;  // the system's descriptor or handle
  bool direct_ = false;
  uint64_t size_at_open_ = 0;
#ifndef _WIN32
  // This open made the file (O_CREAT with O_EXCL): it has no extended attribute yet.
  bool made_ = false;
#endif
#ifdef _WIN32
  // As opened, for reopening through the cache (Linux drops O_DIRECT with fcntl instead).
  uint32_t access_ = 0;
  uint32_t share_ = 0;
  uint32_t flags_ = 0;
#endif
};

namespace platform {
// Whether FILE_FLAG_NO_BUFFERING may use O_DIRECT (on by default; PLEXOR_DIRECT_IO=0 in
// the environment turns it off at start).
void SetDirectIoEnabled(bool enabled);
bool DirectIoEnabled();
}  // namespace platform
