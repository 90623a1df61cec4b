// CMessageBox: the one place where the program shows a message box.
//
// Tests answer boxes in advance with SetNextAnswer; a queued answer is returned without
// showing anything, and every box (shown or answered) is recorded so the test can read
// what the program asked. In test mode a box without a queued answer is not shown either:
// it is recorded, answered with NoButton, and reported as a Qt warning, so a forgotten
// answer fails the test instead of blocking it. GUI thread only.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class CMessageBox {
 public:
  struct Record {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton answer;
  };

  // Shows a modal box owned by `parent` and returns the button the user pressed
  // (or the queued answer).
  static QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons);

  // Closes the box on the screen (if any) as if Cancel was pressed: a question that no
  // longer applies goes away by itself.
  static void CloseOpen();
  static bool IsOpen();
  // Tests: the next box is shown for real (and waits for its answer) even in test mode.
  static void ShowNextForReal();

  // Queues the answer of the next box; several calls answer several boxes in order.
  static void SetNextAnswer(QMessageBox::StandardButton answer);
  // Test mode: never block on a box that has no queued answer.
  static void SetTestMode(bool on);
  // Every box since the last ClearHistory, oldest first.
  static const QList<Record>& History();
  static void ClearHistory();
  // Answers still queued (a test that queued more than the program asked sees them here).
  static qsizetype PendingAnswers();
};
