// plexor-cli sync: scans, then syncs every waiting game through the sync manager.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "cli/commands.h"
#include "cli/scan_options.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "game/batch_status.h"
#include "game/units.h"
#include "index/library_reference.h"
#include "platform/job_thread.h"
#include "scan/folder_scan.h"
#include "sync/run_plan.h"
#include "sync/run_progress.h"
#include "sync/sync_plan.h"
#include "sync/sync_mgr.h"

namespace cli {

std::vector<SyncDataPtr> ScanWithProgress(const ScanOptions& options);

namespace {

// What the sync would do, game by game, worked out by the sync's own plan; with --verify
// the targets are read through as the repair would read them.
int DryRun(const std::vector<SyncDataPtr>& games) {
  const bool any_failed = CountBatch(games).failed > 0;  // shown in the table below
  int exit_code = any_failed ? kExitFailed : kExitOk;
  size_t planned = 0, idle = 0;
  for (const auto& g : games) {
    if (g->GetState() == Excluded) {
      std::printf("%s  (%s -> %s)  %s\n", Shown(g->game_name).c_str(),
                  Shown(g->source_path).c_str(), Shown(g->target_path).c_str(),
                  Shown(StateText(*g, kTableWarning)).c_str());
      continue;
    }
    if (g->GetState() != Waiting) continue;
    ++planned;
    SyncPlan plan = PlanSync(g->source_path, g->target_path, g->GetVerify());
    std::printf("%s  (%s -> %s)", Shown(g->game_name).c_str(), Shown(g->source_path).c_str(),
                Shown(g->target_path).c_str());
    if (plan.error.empty() && plan.writes.empty() && plan.deletions.empty()) {
      std::printf("  无需写入或删除\n");
      ++idle;
      continue;
    }
    std::printf("\n");
    if (!plan.error.empty()) {
      std::printf("  错误: %s\n", Shown(plan.error).c_str());
      exit_code = kExitFailed;
      continue;
    }
    for (const auto& w : plan.writes)
      std::printf("  写入  %s  %s\n", Shown(w.path).c_str(), FormatBytes(w.bytes).c_str());
    for (const auto& d : plan.deletions) std::printf("  删除  %s\n", Shown(d).c_str());
    std::printf("  共写入 %zu 个文件, %s; 删除 %zu 项\n", plan.writes.size(),
                FormatBytes(plan.bytes_to_copy).c_str(), plan.deletions.size());
  }
  if (planned == idle && exit_code == kExitOk) std::printf("没有需要同步的内容: 全部游戏已最新\n");
  if (any_failed) PrintGameTable(stdout, games);
  return exit_code;
}

// One status line for the game that runs now, with the run's figures (as the window shows
// them): while it copies, the bytes the run has written of all it writes, the speed over
// the last seconds and the time left; while it reads the target to compare it, the same
// for the contents the run reads.
std::string StatusLine(SyncData& game, const RunProgress& run) {
  SyncState state = game.GetState();
  std::string line = Shown(game.game_name) + "  " + Shown(StateText(game, kTableWarning));
  if (state == Syncing) {
    line += fmt::format("  已写入 {} / {}  {:.1f} MiB/s  剩余 {}", FormatBytes(run.BytesWritten()),
                        FormatBytes(run.BytesToWrite()), run.BytesPerSecond() / 1048576.0,
                        FormatDuration(run.SecondsLeft()));
  } else if (state == Comparing && game.GetCompareTotal() > 0) {
    line += fmt::format(" {}%  已对比 {} / {}  {:.1f} MiB/s  剩余 {}", game.GetComparePercent(),
                        FormatBytes(run.BytesCompared()), FormatBytes(run.BytesToCompare()),
                        run.CompareBytesPerSecond() / 1048576.0,
                        FormatDuration(run.CompareSecondsLeft()));
  }
  return line;
}

// Marks every game that can be synced for verify-and-repair: up-to-date ones are read
// through as well.
void AskForVerify(const std::vector<SyncDataPtr>& games) {
  for (const auto& g : games) {
    SyncState state = g->GetState();
    if (g->game_id == 0 || (state != Waiting && state != UpToDate)) continue;
    g->SetVerify(true);
    g->SetState(Waiting);
  }
}

// After a verify run: per repaired game what was damaged on the target.
void PrintRepairs(const std::vector<SyncDataPtr>& games) {
  for (const auto& g : games) {
    if (!g->GetVerify() || g->GetState() != Synced) continue;
    uint64_t blocks = g->GetDamagedBlocks(), files = g->GetDamagedFiles();
    if (blocks == 0 && files == 0)
      std::printf("%s: 校验无误\n", Shown(g->game_name).c_str());
    else
      std::printf("%s: 修复了 %llu 个文件中的 %llu 个数据块\n", Shown(g->game_name).c_str(),
                  static_cast<unsigned long long>(files), static_cast<unsigned long long>(blocks));
  }
}

// Remarks that did not fail a game, also on stderr, where a service's log collects them.
void LogWarnings(const std::vector<SyncDataPtr>& games) {
  for (const auto& g : games) {
    std::u16string warning = g->GetWarningText();
    if (!warning.empty())
      std::fprintf(stderr, "plexor-cli: %s: 提醒: %s\n", Shown(g->game_name).c_str(),
                   Shown(warning).c_str());
  }
}

// Plans the waiting games of the run (PlanRun) on a thread of its own, so that a signal
// stops the planning at once.
RunPlan PlanWithProgress(const std::vector<SyncDataPtr>& games) {
  Thread::JobThread<RunPlan> worker;
  worker.Start([&games](std::stop_token stop) { return PlanRun(games, std::move(stop)); });
  while (!worker.WaitFor(std::chrono::milliseconds(100))) {
    if (CancelSignal() != 0) {
      worker.RequestStop();
      SayCancelling();
      break;
    }
  }
  return worker.Take();
}

// Runs the added games to their ends, showing the running one; returns early on a signal.
// Writes to stdout may fail (a closed pipe): the run goes on as without a terminal.
void RunGames(SyncMgr& manager, const std::vector<SyncDataPtr>& added) {
  bool tty = IsTerminal(stdout);
  RunProgress progress;
  progress.Start(added, RunProgress::Clock::now());
  std::string last_line;
  auto last_print = std::chrono::steady_clock::now() - std::chrono::hours(1);
  uint64_t seen = 0;
  while (CancelSignal() == 0) {
    // The game that compares or copies; else one that closes (games before the running
    // one may still be closing beside it).
    SyncDataPtr current;
    for (const auto& g : added) {
      SyncState s = g->GetState();
      if (s != Comparing && s != Syncing) continue;
      if (!current || (current->GetFinishing() && !g->GetFinishing())) current = g;
      if (!g->GetFinishing()) break;
    }
    const bool pending = !CountBatch(added).AllFinal();
    progress.Sample(RunProgress::Clock::now());
    if (current) {
      std::string line = StatusLine(*current, progress);
      auto now = std::chrono::steady_clock::now();
      if (tty) {
        std::printf("\r\033[K%s", line.c_str());
        std::fflush(stdout);
      } else if ((line.substr(0, 40) != last_line.substr(0, 40) &&
                  now - last_print > std::chrono::milliseconds(500)) ||
                 now - last_print > std::chrono::seconds(5)) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        last_print = now;
      }
      last_line = line;
    }
    if (!pending) break;
    // Woken when a game starts or ends; the timeout only refreshes the status line.
    seen = manager.WaitForChange(seen, std::chrono::milliseconds(tty ? 200 : 500));
  }
  if (tty) std::printf("\r\033[K");
  if (CancelSignal() != 0) {
    // The running game is told to stop now; the caller then waits for it.
    manager.Cancel();
    SayCancelling();
  }
}

int RunSync(ScanOptions& options, const std::vector<std::string>& extras) {
  std::string error;
  if (!CheckScanOptions(extras, options, error)) {
    std::fprintf(stderr, "plexor-cli sync: %s\n", ShownHost(error).c_str());
    return kExitUsage;
  }
  // From here a signal cancels: during the scan, nothing is synced; during the sync, the
  // running game ends Cancelled.
  AcceptCancellation();
  IndexLibraryReference library;
  if (!library.loaded()) {
    SayLibraryFailed("sync");
    return kExitFailed;
  }

  auto games = ScanWithProgress(options);
  // A barred game is neither synced nor read through; it shows as 不同步.
  ApplyBarredGames(options, games, options.verify);
  if (options.verify) AskForVerify(games);
  if (CancelSignal() == 0 && options.dry_run) return DryRun(games);

  // Every game is planned before the first byte is written: the run's totals are right
  // from its start, and a target drive without room for the run is refused at once.
  if (CancelSignal() == 0) {
    RunPlan plan = PlanWithProgress(games);
    if (CancelSignal() == 0 && !plan.shortfalls.empty()) {
      std::fprintf(stderr, "plexor-cli: %s\n", Shown(plan.SpaceText()).c_str());
      return kExitFailed;
    }
  }
  if (CancelSignal() == 0) {
    auto manager = std::make_unique<SyncMgr>();
    if (!manager->Start()) {
      std::fprintf(stderr, "plexor-cli: %s\n", Shown(manager->GetErrorText()).c_str());
      return kExitFailed;
    }
    std::vector<SyncDataPtr> added;
    for (const auto& g : games)
      if (g->GetState() == Waiting && manager->Add(g)) added.push_back(g);
    RunGames(*manager, added);
    // Stopping waits for the running game, which then ends Cancelled; queued games stay.
    manager.reset();
  }
  PrintGameTable(stdout, games);
  PrintRepairs(games);
  std::fflush(stdout);
  LogWarnings(games);
  if (int signal = CancelSignal(); signal != 0) {
    std::fprintf(stderr, "plexor-cli: 已中断\n");
    return ExitCodeFor(signal);
  }
  return CountBatch(games).AllSucceeded() ? kExitOk : kExitFailed;
}

}  // namespace

void AddSyncCommand(CLI::App& app, CommandRuns& runs) {
  AddScanningCommand(app, runs, "sync", "sync every waiting game one after another", true,
                     RunSync);
}

}  // namespace cli
