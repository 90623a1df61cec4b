/*
 * Keeps an owner-drawn combo box filled with drive letters and paints its rows. Fill stores the
 * details in m_details and gives each row a pointer into that vector; Draw later follows the
 * pointer, so the vector must not change while rows exist. Attach has to come first, as the other
 * methods send their messages to the handle it stores.
 */
#include "winui/CDriveBox.h"

#include <algorithm>

#include "winui/win_controls.h"

using winui::TextOf;
using winui::W;

void CDriveBox::Attach(HWND box, HFONT font, int dpi) {
  m_box = box;
  m_dpi = dpi;
  SendMessageW(m_box, CB_LIMITTEXT, 2, 0);
  SendMessageW(m_box, CB_SETITEMHEIGHT, 0, winui::LineHeight(m_box, font) + Scaled(4));
}

void CDriveBox::Fill(const std::vector<DriveChoice>& choices) {
  // Read before the reset, which empties the edit field along with the rows.
  const std::u16string text = TextOf(m_box);
  SendMessageW(m_box, CB_RESETCONTENT, 0, 0);
  m_details.clear();
  // All details are stored before the loop below takes pointers to them: a later push_back could
  // move the strings and leave rows pointing at freed memory.
  for (const DriveChoice& choice : choices) m_details.push_back(choice.detail);
  // Each row: the letter (the item's text, which the edit field shows when it is picked)
  // and its detail beside it (the item's data); the list as wide as its widest row.
  HDC dc = GetDC(m_box);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(m_box, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    const LRESULT index =
        SendMessageW(m_box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(choices[i].letter)));
    // The index the box returned is used, not i, so letter and detail stay together even if the
    // box sorts its rows.
    if (index >= 0)
      SendMessageW(m_box, CB_SETITEMDATA, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(m_details[i].c_str()));
    const std::u16string row = choices[i].letter + u":    " + m_details[i];
    SIZE size{};
    GetTextExtentPoint32W(dc, W(row), static_cast<int>(row.size()), &size);
    widest = std::max<int>(widest, size.cx);
  }
  SelectObject(dc, old);
  ReleaseDC(m_box, dc);
  // A widest row of 180 pixels at 96 DPI with a 17-pixel scroll bar gives 180 + 12 + 17 = 209.
  SendMessageW(m_box, CB_SETDROPPEDWIDTH,
               static_cast<WPARAM>(widest + Scaled(12) + GetSystemMetrics(SM_CXVSCROLL)), 0);
  const LRESULT index = Find(text);
  if (!text.empty() && index != CB_ERR) {
    // CB_SETCURSEL sends no CBN_SELCHANGE, so a refill is not taken for a choice by the user.
    SendMessageW(m_box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    SetWindowTextW(m_box, W(text));
  }
}

void CDriveBox::Draw(const DRAWITEMSTRUCT& item) const {
  // An item of -1 means the box has no row to draw, for instance when it is empty.
  if (item.itemID == static_cast<UINT>(-1)) return;
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  std::u16string letter(static_cast<size_t>(std::max<LRESULT>(
                            0, SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0))),
                        u'\0');
  SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(letter.data()));
  letter += u":";
  const auto* detail = reinterpret_cast<const char16_t*>(item.itemData);
  const int mode = SetBkMode(dc, TRANSPARENT);
  RECT place = item.rcItem;
  place.left += Scaled(3);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, W(letter), -1, &place, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (detail) {
    SIZE size{};
    // The width of a wide letter sets where the details start, so they line up whatever the row's
    // own letter is.
    GetTextExtentPoint32W(dc, L"W:  ", 4, &size);
    place.left += size.cx;
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(detail), -1, &place,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SetBkMode(dc, mode);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
}

bool CDriveBox::IsEmpty() const { return SendMessageW(m_box, CB_GETCOUNT, 0, 0) <= 0; }

void CDriveBox::ShowLetter(const std::u16string& letter,
                           const std::function<std::vector<DriveChoice>()>& choices) {
  if (letter.empty()) {
    SendMessageW(m_box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(m_box, L"");
    return;
  }
  // The choices are asked for only when the letter has no row yet; the second search then runs on
  // the new rows.
  if (Find(letter) == CB_ERR) Fill(choices());
  const LRESULT index = Find(letter);
  if (index != CB_ERR) {
    SendMessageW(m_box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    SetWindowTextW(m_box, W(letter));
  }
}

std::u16string CDriveBox::SelectedLetter() const {
  // CB_ERR is -1, so no selection ends in the empty string.
  const int index = static_cast<int>(SendMessageW(m_box, CB_GETCURSEL, 0, 0));
  if (index < 0) return {};
  std::u16string letter(static_cast<size_t>(SendMessageW(m_box, CB_GETLBTEXTLEN, index, 0)), u'\0');
  SendMessageW(m_box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(letter.data()));
  return letter;
}

LRESULT CDriveBox::Find(const std::u16string& letter) const {
  // Starting at -1 searches the whole list; the match covers the full text but ignores case, so
  // "d" finds "D".
  return SendMessageW(m_box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(W(letter)));
}
