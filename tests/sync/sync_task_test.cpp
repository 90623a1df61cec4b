#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "index/index_folder.h"
#include "index/torrent_file.h"
#include "platform/file_handle.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/call_gate.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/copy_job.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Every size that matters around the block, the run and the small-file threshold.
std::map<std::string, std::string> GameFiles() {
  return {{"empty.dat", ""},
          {"tiny.cfg", "small config"},
          {"one_block.bin", RandomBytes(32768, 1)},
          {"largest_small.bin", RandomBytes(65536, 2)},
          {"smallest_big.bin", RandomBytes(65537, 3)},
          {"hundred.bin", RandomBytes(100000, 4)},
          {"data/long.pak", RandomBytes(20 * 32768 + 123, 5)},
          {"data/存档/中文名.sav", RandomBytes(4000, 6)}};
}

class SyncTaskTest : public GameDrives, public ::testing::Test {};

}  // namespace

TEST_F(SyncTaskTest, NewGameIsCopiedWithSizesTimesAndAttributes) {
  MakeGame(Src("G"), GameFiles(), 11);
  // A read-only source file keeps its mark on the target (the index records it).
  ASSERT_EQ(platform::SetHostAttributes(Src("G/tiny.cfg"), FILE_ATTRIBUTE_READONLY), 0u);
  ASSERT_EQ(CreateIndex(Src("G"), 11), 0u);
  auto entry = Entry("G", 11);
  ASSERT_EQ(Sync(entry), Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_EQ(entry->GetCopiedBytes(), entry->GetTotalBytes());
  EXPECT_TRUE(fs::is_directory(testing_support::U8Path(Dst("G/data/存档"))));
  // The target carries the source's index, and the set-aside index is gone.
  TorrentFile s(u"S:\\G", u".fpt"), t(u"T:\\G", u".fpt");
  ASSERT_NE(t.Index(), nullptr);
  uint8_t a[16], b[16];
  s.Index()->GetStamp(a);
  t.Index()->GetStamp(b);
  EXPECT_EQ(0, std::memcmp(a, b, 16));
  EXPECT_FALSE(fs::exists(TargetIndex("G", "fpt-syncing")));
}

// More runs than the pool holds at once (copy::kMemoryBudget): the reader waits for room,
// buffers come back and are lent again, small runs after big ones and big after small, each
// written with its own length. Many small files between and after big ones whose runs
// together pass the budget twice over; every byte must arrive as the source has it.
TEST_F(SyncTaskTest, AGameBiggerThanTheRunBuffersIsCopiedWhole) {
  std::map<std::string, std::string> files;
  const size_t big = copy::kMemoryBudget / 2 + 12345;  // not a whole number of runs
  for (int i = 0; i < 4; ++i) {
    // In each folder the big file comes first, its small ones after it.
    const std::string folder = "p" + std::to_string(i) + "/";
    files[folder + "big.pak"] = RandomBytes(big, folder);
    for (int k = 0; k < 150; ++k) {
      const std::string name = folder + "s" + std::to_string(k) + ".cfg";
      files[name] = RandomBytes(1 + (k * 7919) % 70000, name);  // 1 byte to past 64 KiB
    }
  }
  MakeGame(Src("G"), files, 31);
  auto entry = Entry("G", 31);
  ASSERT_EQ(Sync(entry), Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_EQ(ReadTree(Dst("G")), files);
}

TEST_F(SyncTaskTest, IncrementalSyncWritesOnlyChangedBlocksAndDeletesObsoleteFiles) {
  auto files = GameFiles();
  MakeGame(Src("G"), files, 12);
  ASSERT_EQ(Sync(Entry("G", 12)), Synced);
  // Change one block of the long file, drop a file, add one; index made again.
  std::string pak = ReadFile(Src("G/data/long.pak"));
  pak[5 * 32768 + 7] ^= 0x5A;
  WriteFile(Src("G/data/long.pak"), pak);
  fs::remove(Src("G/hundred.bin"));
  WriteFile(Src("G/new.txt"), "fresh");
  ASSERT_EQ(CreateIndex(Src("G"), 12), 0u);
  WriteFile(Dst("G/stray/extra.tmp"), "not in the index");

  int writes = 0;
  std::string target_root = Dst();
  platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
    if (op == platform::SysOp::Write) ++writes;
    return 0;
  });
  auto entry = Entry("G", 12);
  SyncState state = Sync(entry);
  platform::SetFaultHook(nullptr);
  ASSERT_EQ(state, Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_EQ(entry->GetTotalBytes(), 32768u + 5u);
  EXPECT_EQ(entry->GetCopiedBytes(), 32768u + 5u);
  EXPECT_LE(writes, 4);  // one block run, one small file (the index copies are not counted)
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_FALSE(fs::exists(Dst("G/hundred.bin")));
  EXPECT_FALSE(fs::exists(Dst("G/stray")));
}

TEST_F(SyncTaskTest, TargetWithoutIndexUsesTheSizeAndTimeRule) {
  MakeGame(Src("G"), GameFiles(), 13);
  fs::create_directories(Dst());
  fs::copy(Src("G"), Dst("G"), fs::copy_options::recursive);
  fs::remove_all(Dst("G/") + kIndexFolder);
  // Same size and time everywhere: nothing is copied, but the index arrives.
  for (auto& [rel, content] : GameFiles()) {
    struct stat st{};
    stat(Src("G/" + rel).c_str(), &st);
    SetMtime(Dst("G/" + rel), st.st_mtime);
  }
  auto entry = Entry("G", 13);
  ASSERT_EQ(Sync(entry), Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_EQ(entry->GetTotalBytes(), 0u);
  EXPECT_TRUE(HasGameIndex(u"T:\\G"));
  // Now a file one second newer on the target than 2 s allow: copied whole.
  SetMtime(Dst("G/hundred.bin"), 100);
  fs::remove_all(Dst("G/") + kIndexFolder);
  auto again = Entry("G", 13);
  ASSERT_EQ(Sync(again), Synced);
  EXPECT_EQ(again->GetTotalBytes(), 100000u);
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
}

TEST_F(SyncTaskTest, ReadOnlyAndLinkedTargetFilesAreReplacedNotWrittenThrough) {
  MakeGame(Src("G"), {{"a.bin", RandomBytes(70000, 9)}, {"b.txt", "bee"}}, 14);
  WriteFile(Dst("G/a.bin"), "old and read-only");
  ASSERT_EQ(platform::SetHostAttributes(Dst("G/a.bin"), FILE_ATTRIBUTE_READONLY), 0u);
  WriteFile(dir.path() + "/outside.txt", "precious");
  PLEXOR_LINK_OR_SKIP(dir.path() + "/outside.txt", Dst("G/b.txt"), false);
  auto entry = Entry("G", 14);
  ASSERT_EQ(Sync(entry), Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_FALSE(fs::is_symlink(Dst("G/b.txt")));
  EXPECT_EQ(ReadFile(dir.path() + "/outside.txt"), "precious");
}

TEST_F(SyncTaskTest, UpToDateGameCopiesNothingAndEndsSynced) {
  MakeGame(Src("G"), GameFiles(), 15);
  ASSERT_EQ(Sync(Entry("G", 15)), Synced);
  auto entry = Entry("G", 15);
  ASSERT_EQ(Sync(entry), Synced);
  EXPECT_EQ(entry->GetTotalBytes(), 0u);
  EXPECT_EQ(entry->GetCopiedBytes(), 0u);
}

TEST_F(SyncTaskTest, ATaskWhoseEntryIsNotWaitingDoesNothing) {
  MakeGame(Src("G"), {{"a", "b"}}, 16);
  auto entry = Entry("G", 16);
  entry->SetState(Excluded);
  SyncTask task(entry);
  EXPECT_FALSE(task.Start());
  EXPECT_EQ(entry->GetState(), Excluded);
  EXPECT_FALSE(fs::exists(Dst("G")));
}

// Verify-and-repair reads the whole target: the entry tells how far the comparison is,
// and the damage it found.
TEST_F(SyncTaskTest, VerifyShowsTheComparisonsProgressAndCountsTheDamage) {
  MakeGame(Src("G"), GameFiles(), 13);
  ASSERT_EQ(Sync(Entry("G", 13)), Synced);
  std::string data = ReadFile(Dst("G/data/long.pak"));
  data[3 * 32768 + 5] ^= 1;  // one block flipped, size and time kept
  struct stat st{};
  ASSERT_EQ(stat(Dst("G/data/long.pak").c_str(), &st), 0);
  WriteFile(Dst("G/data/long.pak"), data);
  SetMtime(Dst("G/data/long.pak"), st.st_mtime);
  fs::remove(Dst("G/tiny.cfg"));

  auto entry = Entry("G", 13);
  entry->SetVerify(true);
  std::vector<int> seen;  // percentages while the target was read
  platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
    if (op == platform::SysOp::Read && entry->GetState() == Comparing)
      seen.push_back(entry->GetComparePercent());
    return 0;
  });
  EXPECT_EQ(Sync(entry), Synced) << platform::ToUtf8(entry->GetErrorText());
  platform::SetFaultHook(nullptr);
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_EQ(entry->GetDamagedFiles(), 2u);
  EXPECT_EQ(entry->GetDamagedBlocks(), 2u);  // the flipped block and tiny.cfg's only one
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.back(), 50);
  EXPECT_LT(seen.front(), 50);
}

