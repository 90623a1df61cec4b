// CloseGroup: the games that close at the same time (sync/sync_mgr.h lets the next game
// copy while those before it close): how many close, and the flush before their new
// indexes, which they share.
//
// A game's index may be written only once its data is on the disk, and only a flush that
// began after the game's last write had completed brings it there. A closing game asks
// for such a flush here and waits. When no flush is running, the caller runs one itself
// for every game waiting then: one SyncFileSystem per file system among them, since on
// Linux a syncfs reaches every file of its file system (on Windows, where the flush
// reaches only the game folder, each game's folder is flushed). Games that ask while a
// flush runs wait for the next one, which one of them runs. Each game gets the result of
// the flush that covered it: a failed flush fails every game it covered.
//
// The space a closing game gives back (what it deletes) is free only once it has closed:
// a game that finds too little room waits for the closes before it gives up.
//
// Any thread. The flush runs outside the lock, on the thread of one of the callers it
// covers; the others wait on the condition variables, holding nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"
#include "platform/win_types.h"

class CloseGroup {
 public:
  CloseGroup() = default;
  CloseGroup(const CloseGroup&) = delete;
  CloseGroup& operator=(const CloseGroup&) = delete;

  // Returns once a flush of what holds `target` (its file system on Linux, the folder on
  // Windows) that began after this call has ended: 0, or that flush's Windows code.
  WinError FlushAfterWrites(const std::u16string& target) EXCLUDES(mutex_);
  // The callers waiting for a flush that has not begun yet.
  size_t Waiting() const EXCLUDES(mutex_);

  // A game's close begins (before it asks for its flush) and ends (after its deletions,
  // however it went).
  void BeginClose() EXCLUDES(mutex_);
  void EndClose() EXCLUDES(mutex_);
  // Returns once no game closes; false at once when none did.
  bool WaitForCloses() EXCLUDES(mutex_);

 private:
  // One caller's wait, on its own stack while it waits.
  struct Request {
    std::u16string target;
    std::u16string scope;  // what one flush covers: the file system's device, or the path
    bool done = false;  // guarded by mutex_: the covering flush has ended
    // Written by the caller that runs the covering flush before it sets `done`; read by
    // the owner once `done` is set.
    WinError code = 0;
  };

  mutable platform::Mutex mutex_;
  platform::CondVar flushed_{&mutex_};  // a flush ended
  platform::CondVar closed_{&mutex_};   // the last close ended
  size_t closing_ GUARDED_BY(mutex_) = 0;
  std::vector<Request*> pending_ GUARDED_BY(mutex_);  // asked, no flush begun for them yet
  bool flushing_ GUARDED_BY(mutex_) = false;
};
