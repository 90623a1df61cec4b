// CLinkLabel: a text that acts like a link: blue, a hand cursor over it, and clicked()
// when the left button is pressed and released on it. It takes the focus from Tab and
// from a click (a dotted frame shows it), and Space, Enter and Return click it. Disabled,
// it shows the usual grey and ignores the mouse and the keys.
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
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // The access key of its text ("开始扫描(&R)") clicks it.
  bool event(QEvent* event) override;

 private:
  bool m_pressed = false;
};
