/*
 * Wraps the Win32 calls for reading, changing, showing, measuring and placing controls.
 */
#include "winui/win_controls.h"

namespace winui {

std::u16string TextOf(HWND window) {
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)), u'\0');
  // The count includes the ending null, which lands on the string's own terminator.
  GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()),
                 static_cast<int>(text.size() + 1));
  // The length asked for beforehand may exceed the text copied, so the string is cut at its first
  // null.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

void SetText(HWND window, const std::u16string& text) {
  if (TextOf(window) != text) SetWindowTextW(window, W(text));
}

void ShowItem(HWND window, bool shown) { ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE); }

bool Shown(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

RECT RectIn(HWND window, HWND parent) {
  RECT r;
  GetWindowRect(window, &r);
  // Maps both corners of the rectangle, hence 2 points.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void MoveTo(HWND window, int x, int y, int w, int h) {
  SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

int LineHeight(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  // A fresh DC doesn't carry the control's font, so it is selected for measuring and the old one
  // restored before release.
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

}  // namespace winui
