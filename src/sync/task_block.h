// One item of the copy pipeline: a run of changed blocks of one file with its buffer, or
// the end marker of a file without runs.
#pragma once

#include <cstdint>
#include <memory>

#include "index/torrent_file.h"
#include "sync/run_buffer_pool.h"

// One run of 1 to 16 changed blocks of one file with its buffer (the file's last run carries
// its end), or the end marker of a file without runs.
struct TaskBlock {
  // The run: its first block in the game's block list and within its file, its bytes and
  // blocks (all zero in a marker).
  struct Run {
    uint64_t first = 0;
    uint64_t number = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t blocks = 0;
    bool inline_data = false;
  };
  bool end_of_file = false;    // a marker: no run, only the file's end
  bool finishes_file = false;  // the writer finishes the file after this item
  Run run;
  std::shared_ptr<TorrentFile::FileInfo> file;
  RunBufferPool::Lease buffer;                   // empty in a marker
  int64_t buffer_size = 0;                       // blocks × zarquin::kBlockSize
  uint32_t bytes_read = 0;
};
