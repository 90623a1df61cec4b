// CDriveBox: one of the main window's drive boxes, an editable drop-down of drive letters
// whose rows show each drive's folder and free space beside its letter (drawn here: the
// box is owner-drawn). The letters and details come from the presenter's drive choices,
// filled anew whenever the list drops down. Everything runs on the window's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "present/main_presenter.h"

class CDriveBox {
 public:
  CDriveBox() = default;
  CDriveBox(const CDriveBox&) = delete;
  CDriveBox& operator=(const CDriveBox&) = delete;

  // Takes the dialog's combo box: two characters at most, rows a line of `font` high.
  void Attach(HWND box, HFONT font, int dpi);
  HWND Handle() const { return m_box; }

  // Fills the rows with `choices`, keeping what the edit field shows (selected again when
  // it is one of them).
  void Fill(const std::vector<DriveChoice>& choices);
  // Draws one row (WM_DRAWITEM): the letter, and its detail in grey beside it.
  void Draw(const DRAWITEMSTRUCT& item) const;
  bool IsEmpty() const;
  // Selects `letter`'s row, filling the rows from `choices` first when it has none; a
  // letter without a row is shown as text. An empty letter clears the box.
  void ShowLetter(const std::u16string& letter,
                  const std::function<std::vector<DriveChoice>()>& choices);
  // The letter of the selected row; empty when none is selected.
  std::u16string SelectedLetter() const;

 private:
  LRESULT Find(const std::u16string& letter) const;
  int Scaled(int pixels) const { return MulDiv(pixels, m_dpi, 96); }

  HWND m_box = nullptr;
  int m_dpi = 96;
  // The detail drawn beside each letter, pointed at by the row's item data.
  std::vector<std::u16string> m_details;
};
