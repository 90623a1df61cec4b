#include "present/main_presenter.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "game/batch_status.h"
#include "game/units.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "present/input_text.h"
#include "present/row_comparators.h"
#include "present/row_texts.h"
#include "present/run_status.h"
#include "present/run_summary.h"
#include "scan/folder_scan.h"
#include "sync/run_plan.h"
#include "sync/sync_mgr.h"

const char16_t* const MainPresenter::kTitle = u"Quillon游戏同步工具";
const char16_t* const MainPresenter::kScanningText = u"正在扫描 ...(&R)";
const char16_t* const MainPresenter::kStopSyncText = u"停止同步(&Y)";

namespace {

const char16_t* const kScanText = u"开始扫描(&R)";
const char16_t* const kStartSyncText = u"开始同步(&Y)";
const char16_t* const kCaption = u"游戏同步工具";

std::u16string U16(const std::string& utf8) { return platform::FromUtf8(utf8); }

// A game that can still be barred: it has not ended.
bool CanForbid(SyncState state) { return state >= Waiting && state <= Cancelled; }
// A game that verify-and-repair can take: on the list and not running.
bool CanVerify(SyncState state) {
  return state == Waiting || state == Cancelled || state == Failed || state == Synced ||
         state == UpToDate;
}
// A game a run of chosen games takes: one that has not been synced or did not get there.
bool CanSync(SyncState state) { return state == Waiting || state == Cancelled || state == Failed; }
bool Running(SyncState state) { return state == Comparing || state == Syncing; }

// Why a scan found nothing: a drive that is not there (gone, or another disk in its
// place) is named; otherwise the source's letter or the depth is the likely cause.
std::u16string EmptyScanHint(const std::u16string& source, const std::u16string& target) {
  for (const auto& [letter, what] : {std::pair{source, u"源盘"}, std::pair{target, u"目标盘"}}) {
    if (letter.empty() || BoxDrivePresent(letter)) continue;
    return std::u16string(what) + u" " + BoxDriveName(letter) + u" 不存在或已换成另一块磁盘，请检查盘符。";
  }
  return u"没有扫描到游戏，请检查源盘符和目录深度。";
}

}  // namespace

MainPresenter::MainPresenter(MainView& view, SettingsStore& settings, BarredGames barred)
    : view_(view), settings_(settings), bars_(std::move(barred)) {
  depth_text_ = fmt::format(u"{}", kDefaultDepth);
  state_.scan_text = kScanText;
  state_.sync_text = kStartSyncText;
  state_.title = kTitle;
  const std::u16string problem = bars_.TakeOver(settings_);
  if (!problem.empty()) ShowHint(problem);
}

MainPresenter::~MainPresenter() { Shutdown(); }

SyncDataPtr MainPresenter::At(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return rows_[static_cast<size_t>(row)];
}

void MainPresenter::Publish() { view_.StateChanged(); }

void MainPresenter::ShowHint(const std::u16string& text) {
  state_.hint = text;
  Publish();
}

void MainPresenter::SetStatus(const std::u16string& text) {
  state_.status = text;
  Publish();
}

// --- Opening and the inputs -------------------------------------------------------------

void MainPresenter::Open() {
  std::u16string gone;
  for (auto [box, letter, what] :
       {std::tuple{DriveBox::Source, settings_.SourceDrive(), u"源盘"},
        std::tuple{DriveBox::Target, settings_.TargetDrive(), u"目标盘"}}) {
    if (letter.empty()) continue;
    if (!BoxDrivePresent(letter)) {
      if (gone.empty())
        gone = fmt::format(u"上次选择的{} {} 现在不存在，请重新选择。", what, BoxDriveName(letter));
      continue;
    }
    view_.SetDriveText(box, BoxLetter(letter));
    DriveTextChanged(box, BoxLetter(letter));
  }
  const int depth = settings_.Depth();
  if (depth >= kMinDepth && depth <= kMaxDepth) {
    view_.SetDepthText(fmt::format(u"{}", depth));
    DepthTextChanged(fmt::format(u"{}", depth));
  }
  if (!gone.empty()) {
    ShowHint(gone);
  } else if (!source_.empty() && !target_.empty()) {
    // Both remembered drives are there: the list the administrator came for, at once.
    Scan();
  }
  Publish();
}

