#include "ui/CGameListDelegate.h"

#include <QPainter>
#include <algorithm>

#include "ui/CGameListModel.h"

int CGameListDelegate::BarWidth(int percent, int width) {
  if (percent <= 0 || width <= 0) return 0;
  const long long scaled = (static_cast<long long>(percent) * width + 50) / 100;
  return static_cast<int>(std::min<long long>(scaled, width));
}

void CGameListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (index.column() != CGameListModel::StateColumn ||
      index.data(CGameListModel::StateRole).toInt() != Syncing) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QRect cell = option.rect;
  QRect bar = cell;
  bar.setWidth(BarWidth(index.data(CGameListModel::PercentRole).toInt(), cell.width()));
  const QColor highlight = option.palette.color(QPalette::Active, QPalette::Highlight);
  const QColor highlightText = option.palette.color(QPalette::Active, QPalette::HighlightedText);
  const QString text = index.data(Qt::DisplayRole).toString();

  painter->save();
  painter->setFont(option.font);
  painter->fillRect(cell, Qt::white);
  if (bar.width() > 0) painter->fillRect(bar, highlight);
  const QFontMetrics metrics(option.font);
  const int y = cell.top() + (cell.height() - metrics.height()) / 2;
  const QPoint origin(cell.left() + 5, y + metrics.ascent());
  painter->setPen(Qt::black);
  painter->drawText(origin, text);
  if (bar.width() > 0) {
    painter->setClipRect(bar);
    painter->setPen(highlightText);
    painter->drawText(origin, text);
  }
  painter->restore();
}
