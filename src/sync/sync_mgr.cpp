#include "sync/sync_mgr.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <vector>

#include "index/index_library.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "index/task_error.h"
#include "sync/close_group.h"
#include "sync/sync_task.h"

SyncMgr::~SyncMgr() { Stop(); }

bool SyncMgr::Start() {
  WinError code = LoadIndexLibrary();
  if (code != 0) {
    platform::MutexLock lock(&state_mutex);
    error_text =
        TaskError::LoadLibrary(code, platform::FromUtf8(IndexLibraryLoadError())).message;
    return false;
  }
  if (thread.joinable()) {
    ReleaseIndexLibrary();  // one reference per running manager
    return true;
  }
  library_loaded = true;
  {
    platform::MutexLock lock(&state_mutex);
    thread_ended = false;
    error_text.clear();
  }
  thread = std::jthread([this](std::stop_token stop) { ThreadBody(std::move(stop)); });
  return true;
}

std::u16string SyncMgr::GetErrorText() {
  platform::MutexLock lock(&state_mutex);
  return error_text;
}

bool SyncMgr::Add(const SyncDataPtr& entry) {
  // An entry without a game id stands for a folder whose index cannot be used.
  if (!entry || entry->game_id == 0) return false;
  if (thread.get_stop_token().stop_requested()) return false;
  platform::MutexLock lock(&list_mutex);
  for (const auto& task : running)
    if (task->entry->game_id == entry->game_id) return false;
  for (const auto& task : retired)
    if (task->entry->game_id == entry->game_id) return false;
  auto task = std::make_shared<SyncTask>(entry, closes, buffers);
  for (auto& queued : queue) {
    if (queued->entry->game_id == entry->game_id) {
      queued = std::move(task);
      return true;
    }
  }
  queue.push_back(std::move(task));
  WantPass();
  return true;
}

void SyncMgr::WantPass() {
  {
    platform::MutexLock lock(&state_mutex);
    pass_wanted = true;
  }
  wakeup.SignalAll();
}

uint64_t SyncMgr::WaitForChange(uint64_t seen, std::chrono::milliseconds timeout) {
  platform::MutexLock lock(&state_mutex);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (changes == seen)
    if (!changed.WaitUntil(deadline)) break;
  return changes;
}

void SyncMgr::Remove(uint32_t game_id) {
  bool stopped = false;
  {
    platform::MutexLock lock(&list_mutex);
    for (auto it = running.begin(); it != running.end(); ++it) {
      if ((*it)->entry->game_id == game_id) {
        (*it)->RequestStop();
        retired.splice(retired.end(), running, it);
        stopped = true;
        break;
      }
    }
    for (auto it = queue.begin(); it != queue.end();) {
      if ((*it)->entry->game_id == game_id) it = queue.erase(it);
      else ++it;
    }
  }
  // The next game need not wait for the tick.
  if (stopped) WantPass();
}

void SyncMgr::Cancel() { thread.request_stop(); }

bool SyncMgr::Ended() {
  platform::MutexLock lock(&state_mutex);
  return thread_ended;
}

bool SyncMgr::Idle() {
  platform::MutexLock lock(&list_mutex);
  return queue.empty() && running.empty() && retired.empty();
}

void SyncMgr::Stop() {
  Cancel();
  // On the manager thread itself join raises resource_deadlock_would_occur.
  if (thread.joinable()) thread.join();
  if (library_loaded) {
    ReleaseIndexLibrary();
    library_loaded = false;
  }
}

