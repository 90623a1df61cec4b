// The main window's decisions without a window: a view that records what it is asked to
// show, settings in memory, and real games on mapped drives S (source), T (target) and U.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "game/batch_status.h"
#include "game/sync_data.h"
#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "platform/text.h"
#include "present/main_presenter.h"
#include "present/row_texts.h"
#include "support/call_gate.h"
#include "support/game_drives.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::GameDrives;
using testing_support::Utf8;

class TestView : public MainView {
 public:
  MainPresenter* presenter = nullptr;
  std::u16string source, target, depth = u"3";
  std::vector<Notice> shown, asked;
  std::vector<std::pair<Control, bool>> focus;
  int closed_questions = 0;
  int resets = 0;
  // Answers Ask; may tick the presenter meanwhile, as a window's own loop would.
  std::function<bool()> answer = [] { return false; };

  void StateChanged() override {}
  void RowsReset() override { ++resets; }
  void RowsChanged(const std::vector<int>&) override {}
  void SetDriveText(DriveBox box, const std::u16string& letter) override {
    (box == DriveBox::Source ? source : target) = letter;
  }
  void SetDepthText(const std::u16string& text) override { depth = text; }
  void Focus(Control control, bool select_all) override { focus.emplace_back(control, select_all); }
  void Show(const Notice& notice) override { shown.push_back(notice); }
  bool Ask(const Notice& question) override {
    asked.push_back(question);
    return answer();
  }
  void CloseQuestion() override { ++closed_questions; }
  void ShowFailureDetails(const SyncDataPtr&) override {}
};

class MemorySettings : public SettingsStore {
 public:
  std::u16string source, target;
  int depth = 0;
  std::optional<std::set<uint32_t>> old_barred;
  std::u16string SourceDrive() const override { return source; }
  std::u16string TargetDrive() const override { return target; }
  int Depth() const override { return depth; }
  void SetScanInputs(const std::u16string& s, const std::u16string& t, int d) override {
    source = s;
    target = t;
    depth = d;
  }
  std::optional<std::set<uint32_t>> OldBarredGames() const override { return old_barred; }
  void DropOldBarredGames() override { old_barred.reset(); }
};

// Every engine call of kind `op` takes `ms` longer while the object lives.
class SlowCalls {
 public:
  SlowCalls(platform::SysOp op, int ms) {
    platform::SetFaultHook([op, ms](platform::SysOp called, const char*, int) {
      if (called == op) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return 0;
    });
  }
  ~SlowCalls() { platform::SetFaultHook({}); }
};

// The log lines written while the object lives.
class LogCapture {
 public:
  LogCapture() : previous_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
    sink->set_pattern("%v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string Text() const { return lines_.str(); }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::ostringstream lines_;
};

struct Game {
  std::string folder;
  uint32_t id;
  size_t size;  // of its one big file
  bool on_target = false;
};

class PresenterTest : public ::testing::Test {
 protected:
  PresenterTest() : drives(u"STU") {}

  void SetUp() override {
    for (const Game& g : {Game{"Games/Alpha", 30, 300000}, Game{"Games/beta", 10, 4 << 20},
                          Game{"Games/Delta", 20, 50000, true}, Game{"Games/Echo", 50, 90000}}) {
      testing_support::MakeGame(drives.Src(g.folder),
                                {{"data.bin", testing_support::RandomBytes(g.size, g.folder)},
                                 {"sub/readme.txt", "hello " + g.folder}},
                                g.id);
      if (g.on_target) testing_support::CopyGame(drives.Src(g.folder), drives.Dst(g.folder));
    }
    presenter = std::make_unique<MainPresenter>(view, settings, BarredGames(barred_path));
    view.presenter = presenter.get();
    presenter->SetSyncTickMilliseconds(20);
  }

  void TearDown() override { presenter.reset(); }

  void Type(DriveBox box, const std::u16string& text) {
    view.SetDriveText(box, text);
    presenter->DriveTextChanged(box, text);
    presenter->DriveTyped(box, text);
  }

