// Every fault of the table is injected at several points of a sync (the first, a middle
// and the last call it can hit), into a new game and into an update of a game already on
// the target. Whatever the fault, the game must end in the stated state with the stage's
// text, no index of the new version may reach a target that did not get all of it,
// nothing outside the target game folder may change, and a sync without the fault must
// then make the target identical to the source.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "index/index_folder.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "reliability_support.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"

namespace fs = std::filesystem;
using namespace testing_support;
using platform::SysOp;

namespace reliability {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr uint32_t kGameId = 31;

enum class Scope {
  SourceData,   // the source game folder without its index folder
  TargetData,   // the target game folder (itself included) without its index folder
  TargetIndex,  // the target's index folder
  Anywhere,     // every path of the test's folders
};

enum class Outcome {
  Synced,            // a fault the sync may ignore: it ends Synced, the target right
  Failed,            // ends Failed with one of the row's texts
  FailedOrSynced,    // a fault that may come too late to matter (Synced: the target must then be right)
  CancelledOrSynced  // a stop request (Synced when it comes during the closing steps)
};

// The texts a failure may carry: `file` is the name of the file the fault hit, `error`
// the system text of the injected code, `game` the target game folder's engine path.
using Texts = std::function<std::vector<std::u16string>(const std::u16string& file,
                                                        const std::u16string& error)>;

struct Row {
  const char* name;
  SysOp op;
  Scope scope;
  std::function<FaultPlan::Action(SyncTask*)> action;
  int err;  // the injected errno (for the texts), 0 for none
  Outcome outcome;
  Texts texts;
  bool changes_source;  // the fault changes a source file: re-index before the repair
};

const std::u16string kGame = u"T:\\G";
const std::u16string kFpt =
    u"T:\\G\\7a3f09c1e5d84b26a0f3c7e9128d5b64\\7a3f09c1e5d84b26a0f3c7e9128d5b64.fpt";
// The mark of a sync under way (the set-aside index, or an empty file when there was none).
const std::u16string kAside = kFpt + u"-syncing";

FaultPlan::Action FailWith(int err) { return FaultPlan::Fail(err); }

// A full disk's text `e` as a failure goes on after it: without its line break, then the
// target drive and its room left.
std::u16string Full(std::u16string e) {
  while (!e.empty() && (e.back() == u'\n' || e.back() == u'\r')) e.pop_back();
  return e + u" 目标盘 T: 空间不足, 可用 ";
}

std::vector<Row> Rows() {
  auto fail = [](int err) { return [err](SyncTask*) { return FailWith(err); }; };
  auto stop = [](SyncTask* task) { return FaultPlan::Run([task] { task->RequestStop(); }); };
  // The copy's own code first, then the cause behind it.
  auto copy_index = [](const std::u16string&, const std::u16string&) {
    std::u16string code_text = ErrorText(ERROR_CANNOT_COPY);
    while (!code_text.empty() && (code_text.back() == u'\n' || code_text.back() == u'\r'))
      code_text.pop_back();
    return std::vector<std::u16string>{u"复制索引文件失败:(266)" + code_text + u" 原因:("};
  };
  return {
      {"source open EACCES", SysOp::Open, Scope::SourceData, fail(EACCES), EACCES, Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"读文件[" + f + u"]:" + e}; }, false},
      {"source open EIO", SysOp::Open, Scope::SourceData, fail(EIO), EIO, Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"读文件[" + f + u"]:" + e}; }, false},
      {"source read EIO", SysOp::Read, Scope::SourceData, fail(EIO), EIO, Outcome::Failed,
       [](auto& f, auto&) { return std::vector<std::u16string>{u"读数据块错误:[" + f + u"]"}; }, false},
      {"source file vanishes before it is opened", SysOp::Open, Scope::SourceData,
       [](SyncTask*) { return FaultPlan::Vanish(); }, ENOENT, Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"读文件[" + f + u"]:" + e}; }, true},
      {"source file grows before it is opened", SysOp::Open, Scope::SourceData,
       [](SyncTask*) { return FaultPlan::Grow(1); }, 0, Outcome::Failed,
       [](auto& f, auto&) { return std::vector<std::u16string>{u"文件[" + f + u"]大小"}; }, true},
      // Grown after its size was checked: what the index describes is still there.
      {"source file grows while it is read", SysOp::Read, Scope::SourceData,
       [](SyncTask*) { return FaultPlan::Grow(40000); }, 0, Outcome::FailedOrSynced,
       [](auto&, auto&) { return std::vector<std::u16string>{}; }, true},
      {"source file shrinks while it is read", SysOp::Read, Scope::SourceData,
       [](SyncTask*) { return FaultPlan::Shrink(); }, 0, Outcome::FailedOrSynced,
       [](auto& f, auto&) { return std::vector<std::u16string>{u"数据块校验错误:[" + f + u"]"}; }, true},
