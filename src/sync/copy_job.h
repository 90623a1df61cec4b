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
// Files above this size are read and written unbuffered, in sector-rounded transfers.
inline constexpr uint64_t kUnbufferedAbove = 65536;
// Memory allowed for runs in flight between the reader and the writer.
inline constexpr size_t kMemoryBudget = 64u << 20;

// The open flags of a file of `size` bytes, for either side.
uint32_t OpenFlags(uint64_t size);
uint64_t RoundUp(uint64_t value, uint32_t multiple);

}  // namespace copy

struct CopyJob {
  SyncData& entry;
  const GamePlan& plan;
  TorrentFile& source_index;  // its library object answers what the block list cannot
  platform::Event& stop;      // set: every stage ends with TaskStop
};
