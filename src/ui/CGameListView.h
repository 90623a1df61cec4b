// CGameListView: the game list's table view, set up as a multi-selection report list:
// whole rows selected, grid lines, no row headers, no editing; the user resizes the
// columns and the last one takes the remaining width. Ctrl+A selects every row and Ctrl+I
// clears the selection.
//
// The row menu: a right click asks for it at the mouse; the Menu key and Shift+F10 ask
// for it below the current row (or the list's top left corner when there is none), both
// through menuRequested. Enter and Return emit activated() for the current row (the
// base's behaviour) and stop there: they never reach the window's default button.
#pragma once

#include <QTableView>

class CGameListView : public QTableView {
  Q_OBJECT

 public:
  explicit CGameListView(QWidget* parent = nullptr);

 signals:
  // The row menu is wanted at `globalPos`.
  void menuRequested(const QPoint& globalPos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A wider (or narrower) list gives the change to the name and path columns, in
  // proportion to their widths, not to the last column alone.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Where a menu asked for from the keyboard opens, in global coordinates.
  QPoint KeyboardMenuPosition() const;
};
