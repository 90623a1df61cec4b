/*
 * Drives a virtual list view that holds no texts of its own: it asks for each cell through
 * OnNotify, which fetches the row from the presenter by index. Painting takes the same way,
 * through custom draw stages, with the state cell drawn by hand while it shows a bar. Rows are
 * known by position alone, so the presenter's row count and the list's must be brought together
 * with Reset when the rows change. Attach comes before anything that uses the control.
 */
#include "winui/CGameList.h"

#include <algorithm>
#include <string>

#include "present/row_texts.h"
#include "winui/resource.h"
#include "winui/win_controls.h"

using winui::W;
using winui::Width;

namespace {

// The list's column widths in pixels at 96 DPI.
constexpr int kColumnWidths[ColumnCount] = {50, 120, 160, 160, 140};
// Indexed by column number like the widths above, so both must follow the order of the column
// constants.
constexpr int kColumnTitles[ColumnCount] = {IDS_COL_ID, IDS_COL_NAME, IDS_COL_SOURCE,
                                            IDS_COL_TARGET, IDS_COL_STATE};

}  // namespace

void CGameList::Attach(HWND list, HINSTANCE instance, int dpi) {
  m_list = list;
  m_dpi = dpi;
  ListView_SetExtendedListViewStyle(m_list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                                                LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
  for (int c = 0; c < ColumnCount; ++c) {
    wchar_t title[64] = {};
    LoadStringW(instance, kColumnTitles[c], title, 64);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = Scaled(kColumnWidths[c]);
    column.pszText = title;
    column.iSubItem = c;
    ListView_InsertColumn(m_list, c, &column);
  }
}

LRESULT CGameList::OnNotify(NMHDR* header) {
  if (!m_list || header->hwndFrom != m_list) return 0;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
      if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0) return 0;
      const SyncDataPtr row = m_presenter.At(item.iItem);
      // An index the presenter has no row for gives an empty cell.
      if (!row) {
        item.pszText[0] = L'\0';
        return 0;
      }
      const std::u16string text = CellText(row, item.iSubItem);
      // One place is kept for the terminator: a buffer of 260 takes at most 259 characters, and
      // longer text is cut.
      const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
      std::copy_n(text.c_str(), n, reinterpret_cast<char16_t*>(item.pszText));
      item.pszText[n] = L'\0';
      return 0;
    }
    case NM_CUSTOMDRAW:
      return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    case LVN_COLUMNCLICK:
      m_presenter.SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
      // Every row selected (the focus stays on its row: the list refuses to focus them all).
      if (GetKeyState(VK_CONTROL) < 0 && key == 'A')
        ListView_SetItemState(m_list, -1, LVIS_SELECTED, LVIS_SELECTED);
      if (GetKeyState(VK_CONTROL) < 0 && key == 'I')
        ListView_SetItemState(m_list, -1, 0, LVIS_SELECTED);
      return 0;
    }
    case NM_DBLCLK: {
      const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
      if (row >= 0) m_presenter.Activate(row);
      return 0;
    }
  }
  return 0;
}

// Each stage's return value asks for the next one: the whole list, then each item, then each cell.
// Without these answers the cell stage would not arrive.
LRESULT CGameList::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      break;
    default:
      return CDRF_DODEFAULT;
  }
  // Reset for each cell, so that the red of a failed state cell does not carry over to the cells
  // drawn after it.
  draw->clrText = CLR_DEFAULT;
  const int index = static_cast<int>(draw->nmcd.dwItemSpec);
  const SyncDataPtr row = m_presenter.At(index);
  if (draw->iSubItem != StateColumn || !row) return CDRF_NEWFONT;
  const StateLook look = LookOf(*row);
  if (look.failed) {
    draw->clrText = RGB(255, 0, 0);
    return CDRF_NEWFONT;
  }
  if (!look.bar) return CDRF_NEWFONT;

  // The cell as a bar: white, the share done in the highlight colour, the text over both
  // (in highlight-text colour where it lies over the bar).
  HDC dc = draw->nmcd.hdc;
  RECT cell{};
  ListView_GetSubItemRect(m_list, index, StateColumn, LVIR_BOUNDS, &cell);
  FillRect(dc, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT bar = cell;
  // At 40 percent a cell 140 wide gets a bar of 56. The clamp keeps the bar inside the cell for
  // percentages outside 0 to 100.
  bar.right = bar.left + MulDiv(std::clamp(look.percent, 0, 100), Width(cell), 100);
  FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
  const std::u16string text = CellText(row, StateColumn);
  RECT place = cell;
  place.left += Scaled(5);
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF colour = SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, W(text), -1, &place, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // SaveDC keeps the clip region as well, so RestoreDC lifts the clip to the bar set next. At 0
  // percent the clip is empty and the second text draws nothing.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  DrawTextW(dc, W(text), -1, &place, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  RestoreDC(dc, saved);
  SetTextColor(dc, colour);
  SetBkMode(dc, mode);
  // The list must not draw its own text over the finished cell.
  return CDRF_SKIPDEFAULT;
}