// The close of a game (the flush before the new index, the index, the deletions) can take
// seconds after the last block: the entry is seen finishing while its flush is held, not
// while blocks are still written, and no longer once the game has ended.
TEST_F(SyncTaskTest, ATaskIsSeenFinishingDuringItsClose) {
  MakeGame(Src("G"), {{"big.bin", RandomBytes(3 << 20, 31)}}, 17);
  auto entry = Entry("G", 17);
  // The close's flush: on Windows the writer has flushed the one file it wrote first.
  const int pass_first = platform::kSyncFileSystemReachesFiles ? 0 : 1;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;  // guarded by mutex
  std::atomic<bool> finishing_while_writing{false};
  std::atomic<int> flushes{0};
  platform::SetFaultHook([&](platform::SysOp op, const char*, int fd) {
    // The game's blocks; the close writes only into the index folder.
    if (op == platform::SysOp::Write && fd >= 0 && entry->GetFinishing() &&
        DescriptorPath(fd).find(kIndexFolder) == std::string::npos)
      finishing_while_writing = true;
    if (op != platform::SysOp::Fsync || ++flushes <= pass_first) return 0;
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return 0;
  });
  SyncTask task(entry);
  ASSERT_TRUE(task.Start());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
  }
  EXPECT_EQ(entry->GetState(), Syncing);
  EXPECT_EQ(entry->GetPercent(), 100);
  EXPECT_TRUE(entry->GetFinishing());
  EXPECT_EQ(StateText(*entry), u"正在完成同步");
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  WaitEnded(task);
  task.Stop();
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(entry->GetState(), Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_FALSE(entry->GetFinishing());
  EXPECT_FALSE(finishing_while_writing.load());
}

