/*
 * Sets up the table once in the constructor, then turns keys, context menu events and resizes into
 * selection changes, signals and column widths. Sorting and the row menu are left to the owner,
 * which learns of them through the header and menuRequested. Both keyboard routes to the menu
 * share KeyboardMenuPosition.
 */
#include "ui/CGameListView.h"

#include <QResizeEvent>
#include <algorithm>

#include "present/row_texts.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>

CGameListView::CGameListView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);  // the owner sorts; the header only shows the mark
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // Tab leaves the list for the next control; the arrow keys move within it.
  setTabKeyNavigation(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(true);
  // Section -1 shows no sort mark until the owner sets one.
  horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Prefers the current row, but only if it is selected, because clearing the selection leaves the
// current index in place. Otherwise it takes the first entry of the selected rows, and with none
// selected the viewport's corner.
QPoint CGameListView::KeyboardMenuPosition() const {
  QModelIndex at = currentIndex();
  if (!at.isValid() || !selectionModel()->isRowSelected(at.row(), QModelIndex())) {
    const QModelIndexList selected = selectionModel()->selectedRows();
    at = selected.isEmpty() ? QModelIndex() : selected.first();
  }
  QPoint local(0, 0);
  if (at.isValid()) {
    const QRect row = visualRect(model()->index(at.row(), 0));
    local = QPoint(row.left() + row.height() / 2, row.bottom());
  }
  // visualRect gives viewport coordinates, so the mapping must start from the viewport and not
  // from the view.
  return viewport()->mapToGlobal(local);
}

void CGameListView::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_A) {
      selectAll();
      event->accept();
      return;
    }
    if (event->key() == Qt::Key_I) {
      clearSelection();
      event->accept();
      return;
    }
  }
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    emit menuRequested(KeyboardMenuPosition());
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
    // The key is accepted even without a current row, so it goes no further in that case either.
    if (currentIndex().isValid()) emit activated(currentIndex());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void CGameListView::contextMenuEvent(QContextMenuEvent* event) {
  // The window system's own Menu-key event carries the mouse position; the keyboard's
  // menu opens at the row all the same.
  emit menuRequested(event->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPosition()
                                                                     : event->globalPos());
  event->accept();
}

void CGameListView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  // The base class runs first; the change in width is then shared out by the loop below.
  const int delta = event->size().width() - event->oldSize().width();
  // Only a list on the screen: the window's first layout keeps the columns' own widths.
  if (!isVisible() || event->oldSize().width() <= 0 || delta == 0 || !model()) return;
  constexpr int kFirst = NameColumn, kLast = TargetColumn, kLeast = 60;
  // The total is taken before any width is set, so every share is measured against the old widths.
  int total = 0;
  for (int c = kFirst; c <= kLast; ++c) total += columnWidth(c);
  if (total <= 0) return;
  int left = delta;
  for (int c = kFirst; c <= kLast; ++c) {
    // The last column takes what integer division left over, so the shares add up to the change
    // exactly. With three columns of 100 and a change of 10, the shares are 3, 3 and 4.
    const int share = c == kLast ? left : delta * columnWidth(c) / total;
    left -= share;
    // What the 60-pixel floor holds back is not passed on to another column.
    setColumnWidth(c, std::max(kLeast, columnWidth(c) + share));
  }
}
