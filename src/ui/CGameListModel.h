// CGameListModel: the game list's table, owning its rows.
//
// The rows are shared SyncData pointers in display order; the model holds them (the scan
// result and the sync tasks share the entries) and reads their changing fields on demand,
// keeping no copies of their texts. It owns the cell texts (display and tooltip) and the
// raw values the view and the sort need. Rows change only through the operations below,
// each of which tells the view what changed: one dataChanged per changed row, or one for
// the whole range. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <unordered_map>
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

  explicit CGameListModel(QObject* parent = nullptr);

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

  // The rows in display order.
  const std::vector<SyncDataPtr>& Rows() const { return m_rows; }
  // The entry at `row`; empty when `row` lies outside the list.
  SyncDataPtr At(int row) const;

  // Replaces every row (a new scan result).
  void Replace(std::vector<SyncDataPtr> rows);
  // Sorts the rows stably by `column`. Rows move; selection stays on positions. One notice
  // for the whole range.
  void Sort(int column, bool descending);
  // Sets the state of the entry at `row` and redraws the row; nothing outside the list.
  void SetState(int row, int32_t state);
  // Makes the entry at `row` a verify-and-repair waiting for its run, and redraws the row.
  void MarkForVerify(int row);
  // Redraws what the sync tasks changed: every running row (its percentage moves), and
  // every other row whose state is not the one last shown; one notice per row.
  void RefreshChanged();
  // Redraws every row (one notice for the whole range).
  void RefreshAll();

 private:
  // Emits one dataChanged for `row` and remembers the state it shows.
  void RowChanged(int row);
  void RememberShownStates();

  std::vector<SyncDataPtr> m_rows;
  // The state each entry showed at its last notice, to tell which rows changed since.
  std::unordered_map<const SyncData*, int32_t> m_shownState;
};
