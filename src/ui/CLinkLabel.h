// CLinkLabel: a text that acts like a link: blue, a hand cursor over it, and clicked()
// when the left button is pressed and released on it. Disabled, it shows the usual grey
// and ignores the mouse.
#pragma once

#include <QLabel>

class CLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit CLinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool m_pressed = false;
};