#ifndef _WIN32
      // Only a hint to start writing a file updated through the cache (Linux only): the
      // flush before the index still checks that everything reached the disk.
      {"write-back EIO", SysOp::WriteBack, Scope::TargetData, fail(EIO), EIO, Outcome::Synced,
       nullptr, false},
      // Windows: the reader opens a source file without write sharing, so no other program
      // can rewrite it while it is read.
      {"source file rewritten while it is read", SysOp::Read, Scope::SourceData,
       [](SyncTask*) { return FaultPlan::Scribble(); }, 0, Outcome::Failed,
       [](auto& f, auto&) { return std::vector<std::u16string>{u"数据块校验错误:[" + f + u"]"}; }, true},
#endif
      {"target open EACCES", SysOp::Open, Scope::TargetData, fail(EACCES), EACCES, Outcome::Failed,
       [](auto& f, auto& e) {
         return std::vector<std::u16string>{u"写目标文件[" + f + u"]:" + e, u"写目标文件[" + kGame + u"]:" + e,
                                            u"锁定目标文件夹[" + kGame + u"]:" + e};
       }, false},
      // A write that finds the disk full goes on to name the drive and its room left.
      {"target open ENOSPC", SysOp::Open, Scope::TargetData, fail(ENOSPC), ENOSPC, Outcome::Failed,
       [](auto& f, auto& e) {
         return std::vector<std::u16string>{u"写目标文件[" + f + u"]:" + Full(e),
                                            u"写目标文件[" + kGame + u"]:" + Full(e),
                                            u"锁定目标文件夹[" + kGame + u"]:" + e};
       }, false},
      {"target write EIO", SysOp::Write, Scope::TargetData, fail(EIO), EIO, Outcome::Failed,
       [](auto& f, auto&) { return std::vector<std::u16string>{u"写数据块错误:[" + f + u"]"}; }, false},
      {"target write ENOSPC", SysOp::Write, Scope::TargetData, fail(ENOSPC), ENOSPC, Outcome::Failed,
       [](auto& f, auto&) {
         return std::vector<std::u16string>{u"写数据块错误:[" + f + u"] 目标盘 T: 空间不足, 可用 "};
       }, false},
      {"target truncate EIO", SysOp::Truncate, Scope::TargetData, fail(EIO), EIO, Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"写目标文件[" + f + u"]:" + e}; }, false},
      {"target truncate ENOSPC", SysOp::Truncate, Scope::TargetData, fail(ENOSPC), ENOSPC, Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"写目标文件[" + f + u"]:" + Full(e)}; }, false},
      {"target times EIO", SysOp::SetTimes, Scope::TargetData, fail(EIO), EIO, Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"写目标文件[" + f + u"]:" + e}; }, false},
      // Windows: before opening a target file the writer clears its attributes, a call
      // whose failure shows at the open or at the final set; Wine and NTFS keep the archive
      // bit on every file, so the call is always made there and a fault on it alone can
      // pass unnoticed (on Linux the mode is already right and no call is made).
      {"target attributes EACCES", SysOp::Chmod, Scope::TargetData, fail(EACCES), EACCES,
       kWindows ? Outcome::FailedOrSynced : Outcome::Failed,
       [](auto& f, auto& e) { return std::vector<std::u16string>{u"写目标文件[" + f + u"]:" + e}; }, false},
      {"target folder EACCES", SysOp::Mkdir, Scope::TargetData, fail(EACCES), EACCES, Outcome::Failed,
       // The folder's engine path follows the bracket.
       // or, for the index folder at the end, the index copy's text.
       [](auto&, auto&) {
         return std::vector<std::u16string>{u"创建文件夹[T:\\G", u"复制索引文件失败:(267)",
                                            u"写目标文件[" + kAside + u"]:"};
       }, false},
      // The flush before the index: of the target's file system (Linux) or the game folder,
      // and on Windows first of each file written, which names the file.
      {"fsync EIO", SysOp::Fsync, Scope::Anywhere, fail(EIO), EIO, Outcome::Failed,
       [copy_index](auto& f, auto& e) {
         auto texts = copy_index(u"", u"");
         texts.push_back(u"写目标文件[" + kGame + u"]:" + e);
         if (kWindows) texts.push_back(u"写目标文件[" + f + u"]:" + e);
         return texts;
       }, false},
      {"rename EIO", SysOp::Rename, Scope::Anywhere, fail(EIO), EIO, Outcome::Failed,
       [copy_index](auto&, auto& e) {
         auto texts = copy_index(u"", u"");
         texts.push_back(u"写目标文件[" + kFpt + u"]:" + e);
         return texts;
       }, false},
      {"index folder write ENOSPC", SysOp::Write, Scope::TargetIndex, fail(ENOSPC), ENOSPC, Outcome::Failed,
       copy_index, false},
      {"index folder open EACCES", SysOp::Open, Scope::TargetIndex, fail(EACCES), EACCES, Outcome::Failed,
       [](auto&, auto&) {
         return std::vector<std::u16string>{u"复制索引文件失败:(", u"写目标文件[" + kAside + u"]:"};
       }, false},
      {"stop at a stat", SysOp::Stat, Scope::Anywhere, stop, 0, Outcome::CancelledOrSynced, nullptr, false},
      {"stop at a source read", SysOp::Read, Scope::SourceData, stop, 0, Outcome::CancelledOrSynced, nullptr, false},
      {"stop at a target write", SysOp::Write, Scope::TargetData, stop, 0, Outcome::CancelledOrSynced, nullptr, false},
      {"stop at an fsync", SysOp::Fsync, Scope::Anywhere, stop, 0, Outcome::CancelledOrSynced, nullptr, false},
  };
}

class FaultTableTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    // The version on the target before an update, and the new one.
    MakeGame(src + "/V1",
             {{"a.bin", RandomBytes(100000, 1)},
              {"data/b.pak", RandomBytes(20 * 32768 + 123, 2)},
              {"data/存档/c.sav", RandomBytes(4000, 3)},
              {"old.tmp", RandomBytes(70000, 4)}},
             kGameId);
    MakeSource();
    // Neighbours that nothing may touch.
    MakeGame(dst + "/H", {{"h.bin", RandomBytes(50000, 7)}}, 32);
    WriteFile(dst + "/root.txt", "a file at the drive root");
    WriteFile(outside + "/precious.bin", RandomBytes(3000, 8));
  }
  void TearDown() override { platform::SetFaultHook(nullptr); }

  // The new version of the game, with its index.
  void MakeSource() {
    RemovePath(src + "/G");
    std::string a = RandomBytes(100000, 1), b = RandomBytes(20 * 32768 + 123, 2);
    a[40000] ^= 1;           // one block of a.bin
    b[3 * 32768] ^= 1;       // two runs of b.pak
    b[19 * 32768 + 5] ^= 1;
    MakeGame(src + "/G",
             {{"a.bin", a},
              {"data/b.pak", b},
              {"data/存档/c.sav", RandomBytes(4000, 3)},
              {"d.txt", RandomBytes(10000, 5)},
              {"e.empty", ""},
              {"ro.cfg", RandomBytes(5000, 6)}},
             kGameId);
    ASSERT_EQ(platform::SetHostAttributes(src + "/G/ro.cfg", FILE_ATTRIBUTE_READONLY), 0u);
    ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  }

  // Puts the target into the scenario's starting state: nothing, or V1 synced.
  void Prepare(bool update) {
    RemovePath(dst + "/G");
    if (update) {
      ASSERT_EQ(Sync(Entry("G", kGameId, "V1")), Synced);
    }
  }

  FaultPlan::Match MatchOf(SysOp op, Scope scope) const {
    std::string index = std::string("/") + kIndexFolder;
    switch (scope) {
      case Scope::SourceData: return {op, src + "/G", src + "/G" + index};
      case Scope::TargetData: return {op, dst + "/G", dst + "/G" + index};
      case Scope::TargetIndex: return {op, dst + "/G" + index, ""};
      case Scope::Anywhere: break;
    }
    return {op, root, ""};
  }
};

