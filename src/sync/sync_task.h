// SyncTask: copies one game from its source folder to its target folder.
//
// Preparation (entry Comparing): lock the target game folder against every other sync,
// open both indexes, decide what to copy (sync/sync_plan.h), check the free space, move
// the target's index aside (or leave a mark), create the folders and give the target's
// entries the index's spelling. Copy (entry Syncing):
// reader, checker and writer run at the same time on threads of their own while the
// task's thread waits for them. Closing: flush the target, put the source's index onto
// it, delete what the index no longer lists, remove the mark, entry Synced. A failure ends the entry
// Failed with its text, a stop Cancelled; the first outcome stays.
//
// The manager's thread calls Start and destroys the task; any thread may call Stop and
// GetSpeed. Destruction stops the task and waits for all its threads; a task is never
// destroyed by its own thread while Run goes on (its owner holds it until Ended, and
// nothing hands the task's thread a reference), and should the last reference ever be
// dropped there at the very end, the thread member detaches instead of ending the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "index/torrent_file.h"
#include "platform/entries.h"
#include "platform/event.h"
#include "platform/file_handle.h"
#include "game/sync_data.h"
#include "sync/block_queue.h"
#include "sync/parallel_hasher.h"
#include "sync/run_buffer_pool.h"
#include "sync/sync_plan.h"
#include "index/task_exception.h"
#include "platform/thread_work.h"

class SyncTask {
 public:
  static constexpr uint32_t kBlockSize = 32768;
  static constexpr uint64_t kUnbufferedAbove = 65536;
  // Memory allowed for runs in flight between the reader and the writer.
  static constexpr size_t kMemoryBudget = 64u << 20;

  explicit SyncTask(SyncDataPtr game);
  ~SyncTask();
  SyncTask(const SyncTask&) = delete;
  SyncTask& operator=(const SyncTask&) = delete;

  // Called on the task's thread once it has left Run (Ended is true by then); set before
  // Start. The manager uses it to run its next pass at once instead of at its tick.
  void SetOnEnded(std::function<void()> callback) { on_ended = std::move(callback); }
  // Starts the task's thread when the entry is Waiting; false (and nothing) otherwise.
  bool Start();
  // Signals the stop event and waits for the task's thread (and so its stages).
  void Stop();
  // Copy speed in MiB/s.
  float GetSpeed();
  // Raises TaskStop when the stop event is set.
  void ThrowIfStopped();
  // Asks the running task to stop without waiting.
  void SignalStop() { stop_event.Set(); }

  // True once the task's thread has left Run (or when it never started).
  bool Ended() const { return ended.load(); }

  const SyncDataPtr entry;

 private:
  void Run();
  // Records the exception that ended the preparation or a stage on the entry (a stop
  // Cancelled, a failure Failed with its text) and stops the other stages.
  void RecordFailure(std::exception_ptr error);
  void Prepare();
  void LockTarget();
  void SetTargetIndexAside();
  void ApplyIndexSpelling();
  void Close();

  // Reader.
  void ReadStage();
  // Reads the changed runs of `f` and queues all but the last, which it returns (null for a
  // file without runs to read).
  std::shared_ptr<TaskBlock> ReadSourceFile(const std::shared_ptr<TorrentFile::FileInfo>& f);
  // Reads the run that starts at block `number` of `f`.
  std::shared_ptr<TaskBlock> ReadRun(FileHandle& handle,
                                     const std::shared_ptr<TorrentFile::FileInfo>& f,
                                     uint64_t number);
  // Checker.
  void CheckStage();
  size_t CollectBlocks(const TaskBlock& t, std::vector<ParallelHasher::Block>& work) const;
  void CheckRun(const TaskBlock& t, const ParallelHasher::Block* digests);
  // Writer.
  void WriteStage();
  void OpenTargetFile(const TorrentFile::FileInfo& f, FileHandle& h);
  void WriteRun(FileHandle& h, const TaskBlock& t);
  void FinishTargetFile(const TorrentFile::FileInfo& f, FileHandle& h);
  void UpdateSpeed(uint32_t n);

  uint32_t source_sector_size = 512;  // reader thread
  uint32_t target_sector_size = 512;  // writer thread
  bool created_new = false;  // writer thread: the open target file was made by this sync
  platform::Event stop_event;         // set from any thread; reset by Start before the thread
  platform::Event read_event;         // reader only
  platform::Event write_event;        // writer only
  // Set by Prepare on the task's thread; read-only while the stages run.
  std::shared_ptr<TorrentFile> source_index;
  GamePlan plan;
  platform::FolderLock target_lock;  // task's thread: held from Prepare to the end of Run
  bool made_target = false;     // task's thread: Prepare made the target game folder
  bool target_written = false;  // task's thread: the first write into the target began
  std::atomic<bool> ended{true};
  std::shared_ptr<RunBufferPool> pool;           // created by Run before the stages
  std::unique_ptr<ParallelHasher> hasher;        // checker thread only

  std::mutex mutex;
  float speed = 0;  // guarded by mutex

  // Writer's speed sampling (writer thread only).
  uint64_t bytes_since = 0;
  int64_t writer_start_ms = 0;
  int64_t last_sample_ms = 0;

  BlockQueue read_queue;   // reader -> checker
  BlockQueue write_queue;  // checker -> writer
  std::function<void()> on_ended;  // set before Start; called on the task's thread
  Thread::OwnedThread thread;  // runs Run; owned (and joined) by the manager's thread
};
