// CDriveComboBox: an editable box of drive letters, its items kept sorted.
//
// Emits dropDown() right before its list opens, so the owner can refresh the items first.
// Adding and removing items never changes the text the user sees in the edit part.
#pragma once

#include <QComboBox>

class CDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CDriveComboBox(QWidget* parent = nullptr);

  // Inserts `text` at its sorted place.
  void AddItemSorted(const QString& text);
  // Removes item `index`.
  void RemoveItem(int index);
  // Index of the item equal to `text`, ignoring case; -1 when there is none.
  int FindExact(const QString& text) const;
  // Empties the edit part and selects no item.
  void ClearSelection();

  void showPopup() override;

 signals:
  void dropDown();

 private:
  // Runs `change` on the items, then puts back the edit text it had before.
  template <typename Change>
  void KeepingText(Change change);
};
