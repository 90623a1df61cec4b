/*
 * Turns a run's figures into the speed line, the progress line and the bar's position. The amounts
 * come from RunProgress; the games are looked at just to choose between comparison speed and copy
 * speed.
 */
#include "present/run_status.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

#include "game/units.h"
#include "platform/text.h"

namespace {

std::u16string U16(const std::string& utf8) { return platform::FromUtf8(utf8); }

}  // namespace

RunStatus DescribeRun(const RunProgress& p, const std::vector<SyncDataPtr>& games) {
  RunStatus out;
  // One game with bytes still to compare is enough to switch the line. A Comparing game whose
  // total is already reached does not count.
  const bool comparing = std::any_of(games.begin(), games.end(), [](const SyncDataPtr& g) {
    return g && g->GetState() == Comparing && g->GetCompareTotal() > g->GetCompareDone();
  });
  // While a target's contents are read the speed is the comparison's, else the copy's.
  out.speed = (comparing ? u"对比速度: " : u"同步速度: ") +
              U16(FormatSpeed(comparing ? p.CompareBytesPerSecond() : p.BytesPerSecond()));

  out.status = fmt::format(u"总进度: {}/{} 个游戏", p.GamesDone(), p.GamesToSync());
  if (p.BytesToCompare() > 0)
    out.status += u"，已对比 " + U16(FormatBytes(p.BytesCompared())) + u" / " +
                  U16(FormatBytes(p.BytesToCompare()));
  out.status += u"，已写入 " + U16(FormatBytes(p.BytesWritten())) + u" / " +
                U16(FormatBytes(p.BytesToWrite()));
  // Time left: what is left to compare and to write, each at its own speed.
  const double compare_left = p.BytesToCompare() > p.BytesCompared() ? p.CompareSecondsLeft() : 0;
  const double write_left = p.SecondsLeft();
  // A negative estimate stands for unknown, and one unknown part makes the sum unknown: 20 s and
  // 40 s give 60, but 20 s and -1 give -1.
  const double left = compare_left < 0 || write_left < 0 ? -1 : compare_left + write_left;
  out.status += u"，剩余时间 " + U16(FormatDuration(left));

  const uint64_t whole = p.BytesToCompare() + p.BytesToWrite();
  // Each part is capped at its own total, so an overshoot in one cannot stand in for the other or
  // push the bar past 1000. With 300 of 400 compared and 100 of 600 written, the bar stands at
  // 400.
  const uint64_t done = std::min(p.BytesCompared(), p.BytesToCompare()) +
                        std::min(p.BytesWritten(), p.BytesToWrite());
  if (whole > 0)
    out.permille = static_cast<int>(done * 1000 / whole);
  else if (p.GamesToSync() > 0)
    out.permille = static_cast<int>(p.GamesDone() * 1000 / p.GamesToSync());
  return out;
}
