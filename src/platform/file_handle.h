// FileHandle: one open file with positioned reads and writes, Windows style.
//
// Never raises: every failure is a false result (or a nonzero code from a transfer) with
// `last_error` set to a Windows code. Reads and writes are synchronous and go through the
// system's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/win_types.h"

#ifndef _WIN32
// Opens the link itself instead of following it (O_NOFOLLOW on the last element).
inline constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
#endif

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes the file if open; `last_error` = 0, `path` empty.
  void Close();
  // Close, then open `path` with Windows access, share mode, disposition and flags
  // (FILE_FLAG_OPEN_REPARSE_POINT, FILE_FLAG_SEQUENTIAL_SCAN for a read-ahead hint). Only a
  // regular file opens: a folder, FIFO, socket or device node is ERROR_ACCESS_DENIED (and a
  // FIFO never blocks the open). With FILE_FLAG_OPEN_REPARSE_POINT a link is
  // ERROR_CANT_RESOLVE_FILENAME; on Windows a reparse point of another kind (a deduplicated
  // file, a cloud placeholder) is a regular file, opened so that its data is the file's.
  bool Open(const std::u16string& path, uint32_t access, uint32_t share, uint32_t disposition,
            uint32_t flags);
  // Reads at `offset` until `buffer` is full or the file ends; `bytes_read` is the count,
  // short only at the end of the file. 0, or the code of the failure.
  WinError Read(uint64_t offset, std::span<std::byte> buffer, size_t& bytes_read);
  // Writes all of `data` at `offset`. 0, or the code of the failure: a short write is one
  // (ERROR_DISK_FULL when the system gives no reason).
  WinError Write(uint64_t offset, std::span<const std::byte> data);

  bool IsValid() const { return handle_ != kNoHandle; }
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
  // Whether StartRead does anything here: Linux reads ahead on request; Windows takes no
  // such request for a file read through its handle.
#ifdef _WIN32
  static constexpr bool kStartsReads = false;
#else
  static constexpr bool kStartsReads = true;
#endif
  // Asks the system to start reading [offset, offset + length) into its cache and returns
  // at once, so that a later Read of it waits less or not at all. Only a hint: nothing is
  // reported, and the Read checks what it gets.
  void StartRead(uint64_t offset, uint64_t length);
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
  // The system's own open of the host path `host`; `shown` becomes `path`.
  bool OpenResolved(const std::string& host, const std::u16string& shown, uint32_t access,
                    uint32_t share, uint32_t disposition, uint32_t flags);
  bool Fail(WinError code);
  bool FailErrno(int err);
  // Fail for a transfer, whose result is the code.
  WinError Failed(WinError code) {
    Fail(code);
    return last_error;
  }
  intptr_t handle_ = kNoHandle;  // the system's descriptor or handle
  uint64_t size_at_open_ = 0;
#ifndef _WIN32
  // This open made the file (O_CREAT with O_EXCL): it has no extended attribute yet.
  bool made_ = false;
#endif
};