void CGameList::Reset(size_t rows) {
  if (!m_list) return;
  // Selection and focus belong to positions, not games. Left in place, they would pass to
  // whichever games now stand at those positions.
  ListView_SetItemState(m_list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(m_list, static_cast<int>(rows), 0);
  InvalidateRect(m_list, nullptr, TRUE);
}

void CGameList::Redraw(const std::vector<int>& rows) {
  if (!m_list) return;
  // Row by row, because the changed rows need not be next to each other.
  for (int row : rows) ListView_RedrawItems(m_list, row, row);
}

std::vector<int> CGameList::SelectedRows() const {
  std::vector<int> rows;
  // Each search starts after the last hit, so the rows come out in ascending order; with no
  // selection the result is empty.
  for (int i = ListView_GetNextItem(m_list, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(m_list, i, LVNI_SELECTED))
    rows.push_back(i);
  return rows;
}

int CGameList::FocusedRow() const { return ListView_GetNextItem(m_list, -1, LVNI_FOCUSED); }

POINT CGameList::MenuKeyPoint() const {
  RECT r{};
  const int focused = FocusedRow();
  if (focused < 0 || !ListView_GetItemRect(m_list, focused, &r, LVIR_LABEL))
    GetClientRect(m_list, &r);
  POINT at{r.left + Scaled(8), r.bottom};
  ClientToScreen(m_list, &at);
  return at;
}

// Marks one column and clears the others; a number that matches no column clears them all.
// Unchanged header items are not written again, which spares repainting when this is called with
// each state change.
void CGameList::SetSortMark(int column, bool descending) {
  HWND header = ListView_GetHeader(m_list);
  const int count = Header_GetItemCount(header);
  for (int c = 0; c < count; ++c) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, c, &item);
    const int before = item.fmt;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
    if (item.fmt != before) Header_SetItem(header, c, &item);
  }
}

void CGameList::SetFocusable(bool focusable) {
  const LONG_PTR style = GetWindowLongPtrW(m_list, GWL_STYLE);
  const LONG_PTR wanted = focusable ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
  if (wanted != style) SetWindowLongPtrW(m_list, GWL_STYLE, wanted);
}

std::vector<int> CGameList::ColumnWidths() const {
  std::vector<int> widths;
  for (int c = 0; c < ColumnCount; ++c)
    widths.push_back(std::max(1, MulDiv(ListView_GetColumnWidth(m_list, c), 96, m_dpi)));
  return widths;
}

void CGameList::SetColumnWidths(const std::vector<int>& widths) {
  // Surplus widths are ignored, and columns without a given width keep the one they have.
  for (size_t c = 0; c < widths.size() && c < static_cast<size_t>(ColumnCount); ++c)
    ListView_SetColumnWidth(m_list, static_cast<int>(c), Scaled(widths[c]));
}

// On the last column this style stretches to the remaining width, so it has to run again after the
// list is resized.
void CGameList::FillWidth() { ListView_SetColumnWidth(m_list, StateColumn, LVSCW_AUTOSIZE_USEHEADER); }