  // Ticks until `done` or a minute has passed.
  bool TickUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      presenter->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool Idle() { return TickUntil([&] { return presenter->State().phase == Phase::Idle; }); }

  void Scanned() {
    Type(DriveBox::Source, u"S");
    Type(DriveBox::Target, u"T");
    presenter->Scan();
    ASSERT_TRUE(Idle());
    ASSERT_EQ(presenter->Rows().size(), 4u);
  }

  int RowOf(uint32_t id) const {
    for (size_t i = 0; i < presenter->Rows().size(); ++i)
      if (presenter->Rows()[i]->game_id == id) return static_cast<int>(i);
    return -1;
  }
  SyncState StateOf(uint32_t id) const { return presenter->At(RowOf(id))->GetState(); }
  std::string Status() const { return Utf8(presenter->State().status); }
  std::string Hint() const { return Utf8(presenter->State().hint); }

  GameDrives drives;
  testing_support::TempDir config;
  std::string barred_path = config.path() + "/barred-games";
  TestView view;
  MemorySettings settings;
  std::unique_ptr<MainPresenter> presenter;
};

TEST_F(PresenterTest, OpenScansWhenTheRememberedDrivesAreThere) {
  settings.SetScanInputs(u"S", u"T", 3);
  presenter->Open();
  EXPECT_EQ(view.source, u"S");
  EXPECT_EQ(view.target, u"T");
  ASSERT_TRUE(Idle());
  ASSERT_EQ(presenter->Rows().size(), 4u);
  // In id order, the one already on the target up to date.
  EXPECT_EQ(presenter->Rows()[0]->game_id, 10u);
  EXPECT_EQ(StateOf(20), UpToDate);
  EXPECT_TRUE(presenter->State().sync_enabled);
  EXPECT_TRUE(presenter->State().list_focusable);
}

TEST_F(PresenterTest, OpenSaysWhichRememberedDriveIsGone) {
  settings.SetScanInputs(u"S", u"Q", 3);
  presenter->Open();
  EXPECT_EQ(presenter->State().phase, Phase::Idle);
  EXPECT_EQ(Hint(), "上次选择的目标盘 Q: 现在不存在，请重新选择。");
  EXPECT_EQ(view.source, u"S");
  EXPECT_EQ(view.target, u"");
}

TEST_F(PresenterTest, ScanRefusesIncompleteInputs) {
  const struct {
    std::u16string source, target, depth;
    const char* hint;
    Control focus;
  } cases[] = {
      {u"", u"T", u"3", "请选择源盘符！", Control::Source},
      {u"S", u"", u"3", "请选择目标盘符！", Control::Target},
      {u"S", u"s", u"3", "源盘和目标盘不能相同！", Control::Source},
  };
  for (const auto& c : cases) {
    presenter->DriveTextChanged(DriveBox::Source, c.source);
    presenter->DriveTextChanged(DriveBox::Target, c.target);
    view.focus.clear();
    presenter->Scan();
    EXPECT_EQ(Hint(), c.hint);
    ASSERT_EQ(view.focus.size(), 1u);
    EXPECT_EQ(view.focus[0].first, c.focus);
    EXPECT_EQ(presenter->State().phase, Phase::Idle);
  }
}

TEST_F(PresenterTest, DepthIsCorrectedAsItIsTyped) {
  const struct {
    std::u16string typed;
    std::u16string shown;
  } cases[] = {{u"0", u"2"}, {u"-4", u"2"}, {u"9", u"6"}, {u"abc", u"3"}, {u"", u"3"},
               {u"5", u"5"}, {u"99999999999", u"3"}, {u"2147483647", u"6"}};
  for (const auto& c : cases) {
    view.depth = c.typed;
    presenter->DepthTextChanged(c.typed);
    EXPECT_EQ(view.depth, c.shown) << Utf8(c.typed);
  }
}

TEST_F(PresenterTest, TypedDrivesAndTheClashRule) {
  Type(DriveBox::Source, u"s");
  EXPECT_EQ(view.source, u"S");
  Type(DriveBox::Target, u"q");  // no such drive
  EXPECT_EQ(view.target, u"");
  Type(DriveBox::Target, u"Tx");
  EXPECT_EQ(view.target, u"T");
  // The target takes the source's drive: the source is cleared, focused, and told why.
  Type(DriveBox::Target, u"S");
  EXPECT_EQ(view.target, u"S");
  EXPECT_EQ(view.source, u"");
  ASSERT_FALSE(view.focus.empty());
  EXPECT_EQ(view.focus.back().first, Control::Source);
  EXPECT_NE(Hint().find("S: 已用作目标盘"), std::string::npos) << Hint();
  // The drop-down lists the drives with their folders and room.
  const auto choices = presenter->DriveChoices();
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].letter, u"S");
  EXPECT_NE(Utf8(choices[0].detail).find(drives.Drive(u'S')), std::string::npos);
  EXPECT_NE(Utf8(choices[0].detail).find("可用"), std::string::npos);
}

