#include "present/row_texts.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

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

std::u16string OneLine(std::u16string text) {
  std::u16string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    line.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
  }
  const auto first = line.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  const auto last = line.find_last_not_of(u" \t");
  return line.substr(first, last - first + 1);
}

namespace {

std::u16string Bytes(uint64_t bytes) { return platform::FromUtf8(FormatBytes(bytes)); }

std::u16string Percent(unsigned value) { return fmt::format(u" {}%", value); }

}  // namespace

std::u16string StateCellText(SyncData& row) {
  const int32_t state = row.GetState();
  if (state == Failed) {
    // The system's texts end in a line break, which would hide the closing parenthesis.
    return u"同步失败(" + OneLine(row.GetErrorText()) + u")";
  }
  const bool verify = row.GetVerify();
  std::u16string text;
  if (state == Comparing) {
    // A verify-and-repair checks every file's contents: it says so while it runs.
    text = verify ? u"正在校验" : u"正在对比";
    if (row.GetComparePercent() > 0) text += Percent(row.GetComparePercent());
  } else if (state == Syncing && verify && !row.GetFinishing()) {
    text = u"正在修复" + Percent(row.GetPercent());
  } else {
    text = StateText(row);
  }
  if (state == Synced) {
    if (verify) {
      const uint64_t files = row.GetDamagedFiles();
      text += files > 0 ? fmt::format(u"（已修复 {} 个文件）", files) : u"（校验无误）";
    } else if (row.GetCopiedBytes() > 0) {
      text += u"（本次写入 " + Bytes(row.GetCopiedBytes()) + u"）";
    }
  }
  const std::u16string warning = OneLine(row.GetWarningText());
  if (!warning.empty()) text += u"（警告: " + warning + u"）";
  return text;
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
  const int32_t state = row.GetState();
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
