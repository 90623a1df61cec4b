/*
 * Both the arrow buttons and the key filter on the buddy end in Step, which does the reading,
 * clamping and writing. The filter is in place only while a buddy is set.
 */
#include "ui/CUpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

CUpDown::CUpDown(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
  m_up->setObjectName("buttonUp");
  m_down->setObjectName("buttonDown");
  for (QToolButton* button : {m_up, m_down}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(7, 7));
  }
  m_up->setArrowType(Qt::UpArrow);
  m_down->setArrowType(Qt::DownArrow);
  connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDown::SetBuddy(QLineEdit* buddy) {
  // The filter leaves the old buddy first, or its arrow keys would go on stepping the new one.
  if (m_buddy) m_buddy->removeEventFilter(this);
  m_buddy = buddy;
  if (m_buddy) m_buddy->installEventFilter(this);
}

void CUpDown::SetRange(int lower, int upper) {
  // Limits given in the wrong order are swapped: SetRange(10, 1) means 1 to 10. The buddy's text
  // is not touched.
  m_lower = std::min(lower, upper);
  m_upper = std::max(lower, upper);
  m_position = std::clamp(m_position, m_lower, m_upper);
}

void CUpDown::Step(int delta) {
  if (!m_buddy) return;
  bool ok = false;
  const int value = m_buddy->text().trimmed().toInt(&ok);
  // Clamped before the step as well: with 1 to 10 and "50" in the field, down gives 9, not 10.
  if (ok) m_position = std::clamp(value, m_lower, m_upper);
  m_position = std::clamp(m_position + delta, m_lower, m_upper);
  const QString text = QString::number(m_position);
  if (m_buddy->text() != text) m_buddy->setText(text);
}

bool CUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_buddy && event->type() == QEvent::KeyPress && isEnabled()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      Step(key->key() == Qt::Key_Up ? 1 : -1);
      // True keeps the key from the line edit.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CUpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
  const int half = height() / 2;
  m_up->setGeometry(0, 0, width(), half);
  m_down->setGeometry(0, half, width(), height() - half);
}