TEST_F(PresenterTest, ChangedInputsClearTheList) {
  Scanned();
  view.depth = std::u16string(1, u'4');
  presenter->DepthTextChanged(u"4");
  EXPECT_TRUE(presenter->Rows().empty());
  EXPECT_FALSE(presenter->State().list_focusable);
  EXPECT_EQ(Hint(), "盘符或目录深度已改变，请重新扫描。");
}

TEST_F(PresenterTest, RunShowsOverallProgressAndSumsUpEachGameOnce) {
  Scanned();
  // Echo cannot be written: a file stands where its folder belongs.
  std::filesystem::create_directories(drives.Dst("Games"));
  std::ofstream(drives.Dst("Games/Echo")) << "in the way";
  LogCapture log;
  presenter->SyncButton();
  EXPECT_EQ(presenter->State().phase, Phase::Planning);
  ASSERT_TRUE(TickUntil([&] { return presenter->State().phase != Phase::Planning; }));
  ASSERT_EQ(presenter->State().phase, Phase::Running);
  // Every game was planned before the first write: the whole run's bytes from the start.
  const std::string first = Status();
  EXPECT_EQ(first.rfind("总进度: 0/3 个游戏，已写入 ", 0), 0u) << first;
  const std::string planned = first.substr(first.find(" / ") + 3, first.find("，剩余") - first.find(" / ") - 3);
  EXPECT_GE(presenter->State().overall_permille, 0);
  EXPECT_NE(Utf8(presenter->State().title).find("% 正在同步"), std::string::npos);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StateOf(10), Synced);
  EXPECT_EQ(StateOf(30), Synced);
  EXPECT_EQ(StateOf(50), Failed);
  EXPECT_EQ(StateOf(20), UpToDate);  // not part of the run, not counted in it
  EXPECT_EQ(Status().rfind("同步结束: 更新 2 个，失败 1 个；写入 ", 0), 0u) << Status();
  // What was planned is what the two games that could be written wrote (the failed one's
  // planned bytes left the total when it failed).
  EXPECT_NE(Status().find("；写入 " + planned + "，"), std::string::npos)
      << planned << " / " << Status();
  EXPECT_EQ(presenter->State().overall_permille, -1);
  EXPECT_EQ(Utf8(presenter->State().title), Utf8(MainPresenter::kTitle));
  // The record outlives the window: the run's start, each game's whole outcome, the end.
  const std::string record = log.Text();
  EXPECT_NE(record.find("run started: sync of 3 game(s) from S: to T: (depth 3)"), std::string::npos)
      << record;
  EXPECT_NE(record.find("game 50 \"Echo\" (S:\\Games\\Echo -> T:\\Games\\Echo): failed: " +
                        Utf8(WithoutLineBreaks(presenter->At(RowOf(50))->GetErrorText()))),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("game 10 \"beta\""), std::string::npos);
  EXPECT_NE(record.find("run ended: 3 game(s): 2 updated"), std::string::npos) << record;
}

