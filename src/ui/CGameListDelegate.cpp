/*
 * Paints the state cell as a bar when the model's bar role asks for it, and decides whether a cell
 * needs a tooltip. Painting takes the percentage and text from the model's roles and the bar's
 * length from BarWidth; every other cell goes to the base class. The tooltip path measures the
 * cell with IsCut before it shows anything. No state is kept between calls.
 */
#include "ui/CGameListDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "present/row_texts.h"
#include "ui/CGameListModel.h"

// Adding 50 before dividing by 100 rounds to nearest: 50 percent of 33 pixels is (1650 + 50) / 100
// = 17. The product is taken in 64 bits so it cannot overflow int, and a percentage above 100 is
// held to the full width.
int CGameListDelegate::BarWidth(int percent, int width) {
  if (percent <= 0 || width <= 0) return 0;
  const long long scaled = (static_cast<long long>(percent) * width + 50) / 100;
  return static_cast<int>(std::min<long long>(scaled, width));
}

void CGameListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (index.column() != StateColumn || !index.data(CGameListModel::BarRole).toBool()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // On a selected row the cell keeps a margin of the row's selection colour and a frame,
  // so the bar (in the same colour) still reads as a bar inside its own white box.
  const bool selected = option.state & QStyle::State_Selected;
  // The Active colour group is named outright, so the colours stay the same when the window loses
  // the focus.
  const QColor highlight = option.palette.color(QPalette::Active, QPalette::Highlight);
  if (selected) painter->fillRect(option.rect, highlight);
  const QRect cell = selected ? option.rect.adjusted(2, 2, -2, -2) : option.rect;
  QRect bar = cell;
  bar.setWidth(BarWidth(index.data(CGameListModel::PercentRole).toInt(), cell.width()));
  const QColor highlightText = option.palette.color(QPalette::Active, QPalette::HighlightedText);
  const QString text = index.data(Qt::DisplayRole).toString();

  // The painter is shared with the cells drawn after this one, so the font, pen and clip set below
  // must be undone by the restore.
  painter->save();
  painter->setFont(option.font);
  painter->fillRect(cell, Qt::white);
  if (bar.width() > 0) painter->fillRect(bar, highlight);
  const QFontMetrics metrics(option.font);
  const int y = cell.top() + (cell.height() - metrics.height()) / 2;
  // drawText at a point takes the baseline, not the top of the text, hence the added ascent.
  const QPoint origin(cell.left() + 5, y + metrics.ascent());
  painter->setPen(Qt::black);
  painter->drawText(origin, text);
  if (selected) {
    painter->setPen(option.palette.color(QPalette::Active, QPalette::Dark));
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so the
    // rectangle is shrunk to stay inside the cell.
    painter->drawRect(cell.adjusted(0, 0, -1, -1));
  }
  if (bar.width() > 0) {
    // The same text is drawn again at the same origin, clipped to the bar, so a letter that
    // straddles the bar's end changes colour midway.
    painter->setClipRect(bar);
    painter->setPen(highlightText);
    painter->drawText(origin, text);
  }
  painter->restore();
}

bool CGameListDelegate::IsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A copy is filled in because the option passed in is const and initStyleOption is what puts the
  // cell's text into it.
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QWidget* widget = item.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // The room the style leaves for the text, against the text's natural width.
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  // The margin counts on both sides: with 100 pixels of room and a margin of 3, a text 95 pixels
  // wide is cut and one of 94 is not.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return item.fontMetrics.horizontalAdvance(item.text) > text.width() - 2 * margin;
}

bool CGameListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString tip = index.data(Qt::ToolTipRole).toString();
  if (tip.isEmpty() || !IsCut(option, index)) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view, option.rect);
  return true;
}
