// SyncTask: copies one game from its source folder to its target folder.
//
// Preparation (entry Comparing): lock the target game folder against every other sync,
// open both indexes, decide what to copy (sync/sync_plan.h; the entry's compare figures
// count the contents read, its total the bytes to copy), check the free space, move
// the target's index aside (or leave a mark), create the folders and give the target's
// entries the index's spelling. Copy (entry Syncing): the pipeline's reader, checker and
// writer run at the same time on threads of their own (sync/pipeline.h) while the task's
// thread waits for them. Closing (entry Syncing and finishing): wait for a flush of the
// target that began after the last write (sync/close_group.h: games closing at the same
// time share it), put the source's index onto the target, delete what the index no
// longer lists, remove the mark, entry Synced. A failure ends the entry
// Failed with its text, a stop Cancelled; the first outcome stays.
//
// The task's thread is a std::jthread; the token of the task's stop source goes down
// through the preparation (the indexes, PlanGame) and the copy (CopyJob, whose stop
// callback aborts the pipeline). The closing does not look at it: a stop that comes during the flush, the new
// index or the deletions lets the game finish.
//
// Whoever owns the task (the manager) starts it, asks it to stop and destroys it; that
// thread also joins it, by Stop or destruction, and never from the task's own thread
// (nothing hands the task's thread a reference to its task).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "game/sync_data.h"
#include "index/task_error.h"
#include "index/torrent_file.h"
#include "platform/entries.h"
#include "sync/close_group.h"
#include "sync/pipeline.h"
#include "sync/sync_plan.h"

class SyncTask {
 public:
  // `closes`: the games closing beside this one, whose flushes its close shares and whose
  // deletions it waits for when its target lacks room (a group of its own when null).
  // `buffers`: the run buffers its copy uses, shared with the games copied before and
  // after it (a pool of its own when null).
  explicit SyncTask(SyncDataPtr game, std::shared_ptr<CloseGroup> closes = nullptr,
                    std::shared_ptr<RunBufferPool> buffers = nullptr);
  ~SyncTask();
  SyncTask(const SyncTask&) = delete;
  SyncTask& operator=(const SyncTask&) = delete;

  // Called on the task's thread once it has left Run (Ended is true by then); set before
  // Start. The manager uses it to run its next pass at once instead of at its tick.
  void SetOnEnded(std::function<void()> callback) { on_ended = std::move(callback); }
  // Called on the task's thread when every block is written and the close begins (the
  // entry is finishing by then); set before Start. The manager may start the next game.
  void SetOnClosing(std::function<void()> callback) { on_closing = std::move(callback); }
  // Starts the task's thread when the entry is Waiting; false (and nothing) otherwise.
  bool Start();
  // Asks the running task to stop and waits for its thread (and so its stages).
  void Stop();
  // Asks the running task to stop without waiting: its stop token is set, and a copy under
  // way has its pipeline aborted at once (on the calling thread, by the stop callback).
  void RequestStop();

  // True once the task's thread has left Run (or when it never started).
  bool Ended() const { return ended.load(); }

  const SyncDataPtr entry;

 private:
  void Run(std::stop_token stop);
  // Records the exception that ended the preparation, the copy or the closing on the entry
  // (a stop Cancelled, a failure Failed with its text).
  void RecordFailure(std::exception_ptr error);
  // Raises TaskStop once the stop is requested.
  void ThrowIfStopped();
  void Prepare();
  void LockTarget();
  // Raises TargetFolderChanged when the target path no longer leads to the locked folder.
  void CheckTargetStillLocked();
  // Removes what the source's index does not list before the new index is written, when
  // the target has too little room for that index: on a full disk an update that only
  // shrinks a game would otherwise never finish.
  void MakeRoomForIndex(const zarquin::NameRules& names);
  // Deletes what the source's index (held open) does not list; raises DeleteObsolete
  // naming the first path that could not go.
  void DeleteObsolete(const zarquin::NameRules& names);
  // Whether the pruning would find anything to delete (or could not tell): its walk asked
  // and answered, nothing deleted.
  bool AnyObsolete(const zarquin::NameRules& names);
  void SetTargetIndexAside();
  void ApplyIndexSpelling();
  void Close();

  std::stop_token stop_;  // the task's thread: its thread's token, set as Run begins
  // Set by Prepare on the task's thread; read-only while the stages run; released on the
  // task's thread when Run returns.
  std::shared_ptr<TorrentFile> source_index;
  GamePlan plan;
  platform::FolderLock target_lock;  // task's thread: held from Prepare to the end of Run
  bool made_target = false;     // task's thread: Prepare made the target game folder
  bool target_written = false;  // task's thread: the first write into the target began
  std::atomic<bool> ended{true};
  Pipeline pipeline;            // run by the task's thread; aborted by the stop callback
  std::function<void()> on_ended;  // set before Start; called on the task's thread
  std::function<void()> on_closing;  // set before Start; called on the task's thread
  const std::shared_ptr<CloseGroup> closes;  // shared with the other tasks; any thread
  // The task's stop: replaced by Start (on the owner's thread) before the thread starts;
  // requested from any thread.
  std::stop_source stop_source_;
  std::jthread thread;  // runs Run; the owner's thread starts and joins it
};
