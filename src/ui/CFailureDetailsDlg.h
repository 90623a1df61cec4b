// CFailureDetailsDlg: the whole story of a failed game: its name and id, its source and
// target folders, and the failure text in full (line breaks kept), which the list can show
// only cut to one line. 复制 puts all of it on the clipboard; 关闭 closes the box.
//
// The window opens it with open() (modal to the window, not blocking the caller) and it
// deletes itself when closed. GUI thread only.
#pragma once

#include <QDialog>

#include "game/sync_data.h"

class CFailureDetailsDlg : public QDialog {
  Q_OBJECT

 public:
  CFailureDetailsDlg(SyncData& game, QWidget* parent);

  // The text 复制 copies: one line per fact, the failure text last.
  const QString& Report() const { return m_report; }

 private:
  QString m_report;
};
