// Clang's thread-safety annotations, and a mutex that carries them.
//
// A field guarded by a mutex says so with GUARDED_BY(mutex_); a function that must be called
// with it held says REQUIRES(mutex_), one that takes it itself EXCLUDES(mutex_). Clang checks
// them with -Wthread-safety (`make check-threads`); other compilers ignore them. The
// standard library's std::mutex carries no annotations in libstdc++, so guarded state uses
// platform::Mutex, platform::MutexLock and platform::CondVar below.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define PLEXOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PLEXOR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PLEXOR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PLEXOR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PLEXOR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) PLEXOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) PLEXOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) PLEXOR_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) PLEXOR_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) PLEXOR_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define ACQUIRE(...) PLEXOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PLEXOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) PLEXOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) PLEXOR_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS PLEXOR_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace platform {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// A mutex that many readers may hold at once, or one writer.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  void LockShared() ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds `mutex` for its scope, as its only holder.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~WriterLock() RELEASE() { mutex_->Unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex* const mutex_;
};

// Holds `mutex` for its scope, beside other readers.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex* mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_->LockShared();
  }
  ~ReaderLock() RELEASE_GENERIC() { mutex_->UnlockShared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex* const mutex_;
};

// Holds `mutex` for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// A condition variable bound to one Mutex; every wait is made with that mutex held, in a
// loop over the condition (so that clang sees the guarded fields read under the lock).
class CondVar {
 public:
  explicit CondVar(Mutex* mutex) : mutex_(mutex) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Waits for a signal (or a spurious wake-up): call it in a loop that tests the condition.
  // The mutex is held before and after.
  void Wait() {
    std::unique_lock lock(mutex_->mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // As Wait, until `deadline`; false when the time ran out.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_->mutex_, std::adopt_lock);
    bool signalled = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
  }
  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  Mutex* const mutex_;
  std::condition_variable cv_;
};

}  // namespace platform
