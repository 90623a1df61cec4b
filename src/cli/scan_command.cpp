// plexor-cli scan: lists the games of the source drive with their state.
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/scan_options.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "game/batch_status.h"
#include "index/library_reference.h"
#include "scan/folder_scan.h"
#include "platform/job_thread.h"

namespace cli {

// Runs the scan job on a worker thread, drawing a progress bar on a terminal. A signal
// (after AcceptCancellation) stops the walk; the list then holds what was found so far.
std::vector<SyncDataPtr> ScanWithProgress(const ScanOptions& options) {
  auto scan = std::make_shared<FolderScan>(options.source, options.depth);
  Thread::JobThread<std::vector<SyncDataPtr>> worker;
  char16_t target = options.target;
  worker.Start([scan, target](std::stop_token stop) {
    return RunScanJob(scan, target, std::move(stop));
  });
  bool tty = IsTerminal(stderr);
  while (!worker.WaitFor(std::chrono::milliseconds(100))) {
    if (CancelSignal() != 0) {
      // The walk ends at its next folder; Take below waits for it.
      worker.RequestStop();
      SayCancelling();
      break;
    }
    if (tty) {
      unsigned percent = static_cast<unsigned>(scan->GetProgress() * 100 / FolderScan::kWholeRange);
      std::fprintf(stderr, "\r扫描 %s", ProgressBar(percent).c_str());
      std::fflush(stderr);
    }
  }
  if (tty) std::fprintf(stderr, "\r扫描 %s\n", ProgressBar(100).c_str());
  return worker.Take();
}

namespace {

int RunScan(ScanOptions& options, const std::vector<std::string>& extras) {
  std::string error;
  if (!CheckScanOptions(extras, options, error)) {
    std::fprintf(stderr, "plexor-cli scan: %s\n", ShownHost(error).c_str());
    return kExitUsage;
  }
  AcceptCancellation();
  IndexLibraryReference library;
  if (!library.loaded()) {
    SayLibraryFailed("scan");
    return kExitFailed;
  }
  auto games = ScanWithProgress(options);
  if (int signal = CancelSignal(); signal != 0) {
    std::fprintf(stderr, "plexor-cli: 已中断\n");
    return ExitCodeFor(signal);
  }
  ApplyBarredGames(options, games, false);
  PrintGameTable(stdout, games);
  std::printf("%zu 个游戏\n", games.size());
  // A folder whose index cannot be used is listed as failed: a script learns of it here.
  return CountBatch(games).failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace

void AddScanCommand(CLI::App& app, CommandRuns& runs) {
  AddScanningCommand(app, runs, "scan", "list the games of the source drive and their state",
                     false, RunScan);
}

}  // namespace cli