TEST_F(PresenterTest, ATargetWithoutRoomIsFoundBeforeAnythingIsWritten) {
  Scanned();
  // T: has 1 MiB free; the run needs more than 4 MiB.
  platform::SetFreeBytesOverride([](const std::u16string&) -> uint64_t { return 1 << 20; });
  presenter->SyncButton();
  ASSERT_TRUE(Idle());
  platform::SetFreeBytesOverride({});
  EXPECT_EQ(Hint().rfind("目标盘空间不足: 需要 4.", 0), 0u) << Hint();
  EXPECT_NE(Hint().find("可用 1.0 MiB"), std::string::npos) << Hint();
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown[0].text, presenter->State().hint);
  for (uint32_t id : {10u, 30u, 50u}) EXPECT_EQ(StateOf(id), Waiting) << id;
  EXPECT_FALSE(std::filesystem::exists(drives.Dst("Games/beta")));
  EXPECT_TRUE(presenter->State().sync_enabled);
}

TEST_F(PresenterTest, StopCancelsWhatTheRunDidNotFinishAndSaysSo) {
  Scanned();
  SlowCalls slow(platform::SysOp::Write, 30);
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return StateOf(10) == Syncing; }));
  view.answer = [] { return true; };
  presenter->SyncButton();
  ASSERT_EQ(view.asked.size(), 1u);
  EXPECT_EQ(Utf8(view.asked[0].text), "是否中止同步任务？");
  EXPECT_EQ(presenter->State().phase, Phase::Stopping);
  ASSERT_TRUE(Idle());
  // No game of the run still reads 等待同步: the rows and the summary agree.
  size_t cancelled = 0;
  for (uint32_t id : {10u, 30u, 50u}) {
    EXPECT_NE(StateOf(id), Waiting) << id;
    cancelled += StateOf(id) == Cancelled;
  }
  EXPECT_GE(cancelled, 1u);
  EXPECT_NE(Status().find("取消 " + std::to_string(cancelled) + " 个"), std::string::npos)
      << Status();
  // A new sync takes the cancelled games again.
  presenter->SyncButton();
  ASSERT_TRUE(Idle());
  for (uint32_t id : {10u, 30u, 50u}) EXPECT_EQ(StateOf(id), Synced) << id;
}

TEST_F(PresenterTest, StopQuestionClosesWhenTheRunEndsFirst) {
  Scanned();
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return presenter->State().phase == Phase::Running; }));
  // The user leaves the question open; the window's loop goes on ticking meanwhile.
  view.answer = [&] {
    TickUntil([&] { return view.closed_questions > 0; });
    return false;
  };
  presenter->SyncButton();
  EXPECT_EQ(view.closed_questions, 1);
  EXPECT_EQ(presenter->State().phase, Phase::Idle);
  EXPECT_EQ(Status().rfind("同步结束: 更新 3 个", 0), 0u) << Status();
}

// A gate that holds the flush before a game's new index: on Linux the one flush of the
// target's file system; on Windows the writer has flushed the game's two files first.
// On Windows the first game's two files are flushed before its close flush.
constexpr int kFlushesBeforeTheClose = platform::kSyncFileSystemReachesFiles ? 0 : 2;

std::unique_ptr<testing_support::CallGate> HoldTheCloseFlush() {
  return std::make_unique<testing_support::CallGate>(platform::SysOp::Fsync,
                                                     kFlushesBeforeTheClose);
}

