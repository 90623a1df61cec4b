#include "sync/file_flusher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/fault_hook.h"
#include "platform/text.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

using testing_support::ScopedDrives;
using testing_support::TempDir;
using testing_support::WaitFor;

namespace {

std::u16string PathOf(int i) { return u"D:\\f" + platform::FromUtf8(std::to_string(i)); }

// File `i` on drive D:, made and written, still open.
std::unique_ptr<FileHandle> Written(int i) {
  auto h = std::make_unique<FileHandle>();
  EXPECT_TRUE(h->Open(PathOf(i), GENERIC_WRITE, 0, CREATE_NEW, 0));
  const std::byte data[3] = {std::byte{1}, std::byte{2}, std::byte{3}};
  EXPECT_EQ(h->Write(0, data), 0u);
  return h;
}

// Counts the flushes, how many run at once at the most, and fails the flushes whose
// numbers (from 1) `fail` says with EIO, each after `hold`.
struct FlushWatch {
  std::atomic<int> flushes{0}, running{0}, most{0};
  explicit FlushWatch(std::chrono::milliseconds hold, int fail_from = 0) {
    platform::SetFaultHook([this, hold, fail_from](platform::SysOp op, const char*, int) {
      if (op != platform::SysOp::Fsync) return 0;
      const int n = ++flushes;
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(hold);
      --running;
      return fail_from != 0 && n >= fail_from ? EIO : 0;
    });
  }
  ~FlushWatch() { platform::SetFaultHook(nullptr); }
};

// Waits until `n` flushes were made (20 s at the most), then long enough for one more that
// should not come to show.
void FlushesReach(const FlushWatch& watch, int n) {
  WaitFor([&] { return watch.flushes.load() >= n; }, std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

// Every file handed over is flushed and then closed, several at once; Wait returns once the
// last one is done.
TEST(FileFlusher, FlushesEveryFileSeveralAtOnceThenClosesIt) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  FlushWatch watch(std::chrono::milliseconds(20));
  {
    FileFlusher flusher(4, /*held=*/12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
    EXPECT_EQ(flusher.Wait().code, 0u);
    EXPECT_EQ(watch.flushes.load(), 12);
    EXPECT_GT(watch.most.load(), 1);
    EXPECT_LE(watch.most.load(), 4);
    // Closed: each opens again without sharing, and holds what was written.
    for (int i = 0; i < 12; ++i) {
      FileHandle again;
      ASSERT_TRUE(again.Open(PathOf(i), GENERIC_READ, 0, OPEN_EXISTING, 0)) << i;
      EXPECT_EQ(again.SizeAtOpen(), 3u);
    }
  }
}

// The first flush that fails is what Wait reports, named as the writer named the file, and
// every file handed over after it is refused with the same failure.
TEST(FileFlusher, TheFirstFailedFlushIsReportedAndRefusesMore) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  FlushWatch watch(std::chrono::milliseconds(0), /*fail_from=*/2);
  FileFlusher flusher(1, /*held=*/4);  // one thread: the flushes come in the order of the files
  EXPECT_EQ(flusher.Add(Written(0), u"zero").code, 0u);
  EXPECT_EQ(flusher.Add(Written(1), u"one").code, 0u);
  const FileFlusher::Failure failed = flusher.Wait();
  EXPECT_EQ(failed.name, u"one");
  EXPECT_EQ(failed.code, platform::ErrorFromErrno(EIO));
  const FileFlusher::Failure refused = flusher.Add(Written(2), u"two");
  EXPECT_EQ(refused.name, u"one");
  EXPECT_EQ(refused.code, failed.code);
}

// A flusher that goes before its files are done (the copy failed or was stopped) waits for
// the flush under way only: the files still queued are closed without one.
TEST(FileFlusher, GoingEndsWithoutFlushingWhatIsQueued) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  FlushWatch watch(std::chrono::milliseconds(200));
  {
    FileFlusher flusher(1, /*held=*/0);  // none held: the first goes to its flush at once
    for (int i = 0; i < 5; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
    ASSERT_TRUE(WaitFor([&] { return watch.flushes.load() > 0; }));
  }
  EXPECT_EQ(watch.flushes.load(), 1);
  for (int i = 0; i < 5; ++i) {
    FileHandle again;
    EXPECT_TRUE(again.Open(PathOf(i), GENERIC_READ, 0, OPEN_EXISTING, 0)) << i;
  }
}

// The files wait unflushed while the writer goes on, as many as it may hold: only those past
// that number are flushed before Wait, and Wait flushes the rest. A flusher that goes
// without its Wait flushes none of those it held.
TEST(FileFlusher, HoldsFilesUntilWaitAndFlushesOnlyThosePastTheLimitBefore) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  FlushWatch watch(std::chrono::milliseconds(0));
  {
    FileFlusher flusher(2, /*held=*/3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
    FlushesReach(watch, 0);
    EXPECT_EQ(watch.flushes.load(), 0);
    for (int i = 3; i < 5; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
    FlushesReach(watch, 2);
    EXPECT_EQ(watch.flushes.load(), 2);
    EXPECT_EQ(flusher.Wait().code, 0u);
    EXPECT_EQ(watch.flushes.load(), 5);
  }
  {
    FileFlusher flusher(2, /*held=*/3);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
  }
  EXPECT_EQ(watch.flushes.load(), 5);
  for (int i = 0; i < 8; ++i) {
    FileHandle again;
    EXPECT_TRUE(again.Open(PathOf(i), GENERIC_READ, 0, OPEN_EXISTING, 0)) << i;
  }
}

// While the writer lets them (it writes a big file), the files handed over are flushed
// before Wait; once it holds them again (a small file), those handed over after wait.
TEST(FileFlusher, FlushesBeforeWaitOnlyWhileAllowed) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  FlushWatch watch(std::chrono::milliseconds(0));
  FileFlusher flusher(2, /*held=*/100);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
  FlushesReach(watch, 0);
  EXPECT_EQ(watch.flushes.load(), 0);
  flusher.Allow(true);
  FlushesReach(watch, 2);
  EXPECT_EQ(watch.flushes.load(), 2);
  EXPECT_EQ(flusher.Add(Written(2), PathOf(2)).code, 0u);
  FlushesReach(watch, 3);
  EXPECT_EQ(watch.flushes.load(), 3);
  flusher.Allow(false);
  for (int i = 3; i < 5; ++i) EXPECT_EQ(flusher.Add(Written(i), PathOf(i)).code, 0u);
  FlushesReach(watch, 3);
  EXPECT_EQ(watch.flushes.load(), 3);
  EXPECT_EQ(flusher.Wait().code, 0u);
  EXPECT_EQ(watch.flushes.load(), 5);
}
