// CMainDialog: the program's main window on Windows, dialog 140 of plexor.rc, one view of
// the presenter (MainPresenter) beside the Qt one.
//
// It places the controls, shows the presenter's WindowState and forwards every input to
// the presenter: the drive boxes, the depth field and its up-down, the scan link (also F5,
// Alt+R and Enter in an input), the sync and close buttons and the row menu (right click or
// the Menu key). The list of games (CGameList) and the drive boxes (CDriveBox) draw and
// answer their own controls. It decides nothing itself.
//
// The window can be sized (no smaller than the template); its place, its size and the
// list's column widths are remembered in the registry when it closes and restored at the
// next start, fitted into the screen's work area. The drive boxes' drop-downs show each
// drive with its folder and free space.
//
// Everything here runs on the thread that made the window. A timer calls the presenter's
// Tick while the presenter says it is busy; message boxes run their own loops, in which the
// timer goes on.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "present/main_presenter.h"
#include "winui/CDriveBox.h"
#include "winui/CGameList.h"
#include "winui/CRegistrySettings.h"

struct ITaskbarList3;

class CMainDialog : private MainView {
 public:
  // `instance` holds the resources (dialog 140, menu 141, the icons, the string table).
  CMainDialog(HINSTANCE instance, CRegistrySettings& settings);
  // Stops the scan and the run, waiting for their threads, and destroys the window.
  ~CMainDialog() override;
  CMainDialog(const CMainDialog&) = delete;
  CMainDialog& operator=(const CMainDialog&) = delete;

  // Creates and shows the window; false when the dialog cannot be made.
  bool Create();
  HWND Handle() const { return m_hwnd; }
  MainPresenter& Presenter() { return *m_presenter; }

  // Runs the window's messages until it is closed. `request` (may be null) is an event
  // that a later start of the program signals; `take_request` then says whether it asked
  // for the window, which is brought to the front.
  void Run(HANDLE request, const std::function<bool()>& take_request);
  // Shows the window in front of the others with the focus.
  void BringToFront();

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
  // The keys the window handles before the dialog manager: true when taken.
  bool PreTranslate(MSG& msg);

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

  void InitDialog();
  void LayoutControls();
  int StatusHeight(int width) const;
  void OnCommand(int id, int code, HWND control);
  void OnScan();
  void OnClose();
  void ShowMenu(POINT screen);
  // The remembered place, size and column widths (InitDialog), and keeping them (closing).
  void RestoreWindowState();
  void SaveWindowState();
  void DriveBoxEdited(DriveBox which);
  void UpdateTaskbar(int percent);
  bool InInputs(HWND focus) const;
  HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }
  CDriveBox& Box(DriveBox which);
  CDriveBox& DriveBoxOf(HWND box);
  int Scaled(int pixels) const;

  HINSTANCE m_instance;
  CRegistrySettings& m_settings;
  std::unique_ptr<MainPresenter> m_presenter;
  HWND m_hwnd = nullptr;
  std::unique_ptr<CGameList> m_list;  // the list control's view of the presenter's rows
  CDriveBox m_driveBoxes[2];          // source, target
  HICON m_iconBig = nullptr, m_iconSmall = nullptr, m_hintIcon = nullptr;
  HMENU m_menu = nullptr;
  ITaskbarList3* m_taskbar = nullptr;  // null where the shell offers none
  int m_dpi = 96;
  SIZE m_minSize{};        // the template's size: the window is never made smaller
  bool m_laidOut = false;  // the controls are placed: a new size lays them out again
  bool m_startMaximized = false;  // it was maximised when it last closed
  bool m_ticking = false;
  bool m_asking = false;   // a question of Ask is open
  bool m_shutDown = false;
  bool m_closed = false;
  // What the last layout saw shown, to lay out again only when that changes.
  bool m_statusShown = false, m_overallShown = false, m_speedShown = false;
  int m_statusHeight = 0;
};
