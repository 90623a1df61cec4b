/*
 * Answers the view's questions from the presenter's row vector, which it holds only by reference:
 * the vector must outlive the model. Cell texts and the look of a row are worked out on each
 * request, so a changed row shows only after RowsChanged, and a replaced or reordered list only
 * after Reset.
 */
#include "ui/CGameListModel.h"

#include <QColor>

CGameListModel::CGameListModel(const std::vector<SyncDataPtr>& rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows) {}

// A valid parent is a cell, and cells have no children in a flat table.
int CGameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CGameListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant CGameListModel::data(const QModelIndex& index, int role) const {
  // The vector can shrink before the view hears of it, so an index from the old list may lie past
  // the end.
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= m_rows.size())
    return {};
  const SyncDataPtr& row = m_rows[static_cast<size_t>(index.row())];
  // An empty pointer shows as a blank row.
  if (!row) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // The tooltip is the whole text; the delegate shows it only where the cell cuts it.
      return QString::fromStdU16String(CellText(row, index.column()));
    case Qt::ForegroundRole:
      if (index.column() == StateColumn && LookOf(*row).failed) return QColor(255, 0, 0);
      return {};
    case StateRole:
      return static_cast<int>(row->GetState());
    case PercentRole:
      return LookOf(*row).percent;
    case BarRole:
      return LookOf(*row).bar;
    default:
      return {};
  }
}

QVariant CGameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return QString::fromStdU16String(ColumnTitle(section));
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return QAbstractTableModel::headerData(section, orientation, role);
}

// The rows have already changed by now; the reset makes the view drop its old indexes and ask
// again.
void CGameListModel::Reset() {
  beginResetModel();
  endResetModel();
}

void CGameListModel::RowsChanged(const std::vector<int>& rows) {
  for (int row : rows) {
    // Row numbers outside the current list are skipped, as index() would give an invalid index for
    // them.
    if (row < 0 || row >= rowCount()) continue;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
  }
}
