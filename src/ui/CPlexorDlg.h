// CPlexorDlg: the program's main window, one view of the presenter (MainPresenter).
//
// It lays the controls out with Qt's layouts, shows the presenter's WindowState, draws the
// rows through the list's model, and forwards every input to the presenter: the drive
// boxes, the depth, the scan link (also F5 and Enter in an input), the sync and close
// buttons, the list's header and its row menu. It decides nothing itself. It remembers its
// own size and the list's column widths; the presenter keeps everything else.
//
// Everything here runs on the GUI thread. A timer calls the presenter's Tick while the
// presenter says it is busy.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "present/main_presenter.h"
#include "ui/CDialogSettings.h"

class CDriveComboBox;
class CGameListModel;
class CGameListView;
class CLinkLabel;
class CUpDown;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QTimer;

class CPlexorDlg : public QDialog, private MainView {
  Q_OBJECT

 public:
  explicit CPlexorDlg(QWidget* parent = nullptr);
  // Closes the window: stops the scan and the run, waiting for their threads.
  ~CPlexorDlg() override;

  // The rows in display order (for the tests and the screenshots).
  const std::vector<SyncDataPtr>& Rows() const { return m_presenter->Rows(); }
  // A run goes on: planned, running or stopping.
  bool IsSyncing() const;
  MainPresenter& Presenter() { return *m_presenter; }
  void SetSyncTickMilliseconds(unsigned ms) { m_presenter->SetSyncTickMilliseconds(ms); }
  void SetLogFolder(const QString& folder) { m_presenter->SetLogFolder(folder.toStdU16String()); }
  // The status line's whole text (overall progress during a run, its summary after it).
  QString StatusText() const;
  // Shows the window in front of the others and gives it the focus (a second start of the
  // program asks for this).
  void BringToFront();

  // Closing: the presenter asks first while a run goes on. The close button, the window's
  // close box and Alt+F4 come here; Esc does not.
  void reject() override;

 public slots:
  void OnScan();
  void OnSync();
  void OnAllowSync();
  void OnForbidSync();
  void OnVerifyRepair();
  void OnSyncSelected();
  void OnRetryFailed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // MainView.
  void StateChanged() override;
  void RowsReset() override;
  void RowsChanged(const std::vector<int>& rows) override;
  void SetDriveText(DriveBox box, const std::u16string& letter) override;
  void SetDepthText(const std::u16string& text) override;
  void Focus(Control control, bool select_all) override;
  void Show(const Notice& notice) override;
  bool Ask(const Notice& question) override;
  void CloseQuestion() override;
  void ShowFailureDetails(const SyncDataPtr& game) override;

  // The controls and their layout: the drive row at the top, the list (or the scan's
  // band in its place), the overall bar and status, the hint, speed and buttons at the
  // bottom, and the rows' menu.
  void CreateControls();
  QLayout* CreateDriveRow();
  void CreateGameList();
  QLayout* CreateStatusRow();
  void CreateRowMenu();
  void ConnectControls();
  void FillDriveBox(CDriveComboBox* box);
  CDriveComboBox* Box(DriveBox box) const;
  std::vector<int> SelectedRows() const;
  void ShowMenu(const QPoint& globalPos);
  void SaveWindowState();
  void RestoreWindowState();
  void Shutdown();

  CDialogSettings m_settings;
  std::unique_ptr<MainPresenter> m_presenter;
  bool m_opened = false;
  bool m_shutDown = false;

  CDriveComboBox* m_cbSource = nullptr;
  CDriveComboBox* m_cbTarget = nullptr;
  QLineEdit* m_edDepth = nullptr;
  CUpDown* m_spinDepth = nullptr;
  CLinkLabel* m_scanLink = nullptr;
  QStackedLayout* m_listPlace = nullptr;  // the list, or the scan's progress band
  CGameListView* m_list = nullptr;
  CGameListModel* m_model = nullptr;
  QLabel* m_stPercent = nullptr;
  QProgressBar* m_progress = nullptr;  // the scan's
  QProgressBar* m_overall = nullptr;   // the run's
  QLabel* m_stStatus = nullptr;
  QLabel* m_hintIcon = nullptr;
  QLabel* m_stHint = nullptr;
  QLabel* m_stSpeed = nullptr;
  QPushButton* m_btnSync = nullptr;
  QPushButton* m_btnClose = nullptr;
  QMenu* m_menu = nullptr;
  QTimer* m_timer = nullptr;
};