void MainPresenter::DriveTextChanged(DriveBox box, const std::u16string& text) {
  (box == DriveBox::Source ? source_ : target_) = text;
  DropStaleList();
}

void MainPresenter::DepthTextChanged(const std::u16string& text) {
  const std::optional<long long> value = ParseInteger(text);
  const int wanted = !value ? kDefaultDepth
                            : static_cast<int>(std::clamp<long long>(*value, kMinDepth, kMaxDepth));
  depth_text_ = text;
  if (!value || wanted != *value) {
    // The field says what the scan will use; the window reports the corrected text back.
    depth_text_ = fmt::format(u"{}", wanted);
    view_.SetDepthText(depth_text_);
  }
  DropStaleList();
}

void MainPresenter::DriveTyped(DriveBox box, const std::u16string& text) {
  if (text.empty()) return;
  std::u16string letter = BoxLetter(text);
  if (!BoxDrivePresent(letter)) letter.clear();
  if (letter != text) {
    view_.SetDriveText(box, letter);
    DriveTextChanged(box, letter);
  }
  DriveChosen(box, letter);
}

void MainPresenter::DriveChosen(DriveBox box, const std::u16string& letter) {
  if (letter.empty()) return;
  const DriveBox other = box == DriveBox::Source ? DriveBox::Target : DriveBox::Source;
  const std::u16string& other_text = other == DriveBox::Source ? source_ : target_;
  if (BoxLetter(letter) != BoxLetter(other_text)) return;
  // The two boxes never show the same drive: the one changed last keeps it, and the hint
  // says why the other one went empty.
  view_.SetDriveText(other, u"");
  DriveTextChanged(other, u"");
  view_.Focus(other == DriveBox::Source ? Control::Source : Control::Target, false);
  ShowHint(fmt::format(u"源盘和目标盘不能相同: {} 已用作{}，请重新选择{}。", BoxDriveName(letter),
                       box == DriveBox::Source ? u"源盘" : u"目标盘",
                       other == DriveBox::Source ? u"源盘" : u"目标盘"));
}

std::vector<DriveChoice> MainPresenter::DriveChoices() const {
  std::vector<DriveChoice> choices;
  const auto& table = platform::DriveTable::Instance();
  for (char16_t letter : DriveLetters()) {
    DriveChoice choice;
    choice.letter = std::u16string(1, letter);
    const std::u16string root = choice.letter + u":\\";
    const std::optional<std::string> folder = table.RootOf(letter);
    choice.detail = (folder ? U16(*folder) : root) + u"  可用 " + U16(FormatBytes(FreeBytes(root)));
    choices.push_back(std::move(choice));
  }
  return choices;
}

bool MainPresenter::ParseDepth(int& depth) const {
  const std::optional<long long> value = ParseInteger(depth_text_);
  if (!value) return false;
  depth = static_cast<int>(*value);
  return true;
}

bool MainPresenter::ScanInputsMatchList() const {
  int depth = 0;
  return source_ == scanned_source_ && target_ == scanned_target_ && ParseDepth(depth) &&
         depth == scanned_depth_;
}

void MainPresenter::DropStaleList() {
  if (state_.phase != Phase::Idle || rows_.empty() || ScanInputsMatchList()) return;
  // The rows name folders of the old inputs: a sync of them would not do what the boxes say.
  ReplaceRows({});
  state_.status.clear();
  ShowHint(u"盘符或目录深度已改变，请重新扫描。");
}

// --- The barred list ---------------------------------------------------------------------

void MainPresenter::EditBarredList(const std::set<uint32_t>& ids, bool bar) {
  const std::u16string problem = bars_.Edit(ids, bar);
  if (!problem.empty()) ShowHint(problem);
}

