// Small helpers for the window's Win32 controls: their texts as UTF-16 strings, showing,
// and placing them in dialog client coordinates.
#pragma once

#include <windows.h>

#include <string>

namespace winui {

inline const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string TextOf(HWND window);
// Sets a window's text only when it differs (no flicker, no needless notification).
void SetText(HWND window, const std::u16string& text);

void ShowItem(HWND window, bool shown);
// Whether a control is shown itself (IsWindowVisible also asks its parents, and the dialog
// is laid out before it is shown).
bool Shown(HWND window);

// A control's rectangle in its parent's client coordinates.
RECT RectIn(HWND window, HWND parent);
inline int Width(const RECT& r) { return r.right - r.left; }
inline int Height(const RECT& r) { return r.bottom - r.top; }
// Moves without drawing: the layout draws everything anew once it is done.
void MoveTo(HWND window, int x, int y, int w, int h);

// The height of one line of `window`'s font.
int LineHeight(HWND window, HFONT font);

}  // namespace winui
