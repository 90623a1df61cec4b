// A pool of page-aligned run buffers with a bound on the memory in flight.
//
// The reader takes a buffer for every run it reads; the buffer comes back to the pool
// when the writer drops the run. While the budget is used up the reader waits (until a
// batch of buffers comes back or the pool is aborted), so a fast source and a slow target
// never grow memory without bound.
//
// Touching fresh pages costs more than a copy, so buffers are reused, the one given back
// last first, and a buffer's pages are made in one call as runs first need them. For the
// same reason fewer small runs (a few blocks of an update, small files) may be out at once
// than big ones: each takes a buffer of its own and touches only its start, so a long lead
// of small runs would spread them over many fresh buffers, while a short one keeps them in
// the same few; big runs fill their buffers whatever the lead. All buffers are slices of
// one mapping, reserved when the first is needed and given back in one call at the end:
// untouched, its pages cost nothing. One pool may serve many copies one after another (a
// manager's games): the pages made for one are there for the next, which a library of
// small games would otherwise make anew for each.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/run_buffer.h"
#include "platform/thread_annotations.h"
#include "platform/win_types.h"

class RunBufferPool : public std::enable_shared_from_this<RunBufferPool> {
 public:
  // Every buffer holds `buffer_size` bytes; at most `budget` bytes are handed out at once,
  // and at most a quarter as many buffers to small runs (an eighth of a buffer or less).
  RunBufferPool(size_t buffer_size, size_t budget);

  // A buffer on loan; given back when the lease ends.
  class Lease {
   public:
    Lease() = default;
    ~Lease();
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) noexcept;
    void* data() const;
    // Makes the pages of the buffer's first `bytes` bytes before they are filled, in one
    // call rather than by a fault per page (see platform::RunBuffer::Prepare); pages made
    // for an earlier run stay.
    void Prepare(size_t bytes);
    explicit operator bool() const { return pool_ != nullptr; }

   private:
    friend class RunBufferPool;
    void Release();
    std::shared_ptr<RunBufferPool> pool_;
    size_t slot_ = 0;     // which slice of the pool's mapping
    bool small_ = false;  // counted among the small runs out
  };

  // Waits for room for a run of `run_bytes` (a whole buffer when 0); returns
  // ERROR_OPERATION_ABORTED once the pool is aborted, or the mapping's error.
  // `before_wait`, if given, runs (without the pool's lock) before the caller would wait:
  // a reader hands on what it has queued there.
  WinError Acquire(Lease& out, const std::function<void()>& before_wait = {},
                   size_t run_bytes = 0) EXCLUDES(mutex_);
  // Any thread: every Acquire, waiting or later, returns ERROR_OPERATION_ABORTED until Reset.
  void Abort() EXCLUDES(mutex_);
  void Reset() EXCLUDES(mutex_);
  size_t buffer_size() const { return buffer_size_; }
  // Whether a reader is asleep in Acquire now.
  bool ReaderWaiting() const EXCLUDES(mutex_);
  // Gives the mapping back when no buffer is out (the next Acquire maps it again): for an
  // owner that keeps the pool between copies and has nothing to copy for a while.
  void ReleaseIdle() EXCLUDES(mutex_);

 private:
  void Return(size_t slot, bool small) EXCLUDES(mutex_);
  // Whether a run of that kind may have a buffer: `resume` asks for a batch of room, as
  // a reader that waited needs before it goes on.
  bool HasRoom(bool small, bool resume) const REQUIRES(mutex_);

  const size_t buffer_size_;
  const size_t max_buffers_;
  const size_t resume_room_;  // buffers back before a reader that waits for room goes on
  const size_t max_small_;    // buffers out to small runs at most
  const size_t resume_small_;
  mutable platform::Mutex mutex_;
  platform::CondVar returned_{&mutex_};  // a batch of buffers is back, or the abort
  // Every buffer, max_buffers_ slices of buffer_size_ bytes; mapped by the first Acquire
  // and changed only while no buffer is out (ReleaseIdle), so a slice's holder uses it
  // without the lock.
  platform::RunBuffer mapping_ GUARDED_BY(mutex_);
  uint8_t* base_ = nullptr;  // mapping_'s start, set under the lock before any lease
  // Per slice, the bytes from its start whose pages were made: read and written only by
  // the slice's holder (a slice changes hands through the lock).
  std::vector<size_t> ready_;
  std::vector<size_t> free_ GUARDED_BY(mutex_);  // slices given back, the last one last
  size_t fresh_ GUARDED_BY(mutex_) = 0;  // slices never handed out start here
  size_t outstanding_ GUARDED_BY(mutex_) = 0;
  size_t small_outstanding_ GUARDED_BY(mutex_) = 0;
  size_t waiting_ GUARDED_BY(mutex_) = 0;  // readers waiting for room
  size_t waiting_small_ GUARDED_BY(mutex_) = 0;  // of them, those for a small run
  bool aborted_ GUARDED_BY(mutex_) = false;
};
