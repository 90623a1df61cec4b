/*
 * Sums up how a run's games ended, for the window and for the log. CountRun sorts the games into
 * counts by their state, SummaryText turns those counts into the closing line, and OutcomeLogText
 * words a single game's result for the log.
 */
#include "present/run_summary.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "game/units.h"
#include "platform/text.h"
#include "present/row_texts.h"

RunOutcome CountRun(const std::vector<SyncDataPtr>& games) {
  RunOutcome o;
  for (const SyncDataPtr& game : games) {
    if (!game) continue;
    ++o.games;
    switch (game->GetState()) {
      case Synced:
      case UpToDate:
        // Synced and UpToDate are not told apart here: damaged files decide for a verified game,
        // copied bytes for any other.
        if (game->GetVerify())
          ++(game->GetDamagedFiles() > 0 ? o.repaired : o.verified_clean);
        else
          ++(game->GetCopiedBytes() > 0 ? o.updated : o.unchanged);
        break;
      case Failed: ++o.failed; break;
      case Excluded: ++o.barred; break;
      // Any state not named above, such as Waiting, counts as cancelled, so the counts add up to
      // `games`.
      default: ++o.cancelled; break;
    }
  }
  return o;
}

std::u16string SummaryText(const RunOutcome& o, uint64_t bytes_written, double seconds,
                           const std::u16string& log_folder) {
  // The verify heading needs at least one verified or repaired game and none that was plainly
  // synced. Two verified and one failed still read as a verification; a single updated game makes
  // it a sync.
  const bool verify_only = o.games > 0 && o.verified_clean + o.repaired > 0 &&
                           o.updated + o.unchanged == 0 &&
                           o.verified_clean + o.repaired + o.failed + o.cancelled + o.barred ==
                               o.games;
  std::u16string counts;
  auto add = [&counts](size_t n, std::u16string_view what) {
    // Zero counts are left out, and the comma goes before every part but the first: 2 updated and
    // 1 failed give "更新 2 个，失败 1 个".
    if (n == 0) return;
    if (!counts.empty()) counts += u"，";
    counts += fmt::format(u"{} {} 个", what, n);
  };
  add(o.updated, u"更新");
  add(o.unchanged, u"原已最新");
  add(o.verified_clean, u"校验无误");
  add(o.repaired, u"修复");
  add(o.failed, u"失败");
  add(o.cancelled, u"取消");
  add(o.barred, u"不同步");
  if (counts.empty()) counts = u"没有游戏";
  std::u16string text = (verify_only ? u"校验结束: " : u"同步结束: ") + counts;
  text += u"；写入 " + platform::FromUtf8(FormatBytes(bytes_written)) + u"，用时 " +
          platform::FromUtf8(FormatDuration(seconds));
  if (o.failed > 0 && !log_folder.empty()) text += u"；日志见 " + log_folder;
  return text;
}

std::string OutcomeLogText(SyncData& game) {
  const SyncState state = game.GetState();
  // Read once, so the choice of "synced" below and the amount appended at the end rest on the same
  // figure.
  const uint64_t written = game.GetCopiedBytes();
  std::string text;
  switch (state) {
    case Failed:
      // An error text may span lines; flattening it keeps the outcome on one line of the log.
      text = "failed: " + platform::ToUtf8(WithoutLineBreaks(game.GetErrorText()));
      break;
    case Synced:
    case UpToDate:
      if (game.GetVerify()) {
        text = game.GetDamagedFiles() > 0
                   ? fmt::format("repaired {} files ({} blocks)", game.GetDamagedFiles(),
                                 game.GetDamagedBlocks())
                   : "verified, nothing to repair";
      } else {
        text = written > 0 ? "synced" : "up to date, nothing to write";
      }
      break;
    case Excluded: text = "barred during the run"; break;
    default: text = "cancelled"; break;
  }
  // Applies to every state, so a failed or cancelled game also tells how much it had written.
  if (written > 0) text += fmt::format(", {} written", FormatBytes(written));
  const std::u16string warning = WithoutLineBreaks(game.GetWarningText());
  if (!warning.empty()) text += "; warning: " + platform::ToUtf8(warning);
  return text;
}
