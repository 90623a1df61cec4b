/*
 * Mouse, access key and keyboard all end in the one clicked() signal. A mouse click spans two
 * handlers: the press sets m_pressed, and the release reads and clears it.
 */
#include "ui/CLinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QPalette pal = palette();
  const QColor blue(0, 0, 255);
  // The Disabled group is left alone, which is why a disabled link keeps the style's own grey.
  pal.setColor(QPalette::Active, QPalette::WindowText, blue);
  pal.setColor(QPalette::Inactive, QPalette::WindowText, blue);
  setPalette(pal);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // A label shows and takes its access key only with a buddy: itself.
  setBuddy(this);
}

bool CLinkLabel::event(QEvent* event) {
  // QLabel would only move the focus to the buddy here, so the event is handled before it gets
  // there.
  if (event->type() == QEvent::Shortcut) {
    if (isEnabled()) {
      setFocus(Qt::ShortcutFocusReason);
      emit clicked();
    }
    return true;
  }
  return QLabel::event(event);
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
  m_pressed = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging off the label before letting go cancels the click. The signal comes last, after the
  // flag and the base class are done with this event.
  const bool click = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  m_pressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click) emit clicked();
}

void CLinkLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Enter on the number pad carries KeypadModifier, so a test for NoModifier alone would miss it.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (key == Qt::Key_Space || key == Qt::Key_Enter || key == Qt::Key_Return) {
      event->accept();
      emit clicked();
      return;
    }
  }
  QLabel::keyPressEvent(event);
}

void CLinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.backgroundColor = palette().color(QPalette::Window);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
