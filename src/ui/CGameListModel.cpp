#include "ui/CGameListModel.h"

#include <QColor>

#include "ui/CRowComparators.h"

CGameListModel::CGameListModel(QObject* parent) : QAbstractTableModel(parent) {}

QString CGameListModel::OneLine(const QString& text) {
  QString line = text;
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line.trimmed();
}

QString CGameListModel::StateCellText(SyncData& row) {
  const int32_t state = row.GetState();
  QString text;
  if (state == Failed) {
    // The system's texts end in a line break, which would hide the closing parenthesis.
    text = QStringLiteral("同步失败(%1)").arg(OneLine(QString::fromStdU16String(row.GetErrorText())));
    return text;
  }
  const bool verify = row.GetVerify();
  if (state == Comparing) {
    // A verify-and-repair checks every file's contents: it says so while it runs.
    text = verify ? QStringLiteral("正在校验") : QStringLiteral("正在对比");
    if (row.GetComparePercent() > 0)
      text += QStringLiteral(" %1%").arg(static_cast<int>(row.GetComparePercent()));
  } else if (state == Syncing && verify) {
    text = QStringLiteral("正在修复 %1%").arg(static_cast<int>(row.GetPercent()));
  } else {
    text = QString::fromStdU16String(StateText(row));
  }
  if (state == Synced && verify && row.GetDamagedFiles() > 0)
    text += QStringLiteral("（已修复 %1 个文件）").arg(row.GetDamagedFiles());
  const QString warning = OneLine(QString::fromStdU16String(row.GetWarningText()));
  if (!warning.isEmpty()) text += QStringLiteral("（警告: %1）").arg(warning);
  return text;
}

QString CGameListModel::CellText(const SyncDataPtr& row, int column) {
  if (!row) return {};
  switch (column) {
    case IdColumn:
      // The id is unsigned; it reads as it sorts.
      return QString::number(row->game_id);
    case NameColumn:
      return QString::fromStdU16String(row->game_name);
    case SourceColumn:
      return QString::fromStdU16String(row->source_path);
    case TargetColumn:
      return QString::fromStdU16String(row->target_path);
    case StateColumn:
      return StateCellText(*row);
    default:
      return {};
  }
}

QString CGameListModel::ColumnTitle(int column) {
  switch (column) {
    case IdColumn: return QStringLiteral("游戏ID");
    case NameColumn: return QStringLiteral("游戏名");
    case SourceColumn: return QStringLiteral("源路径");
    case TargetColumn: return QStringLiteral("目标路径");
    case StateColumn: return QStringLiteral("状态");
    default: return {};
  }
}

int CGameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CGameListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant CGameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= m_rows.size())
    return {};
  const SyncDataPtr& row = m_rows[static_cast<size_t>(index.row())];
  if (!row) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // The tooltip is the whole text; the delegate shows it only where the cell cuts it.
      return CellText(row, index.column());
    case Qt::ForegroundRole:
      if (index.column() == StateColumn && row->GetState() == Failed) return QColor(255, 0, 0);
      return {};
    case StateRole:
      return static_cast<int>(row->GetState());
    case PercentRole:
      return static_cast<int>(row->GetState() == Comparing ? row->GetComparePercent()
                                                           : row->GetPercent());
    default:
      return {};
  }
}

QVariant CGameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return ColumnTitle(section);
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return QAbstractTableModel::headerData(section, orientation, role);
}

SyncDataPtr CGameListModel::At(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return {};
  return m_rows[static_cast<size_t>(row)];
}

void CGameListModel::Replace(std::vector<SyncDataPtr> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  RememberShownStates();
  endResetModel();
}

void CGameListModel::Sort(int column, bool descending) {
  if (column < 0 || column >= ColumnCount) return;
  CRowComparators::StableSort(m_rows, column, descending);
  RefreshAll();
}

void CGameListModel::SetState(int row, int32_t state) {
  const SyncDataPtr entry = At(row);
  if (!entry) return;
  entry->SetState(state);
  RowChanged(row);
}

void CGameListModel::MarkForVerify(int row) {
  const SyncDataPtr entry = At(row);
  if (!entry) return;
  entry->SetVerify(true);
  entry->SetState(Waiting);
  RowChanged(row);
}

void CGameListModel::RefreshChanged() {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const SyncDataPtr& entry = m_rows[i];
    if (!entry) continue;
    const int32_t state = entry->GetState();
    const auto shown = m_shownState.find(entry.get());
    const bool running = state == Comparing || state == Syncing;
    if (running || shown == m_shownState.end() || shown->second != state)
      RowChanged(static_cast<int>(i));
  }
}

void CGameListModel::RefreshAll() {
  if (m_rows.empty()) return;
  RememberShownStates();
  emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void CGameListModel::RowChanged(int row) {
  const SyncDataPtr entry = At(row);
  if (!entry) return;
  m_shownState[entry.get()] = entry->GetState();
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void CGameListModel::RememberShownStates() {
  m_shownState.clear();
  for (const SyncDataPtr& entry : m_rows)
    if (entry) m_shownState[entry.get()] = entry->GetState();
}
