// CGameListDelegate: paints the state cell of a game being copied as a progress bar.
//
// The cell is white with a bar in the highlight colour over the copied part; the text
// (the model's cell text) starts 5 pixels in and is black over white and in the
// highlight-text colour over the bar. The bar looks the same whether the row is selected
// or not. A comparison with a known percentage is painted the same way. Every other cell
// is painted by the base delegate.
//
// Tooltips: a cell whose text the column cuts off shows its whole text (the model's
// tooltip role) when the mouse rests on it; a cell shown in full shows none.
#pragma once

#include <QStyledItemDelegate>

class CGameListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // True when the cell at `index`, laid out in `option`, is too narrow for its text.
  bool IsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  // Width of the bar for `percent` in a cell `width` pixels wide (rounded to nearest,
  // never wider than the cell).
  static int BarWidth(int percent, int width);
};
