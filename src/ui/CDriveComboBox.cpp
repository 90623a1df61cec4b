#include "ui/CDriveComboBox.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>
#include <algorithm>

#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// "E:   /srv/games  可用 120.3 GiB" in the drop-down for the item "E".
class DriveItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString detail = index.data(Qt::UserRole).toString();
    if (!detail.isEmpty()) option->text += QStringLiteral(":   ") + detail;
  }
};

}  // namespace

CDriveComboBox::CDriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setMaxVisibleItems(26);
  // The drop-down shows each letter with its detail; the edit part the letter only.
  view()->setItemDelegate(new DriveItemDelegate(view()));
}

void CDriveComboBox::SetChoices(const std::vector<DriveChoice>& choices) {
  KeepingText([&] {
    clear();
    for (const DriveChoice& choice : choices) {
      addItem(QString::fromStdU16String(choice.letter));
      setItemData(count() - 1, QString::fromStdU16String(choice.detail), Qt::UserRole);
    }
  });
  // The drop-down is as wide as its longest line.
  int width = 0;
  for (int i = 0; i < count(); ++i)
    width = std::max(width, fontMetrics().horizontalAdvance(
                                itemText(i) + QStringLiteral(":   ") + itemData(i).toString()));
  view()->setMinimumWidth(width + 32);
}

template <typename Change>
void CDriveComboBox::KeepingText(Change change) {
  const QString text = currentText();
  const QSignalBlocker blocker(this);
  change();
  // QComboBox moves the current item (and with it the edit text) when items come and go.
  setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  if (currentText() != text) setEditText(text);
}

void CDriveComboBox::AddItemSorted(const QString& text) {
  KeepingText([&] {
    int at = 0;
    while (at < count() && QString::compare(itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
    insertItem(at, text);
  });
}

void CDriveComboBox::RemoveItem(int index) {
  KeepingText([&] { removeItem(index); });
}

int CDriveComboBox::FindExact(const QString& text) const {
  return findText(text, Qt::MatchFixedString);
}

void CDriveComboBox::ClearSelection() {
  setCurrentIndex(-1);
  setEditText(QString());
}

void CDriveComboBox::showPopup() {
  emit dropDown();
  QComboBox::showPopup();
}
