// What the three stages of the copy pipeline share while a game is copied: the game, its
// plan, the source's index and the task's stop event. Set up by the task before the stages
// start and read-only while they run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sync_data.h"
#include "index/torrent_file.h"
#include "platform/event.h"
#include "sync/sync_plan.h"

namespace copy {

inline constexpr uint32_t kBlockSize = 32768;
// Files above this size are written unbuffered, in sector-rounded transfers, unless only
// a few places of them change (see WriteFlags).
inline constexpr uint64_t kUnbufferedAbove = 65536;
// A file that changes in no more than an eighth of its bytes, and in no more than this, is
// written through the page cache.
inline constexpr uint64_t kCachedUpdateMax = 64u << 20;
// Memory allowed for runs in flight between the reader and the writer.
inline constexpr size_t kMemoryBudget = 64u << 20;
// Runs a stage takes from its queue at once, and the batch a waiting stage is woken for:
// up to 4 MiB of big files, or as many small files for one wake-up instead of one each.
inline constexpr size_t kBatchRuns = 8;

// The open flags of a target file of `size` bytes of which `to_write` bytes are written.
// A file written whole or in large part bypasses the cache, which it would only fill. A
// file rewritten in a few scattered places goes through it: one unbuffered write at a
// time would wait on the disk for each of those blocks, while the cache takes them at
// once and the flush before the new index is written sends them out together.
uint32_t WriteFlags(uint64_t size, uint64_t to_write);
// The open flags of a source file of `size` bytes: read through the page cache, so that a
// source already in memory is read from there, as any other copy would read it; every
// block is checked against its digest whichever way it came.
uint32_t ReadFlags(uint64_t size);
uint64_t RoundUp(uint64_t value, uint32_t multiple);

}  // namespace copy

struct CopyJob {
  SyncData& entry;
  const GamePlan& plan;
  TorrentFile& source_index;  // its library object answers what the block list cannot
  platform::Event& stop;      // set: every stage ends with TaskStop
};