// --- Rows --------------------------------------------------------------------------------

void MainPresenter::ReplaceRows(std::vector<SyncDataPtr> rows) {
  rows_ = std::move(rows);
  shown_.clear();
  for (const SyncDataPtr& row : rows_) shown_.emplace_back(row.get(), row ? row->GetState() : Waiting);
  state_.list_focusable = !rows_.empty();
  if (state_.phase == Phase::Idle) state_.sync_enabled = !rows_.empty();
  view_.RowsReset();
}

void MainPresenter::RowsChanged(const std::vector<int>& rows) {
  if (rows.empty()) return;
  for (int i : rows) {
    const SyncDataPtr row = At(i);
    if (row) shown_[static_cast<size_t>(i)] = {row.get(), row->GetState()};
  }
  view_.RowsChanged(rows);
}

void MainPresenter::RefreshChangedRows() {
  std::vector<int> changed;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const SyncDataPtr& row = rows_[i];
    if (!row) continue;
    const SyncState state = row->GetState();
    if (Running(state) || shown_[i].first != row.get() || shown_[i].second != state)
      changed.push_back(static_cast<int>(i));
  }
  RowsChanged(changed);
}

void MainPresenter::SortBy(int column) {
  if (column == sort_column_) {
    sort_descending_ = !sort_descending_;
  } else {
    sort_column_ = column;
    // The state column starts with the states furthest along.
    sort_descending_ = column == StateColumn;
  }
  state_.sort_mark = column;
  state_.sort_descending = sort_descending_;
  if (column >= 0 && column < ColumnCount) {
    RowComparators::StableSort(rows_, column, sort_descending_);
    // Rows move; the selection stays on its positions.
    std::vector<int> all(rows_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    RowsChanged(all);
  }
  Publish();
}

// --- Scan ----------------------------------------------------------------------------------

void MainPresenter::Scan() {
  if (state_.phase != Phase::Idle) return;
  ShowHint(u"");
  int depth = 0;
  if (!ParseDepth(depth)) {
    view_.Show({Notice::Warning, kTitle, u"请输入一个整数。"});
    view_.Focus(Control::Depth, true);
    return;
  }
  if (depth < kMinDepth || depth > kMaxDepth) {
    view_.Show({Notice::Warning, kTitle,
                fmt::format(u"请输入一个 {} 至 {} 之间的整数。", kMinDepth, kMaxDepth)});
    view_.Focus(Control::Depth, true);
    return;
  }
  depth_ = depth;
  if (source_.empty()) {
    ShowHint(u"请选择源盘符！");
    view_.Focus(Control::Source, false);
    return;
  }
  if (target_.empty()) {
    ShowHint(u"请选择目标盘符！");
    view_.Focus(Control::Target, false);
    return;
  }
  if (BoxLetter(source_) == BoxLetter(target_)) {
    ShowHint(u"源盘和目标盘不能相同！");
    view_.Focus(Control::Source, false);
    return;
  }
  scanned_source_ = source_;
  scanned_target_ = target_;
  scanned_depth_ = depth_;
  settings_.SetScanInputs(BoxLetter(source_), BoxLetter(target_), depth_);
  spdlog::info("scan of {} for {} at depth {}", platform::ToUtf8(BoxDriveName(source_)),
               platform::ToUtf8(BoxDriveName(target_)), depth_);

  scan_ = std::make_shared<FolderScan>(BoxLetter(source_)[0], depth_);
  const char16_t target_letter = BoxLetter(target_)[0];
  scan_job_.Start([scan = scan_, target_letter](std::stop_token stop) {
    return RunScanJob(scan, target_letter, std::move(stop));
  });
  state_.phase = Phase::Scanning;
  state_.status.clear();
  state_.inputs_enabled = false;
  state_.sync_enabled = false;
  state_.scan_text = kScanningText;
  state_.scan_percent = 0;
  state_.ticking = true;
  Publish();
}

void MainPresenter::PollScan() {
  if (!scan_job_.Done()) {
    const uint64_t progress = scan_ ? scan_->GetProgress() : 0;
    const int percent =
        static_cast<int>(std::min<uint64_t>(progress * 100 / FolderScan::kWholeRange, 100));
    if (percent != state_.scan_percent) {
      state_.scan_percent = percent;
      Publish();
    }
    return;
  } else {
    std::vector<SyncDataPtr> rows;
    try {
      rows = scan_job_.Take();
    } catch (const std::exception& e) {
      spdlog::error("scan failed: {}", e.what());
    } catch (...) {
      spdlog::error("scan failed");
    }
    // Barred games (by this window or by another program) stay barred in every scan.
    std::u16string problem;
    ApplyBarredList(rows, bars_.Read(problem));
    spdlog::info("scan found {} games", rows.size());
    // A scan comes in id order: the header's mark goes, the last sort is kept (the next
    // click on its column flips it).
    state_.sort_mark = -1;
    ReplaceRows(std::move(rows));
    if (!problem.empty()) state_.hint = problem;
  }
  state_.phase = Phase::Idle;
  state_.scan_percent = -1;
  state_.inputs_enabled = true;
  state_.scan_text = kScanText;
  state_.sync_enabled = !rows_.empty();
  state_.ticking = false;
  if (rows_.empty() && state_.hint.empty())
    state_.hint = EmptyScanHint(scanned_source_, scanned_target_);
  Publish();
}

// --- Runs ----------------------------------------------------------------------------------

void MainPresenter::SyncButton() {
  if (state_.phase == Phase::Running || state_.phase == Phase::Planning) {
    asking_stop_ = true;
    const bool stop = view_.Ask({Notice::Question, u"停止同步", u"是否中止同步任务？"});
    asking_stop_ = false;
    // The run may have ended while the question was open.
    if (stop && state_.phase == Phase::Planning) {
      spdlog::info("run stopped by the user while it was planned");
      plan_job_.RequestStop();
    } else if (stop && state_.phase == Phase::Running) {
      RequestStop();
    }
    return;
  }
  if (state_.phase != Phase::Idle) return;
  // Another program may have barred games since the scan: they are left out as well.
  std::u16string problem;
  const std::set<uint32_t> barred = bars_.Read(problem);
  std::vector<SyncDataPtr> waiting;
  std::vector<int> changed;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const SyncDataPtr& row = rows_[i];
    if (!row) continue;
    const SyncState before = row->GetState();
    if (before == Cancelled) row->SetState(Waiting);
    if (row->GetState() == Waiting && barred.count(row->game_id) != 0) row->SetState(Excluded);
    if (row->GetState() != before) changed.push_back(static_cast<int>(i));
    if (row->GetState() == Waiting) waiting.push_back(row);
  }
  RowsChanged(changed);
  if (waiting.empty()) {
    if (!problem.empty()) ShowHint(problem);
    view_.Show({Notice::Information, kCaption, u"没有需要同步的游戏。"});
    return;
  }
  PlanNewRun(std::move(waiting), "sync");
  if (!problem.empty()) ShowHint(problem);
}

