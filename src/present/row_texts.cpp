/*
 * Turns a row into what the list shows: CellText gives a cell's text and LookOf the drawing of its
 * state cell. CellText passes the state column to StateCellText, which words comparing, repairing
 * and synced games itself and leaves other cases to StateText.
 */
#include "present/row_texts.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

#include "game/units.h"
#include "platform/text.h"

std::u16string ColumnTitle(int column) {
  switch (column) {
    case IdColumn: return u"游戏ID";
    case NameColumn: return u"游戏名";
    case SourceColumn: return u"源路径";
    case TargetColumn: return u"目标路径";
    case StateColumn: return u"状态";
    default: return {};
  }
}

std::u16string WithoutLineBreaks(std::u16string text) {
  text = OneLine(std::move(text));
  // Replaces character for character, so a "\r\n" still present here becomes two spaces.
  std::replace_if(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; },
                  u' ');
  return text;
}

namespace {

std::u16string Bytes(uint64_t bytes) { return platform::FromUtf8(FormatBytes(bytes)); }

// The leading space is part of the result, so callers append it directly: 42 gives " 42%".
std::u16string Percent(unsigned value) { return fmt::format(u" {}%", value); }

}  // namespace

std::u16string StateCellText(SyncData& row) {
  // State and verify flag are read once up front, so that the choice of branch cannot shift
  // between two tests while a sync changes the row.
  const SyncState state = row.GetState();
  const bool verify = row.GetVerify();
  std::u16string text;
  if (state == Comparing) {
    // A verify-and-repair checks every file's contents: it says so while it runs.
    text = verify ? u"正在校验" : u"正在对比";
    // At 0 the percentage is left out, matching LookOf, which draws no bar then.
    if (row.GetComparePercent() > 0) text += Percent(row.GetComparePercent());
  } else if (state == Syncing && verify && !row.GetFinishing()) {
    text = u"正在修复" + Percent(row.GetPercent());
  } else if (state == Synced) {
    text = StateNames().at(Synced);
    if (verify) {
      const uint64_t files = row.GetDamagedFiles();
      text += files > 0 ? fmt::format(u"（已修复 {} 个文件）", files) : u"（校验无误）";
    } else if (row.GetCopiedBytes() > 0) {
      text += u"（本次写入 " + Bytes(row.GetCopiedBytes()) + u"）";
    }
  } else {
    // Also taken by a plain copy, and by a verify-and-repair that is already finishing. This path
    // returns early, so WithWarning is applied just to the texts built above.
    return WithoutLineBreaks(StateText(row));
  }
  return WithoutLineBreaks(WithWarning(std::move(text), row));
}

std::u16string CellText(const SyncDataPtr& row, int column) {
  if (!row) return {};
  switch (column) {
    case IdColumn:
      // The id is unsigned; it reads as it sorts.
      return fmt::format(u"{}", row->game_id);
    case NameColumn: return row->game_name;
    case SourceColumn: return row->source_path;
    case TargetColumn: return row->target_path;
    case StateColumn: return StateCellText(*row);
    default: return {};
  }
}

StateLook LookOf(SyncData& row) {
  StateLook look;
  const SyncState state = row.GetState();
  look.failed = state == Failed;
  if (state == Syncing) {
    look.bar = true;
    look.percent = row.GetPercent();
  } else if (state == Comparing && row.GetComparePercent() > 0) {
    look.bar = true;
    look.percent = row.GetComparePercent();
  }
  return look;
}
