#include "present/window_place.h"

#include <algorithm>

namespace {

// One side of the box: its length clamped to [min, room] (room first when it is smaller),
// its start moved so that it ends inside [start, start + room).
void Fit(int& at, int& length, int start, int room, int min) {
  length = std::min(std::max(length, min), room);
  at = std::clamp(at, start, start + room - length);
}

}  // namespace

WindowBox FitWindow(const WindowBox& saved, const WindowBox& area, int min_width,
                    int min_height) {
  WindowBox box = saved;
  Fit(box.left, box.width, area.left, area.width, min_width);
  Fit(box.top, box.height, area.top, area.height, min_height);
  return box;
}

std::u16string ColumnWidthsText(const std::vector<int>& widths) {
  std::u16string text;
  for (int width : widths) {
    if (!text.empty()) text += u',';
    for (char c : std::to_string(width)) text += static_cast<char16_t>(c);
  }
  return text;
}

std::vector<int> ParseColumnWidths(const std::u16string& text, size_t count, int min_width) {
  std::vector<int> widths;
  int value = -1;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char16_t c = i < text.size() ? text[i] : u',';
    if (c >= u'0' && c <= u'9') {
      value = std::max(value, 0) * 10 + (c - u'0');
      if (value > 100000) return {};
    } else if (c == u',' && value >= min_width) {
      widths.push_back(value);
      value = -1;
    } else {
      return {};
    }
  }
  return widths.size() == count ? widths : std::vector<int>{};
}
