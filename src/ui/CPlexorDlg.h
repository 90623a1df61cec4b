// CPlexorDlg: the program's main window.
//
// The user picks a source and a target drive and the folder depth of the games, scans
// the source ("开始扫描"), and syncs the waiting games ("开始同步" / "停止同步"). The
// scan runs on the dialog's worker thread and the sync on a SyncMgr; the dialog follows
// both with timers on its own thread (100 ms while scanning, 200 ms while syncing) and
// never waits for either except when it drops them. No worker thread ever calls the
// dialog.
//
// The list always belongs to the inputs shown: changing the source, the target or the
// depth after a scan clears it, and 开始同步 is enabled only while the list has rows. A
// run (a sync, or a verify-and-repair of chosen games) shows its overall progress and
// speed in the status line and ends with a summary there and in the log. The drives, the
// depth, the window's size and the column widths are remembered (CDialogSettings). The
// barred games are the café's, shared with plexor-cli (BarredGames): the list is read
// afresh after every scan and before every sync, and each bar or allow edits it at once.
//
// Everything here runs on the GUI thread. The list's model owns the rows; they are shared
// with the scan result and the sync tasks, and their changing fields are read and written
// through SyncData's own lock.
#pragma once

#include <QDialog>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include "game/barred_games.h"
#include "game/sync_data.h"
#include "sync/run_progress.h"
#include "platform/thread_work.h"
#include "ui/CDialogSettings.h"

class CDriveComboBox;
class CGameListModel;
class CGameListView;
class CLinkLabel;
class CUpDown;
class FolderScan;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTimer;
class SyncMgr;

class CPlexorDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CPlexorDlg(QWidget* parent = nullptr);
  // Closes the window, stops the scan worker and drops the sync manager, waiting for
  // their threads.
  ~CPlexorDlg() override;

  // Shows `text` in red beside the warning icon; an empty text hides both.
  void ShowHint(const QString& text);
  // Places the controls in the client area.
  void LayoutControls();

  // The rows in display order, and the last sort (for the tests and the screenshots).
  const std::vector<SyncDataPtr>& Rows() const;
  int SortColumn() const { return m_sortColumn; }
  bool SortDescending() const { return m_sortDescending; }
  bool IsSyncing() const { return m_syncing; }
  // Tick of the next SyncMgr the dialog creates, in milliseconds; 0 keeps the manager's.
  void SetSyncTickMilliseconds(unsigned ms) { m_syncTickMs = ms; }
  // The folder where the day logs and crash dumps go, named in the summary of a run with
  // failures; empty when nothing is logged.
  void SetLogFolder(const QString& folder) { m_logFolder = folder; }
  // The status line's whole text (overall progress during a run, its summary after it).
  QString StatusText() const { return m_statusText; }
  // Shows the window in front of the others and gives it the focus (a second start of the
  // program asks for this).
  void BringToFront();

  // Closing: asks first while a sync runs; then stops everything and ends the dialog.
  // The close button, the window's close box and Alt+F4 come here; Esc does not.
  void reject() override;

 public slots:
  void OnScan();
  void OnSync();
  void OnAllowSync();
  void OnForbidSync();
  // Verify-and-repair of the selected games: their targets are compared by contents with
  // the source's digests and what differs is rewritten, as a run of its own.
  void OnVerifyRepair();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  // The data exchange of the depth field: false, with the reason shown, when the field
  // holds no integer from 2 to 6.
  bool UpdateDepth();
  void OnDepthChanged(const QString& text);
  void RefreshDriveLetters(CDriveComboBox* box);
  void NormaliseTypedDrive(CDriveComboBox* box);
  void CheckDriveClash(const QString& letter, CDriveComboBox* other);
  void SetInputsEnabled(bool enabled);
  void OnColumnClick(int column);
  void SetSortMark(int column);
  void ClearSortMarks();
  void OnListRClick(const QPoint& globalPos);
  // Enables the menu's actions that apply to the selected rows and marks the state.
  void UpdateMenu();
  // Double-click or Enter on a row: a failed game's details.
  void OnRowActivated(const QModelIndex& index);
  // After a change of the source, the target or the depth: a list scanned with other
  // inputs is cleared.
  void OnScanInputChanged();
  // The list's rows are replaced; the sync button and the list's Tab stop follow.
  void SetRows(std::vector<SyncDataPtr> rows);
  void UpdateSyncButton();
  // Hands `games` (Waiting) to a new or the existing manager and starts following them.
  void StartRun(const std::vector<SyncDataPtr>& games);
  void ShowStatus(const QString& text);
  QString ProgressLine() const;
  QString SummaryLine();
  void SaveWindowState();
  void RestoreSettings();
  // Poll steps: true when the command has ended and the timer stops.
  bool PollScan();
  bool PollSync();
  void DestroyProgressBand();
  // Hides the window while it is whole (the focus leaves the inputs, which report it now),
  // then stops the timers, the sync manager and the scan worker, waiting for their threads.
  void Shutdown();
  // A pixel size from dialog units of the window's font.
  QSize DialogUnits(int width, int height) const;
  // Moves the barred games an earlier version kept in the settings into the barred list.
  void TakeOverOldBarredGames();
  // The barred ids as the list holds them now, with the bars it could not save; `problem`
  // gets what was wrong with the list (logged as well), or stays empty.
  std::set<uint32_t> ReadBarredIds(QString& problem);
  // Bars (`bar`) or allows the games `ids` in the list; what went wrong is logged and shown
  // in the hint line.
  void EditBarredList(const std::set<uint32_t>& ids, bool bar);

  int m_nDepth = 3;
  CDriveComboBox* m_cbSource = nullptr;
  CDriveComboBox* m_cbTarget = nullptr;
  QLabel* m_lbSource = nullptr;
  QLabel* m_lbDepth = nullptr;
  QLabel* m_lbTarget = nullptr;
  QLineEdit* m_edDepth = nullptr;
  CUpDown* m_spinDepth = nullptr;
  CLinkLabel* m_scanLink = nullptr;
  QLabel* m_stSpeed = nullptr;
  QLabel* m_stHint = nullptr;
  QLabel* m_stStatus = nullptr;  // overall progress and the summary of the last run
  QString m_statusText;          // the status line's text before it is cut to its width
  QLabel* m_hintIcon = nullptr;
  int m_hintWidth = 0;  // the hint line's width from the template
  QPushButton* m_btnSync = nullptr;
  QPushButton* m_btnClose = nullptr;
  QLabel* m_stPercent = nullptr;      // exists only while a scan runs
  QProgressBar* m_progress = nullptr;  // exists only while a scan runs
  CGameListView* m_list = nullptr;
  CGameListModel* m_model = nullptr;
  QMenu* m_menu = nullptr;
  QTimer* m_scanTimer = nullptr;
  QTimer* m_syncTimer = nullptr;

  int m_sortColumn = -1;
  bool m_sortDescending = false;
  std::shared_ptr<FolderScan> m_scan;
  // The dialog holds the only reference: dropping it stops the manager and waits for it.
  std::unique_ptr<SyncMgr> m_syncMgr;
  unsigned m_syncTickMs = 0;
  std::future<std::vector<SyncDataPtr>> m_scanResult;
  Thread::ThreadWork m_scanWorker;
  bool m_syncing = false;

  CDialogSettings m_settings;
  BarredGames m_barred;
  // Bars of this window that the list could not save: they hold until the window closes.
  std::set<uint32_t> m_unsaved;
  // The inputs of the scan whose rows the list shows.
  QString m_scannedSource;
  QString m_scannedTarget;
  int m_scannedDepth = 0;
  // The games of the current (or last) run and its figures.
  std::vector<SyncDataPtr> m_runGames;
  RunProgress m_runProgress;
  QString m_logFolder;
};
