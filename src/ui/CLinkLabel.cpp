#include "ui/CLinkLabel.h"

#include <QMouseEvent>

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QPalette pal = palette();
  const QColor blue(0, 0, 255);
  pal.setColor(QPalette::Active, QPalette::WindowText, blue);
  pal.setColor(QPalette::Inactive, QPalette::WindowText, blue);
  setPalette(pal);
  setCursor(Qt::PointingHandCursor);
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
  m_pressed = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  m_pressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click) emit clicked();
}
