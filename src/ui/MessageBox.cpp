/*
 * Each box goes through Show, which either runs a real QMessageBox or takes an answer from a
 * queue, then records the result. The other methods read or set the one State that Show works
 * from.
 */
#include "ui/MessageBox.h"

#include <QQueue>
#include <QtGlobal>

namespace {

// GUI thread only, like every caller.
struct State {
  QQueue<QMessageBox::StandardButton> answers;
  QList<CMessageBox::Record> history;
  bool test_mode = false;
  int show_next = 0;              // boxes still to show for real in test mode
  QMessageBox* open = nullptr;    // the box on the screen now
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
  // A box forced by ShowNextForReal is shown even if answers are queued, and they stay queued.
  // Queued answers are used outside test mode too.
  const bool show = s.show_next > 0 || (s.answers.isEmpty() && !s.test_mode);
  if (s.show_next > 0) --s.show_next;
  if (show) {
    QMessageBox box(icon, title, text, buttons, parent);
    // exec() handles events, so a second box can open inside the first. Restoring the outer
    // pointer lets CloseOpen find the first one again.
    QMessageBox* const outer = s.open;
    s.open = &box;
    answer = static_cast<QMessageBox::StandardButton>(box.exec());
    s.open = outer;
  } else if (!s.answers.isEmpty()) {
    answer = s.answers.dequeue();
  } else {
    qWarning("CMessageBox: no answer queued for \"%s\"", qUtf8Printable(text));
    answer = QMessageBox::NoButton;
  }
  // Recorded after the answer, so a nested box comes before the one around it.
  s.history.append(Record{icon, title, text, buttons, answer});
  return answer;
}

void CMessageBox::CloseOpen() {
  // done() ends exec(), and Show then returns Cancel to its caller.
  if (QMessageBox* box = TheState().open) box->done(QMessageBox::Cancel);
}

bool CMessageBox::IsOpen() { return TheState().open != nullptr; }

void CMessageBox::ShowNextForReal() { ++TheState().show_next; }

void CMessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
  TheState().answers.enqueue(answer);
}

void CMessageBox::SetTestMode(bool on) { TheState().test_mode = on; }

const QList<CMessageBox::Record>& CMessageBox::History() { return TheState().history; }

void CMessageBox::ClearHistory() { TheState().history.clear(); }

qsizetype CMessageBox::PendingAnswers() { return TheState().answers.size(); }
