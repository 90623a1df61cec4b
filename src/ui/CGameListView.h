// CGameListView: the game list's table view, set up as a multi-selection report list:
// whole rows selected, grid lines, no row headers, no editing, columns resized only by
// the user. Ctrl+A selects every row and Ctrl+I clears the selection. A right click asks
// the owner for the menu through customContextMenuRequested.
#pragma once

#include <QTableView>

class CGameListView : public QTableView {
  Q_OBJECT

 public:
  explicit CGameListView(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
