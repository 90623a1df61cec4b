// CGameListModel: the game list's table over the window's rows.
//
// The rows live in the window (a vector of shared SyncData pointers, in display order);
// the model reads them on demand and holds no copies of their texts. It owns the cell
// texts (display and tooltip) and the raw values the view and the sort need. Rows change
// only through the operations below, which tell the view what changed. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "game/sync_data.h"

class CGameListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { IdColumn = 0, NameColumn, SourceColumn, TargetColumn, StateColumn, ColumnCount };
  enum Role {
    StateRole = Qt::UserRole + 1,  // int: the row's state code
    PercentRole,                   // int: the row's copy (or comparison) percentage
  };

  // `rows` must outlive the model.
  explicit CGameListModel(std::vector<SyncDataPtr>& rows, QObject* parent = nullptr);

  // The text of `column` for `row`; empty for an empty row or an unknown column.
  static QString CellText(const SyncDataPtr& row, int column);
  static QString ColumnTitle(int column);
  // The state column's text: the state's name with the comparison's percentage (正在校验
  // and 正在修复 for a verify-and-repair), the failure text on one line, the files a
  // verify-and-repair rewrote, and any warning.
  static QString StateCellText(SyncData& row);
  // `text` with its line breaks turned into spaces and trimmed.
  static QString OneLine(const QString& text);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Replaces every row (a new scan result).
  void Replace(std::vector<SyncDataPtr> rows);
  // Sorts the rows stably by `column`. Rows move; selection stays on positions.
  void Sort(int column, bool descending);
  // Tells the view that row `row` (or every row) shows something new.
  void RowChanged(int row);
  void AllRowsChanged();

 private:
  std::vector<SyncDataPtr>& m_rows;
};
