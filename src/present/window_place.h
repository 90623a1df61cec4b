// Where a window whose place and size were remembered goes at its next start: the screen
// may have changed since (another resolution, a monitor gone), so the remembered box is
// fitted into the work area the window now opens on. A toolkit that restores its own
// geometry (Qt's restoreGeometry) does the same itself; the native Windows window uses this.
#pragma once

#include <string>
#include <vector>

struct WindowBox {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const WindowBox&) const = default;
};

// `saved` fitted into `area`: no smaller than `min_width` x `min_height` (unless the area
// itself is smaller), no larger than the area, and moved, keeping its size, so that it
// lies wholly inside it.
WindowBox FitWindow(const WindowBox& saved, const WindowBox& area, int min_width,
                    int min_height);

// The list's column widths as a window keeps them ("50,120,160,160,140") and back. A text
// that does not hold `count` widths of at least `min_width` reads as none (empty).
std::u16string ColumnWidthsText(const std::vector<int>& widths);
std::vector<int> ParseColumnWidths(const std::u16string& text, size_t count, int min_width);
