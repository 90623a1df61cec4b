// Read-ahead across the files of a copy: the files the reader needs next are asked of the
// source disk before the reader gets to them, up to a window ahead of it, so that the disk
// has several requests in flight while the reader waits for one. Without it a cold source
// of many files is read one request at a time: each file waited for before the next one is
// even asked for (a disk here reads 2.5 times as fast with four files at once). Each file
// is asked for as it enters the window, its changed runs together and at most a window's
// worth of it; within the file the reader is in, the system's own read-ahead of a file
// read from start to end does the rest (asking for a file in pieces as the reader goes
// made it slower). Files are opened ahead for that and handed to the reader, at most
// `max_files` held at once; only changed runs are asked for, so an update reads no more
// than it copies. Where the system takes no such request (FileHandle::kStartsReads) it does
// nothing. Used by the reader's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "platform/file_handle.h"
#include "sync/copy_job.h"

class ReadAhead {
 public:
  ReadAhead(const CopyJob& job, uint64_t window_bytes, size_t max_files);

  // The source file at `position` of the plan's files, opened ahead or now, with the
  // reader's flags; held until the next Open, which lets go of every file before its own.
  // An open that failed is handed over as it is (not valid, with its `last_error`) for the
  // reader to report.
  FileHandle& Open(size_t position);
  // The reader is about to read from the disk a run of `length` bytes of the file at
  // `position`: asks for the files after it, up to the window.
  void Reading(size_t position, uint64_t length);

 private:
  // Asks for the files from the cursor on until the window is full, the files held reach
  // the bound, or the plan ends.
  void Fill();
  // Asks for the changed runs of `f`, open as `handle`; the bytes asked for.
  uint64_t AskFor(const TorrentFile::FileInfo& f, FileHandle& handle);
  // The handle of the cursor's file, opened now if it is not yet (not valid when its open
  // failed); null when no more files may be held, which ends the filling for now.
  FileHandle* CursorFile();

  const CopyJob& job_;
  const uint64_t window_;
  const size_t max_files_;
  // The cursor: the file at `file_` of the plan's files is the next one to ask for.
  size_t file_ = 0;
  // Bytes asked for that the reader has not reached yet.
  uint64_t ahead_ = 0;
  // The files held open, in the plan's order, with their positions: the reader's own first,
  // then those opened ahead.
  std::deque<std::pair<size_t, std::unique_ptr<FileHandle>>> open_;
};