// A game barred while its task flushes the disk, then the run stopped: the window's
// thread waits for that task at no point. The manager's thread joins it; the window learns
// of the run's end at a later Tick, once the flush is over.
TEST_F(PresenterTest, StopNeverWaitsOnTheWindowForATaskInItsFlush) {
  Scanned();
  auto gate = HoldTheCloseFlush();
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return presenter->State().phase == Phase::Running; }));
  ASSERT_TRUE(gate->WaitArrived(kFlushesBeforeTheClose + 1));
  SyncDataPtr held;
  for (const SyncDataPtr& row : presenter->Rows())
    if (row->GetFinishing()) held = row;
  ASSERT_TRUE(held);
  view.answer = [] { return true; };
  // The bar, the stop and a second of ticks, away from the test's thread: only a window
  // that waits for the task would still be in them when the limit ends the test.
  auto window = std::async(std::launch::async, [&] {
    presenter->Forbid({RowOf(held->game_id)});
    presenter->SyncButton();
    for (int i = 0; i < 100; ++i) {
      presenter->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool returned = window.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!returned) gate->Open();
  window.wait();
  ASSERT_TRUE(returned) << "the window waited for the task's flush";
  EXPECT_FALSE(gate->IsOpen());
  EXPECT_EQ(presenter->State().phase, Phase::Stopping);  // the task has not ended yet
  gate.reset();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(held->GetState(), Excluded);
  // The next games copy while a game closes: one that reached its own close before the stop
  // finishes there, the others are cancelled.
  for (uint32_t id : {10u, 30u, 50u}) {
    if (id == held->game_id) continue;
    EXPECT_TRUE(StateOf(id) == Cancelled || StateOf(id) == Synced) << id << ": " << StateOf(id);
  }
}

// A stop that comes while a game flushes before its new index lets that game finish: it
// ends Synced, the games after it Cancelled.
TEST_F(PresenterTest, AStopDuringTheCloseFlushLetsThatGameFinish) {
  Scanned();
  auto gate = HoldTheCloseFlush();
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return presenter->State().phase == Phase::Running; }));
  ASSERT_TRUE(gate->WaitArrived(kFlushesBeforeTheClose + 1));
  view.answer = [] { return true; };
  presenter->SyncButton();
  EXPECT_EQ(presenter->State().phase, Phase::Stopping);
  gate.reset();
  ASSERT_TRUE(Idle());
  size_t synced = 0, cancelled = 0;
  for (uint32_t id : {10u, 30u, 50u}) {
    synced += StateOf(id) == Synced;
    cancelled += StateOf(id) == Cancelled;
  }
  // The held game finishes; a next game that had reached its own close beside it finishes
  // too; every other is cancelled.
  EXPECT_GE(synced, 1u);
  EXPECT_EQ(synced + cancelled, 3u);
  EXPECT_EQ(StateOf(10), Synced);
}

// Closing the window during a copy stops the run and ends every thread before it returns:
// no game is left running or waiting, and each target game folder's lock is free again.
TEST_F(PresenterTest, ClosingDuringARunEndsEveryThreadFirst) {
  Scanned();
  SlowCalls slow(platform::SysOp::Write, 30);
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return StateOf(10) == Syncing; }));
  view.answer = [] { return true; };
  ASSERT_TRUE(presenter->Close());
  EXPECT_FALSE(presenter->State().ticking);
  EXPECT_EQ(StateOf(10), Cancelled);
  for (uint32_t id : {10u, 30u, 50u}) EXPECT_TRUE(IsFinal(StateOf(id))) << id;
  platform::FolderLock lock;
  EXPECT_EQ(lock.TryLock(presenter->At(RowOf(10))->target_path), 0u);
}

