/*
 * Runs the main window: it turns window messages into presenter calls and shows the presenter's
 * state in the controls. Input goes from Run through PreTranslate, which takes the special keys,
 * to Proc and Handle; results come back through the MainView methods, above all StateChanged,
 * which reads the whole state anew and lays out the controls again if needed. Create must come
 * before Run. Closing sets m_shutDown first, which stops commands and ticks from reaching the
 * presenter, and m_closed last, which ends the loop.
 */
#include "winui/CMainDialog.h"

#include <commctrl.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include "present/row_texts.h"
#include "winui/CDetailsBox.h"
#include "winui/resource.h"
#include "winui/win_controls.h"

using winui::Height;
using winui::MoveTo;
using winui::RectIn;
using winui::SetText;
using winui::ShowItem;
using winui::Shown;
using winui::TextOf;
using winui::W;
using winui::Width;

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 100;
constexpr UINT kOpenMessage = WM_APP + 1;  // posted once the window is on the screen
// The scan bar's full range; StateChanged turns percentages into it.
constexpr int kScanMaximum = 10000;

UINT IconOf(Notice::Kind kind) {
  switch (kind) {
    case Notice::Warning: return MB_ICONWARNING;
    case Notice::Critical: return MB_ICONERROR;
    case Notice::Question: return MB_ICONQUESTION;
    default: return MB_ICONINFORMATION;
  }
}

// Carries the input and the result of the window search through the one LPARAM that
// EnumThreadWindows passes on.
struct QuestionSearch {
  HWND owner;
  HWND details;
  HWND found = nullptr;
};

// The open question box of the window's thread: a dialog-class window owned by the main
// window that is not the details box.
BOOL CALLBACK FindQuestion(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<QuestionSearch*>(param);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  // "#32770" is the system's class for dialogs, and message boxes have it too. The details box
  // shares both the class and the owner, so it has to be excluded by its handle.
  if (std::wstring(name) == L"#32770" && window != search->details &&
      GetWindow(window, GW_OWNER) == search->owner) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

CMainDialog::CMainDialog(HINSTANCE instance, CRegistrySettings& settings)
    : m_instance(instance), m_settings(settings) {
  // The presenter gets this view while it is still being built, with no window yet. The view
  // methods that test m_hwnd or m_list return early in that state. The list holds a reference to
  // the presenter and so is made second.
  m_presenter = std::make_unique<MainPresenter>(static_cast<MainView&>(*this), settings);
  m_list = std::make_unique<CGameList>(*m_presenter);
}

CMainDialog::~CMainDialog() {
  // Skipped when OnClose has already shut the presenter down. Otherwise the flag is set first, so
  // that messages arriving during the shutdown are not passed on.
  if (!m_shutDown) {
    m_shutDown = true;
    m_presenter->Shutdown();
  }
  // The window goes before the icons it displays. WM_SETICON and LoadMenuW leave ownership with
  // this class, so icons and menu are released here.
  if (m_hwnd) DestroyWindow(m_hwnd);
  if (m_taskbar) m_taskbar->Release();
  if (m_menu) DestroyMenu(m_menu);
  for (HICON icon : {m_iconBig, m_iconSmall, m_hintIcon})
    if (icon) DestroyIcon(icon);
}

bool CMainDialog::Create() {
  m_hwnd = CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_PLEXOR), nullptr,
                              &CMainDialog::Proc, reinterpret_cast<LPARAM>(this));
  if (!m_hwnd) {
    spdlog::error("the main dialog could not be made: error {}", GetLastError());
    return false;
  }
  // m_startMaximized is settled by now: CreateDialogParamW runs InitDialog, and with it
  // RestoreWindowState, before it returns.
  ShowWindow(m_hwnd, m_startMaximized ? SW_SHOWMAXIMIZED : SW_SHOW);
  UpdateWindow(m_hwnd);
  // The remembered inputs, and a scan when both remembered drives are there, once the
  // window is on the screen.
  PostMessageW(m_hwnd, kOpenMessage, 0, 0);
  return true;
}