void MainPresenter::SyncSelected(const std::vector<int>& selected) {
  if (state_.phase != Phase::Idle) return;
  std::u16string problem;
  const std::set<uint32_t> barred = bars_.Read(problem);
  std::vector<SyncDataPtr> games;
  std::vector<int> changed;
  for (int i : selected) {
    const SyncDataPtr row = At(i);
    if (!row || !CanSync(row->GetState()) || barred.count(row->game_id) != 0) continue;
    row->SetState(Waiting);
    changed.push_back(i);
    games.push_back(row);
  }
  RowsChanged(changed);
  if (!games.empty()) PlanNewRun(std::move(games), "sync of chosen games");
  if (!problem.empty()) ShowHint(problem);
}

void MainPresenter::RetryFailed() {
  if (state_.phase != Phase::Idle) return;
  std::vector<int> failed;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] && rows_[i]->GetState() == Failed) failed.push_back(static_cast<int>(i));
  SyncSelected(failed);
}

void MainPresenter::VerifyRepair(const std::vector<int>& selected) {
  if (state_.phase != Phase::Idle) return;
  std::vector<SyncDataPtr> games;
  std::vector<int> changed;
  for (int i : selected) {
    const SyncDataPtr row = At(i);
    if (!row || !CanVerify(row->GetState())) continue;
    row->SetVerify(true);
    row->SetState(Waiting);
    changed.push_back(i);
    games.push_back(row);
  }
  RowsChanged(changed);
  if (!games.empty()) PlanNewRun(std::move(games), "verify-and-repair");
}

