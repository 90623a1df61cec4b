/*
 * Writes a run's record through spdlog: Started opens it, RecordEnded may be called repeatedly as
 * games end, and Ended adds the totals. A set of game addresses, emptied by Started and filled by
 * RecordEnded, keeps repeated calls from logging a game twice.
 */
#include "present/run_log.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "game/batch_status.h"
#include "game/units.h"
#include "platform/text.h"

namespace {

// "game 7 \"名字\" (D:\\Games\\7 -> E:\\Games\\7)"
std::string GameNamed(const SyncData& game) {
  return fmt::format("game {} \"{}\" ({} -> {})", game.game_id, platform::ToUtf8(game.game_name),
                     platform::ToUtf8(game.source_path), platform::ToUtf8(game.target_path));
}

}  // namespace

void RunLog::Started(const char* kind, const std::vector<SyncDataPtr>& games, const Scan& scan,
                     const RunProgress& progress) {
  // The same row objects can take part in a later run; without this their new outcomes would be
  // skipped as already logged.
  recorded_.clear();
  spdlog::info("run started: {} of {} game(s) from {} to {} (depth {}); {} barred on the list; "
               "{} to write, {} to compare",
               kind, games.size(), platform::ToUtf8(scan.source), platform::ToUtf8(scan.target),
               scan.depth, scan.barred, FormatBytes(progress.BytesToWrite()),
               FormatBytes(progress.BytesToCompare()));
  for (const SyncDataPtr& game : games)
    spdlog::info("  to run: {}{}", GameNamed(*game), game->GetVerify() ? ", verify-and-repair" : "");
}

void RunLog::RecordEnded(const std::vector<SyncDataPtr>& games, bool bars_may_lift) {
  for (const SyncDataPtr& game : games) {
    if (recorded_.count(game.get()) != 0 || !IsFinal(game->GetState())) continue;
    // Skipped before the insert, so the game stays open for a later call. Once a call passes
    // `bars_may_lift` as false, a game still barred is recorded.
    if (game->GetState() == Excluded && bars_may_lift) continue;
    recorded_.insert(game.get());
    const std::string outcome = OutcomeLogText(*game);
    const auto level = game->GetState() == Failed ? spdlog::level::warn : spdlog::level::info;
    // Names and error texts go in as arguments, never as the format string, so braces inside them
    // are printed as they are.
    spdlog::log(level, "{}: {}", GameNamed(*game), outcome);
  }
}

void RunLog::Ended(const RunOutcome& outcome, uint64_t bytes_written, double seconds) {
  spdlog::info("run ended: {} game(s): {} updated, {} already up to date, {} verified, {} "
               "repaired, {} failed, {} cancelled, {} barred; {} written in {:.1f} s",
               outcome.games, outcome.updated, outcome.unchanged, outcome.verified_clean,
               outcome.repaired, outcome.failed, outcome.cancelled, outcome.barred,
               FormatBytes(bytes_written), seconds);
}