// A stop asked for while the task flushes before its new index returns at once, and the
// game still finishes: the closing does not look at the stop.
TEST_F(SyncTaskTest, AStopDuringTheCloseFlushLetsTheGameFinish) {
  MakeGame(Src("G"), {{"big.bin", RandomBytes(1 << 20, 32)}}, 18);
  auto entry = Entry("G", 18);
  SyncTask task(entry);
  {
    // On Windows the writer has flushed the one file it wrote first: the gate holds the
    // flush after it.
    const int files_flushed = platform::kSyncFileSystemReachesFiles ? 0 : 1;
    CallGate gate(platform::SysOp::Fsync, files_flushed);
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(gate.WaitArrived(files_flushed + 1));
    ASSERT_TRUE(entry->GetFinishing());
    task.RequestStop();
    EXPECT_FALSE(task.Ended());
  }
  task.Stop();
  EXPECT_EQ(entry->GetState(), Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_TRUE(fs::exists(TargetIndex("G")));
}

// The new index vouches for every file of the game, so it reaches the disk only after their
// data. A big file changed in several places (three runs), a small one changed (its one
// write), a new big one written whole in several runs and a new small one: each file's last
// write must be followed by a flush that reaches it before the first call on the index
// folder. On Windows that is a flush of the file's own (the game folder's flush does not
// reach the files in it); on Linux the one flush of the target's file system (syncfs on the
// game folder), and no file has a flush of its own there: it would only slow the copy.
TEST_F(SyncTaskTest, EveryWrittenFileIsFlushedBeforeTheNewIndex) {
  std::string big = RandomBytes(40 * 32768 + 77, 41);
  MakeGame(Src("G"), {{"big.pak", big}, {"small.cfg", "v1"}, {"same.bin", RandomBytes(5000, 42)}},
           17);
  ASSERT_EQ(Sync(Entry("G", 17)), Synced);
  for (size_t b : {2, 19, 37}) big[b * 32768 + 3] ^= 0x5A;
  WriteFile(Src("G/big.pak"), big);
  WriteFile(Src("G/small.cfg"), "v2, changed");
  WriteFile(Src("G/data/new.bin"), RandomBytes(3 * 16 * 32768 + 5, 43));
  WriteFile(Src("G/data/new.txt"), "new and small");
  ASSERT_EQ(CreateIndex(Src("G"), 17), 0u);

  const std::string game = Dst("G");
  const std::string index_folder = Dst("G/") + kIndexFolder;
  std::vector<CallLog::Call> calls;
  auto entry = Entry("G", 17);
  {
    CallLog log(game);
    ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
    calls = log.Calls();
  }
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  EXPECT_EQ(entry->GetCopiedBytes(), 3 * 32768u + 11 + 3 * 16 * 32768 + 5 + 13);

  // Each game file's last write, and the first call on the index folder after the first
  // of them: where the new index begins.
  std::map<std::string, size_t> last_write;
  size_t index_at = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (IsBelow(calls[i].path, index_folder)) {
      if (!last_write.empty() && index_at == calls.size()) index_at = i;
    } else if (calls[i].op == platform::SysOp::Write) {
      last_write[calls[i].path] = i;
    }
  }
  std::set<std::string> written;
  for (const auto& [path, at] : last_write) written.insert(path.substr(game.size() + 1));
  ASSERT_EQ(written, (std::set<std::string>{"big.pak", "data/new.bin", "data/new.txt",
                                            "small.cfg"}));
  ASSERT_LT(index_at, calls.size()) << "no call on the index folder after the writes";
  // From there the index is written: a temporary file renamed into place.
  EXPECT_TRUE(std::any_of(calls.begin() + static_cast<ptrdiff_t>(index_at), calls.end(),
                          [&](const CallLog::Call& c) {
                            return c.op == platform::SysOp::Rename &&
                                   IsBelow(c.path, index_folder);
                          }));

  auto show = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < calls.size(); ++i)
      text += "\n  " + std::to_string(i) + " " + SysOpName(calls[i].op) + " " + calls[i].path;
    return text;
  };
  for (const auto& [path, at] : last_write) {
#ifdef _WIN32
    const std::string& flush_of = path;
#else
    const std::string& flush_of = game;
#endif
    bool flushed = false;
    for (size_t i = at + 1; i < index_at && !flushed; ++i)
      flushed = calls[i].op == platform::SysOp::Fsync && calls[i].path == flush_of;
    EXPECT_TRUE(flushed) << path << ": no flush of " << flush_of << " between its last write ("
                         << at << ") and the index (" << index_at << "):" << show(at, index_at + 1);
  }
