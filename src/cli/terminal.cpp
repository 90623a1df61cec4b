#include "cli/terminal.h"

#include <unistd.h>

#include <algorithm>

#include "platform/text.h"

namespace cli {

std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

bool IsTerminal(FILE* out) { return isatty(fileno(out)) != 0; }

size_t DisplayWidth(const std::u16string& text) {
  size_t width = 0;
  for (char16_t c : text) {
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // second half of a pair
    bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                (c >= 0xFFE0 && c <= 0xFFE6);
    width += wide ? 2 : 1;
  }
  return width;
}

void PrintTable(FILE* out, const std::vector<std::vector<std::u16string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += Utf8(row[i]);
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

void PrintGameTable(FILE* out, const std::vector<SyncDataPtr>& games) {
  std::vector<std::vector<std::u16string>> rows;
  rows.push_back({u"ID", u"游戏", u"源路径", u"目标路径", u"状态"});
  for (const auto& g : games) {
    std::u16string text = StateText(*g);
    if (g->GetState() == Failed) {
      // The failure text may end in the system's line break: one line per game here.
      std::u16string why = g->GetErrorText();
      while (!why.empty() && (why.back() == u'\n' || why.back() == u'\r')) why.pop_back();
      text = u"同步失败(" + why + u")";
    }
    for (auto& c : text)
      if (c == u'\r' || c == u'\n') c = u' ';
    std::string id = std::to_string(g->game_id);
    rows.push_back({std::u16string(id.begin(), id.end()), g->game_name, g->source_path,
                    g->target_path, text});
  }
  PrintTable(out, rows);
}

std::string ProgressBar(unsigned percent, unsigned width) {
  percent = std::min(percent, 100u);
  unsigned filled = percent * width / 100;
  char tail[8];
  std::snprintf(tail, sizeof tail, " %3u%%", percent);
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + tail;
}

}  // namespace cli
