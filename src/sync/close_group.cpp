#include "sync/close_group.h"

#include <string>

#include "platform/entries.h"
#include "platform/files.h"

namespace {

// The games one flush covers: on Linux those on one file system (its device), elsewhere,
// or when the device cannot be told, only the folder itself.
std::u16string ScopeOf(const std::u16string& target) {
  if (platform::kSyncFileSystemReachesFiles) {
    platform::EntryInfo info;
    if (platform::GetEntryInfo(target, info) == 0 && info.device != 0) {
      std::string device = std::to_string(info.device);
      return u"device " + std::u16string(device.begin(), device.end());
    }
  }
  return u"folder " + target;
}

}  // namespace

WinError CloseGroup::FlushAfterWrites(const std::u16string& target) {
  Request me;
  me.target = target;
  me.scope = ScopeOf(target);
  {
    platform::MutexLock lock(&mutex_);
    pending_.push_back(&me);
  }
  while (true) {
    std::vector<Request*> group;
    {
      platform::MutexLock lock(&mutex_);
      while (!me.done && flushing_) flushed_.Wait();
      if (me.done) return me.code;
      // No flush runs and this caller's is still to come (it is pending): it runs one for
      // everyone pending, itself included.
      group.swap(pending_);
      flushing_ = true;
    }
    // One flush per scope; the others of that scope take its result. Nothing here
    // allocates, so nothing can leave the group waiting for a flush that never ends.
    for (size_t i = 0; i < group.size(); ++i) {
      size_t first = 0;
      while (group[first]->scope != group[i]->scope) ++first;
      group[i]->code = first < i ? group[first]->code : platform::SyncFileSystem(group[i]->target);
    }
    {
      platform::MutexLock lock(&mutex_);
      for (Request* r : group) r->done = true;
      flushing_ = false;
    }
    flushed_.SignalAll();
  }
}

size_t CloseGroup::Waiting() const {
  platform::MutexLock lock(&mutex_);
  return pending_.size();
}

void CloseGroup::BeginClose() {
  platform::MutexLock lock(&mutex_);
  ++closing_;
}

void CloseGroup::EndClose() {
  bool last;
  {
    platform::MutexLock lock(&mutex_);
    last = --closing_ == 0;
  }
  if (last) closed_.SignalAll();
}

bool CloseGroup::WaitForCloses() {
  platform::MutexLock lock(&mutex_);
  if (closing_ == 0) return false;
  while (closing_ != 0) closed_.Wait();
  return true;
}
