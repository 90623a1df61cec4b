// CGameList: the main window's list of games, a virtual list view (owner data) over the
// presenter's rows.
//
// It sets up the columns, answers the list's requests for cell texts, draws the state cell
// (a bar while a game is copied, red text when it failed), shows the sort mark in the
// header, and forwards the header's clicks, double clicks and Ctrl+A / Ctrl+I to the
// presenter or the selection. Everything runs on the window's thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "present/main_presenter.h"

class CGameList {
 public:
  explicit CGameList(MainPresenter& presenter) : m_presenter(presenter) {}
  CGameList(const CGameList&) = delete;
  CGameList& operator=(const CGameList&) = delete;

  // Takes the dialog's list control: its styles and columns (titles from the string table
  // of `instance`, widths scaled to `dpi`).
  void Attach(HWND list, HINSTANCE instance, int dpi);
  HWND Handle() const { return m_list; }

  // A notification of the list; 0 for anything else.
  LRESULT OnNotify(NMHDR* header);

  void Reset(size_t rows);
  void Redraw(const std::vector<int>& rows);
  std::vector<int> SelectedRows() const;
  int FocusedRow() const;
  // Where the row menu opens for the Menu key: below the focused row, else at the list's
  // corner (screen coordinates).
  POINT MenuKeyPoint() const;
  void SetSortMark(int column, bool descending);
  // Whether Tab stops at the list.
  void SetFocusable(bool focusable);
  // The columns' widths at 96 DPI, as they are kept between starts.
  std::vector<int> ColumnWidths() const;
  void SetColumnWidths(const std::vector<int>& widths);
  // The last column takes what is left of the list's width.
  void FillWidth();

 private:
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  int Scaled(int pixels) const { return MulDiv(pixels, m_dpi, 96); }

  MainPresenter& m_presenter;
  HWND m_list = nullptr;
  int m_dpi = 96;
};
