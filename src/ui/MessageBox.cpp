#include "ui/MessageBox.h"

#include <QQueue>
#include <QtGlobal>

namespace {

// GUI thread only, like every caller.
struct State {
  QQueue<QMessageBox::StandardButton> answers;
  QList<CMessageBox::Record> history;
  bool test_mode = false;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

QMessageBox::StandardButton CMessageBox::Show(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons) {
  State& s = TheState();
  QMessageBox::StandardButton answer;
  if (!s.answers.isEmpty()) {
    answer = s.answers.dequeue();
  } else if (s.test_mode) {
    qWarning("CMessageBox: no answer queued for \"%s\"", qUtf8Printable(text));
    answer = QMessageBox::NoButton;
  } else {
    QMessageBox box(icon, title, text, buttons, parent);
    answer = static_cast<QMessageBox::StandardButton>(box.exec());
  }
  s.history.append(Record{icon, title, text, buttons, answer});
  return answer;
}

void CMessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
  TheState().answers.enqueue(answer);
}

void CMessageBox::SetTestMode(bool on) { TheState().test_mode = on; }

const QList<CMessageBox::Record>& CMessageBox::History() { return TheState().history; }

void CMessageBox::ClearHistory() { TheState().history.clear(); }

qsizetype CMessageBox::PendingAnswers() { return TheState().answers.size(); }
