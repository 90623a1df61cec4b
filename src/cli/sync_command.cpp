// plexor-cli sync: scans, then syncs every waiting game through the sync manager.
#include <csignal>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/scan_options.h"
#include "cli/terminal.h"
#include "cli/library_reference.h"
#include "scan/folder_scan.h"
#include "sync/run_progress.h"
#include "sync/sync_plan.h"
#include "sync/sync_mgr.h"

namespace cli {

std::vector<SyncDataPtr> ScanWithProgress(const ScanOptions& options);

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

std::string FormatBytes(uint64_t bytes) {
  if (bytes >= (1ULL << 30)) return fmt::format("{:.2f} GiB", bytes / 1073741824.0);
  if (bytes >= (1ULL << 20)) return fmt::format("{:.1f} MiB", bytes / 1048576.0);
  if (bytes >= 1024) return fmt::format("{:.1f} KiB", bytes / 1024.0);
  return fmt::format("{} B", bytes);
}

std::string FormatDuration(double seconds) {
  if (seconds < 0 || seconds > 360000) return "--:--";
  unsigned s = static_cast<unsigned>(seconds + 0.5);
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

int DryRun(const std::vector<SyncDataPtr>& games) {
  int exit_code = kExitOk;
  for (const auto& g : games) {
    if (g->GetState() != Waiting) continue;
    SyncPlan plan = PlanSync(g->source_path, g->target_path);
    std::printf("%s  (%s -> %s)\n", Utf8(g->game_name).c_str(), Utf8(g->source_path).c_str(),
                Utf8(g->target_path).c_str());
    if (!plan.error.empty()) {
      std::printf("  错误: %s\n", Utf8(plan.error).c_str());
      exit_code = kExitFailed;
      continue;
    }
    for (const auto& w : plan.writes)
      std::printf("  写入  %s  %s\n", Utf8(w.path).c_str(), FormatBytes(w.bytes).c_str());
    for (const auto& d : plan.deletions) std::printf("  删除  %s\n", Utf8(d).c_str());
    std::printf("  共写入 %zu 个文件, %s; 删除 %zu 项\n", plan.writes.size(),
                FormatBytes(plan.bytes_to_copy).c_str(), plan.deletions.size());
  }
  return exit_code;
}

// One status line for the game that runs now.
std::string StatusLine(SyncData& game, float speed) {
  int32_t state = game.GetState();
  uint64_t total = game.GetTotalBytes(), copied = game.GetCopiedBytes();
  std::string line = Utf8(game.game_name) + "  " + Utf8(StateText(game));
  if (state == Syncing) {
    double left = SecondsLeft(total, copied, static_cast<double>(speed) * 1048576.0);
    line += fmt::format("  {} / {}  {:.2f} MiB/s  剩余 {}", FormatBytes(copied),
                        FormatBytes(total), speed, FormatDuration(left));
  }
  return line;
}

int RunSync(const std::vector<std::string>& args) {
  ScanOptions options;
  std::string error;
  if (!ParseScanOptions(args, true, options, error)) {
    std::fprintf(stderr, "plexor-cli sync: %s\n", error.c_str());
    return kExitUsage;
  }
  LibraryReference library("sync");
  if (!library.loaded()) return kExitFailed;

  auto games = ScanWithProgress(options);
  if (options.dry_run) return DryRun(games);

  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  auto manager = std::make_unique<SyncMgr>();
  // Nobody watches a window here: the next game may start soon after the last one ends.
  manager->SetTickMilliseconds(50);
  if (!manager->Start()) {
    std::fprintf(stderr, "plexor-cli: %s\n", Utf8(manager->GetErrorText()).c_str());
    return kExitFailed;
  }
  std::vector<SyncDataPtr> added;
  for (const auto& g : games)
    if (g->GetState() == Waiting && manager->Add(g)) added.push_back(g);

  bool tty = IsTerminal(stdout);
  std::string last_line;
  auto last_print = std::chrono::steady_clock::now() - std::chrono::hours(1);
  while (!g_interrupted) {
    bool pending = false;
    SyncDataPtr current;
    for (const auto& g : added) {
      int32_t s = g->GetState();
      if (s == Waiting || s == Comparing || s == Syncing) pending = true;
      if ((s == Comparing || s == Syncing) && !current) current = g;
    }
    if (current) {
      std::string line = StatusLine(*current, manager->GetSpeed());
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stopping waits for the running game, which then ends Cancelled; queued games stay.
  manager.reset();
  if (tty) std::printf("\r\033[K");
  PrintGameTable(stdout, games);
  if (g_interrupted) {
    std::fprintf(stderr, "plexor-cli: 已中断\n");
    return kExitInterrupted;
  }
  for (const auto& g : games) {
    int32_t s = g->GetState();
    if (s != Synced && s != UpToDate && s != Excluded) return kExitFailed;
  }
  return kExitOk;
}

const bool registered = RegisterCommand(
    {"sync",
     "  sync  --source S --target T [--depth 2..6] [--dry-run]\n"
     "                                            sync every waiting game; --dry-run only "
     "shows what would change",
     RunSync});

}  // namespace
}  // namespace cli
