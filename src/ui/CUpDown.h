// CUpDown: two arrow buttons that step the integer in a buddy line edit within a range.
//
// A step reads the buddy's text (its last value when the text is no number), adds or
// subtracts one, keeps the result inside the range and writes it back. The Up and Down
// keys in the buddy step it too. The buddy's own text is never validated here; its owner
// corrects it.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class CUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit CUpDown(QWidget* parent = nullptr);

  void SetBuddy(QLineEdit* buddy);
  void SetRange(int lower, int upper);
  int Lower() const { return m_lower; }
  int Upper() const { return m_upper; }
  // Steps the buddy's value by `delta`.
  void Step(int delta);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* m_up;
  QToolButton* m_down;
  QLineEdit* m_buddy = nullptr;
  int m_lower = 0;
  int m_upper = 100;
  int m_position = 0;
};
