// CPlexorDlg: the program's main window.
//
// The user picks a source and a target drive and the folder depth of the games, scans
// the source ("开始扫描"), and syncs the waiting games ("开始同步" / "停止同步"). The
// scan runs on the dialog's worker thread and the sync on a SyncMgr; the dialog follows
// both with timers on its own thread (100 ms while scanning, 200 ms while syncing) and
// never waits for either except when it drops them. No worker thread ever calls the
// dialog.
//
// Everything here runs on the GUI thread. Rows are shared with the scan result and the
// sync tasks; their changing fields are read and written through SyncData's own lock.
#pragma once

#include <QDialog>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include "scan/sync_data.h"
#include "sync/thread_work.h"

class CDriveComboBox;
class CGameListModel;
class CGameListView;
class CLinkLabel;
class CUpDown;
class FolderScan;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class SyncMgr;

class CPlexorDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CPlexorDlg(QWidget* parent = nullptr);
  // Stops the scan worker and drops the sync manager, waiting for their threads.
  ~CPlexorDlg() override;

  // Shows `text` in red beside the warning icon; an empty text hides both.
  void ShowHint(const QString& text);
  // Places the controls in the client area.
  void LayoutControls();

  // The rows in display order, and the last sort (for the tests and the screenshots).
  const std::vector<SyncDataPtr>& Rows() const { return m_rows; }
  int SortColumn() const { return m_sortColumn; }
  bool SortDescending() const { return m_sortDescending; }
  bool IsSyncing() const { return m_syncing; }
  // Tick of the next SyncMgr the dialog creates, in milliseconds; 0 keeps the manager's.
  void SetSyncTickMilliseconds(unsigned ms) { m_syncTickMs = ms; }

  // Closing: asks first while a sync runs; then stops everything and ends the dialog.
  // The close button, the window's close box and Alt+F4 come here; Esc does not.
  void reject() override;

 public slots:
  void OnScan();
  void OnSync();
  void OnAllowSync();
  void OnForbidSync();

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
  void OnListRClick();
  // Poll steps: true when the command has ended and the timer stops.
  bool PollScan();
  bool PollSync();
  void DestroyProgressBand();
  // A pixel size from dialog units of the window's font.
  QSize DialogUnits(int width, int height) const;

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

  std::vector<SyncDataPtr> m_rows;
  int m_sortColumn = -1;
  bool m_sortDescending = false;
  std::shared_ptr<FolderScan> m_scan;
  // The dialog holds the only reference: dropping it stops the manager and waits for it.
  std::unique_ptr<SyncMgr> m_syncMgr;
  unsigned m_syncTickMs = 0;
  std::future<std::vector<SyncDataPtr>> m_scanResult;
  Thread::ThreadWork m_scanWorker;
  bool m_syncing = false;
  std::set<uint32_t> m_finalShown;
};