#ifndef _WIN32
  for (const CallLog::Call& c : calls)
    EXPECT_FALSE(c.op == platform::SysOp::Fsync && last_write.count(c.path) != 0)
        << "a flush of its own for " << c.path;
#endif
}

#ifndef _WIN32
// How each target file was written, by name: whether any write went past the page cache
// (O_DIRECT on the descriptor), and how many write-back requests came while it was open.
TEST_F(SyncTaskTest, TargetFilesGoThroughTheCacheAndABigOneWrittenWholeStreamsItsWriteBack) {
  constexpr size_t kBlocks = 40;
  std::string few = RandomBytes(kBlocks * 32768 + 77, 31);
  std::string most = RandomBytes(kBlocks * 32768 + 77, 32);
  std::string whole = RandomBytes(20 * 1024 * 1024 + 77, 33);  // two and a half chunks
  MakeGame(Src("G"), {{"few.pak", few}, {"most.pak", most}}, 16);
  ASSERT_EQ(Sync(Entry("G", 16)), Synced);
  // 2 blocks of 41 in one file (within an eighth), 12 in the other (beyond it), and a new file.
  few[3 * 32768 + 1] ^= 0x11;
  few[30 * 32768 + 2] ^= 0x22;
  for (size_t b = 0; b < 12; ++b) most[b * 3 * 32768 + 5] ^= 0x33;
  WriteFile(Src("G/few.pak"), few);
  WriteFile(Src("G/most.pak"), most);
  WriteFile(Src("G/whole.pak"), whole);
  ASSERT_EQ(CreateIndex(Src("G"), 16), 0u);

  std::mutex mutex;
  std::map<std::string, bool> direct;          // any write past the cache
  std::map<std::string, int> write_backs;      // write-back requests (each range counts)
  platform::SetFaultHook([&](platform::SysOp op, const char*, int fd) {
    if ((op != platform::SysOp::Write && op != platform::SysOp::WriteBack) || fd < 0) return 0;
    char link[4096] = {};
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::readlink(proc.c_str(), link, sizeof link - 1) <= 0) return 0;
    std::string name = fs::path(link).filename().string();
    std::lock_guard lock(mutex);
    if (op == platform::SysOp::Write) direct[name] |= (::fcntl(fd, F_GETFL) & O_DIRECT) != 0;
    else ++write_backs[name];
    return 0;
  });
  auto entry = Entry("G", 16);
  SyncState state = Sync(entry);
  platform::SetFaultHook(nullptr);
  ASSERT_EQ(state, Synced) << platform::ToUtf8(entry->GetErrorText());
  EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
  for (const char* name : {"few.pak", "most.pak", "whole.pak"}) {
    ASSERT_EQ(direct.count(name), 1u) << name << " was not written";
    EXPECT_FALSE(direct[name]) << name;
  }
  // Changed in places: one request when it is finished. Written whole: two chunks started,
  // the first of them waited for, and the rest when it is finished.
  EXPECT_EQ(write_backs["few.pak"], 1);
  EXPECT_EQ(write_backs["whole.pak"], 4);
}
#endif

