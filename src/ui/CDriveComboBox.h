// CDriveComboBox: an editable box of drive letters, its items kept sorted.
//
// Emits dropDown() right before its list opens, so the owner can refresh the items first.
// Each item is a letter; its drop-down line also says where the drive lies and its room.
// Adding and removing items never changes the text the user sees in the edit part.
#pragma once

#include <vector>

#include "present/main_presenter.h"

#include <QComboBox>

class CDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CDriveComboBox(QWidget* parent = nullptr);

  // Makes the items `choices` (in their order), keeping the edit text.
  void SetChoices(const std::vector<DriveChoice>& choices);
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
