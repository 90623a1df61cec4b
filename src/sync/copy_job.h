// What the three stages of the copy pipeline share while a game is copied: the game, its
// plan, the source's index and the task's stop token. Set up by the task before the stages
// start and read-only while they run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "game/sync_data.h"
#include "index/torrent_file.h"
#include "sync/sync_plan.h"

namespace copy {

// Files up to this size are small: one read and one write each. Bigger files are read
// with a read-ahead hint and written with their write-back behind the writer.
inline constexpr uint64_t kSmallFileMax = 65536;
// A file that changes in no more than an eighth of its bytes, and in no more than this, is
// changed in places: its write-back starts when it is finished.
inline constexpr uint64_t kInPlacesMax = 64u << 20;
// The write-back of a file written whole goes this far behind the writer.
inline constexpr uint64_t kWriteBackChunk = 8u << 20;
// Memory allowed for runs in flight between the reader and the writer: 64 runs of 512 KiB,
// 16 batches of the checker's, four write-back chunks of a big file; a quarter of the runs
// may be small ones. Every byte of it may be touched by the end of a game, so it counts
// fully in the copy's peak memory.
inline constexpr size_t kMemoryBudget = 32u << 20;
// How far ahead of the reader the runs it needs next are asked of the source disk, and how
// many source files may be held open for that (ReadAhead). What is asked for goes into the
// system's cache, not into this budget.
inline constexpr uint64_t kReadAheadBytes = 32u << 20;
inline constexpr size_t kReadAheadFiles = 64;
// Runs a stage takes from its queue at once, and the batch a waiting stage is woken for:
// up to 4 MiB of big files, or as many small files for one wake-up instead of one each.
inline constexpr size_t kBatchRuns = 8;
// Files flushed at once where each written file needs a flush of its own (Windows): a
// flush waits for the disk, and several waiting together let the file system commit them
// in one go.
inline constexpr size_t kFlushThreads = 8;
// Files written that the writer holds open, unflushed, until the game's last write (see
// FileFlusher); past these the oldest is flushed at once. Under Wine each open file takes
// a descriptor in Wine's server and one in the process, far below the usual limits.
inline constexpr size_t kFilesHeldForFlush = 4096;

// Source and target files go through the page cache. A source already in memory is read
// from there, as any other copy would read it (every block is checked against its digest
// whichever way it came); unbuffered writes would go to the disk one at a time and wait
// for it, while through the cache the disk gets large requests as the copy goes on (see
// StreamsWriteBack).
inline constexpr uint32_t kOpenFlags = FILE_ATTRIBUTE_NORMAL;
// The open flags of a source file of `size` bytes: a big one is read from start to end,
// with the read-ahead hint for that.
uint32_t ReadFlags(uint64_t size);
// Whether a big file of which `to_write` bytes are written keeps its write-back one chunk
// behind the writer: the chunk just written starts out to the disk, the one before is
// waited for and dropped from the cache, so that the disk works while the copy goes on,
// dirty memory stays bounded and the game does not fill the cache. A file changed in a
// few scattered places instead starts its write-back when it is finished, and the flush
// before the new index is written sends out the rest.
bool StreamsWriteBack(uint64_t size, uint64_t to_write);

}  // namespace copy

struct CopyJob {
  SyncData& entry;
  const GamePlan& plan;
  TorrentFile& source_index;  // its library object answers what the block list cannot
  std::stop_token stop;       // once a stop is requested every stage ends with TaskStop
};