void MainPresenter::PlanNewRun(std::vector<SyncDataPtr> games, const char* kind) {
  for (const SyncDataPtr& row : games) {
    // A game synced before still carries that run's byte counts until its task starts;
    // the new run's figures must not count them.
    row->ResetCopied();
    row->SetTotalBytes(0);
  }
  run_games_ = std::move(games);
  run_kind_ = kind;
  plan_job_.Start([games = run_games_](std::stop_token stop) {
    return PlanRun(games, std::move(stop));
  });
  state_.phase = Phase::Planning;
  state_.hint.clear();
  state_.inputs_enabled = false;
  state_.sync_enabled = true;
  state_.sync_text = kStopSyncText;
  state_.status = u"正在计算需要写入的数据 ...";
  state_.ticking = true;
  Publish();
}

void MainPresenter::PollPlanning() {
  if (!plan_job_.Done()) return;
  RunPlan plan;
  try {
    plan = plan_job_.Take();
  } catch (const std::exception& e) {
    // The tasks plan again and fail a game with its own text: the run goes on.
    spdlog::error("planning the run failed: {}", e.what());
  }
  state_.ticking = false;
  if (plan_job_.StopRequested()) {
    // Stopped before anything was written: the run ends with its games cancelled.
    progress_.Start(run_games_, Clock::now());
    state_.phase = Phase::Running;
    EndRun(Clock::now());
    return;
  }
  if (!plan.shortfalls.empty()) {
    // Nothing is written: the administrator bars some games or frees room, then starts again.
    const std::u16string text = plan.SpaceText();
    spdlog::warn("run of {} game(s) not started: {}", run_games_.size(), platform::ToUtf8(text));
    BackToIdle();
    state_.hint = text;
    Publish();
    view_.Show({Notice::Warning, kCaption, text});
    return;
  }
  spdlog::info("run planned: {} to write, {} to compare", FormatBytes(plan.bytes_to_write),
               FormatBytes(plan.bytes_to_compare));
  if (!StartRun()) {
    BackToIdle();
    Publish();
  }
}

void MainPresenter::BackToIdle() {
  run_games_.clear();
  state_.phase = Phase::Idle;
  state_.inputs_enabled = true;
  state_.sync_enabled = !rows_.empty();
  state_.sync_text = kStartSyncText;
  state_.status.clear();
  state_.ticking = false;
}

bool MainPresenter::StartRun() {
  if (!sync_mgr_) {
    sync_mgr_ = std::make_unique<SyncMgr>();
    if (sync_tick_ms_ != 0) sync_mgr_->SetTickMilliseconds(sync_tick_ms_);
  }
  if (!sync_mgr_->Start()) {
    view_.Show({Notice::Critical, kCaption, sync_mgr_->GetErrorText()});
    return false;
  }
  std::vector<SyncDataPtr> added;
  for (const SyncDataPtr& row : run_games_)
    if (sync_mgr_->Add(row)) added.push_back(row);
  run_games_ = added;
  run_members_.clear();
  for (const SyncDataPtr& game : run_games_) run_members_.insert(game.get());
  readd_.clear();
  progress_.Start(added, Clock::now());
  run_log_.Started(run_kind_, added,
                   {BoxDriveName(scanned_source_), BoxDriveName(scanned_target_), scanned_depth_,
                    CountBatch(rows_).excluded},
                   progress_);

  state_.phase = Phase::Running;
  state_.inputs_enabled = false;
  state_.sync_enabled = true;
  state_.sync_text = kStopSyncText;
  state_.ticking = true;
  UpdateRunTexts();
  Publish();
  return true;
}

