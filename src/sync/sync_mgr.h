// SyncMgr: runs the games handed to it one after another, on a thread that wakes when a
// game is added, removed, begins its close or ends (and once a tick besides), drops a
// running task when its game has reached a final state, and starts the next queued one.
// One game compares and copies at a time; the next starts as soon as the one before has
// written its last block, while that one closes (waits for the flush, writes its index,
// deletes what it no longer lists). At most kMaxClosing games close at once, sharing
// their flushes (sync/close_group.h).
//
// Called on the window's thread (construction, Start, Add, Remove, Cancel, Ended,
// GetErrorText, destruction); the pass runs on the manager thread. state_mutex and
// list_mutex are never held together; list_mutex comes before an entry's or a task's lock.
//
// The manager thread is a std::jthread: Cancel requests its stop, which asks the running
// task to stop at once (a stop callback, on the caller's thread); the manager thread then
// joins its tasks and ends. The manager owns its tasks
// and only its thread joins them (a finished or removed task once it has ended, the rest
// as the thread ends), so no caller of Remove or Cancel waits for a task, which may be
// flushing a whole disk; Ended says when the thread is through, and Stop (or destruction)
// then joins only a thread that has nothing left to wait for.
#pragma once

#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "game/sync_data.h"
#include "platform/thread_annotations.h"
#include "sync/close_group.h"
#include "sync/pipeline.h"

class SyncTask;

class SyncMgr {
 public:
  SyncMgr() = default;
  ~SyncMgr();
  SyncMgr(const SyncMgr&) = delete;
  SyncMgr& operator=(const SyncMgr&) = delete;

  // Takes a reference on the index library and starts the manager thread. False, with
  // the text for GetErrorText ("加载 zarquin dll 失败(code): loader's text"), when the
  // library does not load.
  bool Start();
  std::u16string GetErrorText();
  // Queues a new task for `entry` (replacing a queued task of the same game in place).
  // False for a null entry, an entry without a game id (0), after Stop or Cancel, or when
  // the game is running or its removed task has not ended yet.
  bool Add(const SyncDataPtr& entry);
  // Signals the stop of the running task of `game_id` and removes its queued tasks; the
  // manager thread joins the stopped task. Returns without waiting for it: the game ends
  // Cancelled (unless it ended otherwise first) a little later.
  void Remove(uint32_t game_id);
  // Requests the stop of the manager thread, which then stops the running task, starts no
  // further one, joins its tasks and ends (queued games stay Waiting); returns without
  // waiting. The thread's end counts as a change (WaitForChange).
  void Cancel();
  // True once the manager thread has ended, every task of it joined (also when it never
  // started).
  bool Ended() EXCLUDES(state_mutex);
  // True when no task is queued, running or removed and not yet joined: the manager waits
  // for nothing but its next game.
  bool Idle() EXCLUDES(list_mutex);
  // Cancel, then waits for the manager thread, and gives the library back.
  void Stop();

  // Waits until a game has started or ended since the manager's change count was `seen`,
  // or for `timeout`; returns the count now (0 before anything happened). Any thread.
  uint64_t WaitForChange(uint64_t seen, std::chrono::milliseconds timeout);

  // Tick interval; tests may shorten it before Start.
  void SetTickMilliseconds(unsigned ms) { tick_ms = ms; }

  // Games closing beside the one that copies, at most: enough to share a flush among
  // several small games, few enough that a slow disk does not gather many unwritten ones.
  static constexpr size_t kMaxClosing = 8;

 private:
  void ThreadBody(std::stop_token stop);
  // Runs one pass; true when it started or finished a game. Starts no game once the stop
  // is requested.
  bool Pass(const std::stop_token& stop);
  // Asks the manager thread for a pass now.
  void WantPass();
  // Whether `task` has written every block and closes its game.
  static bool Closing(const SyncTask& task);
  // Whether the next queued game may start: every other task (a removed one too) has
  // ended or is closing, and fewer than kMaxClosing close.
  bool RoomForNext() REQUIRES(list_mutex);

  std::jthread thread;           // window thread only (the body gets its stop token)
  unsigned tick_ms = 1000;
  bool library_loaded = false;  // window thread only

  platform::Mutex state_mutex;
  std::u16string error_text GUARDED_BY(state_mutex);
  platform::CondVar wakeup{&state_mutex};   // the stop requested, or pass_wanted set
  bool pass_wanted GUARDED_BY(state_mutex) = false;  // run a pass without the tick
  bool thread_ended GUARDED_BY(state_mutex) = true;  // no manager thread, or it is through
  // Games started or ended, and the manager thread's end.
  uint64_t changes GUARDED_BY(state_mutex) = 0;
  platform::CondVar changed{&state_mutex};  // `changes` grew

  // The games that close, their flushes shared; one for all tasks of this manager.
  const std::shared_ptr<CloseGroup> closes = std::make_shared<CloseGroup>();
  // The run buffers of the copies, one game's after another's: the pages one game made
  // serve the next. Given back when the manager has nothing left to run.
  const std::shared_ptr<RunBufferPool> buffers = Pipeline::MakePool();

  platform::Mutex list_mutex;
  // At most one comparing or copying, and up to kMaxClosing closing.
  std::list<std::shared_ptr<SyncTask>> running GUARDED_BY(list_mutex);
  std::deque<std::shared_ptr<SyncTask>> queue GUARDED_BY(list_mutex);
  // Removed tasks, stopped and waiting for the manager thread to join them once ended.
  std::list<std::shared_ptr<SyncTask>> retired GUARDED_BY(list_mutex);
};
