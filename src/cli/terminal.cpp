/*
 * Turns UTF-16 text into lines a terminal can show. Shown escapes a text before converting it to
 * UTF-8, and the tables measure the escaped form, so the columns counted are those that get
 * printed. PrintGameTable hands its cells over raw, because PrintTable does the escaping. Nothing
 * is kept between calls.
 */
#include "cli/terminal.h"

#include <unistd.h>

#include <algorithm>

#include "platform/text.h"

namespace cli {

std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

std::u16string Escaped(const std::u16string& text) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size());
  auto hex = [&out](unsigned byte) {
    out += u"\\x";
    out += kDigits[(byte >> 4) & 15];
    out += kDigits[byte & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    // Tested before the single halves below, so a complete pair is copied whole even when its
    // second half lies in U+DC80..U+DCFF.
    bool paired = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (paired) {
      out += c;
      out += text[++i];
    } else if (c == u'\t') {
      out += u"\\t";
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\r') {
      out += u"\\r";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      hex(c);
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      hex(c - 0xDC00);  // a byte of a name that is not UTF-8
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Both bytes of the unit are written, high one first: U+D83D alone becomes \xd8\x3d.
      hex(c >> 8);  // any other lone half of a pair
      hex(c & 0xFF);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Shown(const std::u16string& text) { return Utf8(Escaped(text)); }

std::string ShownHost(const std::string& bytes) { return Shown(platform::FromUtf8(bytes)); }

bool IsTerminal(FILE* out) { return isatty(fileno(out)) != 0; }

size_t DisplayWidth(const std::u16string& text) {
  size_t width = 0;
  for (char16_t c : text) {
    // The first half has already counted for the whole character.
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // second half of a pair
    bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                (c >= 0xFFE0 && c <= 0xFFE6);
    width += wide ? 2 : 1;
  }
  return width;
}

void PrintTable(FILE* out, const std::vector<std::vector<std::u16string>>& cells) {
  std::vector<std::vector<std::u16string>> rows;
  std::vector<size_t> widths;
  for (const auto& cell_row : cells) {
    std::vector<std::u16string> row;
    // Escaped before measuring, since an escape is wider than what it replaces: a tab becomes the
    // two columns of \t.
    for (const auto& cell : cell_row) row.push_back(Escaped(cell));
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    rows.push_back(std::move(row));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += Utf8(row[i]);
      // Two blanks separate the columns: in a column 8 wide, a cell of width 2 is followed by 8 -
      // 2 + 2 = 8 blanks. Padding by string length would misalign CJK text.
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

void PrintGameTable(FILE* out, const std::vector<SyncDataPtr>& games) {
  std::vector<std::vector<std::u16string>> rows;
  rows.push_back({u"ID", u"游戏", u"源路径", u"目标路径", u"状态"});
  for (const auto& g : games) {
    std::u16string text = StateText(*g, kTableWarning);
    std::string id = g->game_id == 0 ? "-" : std::to_string(g->game_id);
    // The id is ASCII, so widening it char by char gives valid UTF-16.
    rows.push_back({std::u16string(id.begin(), id.end()), g->game_name, g->source_path,
                    g->target_path, text});
  }
  PrintTable(out, rows);
}

std::string ProgressBar(unsigned percent, unsigned width) {
  // Above 100, `filled` would exceed `width` and the unsigned `width - filled` below would wrap.
  percent = std::min(percent, 100u);
  // Rounds down: 42 percent of 30 gives 1260 / 100 = 12 marks and 18 dashes, so the bar is full
  // only at 100.
  unsigned filled = percent * width / 100;
  char tail[8];
  std::snprintf(tail, sizeof tail, " %3u%%", percent);
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + tail;
}

}  // namespace cli