bool MainPresenter::InRun(const SyncDataPtr& game) const {
  return game && run_members_.count(game.get()) != 0;
}

void MainPresenter::RequestStop() {
  if (!sync_mgr_) return;
  spdlog::info("run stopped by the user");
  // The running task is told to stop and no further one starts; the manager thread joins
  // the task, which may be flushing a whole disk, and ends: the window does not wait for
  // it, Tick sees the manager's end (PollRun).
  sync_mgr_->Cancel();
  state_.phase = Phase::Stopping;
  state_.sync_enabled = false;
  SetStatus(u"正在停止同步 ...");
}

void MainPresenter::Tick(Clock::time_point now) {
  switch (state_.phase) {
    case Phase::Scanning: PollScan(); break;
    case Phase::Planning: PollPlanning(); break;
    case Phase::Running:
    case Phase::Stopping: PollRun(now); break;
    case Phase::Idle: break;
  }
}

void MainPresenter::PollRun(Clock::time_point now) {
  RefreshChangedRows();
  progress_.Sample(now);
  RecordEndedGames();
  if (state_.phase == Phase::Stopping) {
    // The manager's thread has joined every task of the run and ended.
    if (sync_mgr_->Ended()) EndRun(now);
    return;
  }
  // Games allowed again during the run go back into it once their stopped task has ended.
  for (auto it = readd_.begin(); it != readd_.end();) {
    if ((*it)->GetState() != Waiting || sync_mgr_->Add(*it))
      it = readd_.erase(it);
    else
      ++it;
  }
  // Every game has ended. A task may still be on its way out on the manager's thread (a
  // game barred in its flush): the run ends once the manager has joined it.
  if (progress_.GamesDone() == progress_.GamesToSync() && readd_.empty() && sync_mgr_->Idle()) {
    EndRun(now);
    return;
  }
  UpdateRunTexts();
  Publish();
}

void MainPresenter::UpdateRunTexts() {
  const RunStatus run = DescribeRun(progress_, run_games_);
  state_.speed = run.speed;
  state_.status = run.status;
  state_.overall_permille = run.permille;
  state_.progress_percent = run.permille / 10;
  state_.title = fmt::format(u"{}% 正在同步 - {}", run.permille / 10, kTitle);
}

void MainPresenter::RecordEndedGames() {
  run_log_.RecordEnded(run_games_, state_.phase == Phase::Running);
}

void MainPresenter::EndRun(Clock::time_point now) {
  // Stops the manager. Its thread has joined every task by now (it has ended, or has
  // nothing left to run), so the window waits for no task here.
  sync_mgr_.reset();
  progress_.Sample(now);
  // A game a stopped run never started was cancelled with it: its row says so, as the
  // summary does.
  for (const SyncDataPtr& game : run_games_)
    if (!IsFinal(game->GetState())) game->SetState(Cancelled);
  RecordEndedGames();
  const RunOutcome outcome = CountRun(run_games_);
  const double seconds = std::chrono::duration<double>(progress_.Elapsed()).count();
  const std::u16string summary =
      SummaryText(outcome, progress_.BytesWritten(), seconds, log_folder_);
  run_log_.Ended(outcome, progress_.BytesWritten(), seconds);
  readd_.clear();
  state_.phase = Phase::Idle;
  state_.inputs_enabled = true;
  state_.sync_enabled = !rows_.empty();
  state_.sync_text = kStartSyncText;
  state_.speed.clear();
  state_.overall_permille = -1;
  state_.progress_percent = -1;
  state_.title = kTitle;
  state_.ticking = false;
  state_.status = summary;
  // Rows that reached another state since they were last shown (a game the stop left
  // waiting is now cancelled); the others already show their end.
  RefreshChangedRows();
  if (asking_stop_) view_.CloseQuestion();
  Publish();
}