// Waits for messages and, when `request` is given, for that handle too. A signalled handle is
// offered to take_request, and the window comes forward only if that returns true. Message boxes
// and the row menu run loops of their own, so a request made meanwhile is taken up after they end.
void CMainDialog::Run(HANDLE request, const std::function<bool()>& take_request) {
  MSG msg;
  while (!m_closed) {
    const DWORD count = request ? 1 : 0;
    // MWMO_INPUTAVAILABLE also wakes the wait for messages already seen but still queued; without
    // it the loop could sleep on them.
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, request ? &request : nullptr,
                                                   INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Without a handle, WAIT_OBJECT_0 means that messages are there, hence the test of count.
    if (count && woke == WAIT_OBJECT_0) {
      if (take_request()) BringToFront();
      continue;
    }
    // m_closed is tested for each message, as any dispatched one may have closed the window.
    while (!m_closed && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      if (PreTranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void CMainDialog::BringToFront() {
  if (!m_hwnd) return;
  if (IsIconic(m_hwnd)) ShowWindow(m_hwnd, SW_RESTORE);
  ShowWindow(m_hwnd, SW_SHOW);
  SetForegroundWindow(m_hwnd);
  spdlog::info("window brought to the front at the request of another start");
}

// --- Messages ------------------------------------------------------------------------------

INT_PTR CALLBACK CMainDialog::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<CMainDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    // The object arrives with WM_INITDIALOG and is stored in the window for later messages. m_hwnd
    // is set here because InitDialog needs it before CreateDialogParamW has returned it. Messages
    // sent even earlier find no object and get the default handling.
    self = reinterpret_cast<CMainDialog*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, lparam);
    self->m_hwnd = hwnd;
  }
  if (!self) return FALSE;
  return self->Handle(message, wparam, lparam);
}

INT_PTR CMainDialog::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      InitDialog();
      return FALSE;  // the focus is set
    case kOpenMessage:
      if (!m_shutDown) m_presenter->Open();
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return TRUE;
    case WM_NOTIFY: {
      const LRESULT result = m_list->OnNotify(reinterpret_cast<NMHDR*>(lparam));
      // A dialog procedure's return value says only whether the message was handled; the
      // notification's result, such as the custom draw flags, has to go through DWLP_MSGRESULT.
      SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wparam) == m_list->Handle()) {
        // These macros keep the sign: positions on a monitor left of or above the primary one are
        // negative.
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (at.x == -1 && at.y == -1) at = m_list->MenuKeyPoint();  // the Menu key
        ShowMenu(at);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      // A timer message can still be queued after KillTimer, so the flag is tested here as well.
      if (wparam == kTickTimer && !m_shutDown) m_presenter->Tick();
      return TRUE;
    case WM_SIZE:
      // Sizes also arrive while InitDialog is restoring the window, before the controls are ready;
      // a minimised window has no client area to lay out.
      if (m_laidOut && wparam != SIZE_MINIMIZED) LayoutControls();
      return FALSE;
    case WM_GETMINMAXINFO:
      // Zero until InitDialog has measured the template; until then the system's limits hold.
      if (m_minSize.cx > 0) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {m_minSize.cx, m_minSize.cy};
      }
      return FALSE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlType != ODT_COMBOBOX) return FALSE;
      DriveBoxOf(item->hwndItem).Draw(*item);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      auto* control = reinterpret_cast<HWND>(lparam);
      const int id = GetDlgCtrlID(control);
      if ((id == IDC_SCAN && IsWindowEnabled(control)) || id == IDC_HINT) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, id == IDC_SCAN ? RGB(0, 0, 255) : RGB(255, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        // For the colour messages the return value is the brush itself, without DWLP_MSGRESULT. A
        // disabled scan link falls through to the default and looks disabled.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    }
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wparam) == Item(IDC_SCAN) &&
          IsWindowEnabled(Item(IDC_SCAN))) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      OnClose();
      return TRUE;
  }
  return FALSE;
}

bool CMainDialog::InInputs(HWND focus) const {
  for (int id : {IDC_SOURCE, IDC_TARGET, IDC_DEPTH, IDC_DEPTH_SPIN}) {
    HWND input = Item(id);
    // The focus in an editable combo box lies in its inner edit control, which only IsChild
    // recognises.
    if (focus == input || IsChild(input, focus)) return true;
  }
  return false;
}

