// MainPresenter: everything the main window decides, with no toolkit in it.
//
// It keeps the inputs (the drive letters and the depth), runs the scan on its worker
// thread and the games' syncs through a SyncMgr, holds the rows of the list in display
// order with their sort, edits the barred list, counts a run's figures and sums it up,
// and writes each run's record into the log. A window (MainView) shows its WindowState,
// forwards the user's input to the commands below, and calls Tick while the state says
// it is busy; every change reaches the window through MainView.
//
// The list always belongs to the inputs shown: changing the source, the target or the
// depth after a scan clears it. A run (a sync, a sync of chosen games, a retry of the
// failed ones, or a verify-and-repair) shows its overall progress right from its start,
// and ends with a summary that counts each of its games once. During a run the rows can
// still be barred (a running game is stopped) and allowed again (a game of the run goes
// back into it).
//
// Everything here runs on the window's thread. The rows are shared with the scan result
// and the sync tasks; their changing fields are read and written through SyncData's lock.
// The scan and the planning run on job threads of their own; the run's tasks on the
// manager's thread, which joins them. A stop (the sync button, a bar) never waits on the
// window's thread for a task, which may be flushing a whole disk: the manager is told to
// stop, and Tick learns of its end. Only closing (Shutdown, destruction) stops and joins
// everything before the window goes.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/barred_games.h"
#include "game/sync_data.h"
#include "platform/job_thread.h"
#include "present/main_view.h"
#include "present/run_log.h"
#include "present/settings_store.h"
#include "present/window_bars.h"
#include "sync/run_plan.h"
#include "sync/run_progress.h"

class FolderScan;
class SyncMgr;

// Planning: every game of a new run is planned (on the worker thread) before the first
// byte is written; Stopping: the run was told to stop and its task is winding down.
enum class Phase { Idle, Scanning, Planning, Running, Stopping };

struct WindowState {
  Phase phase = Phase::Idle;
  bool inputs_enabled = true;      // the drive boxes, the depth and the scan link
  // The scan link's and the sync button's texts carry their access keys as Chinese
  // Windows and Qt both write them: "开始同步(&Y)".
  std::u16string scan_text;        // the scan link
  bool sync_enabled = false;
  std::u16string sync_text;        // the sync button
  int scan_percent = -1;           // the scan's progress band; -1 when no scan runs
  bool list_focusable = false;     // an empty list takes no Tab stop
  std::u16string speed;            // the speed line; empty when hidden
  std::u16string hint;             // the red hint line; empty when hidden
  std::u16string status;           // a run's overall progress, then its summary
  int overall_permille = -1;       // the run's overall bar, 0 to 1000; -1 when hidden
  std::u16string title;            // the window's title (with the run's progress)
  int progress_percent = -1;       // the run's progress for a taskbar; -1 when none runs
  int sort_mark = -1;              // the column the header marks as sorted; -1 none
  bool sort_descending = false;
  bool ticking = false;            // Tick is wanted (about ten times a second)
};

// Which row commands apply to the selected rows now.
struct MenuState {
  bool allow = false;
  bool forbid = false;
  bool forbid_checked = false;  // every selected game is barred
  bool verify = false;
  bool sync_selected = false;
  bool retry_failed = false;
};

// A drive the boxes offer: its letter and, for the drop-down, where it lies and its room.
struct DriveChoice {
  std::u16string letter;
  std::u16string detail;  // "/srv/games  可用 120.3 GiB"
};