// --- The row menu ----------------------------------------------------------------------------

MenuState MainPresenter::Menu(const std::vector<int>& selected) const {
  MenuState menu;
  bool any_barred = false, all_barred = true;
  const bool idle = state_.phase == Phase::Idle;
  for (int i : selected) {
    const SyncDataPtr row = At(i);
    if (!row) continue;
    const SyncState state = row->GetState();
    any_barred = any_barred || state == Excluded;
    all_barred = all_barred && state == Excluded;
    menu.forbid = menu.forbid || (CanForbid(state) && state != Excluded);
    menu.verify = menu.verify || (idle && CanVerify(state));
    menu.sync_selected = menu.sync_selected || (idle && CanSync(state));
  }
  menu.allow = any_barred;
  menu.forbid_checked = any_barred && all_barred;
  menu.retry_failed =
      idle && std::any_of(rows_.begin(), rows_.end(),
                          [](const SyncDataPtr& r) { return r && r->GetState() == Failed; });
  return menu;
}

void MainPresenter::Allow(const std::vector<int>& selected) {
  std::set<uint32_t> allowed;
  std::vector<int> changed;
  for (int i : selected) {
    const SyncDataPtr row = At(i);
    if (!row || row->GetState() != Excluded) continue;
    row->SetState(Waiting);
    changed.push_back(i);
    allowed.insert(row->game_id);
    // A game of the run goes back into it.
    if (state_.phase == Phase::Running && InRun(row)) readd_.push_back(row);
  }
  RowsChanged(changed);
  EditBarredList(allowed, false);
}

void MainPresenter::Forbid(const std::vector<int>& selected) {
  std::set<uint32_t> barred;
  std::vector<int> changed;
  for (int i : selected) {
    const SyncDataPtr row = At(i);
    if (!row) continue;
    const SyncState state = row->GetState();
    if (state == Excluded || state > Cancelled) continue;
    // Stops the game's running task, or takes it out of the queue, without waiting (the
    // manager joins the task); the bar stays when the task ends.
    if (sync_mgr_ && InRun(row)) sync_mgr_->Remove(row->game_id);
    readd_.erase(std::remove(readd_.begin(), readd_.end(), row), readd_.end());
    row->SetState(Excluded);
    changed.push_back(i);
    barred.insert(row->game_id);
  }
  RowsChanged(changed);
  EditBarredList(barred, true);
}

void MainPresenter::Activate(int row) {
  const SyncDataPtr game = At(row);
  if (game && game->GetState() == Failed) view_.ShowFailureDetails(game);
}

// --- Closing ---------------------------------------------------------------------------------

bool MainPresenter::Close() {
  if ((state_.phase == Phase::Running || state_.phase == Phase::Stopping)) {
    asking_stop_ = true;
    const bool quit =
        view_.Ask({Notice::Question, u"退出同步工具", u"是否中止同步任务并退出？"});
    asking_stop_ = false;
    if (!quit && (state_.phase == Phase::Running || state_.phase == Phase::Stopping)) return false;
  }
  Shutdown();
  return true;
}

void MainPresenter::Shutdown() {
  // Closing: every thread ends before the window goes; the jobs' stops first, so that
  // they wind down while the run is stopped.
  plan_job_.RequestStop();
  scan_job_.RequestStop();
  if (sync_mgr_) {
    spdlog::info("window closing: the run is stopped");
    sync_mgr_.reset();
    for (const SyncDataPtr& game : run_games_)
      if (!IsFinal(game->GetState())) game->SetState(Cancelled);
    RecordEndedGames();
  }
  plan_job_.Stop();
  scan_job_.Stop();
  scan_.reset();
  state_.ticking = false;
}