TEST_F(FaultTableTest, EveryFaultAtEveryPointEndsCleanlyAndIsRepaired) {
  for (const Row& row : Rows()) {
    int tried = 0;
    for (bool update : {false, true}) {
      // How many calls the fault can hit in a sync without faults.
      Prepare(update);
      int calls = 0;
      {
        FaultPlan count(MatchOf(row.op, row.scope));
        ASSERT_EQ(Sync(Entry("G", kGameId)), Synced) << row.name;
        calls = count.Calls();
      }
      std::set<int> points;
      if (calls > 0) points = {1, (calls + 1) / 2, calls};
      for (int nth : points) {
        const std::string where = std::string(row.name) + (update ? ", update" : ", new game") +
                                  ", call " + std::to_string(nth) + " of " + std::to_string(calls);
        SCOPED_TRACE("fault: " + where);
        Prepare(update);
        std::vector<std::string> left_out{dst + "/G"};
        if (row.changes_source) left_out.push_back(src + "/G");
        Snapshot before = TakeSnapshot(root, left_out);
        const std::string target_stamp_before = IndexStamp(dst + "/G");
        const std::string source_stamp = IndexStamp(src + "/G", "tor");
        ASSERT_FALSE(source_stamp.empty());

        auto entry = Entry("G", kGameId);
        SyncTask task(entry);
        std::string acted_on;
        {
          FaultPlan plan(MatchOf(row.op, row.scope), nth, row.action(&task));
          ASSERT_TRUE(task.Start());
          for (int i = 0; i < 60000 && !task.Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          task.Stop();
          ASSERT_TRUE(plan.Acted()) << "the fault never fired";
          acted_on = plan.ActedOn();
        }
        ++tried;
        const SyncState state = entry->GetState();
        const std::u16string text = entry->GetErrorText();
        const bool synced = state == Synced;
        switch (row.outcome) {
          case Outcome::Synced:
            EXPECT_EQ(state, Synced) << Utf8(text);
            break;
          case Outcome::Failed:
            EXPECT_EQ(state, Failed) << Utf8(text);
            break;
          case Outcome::FailedOrSynced:
            EXPECT_TRUE(state == Failed || synced) << state;
            break;
          case Outcome::CancelledOrSynced:
            EXPECT_TRUE(state == Cancelled || synced) << state;
            if (state == Cancelled) {
              EXPECT_EQ(text, u"");
            }
            break;
        }
        if (state == Failed && row.texts) {
          std::u16string file = platform::FromUtf8(U8String(U8Path(acted_on).filename()));
          std::u16string error = row.err ? ErrorText(platform::ErrorFromErrno(row.err)) : u"";
          bool known = false;
          for (const auto& t : row.texts(file, error))
            if (text.rfind(t, 0) == 0) known = true;
          EXPECT_TRUE(known) << "failure text: " << Utf8(text) << " (fault on " << acted_on << ")";
        }
        if (synced) {
          // A fault that came too late to matter: the target must be the indexed game.
          EXPECT_EQ(IndexStamp(dst + "/G"), source_stamp);
          EXPECT_TRUE(MatchesItsIndex(dst + "/G", kGameId));
        } else {
          // The index of the new version never reaches a target that lacks it.
          std::string stamp = IndexStamp(dst + "/G");
          EXPECT_NE(stamp, source_stamp);
          if (!stamp.empty()) {
            EXPECT_EQ(stamp, target_stamp_before);
          }
        }
        EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, left_out)), "") << "outside the game";

        // The repair: the source as it now is, indexed again when the fault changed it.
        if (row.changes_source) {
          ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
        }
        auto again = Entry("G", kGameId);
        ASSERT_EQ(Sync(again), Synced) << Utf8(again->GetErrorText());
        EXPECT_TRUE(SameGame(src + "/G", dst + "/G"));
        EXPECT_TRUE(MatchesItsIndex(dst + "/G", kGameId));
        EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(root, left_out)), "") << "outside the game";
        if (row.changes_source) MakeSource();  // as the other points expect it
      }
    }
    EXPECT_GT(tried, 0) << row.name << ": no sync ever reached this fault";
  }
}

}  // namespace
}  // namespace reliability
