// CGameListModel: the game list's table over the presenter's rows.
//
// It holds no rows and no texts of its own: it reads the presenter's rows (in display
// order) and asks the presenter's row texts for each cell when the view paints. The
// window tells it when the rows were replaced or reordered (Reset) and which rows show
// something new (RowsChanged). GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "game/sync_data.h"
#include "present/row_texts.h"

class CGameListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Role {
    StateRole = Qt::UserRole + 1,  // int: the row's state code
    PercentRole,                   // int: the row's copy (or comparison) percentage
    BarRole,                       // bool: the state cell is drawn as a progress bar
  };

  explicit CGameListModel(const std::vector<SyncDataPtr>& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The rows were replaced or reordered.
  void Reset();
  // These rows show something new: one notice per row.
  void RowsChanged(const std::vector<int>& rows);

 private:
  const std::vector<SyncDataPtr>& m_rows;
};