class MainPresenter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kMinDepth = 2;
  static constexpr int kMaxDepth = 6;
  static constexpr int kDefaultDepth = 3;
  static const char16_t* const kTitle;
  // The longer texts of the scan link and the sync button, for a window that sizes them.
  static const char16_t* const kScanningText;
  static const char16_t* const kStopSyncText;

  MainPresenter(MainView& view, SettingsStore& settings, BarredGames barred = BarredGames());
  ~MainPresenter();
  MainPresenter(const MainPresenter&) = delete;
  MainPresenter& operator=(const MainPresenter&) = delete;

  const WindowState& State() const { return state_; }
  const std::vector<SyncDataPtr>& Rows() const { return rows_; }
  SyncDataPtr At(int row) const;

  // The window is shown: puts the remembered inputs into the boxes, says which remembered
  // drive is gone, takes over the bars an earlier version kept, and scans when both
  // remembered drives are there.
  void Open();

  // Input. The window reports every change of a box's or the depth field's text (its own
  // ones included); DriveTyped and DriveChosen come from the user only.
  void DriveTextChanged(DriveBox box, const std::u16string& text);
  void DepthTextChanged(const std::u16string& text);
  // The depth field's text as the scan reads it, taken without correction (a window whose
  // field corrects every edit passes the same text again).
  void ReadDepthField(const std::u16string& text) { depth_text_ = text; }
  // A letter typed into `box`: the box keeps its first character, upper case, when that
  // drive is there, else nothing; the other box is cleared when it shows the same drive.
  void DriveTyped(DriveBox box, const std::u16string& text);
  // A drive picked from `box`'s drop-down.
  void DriveChosen(DriveBox box, const std::u16string& letter);
  // The drives present now, for a drop-down, in letter order.
  std::vector<DriveChoice> DriveChoices() const;

  // Commands.
  void Scan();
  // The sync button: starts a run of the waiting games, or asks whether to stop the run.
  void SyncButton();
  // Closing: asks first while a run goes on; true when the window may close, after which
  // the presenter has stopped everything.
  bool Close();
  void SortBy(int column);
  MenuState Menu(const std::vector<int>& selected) const;
  void Allow(const std::vector<int>& selected);
  void Forbid(const std::vector<int>& selected);
  void VerifyRepair(const std::vector<int>& selected);
  void SyncSelected(const std::vector<int>& selected);
  void RetryFailed();
  // Double-click or Enter on a row: a failed game's details.
  void Activate(int row);
  // Stops the scan and the run and waits for their threads (a closing window; also done by
  // destruction). The rows stay as they ended.
  void Shutdown();

  // Follows the scan and the run; the window calls it while State().ticking.
  void Tick(Clock::time_point now = Clock::now());

  // Tests and the program: the tick of the next SyncMgr (0 keeps the manager's), and the
  // folder of the day logs named in the summary of a run with failures.
  void SetSyncTickMilliseconds(unsigned ms) { sync_tick_ms_ = ms; }
  void SetLogFolder(const std::u16string& folder) { log_folder_ = folder; }

 private:
  void ShowHint(const std::u16string& text);
  void SetStatus(const std::u16string& text);
  void Publish();
  void ReplaceRows(std::vector<SyncDataPtr> rows);
  void RowsChanged(const std::vector<int>& rows);
  // Redraws what the run changed: running rows, and rows whose state is not the one last
  // shown.
  void RefreshChangedRows();
  bool ParseDepth(int& depth) const;
  bool ScanInputsMatchList() const;
  void DropStaleList();
  void EditBarredList(const std::set<uint32_t>& ids, bool bar);
  // Plans a run of `games` (Waiting) on the worker thread; the run starts once every game
  // is planned and the target drives have room for it.
  void PlanNewRun(std::vector<SyncDataPtr> games, const char* kind);
  void PollPlanning();
  // Hands the planned games to the manager; false when the manager cannot start.
  bool StartRun();
  // A run that did not start: its games stay as they are, the inputs come back.
  void BackToIdle();
  void PollScan();
  void PollRun(Clock::time_point now);
  void EndRun(Clock::time_point now);
  void RequestStop();
  void UpdateRunTexts();
  // Logs the outcome of each game of the run that has ended since the last call.
  void RecordEndedGames();
  bool InRun(const SyncDataPtr& game) const;

  MainView& view_;
  SettingsStore& settings_;
  WindowBars bars_;

  WindowState state_;
  std::u16string source_, target_, depth_text_;
  int depth_ = kDefaultDepth;

  std::vector<SyncDataPtr> rows_;
  // The state each entry showed at its last notice, to tell which rows changed since.
  std::vector<std::pair<const SyncData*, SyncState>> shown_;
  int sort_column_ = -1;
  bool sort_descending_ = false;
  // The inputs of the scan whose rows the list shows.
  std::u16string scanned_source_, scanned_target_;
  int scanned_depth_ = 0;

  std::shared_ptr<FolderScan> scan_;
  Thread::JobThread<std::vector<SyncDataPtr>> scan_job_;
  Thread::JobThread<RunPlan> plan_job_;
  const char* run_kind_ = "sync";

  // The presenter holds the only reference. A run ends once the manager's thread has ended
  // (SyncMgr::Ended: every task joined there); dropping it then joins only that thread.
  std::unique_ptr<SyncMgr> sync_mgr_;
  unsigned sync_tick_ms_ = 0;
  std::vector<SyncDataPtr> run_games_;
  std::set<const SyncData*> run_members_;
  std::vector<SyncDataPtr> readd_;              // allowed again, waiting to rejoin the run
  RunProgress progress_;
  RunLog run_log_;
  bool asking_stop_ = false;
  std::u16string log_folder_;
};