// The new index is saved without a flush of its own where the next flush of the file
// system reaches it: a crash before that flush may leave it empty or cut short, with the
// mark of the begun sync already gone. Such an index is refused, and the game is then
// compared by its contents, as after an interrupted sync: a file damaged in place, with
// its size and time kept, is found and repaired.
TEST_F(SyncTaskTest, ATargetIndexLeftEmptyOrCutShortIsRefusedAndTheGameComparedByContents) {
  const std::string data = RandomBytes(5 * 32768 + 100, 61);
  MakeGame(Src("G"), {{"data.pak", data}, {"tiny.cfg", "tiny"}}, 19);
  ASSERT_EQ(Sync(Entry("G", 19)), Synced);
  const std::string fpt = TargetIndex("G");
  const std::string whole = ReadFile(fpt);
  const struct {
    const char* name;
    std::string index;
  } cases[] = {{"empty", ""}, {"cut short", whole.substr(0, whole.size() / 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pak = Dst("G/data.pak");
    const auto time = fs::last_write_time(testing_support::U8Path(pak));
    std::string damaged = data;
    damaged[3 * 32768 + 7] ^= 0x44;
    WriteFile(pak, damaged);
    fs::last_write_time(testing_support::U8Path(pak), time);
    WriteFile(fpt, c.index);
    ASSERT_FALSE(fs::exists(TargetIndex("G", "fpt-syncing")));
    auto entry = Entry("G", 19);
    ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
    EXPECT_TRUE(SameGame(Src("G"), Dst("G")));
    EXPECT_EQ(entry->GetCopiedBytes(), 32768u);  // the damaged block alone
    EXPECT_EQ(ReadFile(fpt), whole);
  }
}

// A game of many files has its target's index read beside the look at its files, and its
// pruning's walk made beside the flush, a small one each after the other: both must come to
// the same end. In each a block of one file changes; with the target's index sound only
// that block is written, with the index cut short the block is found by the files'
// contents, and with the index of another game in its place the files' sizes and times
// decide (the file that changed keeps both, so nothing is written). What the target holds
// beyond the game goes in every case.
TEST_F(SyncTaskTest, AnUpdateIsPlannedAndClosedAlikeWhateverTheGamesSize) {
  enum class Index { kSound, kCutShort, kOtherGame };
  const struct {
    const char* name;
    int files;
    Index index;
    uint64_t copied;
  } cases[] = {
      {"small, sound index", 3, Index::kSound, 32768},
      {"many files, sound index", 300, Index::kSound, 32768},
      {"small, index cut short", 3, Index::kCutShort, 32768},
      {"many files, index cut short", 300, Index::kCutShort, 32768},
      {"small, another game's index", 3, Index::kOtherGame, 0},
      {"many files, another game's index", 300, Index::kOtherGame, 0},
  };
  uint32_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string game = "G" + std::to_string(++id);
    std::map<std::string, std::string> files;
    for (int i = 0; i < c.files; ++i) {
      const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat";
      files[name] = RandomBytes(100 + i * 37, name);
    }
    const std::string big = RandomBytes(8 * 32768 + 5, game);
    files["pack.pak"] = big;
    MakeGame(Src(game), files, id);
    ASSERT_EQ(Sync(Entry(game, id)), Synced);

    // The source's block 6 changes; its size and time stay.
    const std::string pak = Src(game + "/pack.pak");
    const auto time = fs::last_write_time(testing_support::U8Path(pak));
    std::string changed = big;
    changed[6 * 32768 + 11] ^= 0x21;
    WriteFile(pak, changed);
    fs::last_write_time(testing_support::U8Path(pak), time);
    ASSERT_EQ(CreateIndex(Src(game), id), 0u);
    const std::string fpt = TargetIndex(game);
    if (c.index == Index::kCutShort) {
      const std::string whole = ReadFile(fpt);
      WriteFile(fpt, whole.substr(0, whole.size() / 2));
    } else if (c.index == Index::kOtherGame) {
      const std::string other = "Other" + std::to_string(id);
      MakeGame(Src(other), {{"x.dat", "x"}}, id + 100);
      const std::string index = std::string(kIndexFolder) + "/" + kIndexFolder + ".fpt";
      WriteFile(fpt, ReadFile(Src(other + "/" + index)));
    }
    WriteFile(Dst(game + "/d3/stray.tmp"), "not in the index");
    WriteFile(Dst(game + "/left/over.dat"), "nor this");
    auto entry = Entry(game, id);
    ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
    EXPECT_EQ(entry->GetCopiedBytes(), c.copied);
    EXPECT_FALSE(fs::exists(Dst(game + "/d3/stray.tmp")));
    EXPECT_FALSE(fs::exists(Dst(game + "/left")));
    if (c.index != Index::kOtherGame) {
      EXPECT_TRUE(SameGame(Src(game), Dst(game)));
    }
  }
}
