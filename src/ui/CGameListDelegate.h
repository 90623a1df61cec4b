// CGameListDelegate: paints the state cell of a game being copied as a progress bar.
//
// The cell is white with a bar in the highlight colour over the copied part; the text
// (the model's cell text) starts 5 pixels in and is black over white and in the
// highlight-text colour over the bar. The bar looks the same whether the row is selected
// or not. Every other cell is painted by the base delegate.
#pragma once

#include <QStyledItemDelegate>

class CGameListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // Width of the bar for `percent` in a cell `width` pixels wide (rounded to nearest,
  // never wider than the cell).
  static int BarWidth(int percent, int width);
};