// Decides who gets a queued message; true means it is used up. The details box comes first, so its
// keys act on that box and not on the main window's shortcuts. What is not taken here goes to
// IsDialogMessageW, which handles Tab, arrows and access keys.
bool CMainDialog::PreTranslate(MSG& msg) {
  if (HWND details = CDetailsBox::Current();
      details && (msg.hwnd == details || IsChild(details, msg.hwnd)))
    return IsDialogMessageW(details, &msg);
  if (!m_hwnd || (msg.hwnd != m_hwnd && !IsChild(m_hwnd, msg.hwnd))) return false;
  if (msg.message == WM_KEYDOWN) {
    const bool dropped = SendMessageW(Item(IDC_SOURCE), CB_GETDROPPEDSTATE, 0, 0) ||
                         SendMessageW(Item(IDC_TARGET), CB_GETDROPPEDSTATE, 0, 0);
    switch (msg.wParam) {
      case VK_ESCAPE:
        // Esc never closes the window (an open drop-down still closes with it).
        return !dropped;
      case VK_F5:
        OnScan();
        return true;
      case VK_RETURN: {
        // The combo box takes this Enter itself, to accept the row and close its list.
        if (dropped) return false;
        HWND focus = msg.hwnd;  // the window with the keyboard focus
        // Enter in an input scans; on a row it opens a failed game's details. It never
        // reaches the default button: a sync starts only from the button itself.
        if (InInputs(focus)) {
          OnScan();
          return true;
        }
        if (focus == m_list->Handle()) {
          const int row = m_list->FocusedRow();
          if (row >= 0) m_presenter->Activate(row);
          return true;
        }
        wchar_t name[16] = {};
        GetClassNameW(focus, name, 16);
        // On a button the key goes on and presses that button; on any other control it is dropped.
        if (std::wstring(name) != L"Button") return true;
        break;
      }
    }
  }
  // Alt+R: the scan link's access key clicks it (a static would only move the focus).
  if (msg.message == WM_SYSCHAR && (msg.wParam == 'r' || msg.wParam == 'R')) {
    if (IsWindowEnabled(Item(IDC_SCAN))) OnScan();
    return true;
  }
  return IsDialogMessageW(m_hwnd, &msg);
}

// Sets up the controls once, in an order that matters: the DPI before anything scaled, the list
// attached before its widths are restored, the least size measured before the saved place is
// applied, and the state shown before the layout, which depends on which lines are visible.
void CMainDialog::InitDialog() {
  HDC dc = GetDC(m_hwnd);
  m_dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(m_hwnd, dc);

  m_iconBig = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDI_PLEXOR), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), 0));
  m_iconSmall = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDI_PLEXOR),
                                              IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  // Two sizes are loaded, so that neither the title bar nor the task switcher has to stretch the
  // other's image.
  SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_iconBig));
  SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_iconSmall));
  m_hintIcon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDI_HINT), IMAGE_ICON,
                                             Scaled(16), Scaled(16), 0));
  SendMessageW(Item(IDC_HINT_ICON), STM_SETICON, reinterpret_cast<WPARAM>(m_hintIcon), 0);
  SetWindowPos(Item(IDC_HINT_ICON), nullptr, 0, 0, Scaled(16), Scaled(16),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  HWND spin = Item(IDC_DEPTH_SPIN);
  SendMessageW(spin, UDM_SETRANGE32, MainPresenter::kMinDepth, MainPresenter::kMaxDepth);
  SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(IDC_DEPTH)), 0);
  SetText(Item(IDC_DEPTH), fmt::format(u"{}", MainPresenter::kDefaultDepth));
  SendMessageW(Item(IDC_SCAN_PROGRESS), PBM_SETRANGE32, 0, kScanMaximum);
  SendMessageW(Item(IDC_OVERALL), PBM_SETRANGE32, 0, 1000);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0));
  m_driveBoxes[0].Attach(Item(IDC_SOURCE), font, m_dpi);
  m_driveBoxes[1].Attach(Item(IDC_TARGET), font, m_dpi);
  m_list->Attach(Item(IDC_LIST), m_instance, m_dpi);
  m_menu = LoadMenuW(m_instance, MAKEINTRESOURCEW(IDR_ROW_MENU));

  // The taskbar button's progress, where the shell offers it.
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ITaskbarList3, reinterpret_cast<void**>(&m_taskbar))) ||
      FAILED(m_taskbar->HrInit())) {
    if (m_taskbar) m_taskbar->Release();
    m_taskbar = nullptr;
  }

  // The template's size is the least the window takes.
  RECT frame;
  GetWindowRect(m_hwnd, &frame);
  m_minSize = {Width(frame), Height(frame)};
  RestoreWindowState();

  StateChanged();
  LayoutControls();
  // From here on WM_SIZE lays out the controls.
  m_laidOut = true;
  // Moves the focus the dialog manager's way; for this reason Handle answers WM_INITDIALOG with
  // FALSE.
  SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_SOURCE)), TRUE);
}