TEST_F(PresenterTest, RowsCanBeBarredAndAllowedDuringARun) {
  Scanned();
  SlowCalls slow(platform::SysOp::Write, 20);
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return StateOf(10) == Syncing; }));
  const MenuState menu = presenter->Menu({RowOf(30), RowOf(50)});
  EXPECT_TRUE(menu.forbid);
  EXPECT_FALSE(menu.verify);  // not while a run goes on
  // Alpha (queued) is barred and stays out; Echo (queued) is barred and allowed again.
  presenter->Forbid({RowOf(30), RowOf(50)});
  EXPECT_EQ(StateOf(30), Excluded);
  EXPECT_TRUE(presenter->Menu({RowOf(50)}).allow);
  presenter->Allow({RowOf(50)});
  EXPECT_EQ(StateOf(50), Waiting);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StateOf(10), Synced);
  EXPECT_EQ(StateOf(30), Excluded);
  EXPECT_EQ(StateOf(50), Synced);
  EXPECT_NE(Status().find("不同步 1 个"), std::string::npos) << Status();
  // The bar is the café's: it is in the list plexor-cli reads.
  std::ifstream list(barred_path);
  const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("30"), std::string::npos);
  EXPECT_EQ(text.find("50"), std::string::npos);
}

TEST_F(PresenterTest, RunningGameBarredIsStoppedAndStaysBarred) {
  Scanned();
  SlowCalls slow(platform::SysOp::Write, 30);
  presenter->SyncButton();
  ASSERT_TRUE(TickUntil([&] { return StateOf(10) == Syncing; }));
  presenter->Forbid({RowOf(10)});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StateOf(10), Excluded);
  EXPECT_EQ(StateOf(30), Synced);
}

TEST_F(PresenterTest, RetryFailedAndSyncSelectedRunOnlyThoseGames) {
  Scanned();
  std::filesystem::create_directories(drives.Dst("Games"));
  std::ofstream(drives.Dst("Games/Echo")) << "in the way";
  presenter->SyncSelected({RowOf(50), RowOf(30)});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StateOf(30), Synced);
  EXPECT_EQ(StateOf(50), Failed);
  EXPECT_EQ(StateOf(10), Waiting);  // not chosen
  EXPECT_TRUE(presenter->Menu({}).retry_failed);
  std::filesystem::remove(drives.Dst("Games/Echo"));
  presenter->RetryFailed();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StateOf(50), Synced);
  EXPECT_EQ(StateOf(10), Waiting);
  EXPECT_EQ(Status().rfind("同步结束: 更新 1 个；", 0), 0u) << Status();
}

TEST_F(PresenterTest, VerifyRunSaysWhatItFound) {
  Scanned();
  // Delta is on the target; one of its bytes goes bad there.
  {
    std::fstream file(drives.Dst("Games/Delta/data.bin"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('\x5a' ^ static_cast<char>(file.peek()));
  }
  presenter->VerifyRepair({RowOf(20)});
  ASSERT_TRUE(TickUntil([&] { return presenter->State().phase != Phase::Planning; }));
  // The contents to read are known before the first byte is read, and shown.
  EXPECT_NE(Status().find("，已对比 "), std::string::npos) << Status();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Utf8(StateCellText(*presenter->At(RowOf(20)))), "已最新（已修复 1 个文件）");
  EXPECT_EQ(Status().rfind("校验结束: 修复 1 个；", 0), 0u) << Status();
  presenter->VerifyRepair({RowOf(20)});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Utf8(StateCellText(*presenter->At(RowOf(20)))), "已最新（校验无误）");
  EXPECT_EQ(Status().rfind("校验结束: 校验无误 1 个；", 0), 0u) << Status();
}

TEST_F(PresenterTest, SortMarksAndOrders) {
  Scanned();
  presenter->SortBy(NameColumn);
  EXPECT_EQ(presenter->State().sort_mark, NameColumn);
  EXPECT_FALSE(presenter->State().sort_descending);
  EXPECT_EQ(presenter->Rows()[0]->game_name, u"Alpha");
  presenter->SortBy(StateColumn);  // the state column starts descending
  EXPECT_TRUE(presenter->State().sort_descending);
  EXPECT_EQ(presenter->Rows()[0]->game_id, 20u);
  // A new scan comes in id order, unmarked.
  presenter->Scan();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(presenter->State().sort_mark, -1);
  EXPECT_EQ(presenter->Rows()[0]->game_id, 10u);
}

}  // namespace