void SyncMgr::ThreadBody(std::stop_token stop) {
  // On the thread that requests the stop: the running task is asked to stop at once (a
  // pass that has not started the next game by then sees the stop and starts none), and
  // the wait below wakes. Taking state_mutex first orders the signal after the waiter's
  // look at the stop, so the signal cannot fall between that look and the wait.
  std::stop_callback on_stop(stop, [this] {
    {
      platform::MutexLock lock(&list_mutex);
      for (const auto& task : running) task->RequestStop();
    }
    { platform::MutexLock lock(&state_mutex); }
    wakeup.SignalAll();
  });
  bool hashing_ready = false;
  while (true) {
    {
      platform::MutexLock lock(&state_mutex);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick_ms);
      while (!stop.stop_requested() && !pass_wanted)
        if (!wakeup.WaitUntil(deadline)) break;
      if (stop.stop_requested()) break;
      pass_wanted = false;
    }
    if (Pass(stop)) {
      // The first game has started: while it plans, this thread has time to make the
      // block check ready, which its copy would otherwise wait for.
      if (!hashing_ready) {
        PrepareMd5();
        hashing_ready = true;
      }
      {
        platform::MutexLock lock(&state_mutex);
        ++changes;
      }
      changed.SignalAll();
    }
  }
  std::deque<std::shared_ptr<SyncTask>> dropped_queue;
  std::list<std::shared_ptr<SyncTask>> dropped_running;
  {
    platform::MutexLock lock(&list_mutex);
    dropped_queue.swap(queue);
    dropped_running.swap(running);
    dropped_running.splice(dropped_running.end(), retired);
  }
  dropped_queue.clear();
  // The running task is stopped and joined here, on the manager's own thread: its game
  // ends Cancelled (or, stopped in its closing, Synced). Removed ones were stopped already
  // and are joined too.
  for (auto& task : dropped_running) task->RequestStop();
  dropped_running.clear();
  {
    platform::MutexLock lock(&state_mutex);
    thread_ended = true;
    ++changes;
  }
  changed.SignalAll();
}

bool SyncMgr::Closing(const SyncTask& task) {
  return task.entry->GetState() == Syncing && task.entry->GetFinishing();
}

bool SyncMgr::RoomForNext() {
  size_t closing = 0;
  for (const auto* tasks : {&running, &retired}) {
    for (const auto& task : *tasks) {
      if (task->Ended()) continue;
      if (!Closing(*task)) return false;
      ++closing;
    }
  }
  return closing < kMaxClosing;
}

bool SyncMgr::Pass(const std::stop_token& stop) {
  std::vector<std::shared_ptr<SyncTask>> finished;
  bool started = false;
  {
    platform::MutexLock lock(&list_mutex);
    for (auto it = retired.begin(); it != retired.end();) {
      if ((*it)->Ended()) {
        finished.push_back(std::move(*it));
        it = retired.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = running.begin(); it != running.end();) {
      SyncState state = (*it)->entry->GetState();
      // A task just started may not have reached Comparing yet: that is not an end.
      bool starting = state == Waiting && !(*it)->Ended();
      if (state == Comparing || state == Syncing || starting) {
        ++it;
        continue;
      }
      // Its game has reached a final state; the task's thread may still be on its way out
      // (closing files, giving the lock back). It stays the running one until it has left,
      // and its end wakes the manager.
      (*it)->RequestStop();
      if ((*it)->Ended()) {
        finished.push_back(std::move(*it));
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    // One game compares and copies at a time: the next starts only when every other task
    // (a removed one too) has ended or is closing, and fewer than kMaxClosing close.
    while (!queue.empty() && RoomForNext() && !stop.stop_requested()) {
      std::shared_ptr<SyncTask> next = std::move(queue.front());
      queue.pop_front();
      // A task that begins its close or ends wakes the manager for the next game at once.
      next->SetOnEnded([this] { WantPass(); });
      next->SetOnClosing([this] { WantPass(); });
      if (next->Start()) {
        running.push_back(std::move(next));
        started = true;
      }
      // A task whose entry is no longer Waiting is dropped; its thread never started.
    }
  }
  bool ended = !finished.empty();
  finished.clear();  // waits for their threads, outside every lock
  // Nothing left to run: the buffers' memory goes back until the next game comes.
  if (ended && Idle()) buffers->ReleaseIdle();
  return started || ended;
}