int CMainDialog::Scaled(int pixels) const { return MulDiv(pixels, m_dpi, 96); }

void CMainDialog::RestoreWindowState() {
  // The widths are set even when no window place was saved, as the return below comes after them.
  m_list->SetColumnWidths(m_settings.ColumnWidths(ColumnCount));
  const std::optional<WindowBox> saved = m_settings.WindowPlace(m_startMaximized);
  if (!saved) return;
  // Into the work area of the monitor nearest to where it was (the screen may have changed
  // since: another resolution, a monitor gone).
  const RECT want{saved->left, saved->top, saved->left + saved->width, saved->top + saved->height};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromRect(&want, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  // FitWindow gets the work area as left, top, width and height, not as a RECT, together with the
  // least size from the template.
  const WindowBox place = FitWindow(*saved, {work.left, work.top, Width(work), Height(work)},
                                    m_minSize.cx, m_minSize.cy);
  SetWindowPos(m_hwnd, nullptr, place.left, place.top, place.width, place.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainDialog::SaveWindowState() {
  // The place of the window shown normal, also when it is maximised or minimised now. The
  // placement gives it in workspace coordinates, which start at the corner of the primary
  // monitor's work area (below or beside a task bar there): made screen coordinates.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(m_hwnd, &placement)) return;
  RECT r = placement.rcNormalPosition;
  RECT work{};
  // With a task bar 40 pixels high at the top of the primary monitor, a normal position of top 60
  // becomes 100 on the screen. Without this step the window would move up by 40 at each start.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) OffsetRect(&r, work.left, work.top);
  m_settings.SetWindowState({r.left, r.top, Width(r), Height(r)},
                            placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(m_hwnd),
                            m_list->ColumnWidths());
}

CDriveBox& CMainDialog::Box(DriveBox which) {
  return m_driveBoxes[which == DriveBox::Source ? 0 : 1];
}

CDriveBox& CMainDialog::DriveBoxOf(HWND box) {
  // Any handle but the first box's counts as the target, so callers pass combo boxes only;
  // WM_DRAWITEM tests the type first.
  return m_driveBoxes[box == m_driveBoxes[0].Handle() ? 0 : 1];
}

// Places the controls from the sizes the template gave them: the top row one after the
// other, the buttons in the bottom right corner, the hint (with its icon) and the speed
// line beside them, a run's overall bar and status line above them when shown, and the
// list (or the scan's band in its place) in between.
void CMainDialog::LayoutControls() {
  RECT client;
  GetClientRect(m_hwnd, &client);
  const int margin = Scaled(12), gap = Scaled(12), small = Scaled(2), wide = Scaled(24);
  RECT R{client.left + margin, client.top + margin, client.right - margin,
         client.bottom - margin};

  // The top row.
  auto place = [&](int id, int left, int top) {
    RECT r = RectIn(Item(id), m_hwnd);
    MoveTo(Item(id), left, top, Width(r), Height(r));
    return RECT{left, top, left + Width(r), top + Height(r)};
  };
  const RECT labelSource0 = RectIn(Item(IDC_LABEL_SOURCE), m_hwnd);
  RECT source = place(IDC_SOURCE, R.left + Width(labelSource0) + small, R.top);
  const int editHeight = Height(RectIn(Item(IDC_DEPTH), m_hwnd));
  // Centres the labels on the edit field: with top 12, a field 22 high and a label 13 high, (12 +
  // 12 + 22) / 2 - 6 = 17.
  const int labelTop = (source.top + source.top + editHeight) / 2 - Height(labelSource0) / 2;
  place(IDC_LABEL_SOURCE, R.left, labelTop);
  RECT labelDepth = place(IDC_LABEL_DEPTH, source.right + gap, labelTop);
  RECT depth = place(IDC_DEPTH, labelDepth.right + small, R.top);
  // One pixel of overlap makes the borders of field and spin button meet in one line.
  RECT spin = place(IDC_DEPTH_SPIN, depth.right - 1, depth.top);
  RECT labelTarget = place(IDC_LABEL_TARGET, spin.right + wide, labelTop);
  RECT target = place(IDC_TARGET, labelTarget.right + small, R.top);
  place(IDC_SCAN, target.right + wide, labelTop);

  // The bottom row.
  RECT close = RectIn(Item(IDCANCEL), m_hwnd);
  close = place(IDCANCEL, R.right - Width(close), R.bottom - Height(close));
  // place keeps the button's own size, so the next line moves it again to give both buttons the
  // size of the close button.
  RECT sync = place(IDC_SYNC, close.left - gap - Width(close), close.top);
  MoveTo(Item(IDC_SYNC), sync.left, sync.top, Width(close), Height(close));
  RECT icon = RectIn(Item(IDC_HINT_ICON), m_hwnd);
  icon = place(IDC_HINT_ICON, R.left, (close.top + close.bottom) / 2 - Height(icon) / 2);
  const bool speedShown = Shown(Item(IDC_SPEED));
  RECT speed = RectIn(Item(IDC_SPEED), m_hwnd);
  const int lineHeight = Height(speed);
  speed = RECT{sync.left - gap - Width(speed), (close.top + close.bottom) / 2 - lineHeight / 2,
               sync.left - gap, 0};
  MoveTo(Item(IDC_SPEED), speed.left, speed.top, sync.left - gap - speed.left, lineHeight);
  // The hint takes the room up to the speed line (or the buttons), two lines high.
  const int hintLeft = icon.right + small;
  // A hidden speed line gives its room to the hint. In a narrow window the difference can be
  // negative, which the max below turns into width 0.
  const int hintRight = (speedShown ? speed.left : sync.left) - gap;
  MoveTo(Item(IDC_HINT), hintLeft, (icon.top + icon.bottom) / 2 - lineHeight,
         std::max(0, hintRight - hintLeft), lineHeight * 2);

  // A run's status line and overall bar above the bottom row.
  int bottom = close.top - gap;
  HWND status = Item(IDC_STATUS);
  m_statusHeight = Shown(status) ? StatusHeight(Width(R)) : 0;
  if (Shown(status)) {
    MoveTo(status, R.left, bottom - m_statusHeight, Width(R), m_statusHeight);
    bottom -= m_statusHeight + Scaled(4);
  }
  HWND overall = Item(IDC_OVERALL);
  if (Shown(overall)) {
    const int height = Scaled(14);
    MoveTo(overall, R.left, bottom - height, Width(R), height);
    bottom -= height + Scaled(6);
  } else if (!Shown(status)) {
    bottom = close.top - gap;
  }

  // The list, and the scan's band centred where it lies: the percentage above the bar.
  const RECT list{R.left, depth.bottom + gap, R.right, bottom};
  MoveTo(m_list->Handle(), list.left, list.top, Width(list), std::max(0, Height(list)));
  const int band = Scaled(32);
  const int top = list.top + (Height(list) - band) / 2;
  MoveTo(Item(IDC_SCAN_PROGRESS), list.left, top, Width(list), band);
  MoveTo(Item(IDC_SCAN_PERCENT), list.left, top - band + (band - lineHeight) / 2 + band / 4,
         Width(list), lineHeight * 2);

  // StateChanged compares the next state with these values, so they must record what this layout
  // was made for.
  m_statusShown = Shown(status);
  m_overallShown = Shown(overall);
  m_speedShown = speedShown;
  m_list->FillWidth();
  // The controls were moved without drawing: everything is drawn anew.
  RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The height the status line needs for its text at `width`: up to four lines.
int CMainDialog::StatusHeight(int width) const {
  HWND status = Item(IDC_STATUS);
  RECT need{0, 0, width, 0};
  HDC dc = GetDC(status);
  // A fresh device context has the system font; measuring with the control's own font gives the
  // line breaks it will really have.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0)));
  const std::u16string text = TextOf(status);
  DrawTextW(dc, W(text), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(status, dc);
  return std::min<int>(Height(need), metrics.tmHeight * 4);
}

// --- Input ---------------------------------------------------------------------------------

void CMainDialog::OnCommand(int id, int code, HWND control) {
  // Controls can still send notifications while the window is being taken down.
  if (m_shutDown) return;
  switch (id) {
    case IDC_SCAN:
      if (code == STN_CLICKED) OnScan();
      return;
    case IDC_SYNC:
      if (code == BN_CLICKED) m_presenter->SyncButton();
      return;
    case IDCANCEL:
      if (code == BN_CLICKED) OnClose();
      return;
    case IDC_SOURCE:
    case IDC_TARGET: {
      const DriveBox which = id == IDC_SOURCE ? DriveBox::Source : DriveBox::Target;
      if (code == CBN_DROPDOWN) {
        // Filled anew at each drop, so the rows show the drives as they are now.
        Box(which).Fill(m_presenter->DriveChoices());
      } else if (code == CBN_SELCHANGE) {
        // When this notification arrives, the edit field still has the old text, so the letter is
        // read from the selected row.
        const std::u16string letter = Box(which).SelectedLetter();
        if (letter.empty()) return;
        m_presenter->DriveTextChanged(which, letter);
        m_presenter->DriveChosen(which, letter);
      } else if (code == CBN_EDITCHANGE) {
        DriveBoxEdited(which);
      }
      return;
    }
    case IDC_DEPTH:
      if (code == EN_CHANGE) m_presenter->DepthTextChanged(TextOf(control));
      return;
    // Menu commands carry no notification code to test. The selection is read when the command
    // arrives, not when the menu opened.
    case IDM_ALLOW: m_presenter->Allow(m_list->SelectedRows()); return;
    case IDM_FORBID: {
      // Forbid runs on the window's thread, so the wait cursor stays until it returns.
      HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      m_presenter->Forbid(m_list->SelectedRows());
      SetCursor(previous);
      return;
    }
    case IDM_SYNC_SELECTED: m_presenter->SyncSelected(m_list->SelectedRows()); return;
    case IDM_RETRY_FAILED: m_presenter->RetryFailed(); return;
    case IDM_VERIFY_REPAIR: m_presenter->VerifyRepair(m_list->SelectedRows()); return;
  }
}

void CMainDialog::DriveBoxEdited(DriveBox which) {
  CDriveBox& box = Box(which);
  // The first letter typed into an empty box fills its items as a drop-down would.
  if (box.IsEmpty()) box.Fill(m_presenter->DriveChoices());
  // Read after the fill, which may have selected a matching row and so changed the text, for
  // instance from "d" to "D".
  const std::u16string text = TextOf(box.Handle());
  m_presenter->DriveTextChanged(which, text);
  m_presenter->DriveTyped(which, text);
}

void CMainDialog::OnScan() {
  if (m_shutDown) return;
  // The depth as the field holds it now (the scan checks it, as a dialog's data exchange
  // does).
  m_presenter->ReadDepthField(TextOf(Item(IDC_DEPTH)));
  m_presenter->Scan();
}

void CMainDialog::OnClose() {
  // The presenter can refuse, and then nothing has changed and the window stays open. A second
  // close during the shutdown ends here as well.
  if (m_shutDown || !m_presenter->Close()) return;
  m_shutDown = true;
  // The place and the column widths are read from live windows, so they are saved before anything
  // is hidden or destroyed.
  SaveWindowState();
  ShowWindow(m_hwnd, SW_HIDE);
  KillTimer(m_hwnd, kTickTimer);
  UpdateTaskbar(-1);
  if (HWND details = CDetailsBox::Current()) DestroyWindow(details);
  m_presenter->Shutdown();  // the rows stay as they ended
  DestroyWindow(m_hwnd);
  // The destructor then does not destroy the window again, and late calls to StateChanged or
  // BringToFront return at once.
  m_hwnd = nullptr;
  m_closed = true;
}

void CMainDialog::ShowMenu(POINT screen) {
  const MenuState state = m_presenter->Menu(m_list->SelectedRows());
  // The resource is a menu bar; only its first submenu can be shown as a popup. It is loaded once,
  // so the items' states are set again at each opening.
  HMENU popup = GetSubMenu(m_menu, 0);
  const struct {
    UINT id;
    bool enabled;
  } items[] = {{IDM_ALLOW, state.allow},
               {IDM_FORBID, state.forbid},
               {IDM_SYNC_SELECTED, state.sync_selected},
               {IDM_RETRY_FAILED, state.retry_failed},
               {IDM_VERIFY_REPAIR, state.verify}};
  for (const auto& item : items)
    EnableMenuItem(popup, item.id, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
  // Checked when every selected game is barred: the menu shows the state it acts on.
  CheckMenuItem(popup, IDM_FORBID, MF_BYCOMMAND | (state.forbid_checked ? MF_CHECKED : 0));
  // Returns when the menu is closed; the chosen command reaches OnCommand as a WM_COMMAND message.
  TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, 0,
                 m_hwnd, nullptr);
}

// --- MainView ----------------------------------------------------------------------------

void CMainDialog::StateChanged() {
  if (!m_hwnd || !m_list || !m_list->Handle()) return;
  const WindowState& s = m_presenter->State();
  for (int id : {IDC_SOURCE, IDC_TARGET, IDC_DEPTH, IDC_DEPTH_SPIN, IDC_SCAN})
    EnableWindow(Item(id), s.inputs_enabled);
  SetText(Item(IDC_SCAN), s.scan_text);
  SetText(Item(IDC_SYNC), s.sync_text);
  EnableWindow(Item(IDC_SYNC), s.sync_enabled);

  // A negative percentage means that no scan is running. The band and the list are shown in turn,
  // as they share the same place.
  const bool scanning = s.scan_percent >= 0;
  if (scanning) {
    SetText(Item(IDC_SCAN_PERCENT), fmt::format(u"{}%", s.scan_percent));
    // At 42 percent the position is 10000 / 100 * 42 = 4200.
    SendMessageW(Item(IDC_SCAN_PROGRESS), PBM_SETPOS, kScanMaximum / 100 * s.scan_percent, 0);
  }
  ShowItem(m_list->Handle(), !scanning);
  ShowItem(Item(IDC_SCAN_PROGRESS), scanning);
  ShowItem(Item(IDC_SCAN_PERCENT), scanning);

  m_list->SetFocusable(s.list_focusable);

  SetText(Item(IDC_SPEED), s.speed);
  ShowItem(Item(IDC_SPEED), !s.speed.empty());
  SetText(Item(IDC_HINT), s.hint);
  ShowItem(Item(IDC_HINT), !s.hint.empty());
  ShowItem(Item(IDC_HINT_ICON), !s.hint.empty());
  SetText(Item(IDC_STATUS), s.status);
  ShowItem(Item(IDC_STATUS), !s.status.empty());
  ShowItem(Item(IDC_OVERALL), s.overall_permille >= 0);
  if (s.overall_permille >= 0)
    SendMessageW(Item(IDC_OVERALL), PBM_SETPOS, static_cast<WPARAM>(s.overall_permille), 0);
  SetText(m_hwnd, s.title);
  UpdateTaskbar(s.progress_percent);
  m_list->SetSortMark(s.sort_mark, s.sort_descending);

  // Set only on the change: SetTimer with the same id restarts the interval, so updates closer
  // together than kTickMs would keep the timer from firing.
  if (s.ticking && !m_ticking) SetTimer(m_hwnd, kTickTimer, kTickMs, nullptr);
  if (!s.ticking && m_ticking) KillTimer(m_hwnd, kTickTimer);
  m_ticking = s.ticking;

  // Laid out again only when a line appears, goes or needs another height: the status
  // line's text changes with every tick of a run.
  RECT status;
  GetWindowRect(Item(IDC_STATUS), &status);
  // The layout's saved values stand for what is on screen. A status text that grows from one line
  // to two changes the height and moves the bar and the list; one that stays within its lines
  // moves nothing.
  if (m_statusShown != !s.status.empty() || m_overallShown != (s.overall_permille >= 0) ||
      m_speedShown != !s.speed.empty() ||
      (!s.status.empty() && StatusHeight(Width(status)) != m_statusHeight))
    LayoutControls();
}

void CMainDialog::UpdateTaskbar(int percent) {
  if (!m_taskbar || !m_hwnd) return;
  // A negative value removes the progress from the taskbar button; 0 to 100 is shown as a normal
  // bar.
  if (percent < 0) {
    m_taskbar->SetProgressState(m_hwnd, TBPF_NOPROGRESS);
  } else {
    m_taskbar->SetProgressState(m_hwnd, TBPF_NORMAL);
    m_taskbar->SetProgressValue(m_hwnd, static_cast<ULONGLONG>(percent), 100);
  }
}

void CMainDialog::RowsReset() {
  if (m_list) m_list->Reset(m_presenter->Rows().size());
}

void CMainDialog::RowsChanged(const std::vector<int>& rows) {
  if (m_list) m_list->Redraw(rows);
}

void CMainDialog::SetDriveText(DriveBox which, const std::u16string& letter) {
  // The choices are passed as a function, so the presenter is asked for them only if the letter
  // has no row yet.
  Box(which).ShowLetter(letter, [this] { return m_presenter->DriveChoices(); });
}

void CMainDialog::SetDepthText(const std::u16string& text) { SetText(Item(IDC_DEPTH), text); }

void CMainDialog::Focus(Control control, bool select_all) {
  HWND target = nullptr;
  switch (control) {
    case Control::Source: target = Item(IDC_SOURCE); break;
    case Control::Target: target = Item(IDC_TARGET); break;
    case Control::Depth: target = Item(IDC_DEPTH); break;
    case Control::List: target = m_list->Handle(); break;
  }
  // WM_NEXTDLGCTL rather than SetFocus, so that the dialog manager also keeps the default button
  // right. TRUE says that the first parameter is a window handle.
  SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
  // 0 to -1 selects the whole text; 0 to 0 takes away the selection made on entering the field and
  // puts the caret at the start.
  if (control == Control::Depth) SendMessageW(target, EM_SETSEL, 0, select_all ? -1 : 0);
}

void CMainDialog::Show(const Notice& notice) {
  MessageBoxW(m_hwnd, W(notice.text), W(notice.caption), MB_OK | IconOf(notice.kind));
}

// Blocks until answered, but the box's own loop goes on dispatching this window's messages. Ticks
// therefore still reach the presenter, and CloseQuestion can be called while this waits.
bool CMainDialog::Ask(const Notice& question) {
  m_asking = true;
  const int answer = MessageBoxW(m_hwnd, W(question.text), W(question.caption),
                                 MB_OKCANCEL | IconOf(question.kind));
  m_asking = false;
  return answer == IDOK;
}

void CMainDialog::CloseQuestion() {
  if (!m_asking) return;
  QuestionSearch search{m_hwnd, CDetailsBox::Current()};
  EnumThreadWindows(GetCurrentThreadId(), &FindQuestion, reinterpret_cast<LPARAM>(&search));
  // Posted as if Cancel had been pressed, so Ask returns false. Posting lets the caller finish
  // first, before the box's loop takes the message.
  if (search.found) PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
}

void CMainDialog::ShowFailureDetails(const SyncDataPtr& game) {
  // A reference is enough: the box reads its texts before Open returns. A null game opens nothing.
  if (game) CDetailsBox::Open(m_instance, m_hwnd, *game);
}
