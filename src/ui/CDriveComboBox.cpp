#include "ui/CDriveComboBox.h"

#include <QLineEdit>
#include <QSignalBlocker>

CDriveComboBox::CDriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setMaxVisibleItems(26);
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
