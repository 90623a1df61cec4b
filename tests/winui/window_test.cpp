// plexor.exe driven through its controls, as a person would from outside: the test starts
// the program with mapped drives, finds the dialog and its controls by their ids, types
// into the drive boxes, presses F5, selects rows, bars a game from the row menu, starts,
// stops and finishes syncs with the buttons, answers the question box, opens a failed
// game's details with Enter and closes the window; it checks the rows' texts (read from
// the list itself), the buttons' texts, the status line, the registry and the target tree.
// Keys and clicks that the window reads as a person gives them (the row menu by the right
// button, the Menu key and Shift+F10, its items by their access keys, Ctrl+A, Alt+R, a
// drop-down opened with Alt+Down) go through the system's input queue (SendInput) to the
// window in front.
//
// With PLEXOR_SCREENSHOT_DIR set, it also saves pictures of the window (BMP files) after a
// scan, during a sync, with a failure's details, with a run's summary and with the question
// that stops a run.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "support/child_process.h"
#include "support/game_drives.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

using namespace testing_support;

// The dialog's control ids (src/winui/resource.h).
constexpr int kSync = 1035, kSource = 1037, kDepth = 1039, kTarget = 1042, kScan = 1044,
              kList = 1046, kHint = 1048, kStatus = 1051, kForbid = 32795;
// The list's columns at 96 DPI, as the window starts without remembered widths.
constexpr int kColumnWidths[] = {50, 120, 160, 160};
const wchar_t* const kTitle = L"Quillon游戏同步工具";
const wchar_t* const kSettingsKey = L"Software\\vrt.plexor\\Plexor";

std::wstring TextOf(HWND window) {
  wchar_t buffer[2048] = {};
  // WM_GETTEXT is carried across processes by the system.
  SendMessageW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = platform::FromUtf8(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Utf8(const std::wstring& text) {
  return platform::ToUtf8(std::u16string(text.begin(), text.end()));
}

// Real input through the system's queue: `keys` pressed in order and released the other
// way round (Alt+R is {VK_MENU, 'R'}).
void Press(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *key;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A click of the right mouse button at `screen`.
void RightClick(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

// Waits up to `limit` for `done`, asking every 50 ms: the window under Wine shares the CPU.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return testing_support::WaitFor(done, limit, std::chrono::milliseconds(50));
}

struct FindBox {
  DWORD process;
  const wchar_t* title;
  HWND found = nullptr;
};

BOOL CALLBACK FindTopWindow(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<FindBox*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (process == find->process && IsWindowVisible(window) && std::wstring(name) == L"#32770" &&
      (find->title == nullptr || TextOf(window) == find->title)) {
    find->found = window;
    return FALSE;
  }
  return TRUE;
}

// The visible dialog-class window of `process` with the title `title`.
HWND TopWindow(DWORD process, const wchar_t* title) {
  FindBox find{process, title};
  EnumWindows(&FindTopWindow, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// The open pop-up menu of `process` (the system's menu class), or null.
HWND OpenMenu(DWORD process) {
  struct Search {
    DWORD process;
    HWND found = nullptr;
  } search{process};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (owner == s->process && IsWindowVisible(window) && std::wstring(name) == L"#32768") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The running window: its dialog, its controls, and the list read through memory of the
// window's process (a list asks its owner for every text, in that process).
class Window {
 public:
  explicit Window(HWND dialog) : dialog_(dialog) {
    GetWindowThreadProcessId(dialog_, &pid_);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                               PROCESS_QUERY_INFORMATION,
                           FALSE, pid_);
    remote_ = static_cast<char*>(
        VirtualAllocEx(process_, nullptr, kRemoteSize, MEM_COMMIT, PAGE_READWRITE));
  }
  ~Window() {
    if (remote_) VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }

  HWND dialog() const { return dialog_; }
  DWORD pid() const { return pid_; }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  std::wstring Text(int id) const { return TextOf(Item(id)); }

  // Types `text` into a drive box's edit field, one character at a time.
  void Type(int box, const std::wstring& text) {
    HWND edit = FindWindowExW(Item(box), nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
  }
  void Key(int id, WPARAM key) {
    HWND target = Item(id);
    if (id == kSource || id == kTarget) target = FindWindowExW(target, nullptr, L"Edit", nullptr);
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  }
  void Click(int id) { PostMessageW(Item(id), BM_CLICK, 0, 0); }
  // Brings the window to the front with the keyboard focus on control `id`, for real input.
  void FocusOn(int id) {
    SetForegroundWindow(dialog_);
    PostMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    WaitFor([&] {
      GUITHREADINFO info{};
      info.cbSize = sizeof(info);
      return GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info) &&
             (info.hwndFocus == Item(id) || IsChild(Item(id), info.hwndFocus));
    }, std::chrono::seconds(5));
  }
  // The centre of row `row` of the list, on the screen.
  POINT RowCentre(int row) {
    RECT r{};
    r.left = LVIR_LABEL;
    WriteProcessMemory(process_, remote_, &r, sizeof(r), nullptr);
    SendMessageW(Item(kList), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(remote_));
    ReadProcessMemory(process_, remote_, &r, sizeof(r), nullptr);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(Item(kList), &at);
    return at;
  }
  int SelectedRows() const {
    return static_cast<int>(SendMessageW(Item(kList), LVM_GETSELECTEDCOUNT, 0, 0));
  }
  int ColumnWidth(int column) const {
    return static_cast<int>(SendMessageW(Item(kList), LVM_GETCOLUMNWIDTH, column, 0));
  }
  // The rows of a drive box's list: each letter with the detail the drop-down draws beside
  // it (the item's data points at it, in the window's memory).
  std::vector<std::pair<std::wstring, std::wstring>> DriveRows(int box) {
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    const int count = static_cast<int>(SendMessageW(Item(box), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t letter[16] = {};
      // CB_GETLBTEXT is carried across processes by the system, as WM_GETTEXT is.
      SendMessageW(Item(box), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(letter));
      const auto data = SendMessageW(Item(box), CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      std::wstring detail(256, L'\0');
      if (data != 0 && data != CB_ERR)
        ReadProcessMemory(process_, reinterpret_cast<const void*>(data), detail.data(),
                          detail.size() * sizeof(wchar_t), nullptr);
      detail.resize(wcsnlen(detail.c_str(), detail.size()));
      rows.emplace_back(letter, detail);
    }
    return rows;
  }

  // What the window shows, for a failure's message.
  std::string Describe() {
    std::string text = "rows " + std::to_string(Rows()) + ", scan \"" + Utf8(Text(kScan)) +
                       "\", sync \"" + Utf8(Text(kSync)) + "\" " +
                       (IsWindowEnabled(Item(kSync)) ? "enabled" : "disabled") + ", hint \"" +
                       Utf8(Text(kHint)) + "\", status \"" + Utf8(Text(kStatus)) + "\"";
    for (int row = 0; row < Rows() && row < 4; ++row)
      text += ", row " + std::to_string(row) + " \"" + Utf8(Cell(row, 4)) + "\"";
    return text;
  }

  int Rows() const {
    return static_cast<int>(SendMessageW(Item(kList), LVM_GETITEMCOUNT, 0, 0));
  }
  std::wstring Cell(int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = 1024;
    item.pszText = reinterpret_cast<wchar_t*>(remote_ + sizeof(LVITEMW));
    WriteProcessMemory(process_, remote_, &item, sizeof(item), nullptr);
    const auto length = SendMessageW(Item(kList), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                     reinterpret_cast<LPARAM>(remote_));
    std::wstring text(static_cast<size_t>(length), L'\0');
    ReadProcessMemory(process_, remote_ + sizeof(LVITEMW), text.data(),
                      text.size() * sizeof(wchar_t), nullptr);
    return text;
  }
  // Selects exactly `rows`, the last one focused.
  void Select(const std::vector<int>& rows) {
    SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int row : rows) SetState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // Clicks the header of `column` with the mouse.
  void ClickHeader(int column) {
    HWND header = FindWindowExW(Item(kList), nullptr, L"SysHeader32", nullptr);
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(remote_));
    RECT r{};
    ReadProcessMemory(process_, remote_, &r, sizeof(r), nullptr);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(header, WM_MOUSEMOVE, 0, at);
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(header, WM_LBUTTONUP, 0, at);
  }
  void Command(int id) { PostMessageW(dialog_, WM_COMMAND, static_cast<WPARAM>(id), 0); }

  // The picture of the window as the screen shows it, as a BMP file in `folder`.
  void Picture(const char* name) {
    const char* folder = std::getenv("PLEXOR_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    SetForegroundWindow(dialog_);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    SaveBmp(std::string(folder) + "\\" + name + ".bmp");
  }

 private:
  static constexpr size_t kRemoteSize = 8192;

  void SetState(int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    WriteProcessMemory(process_, remote_, &item, sizeof(item), nullptr);
    SendMessageW(Item(kList), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(remote_));
  }

  void SaveBmp(const std::string& path) {
    // The window with every box of its process that is shown (a question, the details).
    struct Area {
      DWORD pid;
      RECT r;
    } area{pid_, {}};
    GetWindowRect(dialog_, &area.r);
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* a = reinterpret_cast<Area*>(param);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          RECT w;
          if (process == a->pid && IsWindowVisible(window) && GetWindowRect(window, &w))
            UnionRect(&a->r, &a->r, &w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&area));
    const RECT r = area.r;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(h);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride) * h);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }

  HWND dialog_;
  DWORD pid_ = 0;
  HANDLE process_ = nullptr;
  char* remote_ = nullptr;
};

std::wstring ReadSetting(const wchar_t* name) {
  wchar_t buffer[64] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS)
    return L"(none)";
  return buffer;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    CreateDirectoryW(Wide(config_.path()).c_str(), nullptr);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey); }

  // Starts plexor.exe with S: and T: mapped, under a marker and a barred list of the
  // test's own.
  std::unique_ptr<ChildProcess> Start(const std::string& program = PLEXOR_PROGRAM,
                                      const std::string& hold = {}) {
    std::vector<std::string> env{"PLEXOR_INSTANCE_MARKER=plexor-window-test",
                                 "APPDATA=" + config_.path()};
    if (!hold.empty()) env.push_back("PLEXOR_HOLD=" + hold);
    return std::make_unique<ChildProcess>(
        program,
        std::vector<std::string>{"--drive", "S=" + drives_.Drive(u'S'), "--drive",
                                 "T=" + drives_.Drive(u'T')},
        env);
  }

  // The main window of the program started last, once it is on the screen.
  std::unique_ptr<Window> Find() {
    HWND dialog = nullptr;
    WaitFor([&] {
      dialog = FindWindowW(L"#32770", kTitle);
      return dialog != nullptr && IsWindowVisible(dialog);
    });
    if (!dialog) return nullptr;
    return std::make_unique<Window>(dialog);
  }

  GameDrives drives_;
  TempDir config_;
};

TEST_F(WindowTest, ScansBarsSyncsAndShowsAFailure) {
  const std::map<std::string, std::string> alpha = {
      {"game.exe", RandomBytes(70000, "alpha.exe")},
      {"Data/Map.pak", RandomBytes(300000, "alpha.map")},
      {"存档/说明.txt", "中文的说明"}};
  MakeGame(drives_.Src("网游/alpha"), alpha, 7301);
  MakeGame(drives_.Src("网游/beta"), {{"beta.exe", RandomBytes(5000, "beta")}}, 7302);
  // A source whose file no longer matches its index: the copy refuses it.
  MakeGame(drives_.Src("网游/gamma"), {{"gamma.dat", RandomBytes(90000, "gamma")}}, 7303);
  {
    std::ofstream(drives_.Src("网游/gamma/gamma.dat"), std::ios::binary | std::ios::in)
        .write("changed", 7);
  }

  auto program = Start();
  auto window = Find();
  ASSERT_NE(window, nullptr) << "no window appeared";
  EXPECT_EQ(window->Text(kSync), L"开始同步(&Y)");
  EXPECT_FALSE(IsWindowEnabled(window->Item(kSync)));
  EXPECT_FALSE(IsWindowVisible(window->Item(kHint)));

  // A scan without a target drive says so in the hint line.
  window->Type(kSource, L"s");
  ASSERT_TRUE(WaitFor([&] { return window->Text(kSource) == L"S"; })) << Utf8(window->Text(kSource));
  window->Key(kSource, VK_F5);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(window->Item(kHint)); }));
  EXPECT_EQ(window->Text(kHint), L"请选择目标盘符！");

  // A letter that is no drive leaves the box empty; T is taken.
  window->Type(kTarget, L"q");
  window->Type(kTarget, L"t");
  ASSERT_TRUE(WaitFor([&] { return window->Text(kTarget) == L"T"; })) << Utf8(window->Text(kTarget));
  // Enter in the depth field scans.
  window->Key(kDepth, VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return window->Rows() == 3 && IsWindowEnabled(window->Item(kSync)); }))
      << window->Describe();
  EXPECT_FALSE(IsWindowVisible(window->Item(kHint)));
  EXPECT_EQ(window->Text(kScan), L"开始扫描(&R)");
  const wchar_t* const names[] = {L"alpha", L"beta", L"gamma"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(window->Cell(row, 0), std::to_wstring(7301 + row));
    EXPECT_EQ(window->Cell(row, 2), std::wstring(L"S:\\网游\\") + names[row]);
    EXPECT_EQ(window->Cell(row, 3), std::wstring(L"T:\\网游\\") + names[row]);
    EXPECT_EQ(window->Cell(row, 4), L"等待同步");
  }
  window->Picture("1-scanned");
  EXPECT_EQ(ReadSetting(L"Source"), L"S");
  EXPECT_EQ(ReadSetting(L"Target"), L"T");

  // Beta barred from the row menu.
  window->Select({1});
  window->Command(kForbid);
  ASSERT_TRUE(WaitFor([&] { return window->Cell(1, 4) == L"不同步"; })) << Utf8(window->Cell(1, 4));

  window->Click(kSync);
  ASSERT_TRUE(WaitFor([&] {
    return window->Text(kSync) == L"开始同步(&Y)" && !window->Text(kStatus).empty() &&
           window->Cell(0, 4).rfind(L"已最新", 0) == 0 &&
           window->Cell(2, 4).rfind(L"同步失败(", 0) == 0;
  })) << Utf8(window->Cell(0, 4)) << " / " << Utf8(window->Cell(2, 4)) << " / "
      << Utf8(window->Text(kSync));
  EXPECT_EQ(window->Cell(1, 4), L"不同步");
  EXPECT_TRUE(IsWindowVisible(window->Item(kStatus)));
  EXPECT_NE(window->Text(kStatus).find(L"失败"), std::wstring::npos) << Utf8(window->Text(kStatus));
  window->Picture("4-summary");

  // The target: alpha whole, beta never written, gamma without its refused file.
  EXPECT_EQ(ReadTree(drives_.Dst("网游/alpha")), alpha);
  EXPECT_EQ(GetFileAttributesW(Wide(drives_.Dst("网游/beta")).c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadTree(drives_.Dst("网游/gamma")).count("gamma.dat"), 0u);

  // Enter on the failed row opens its details.
  window->Select({2});
  window->Key(kList, VK_RETURN);
  HWND details = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (details = TopWindow(window->pid(), L"同步失败详情")); }));
  EXPECT_NE(TextOf(GetDlgItem(details, 1104)), L"");
  EXPECT_EQ(TextOf(GetDlgItem(details, 1102)), L"S:\\网游\\gamma");
  window->Picture("3-details");
  PostMessageW(details, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(details); }));

  // A click on a header sorts by that column; the next one turns the order round.
  window->ClickHeader(0);
  window->ClickHeader(0);
  ASSERT_TRUE(WaitFor([&] { return window->Cell(0, 0) == L"7303"; })) << window->Describe();
  EXPECT_EQ(window->Cell(2, 0), L"7301");
  EXPECT_EQ(window->Cell(0, 4).rfind(L"同步失败(", 0), 0u);

  // Closing with the button ends the program.
  window->Click(IDCANCEL);
  const ProcessResult result = program->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The barred list is the café's, shared with plexor-cli.
  std::ifstream barred(config_.path() + "\\plexor\\barred-games");
  std::string list((std::istreambuf_iterator<char>(barred)), std::istreambuf_iterator<char>());
  EXPECT_NE(list.find("7302"), std::string::npos) << list;
}

TEST_F(WindowTest, RemembersItsDrivesStopsARunAndStaysOneWindow) {
  // The drives of the last scan, as the window keeps them.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (auto [name, value] : {std::pair{L"Source", L"S"}, std::pair{L"Target", L"T"}})
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), 4);
  const DWORD depth = 3;
  RegSetValueExW(key, L"Depth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&depth), 4);
  RegCloseKey(key);

  std::map<std::string, std::string> big;
  for (int i = 0; i < 4; ++i)
    big["part" + std::to_string(i) + ".bin"] = RandomBytes(16 << 20, "big" + std::to_string(i));
  MakeGame(drives_.Src("单机/big"), big, 7401);

  // The window program with every write slowed down, so that the run lasts to be stopped.
  auto program = Start(PLEXOR_HELD_PROGRAM, "slow-write:40");
  auto window = Find();
  ASSERT_NE(window, nullptr) << "no window appeared";
  // Both remembered drives are there: the window scans by itself.
  ASSERT_TRUE(WaitFor([&] { return window->Rows() == 1 && IsWindowEnabled(window->Item(kSync)); }))
      << window->Describe();
  EXPECT_EQ(window->Text(kSource), L"S");
  EXPECT_EQ(window->Text(kTarget), L"T");

  // A second start brings this window forward and ends at once.
  const ProcessResult second = RunProgram(PLEXOR_PROGRAM, {}, {"PLEXOR_INSTANCE_MARKER=plexor-window-test",
                                                              "APPDATA=" + config_.path()});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(IsWindow(window->dialog()));

  window->Click(kSync);
  ASSERT_TRUE(WaitFor([&] {
    return window->Text(kSync) == L"停止同步(&Y)" && window->Cell(0, 4).rfind(L"正在", 0) == 0;
  })) << Utf8(window->Cell(0, 4));
  EXPECT_FALSE(IsWindowEnabled(window->Item(kSource)));
  // The run's progress: on the taskbar button where the shell has one (Wine's shell takes
  // the value and shows nothing, so it cannot be seen here), and in the title, which a
  // minimised window still shows.
  const std::wstring title = TextOf(window->dialog());
  const size_t percent = title.find(L"% 正在同步 - ");
  EXPECT_TRUE(percent != std::wstring::npos && percent > 0 &&
              title.find_first_not_of(L"0123456789") == percent &&
              title.substr(percent + 9) == kTitle)
      << Utf8(title);
  window->Picture("2-syncing");

  // Stopping asks first; OK stops the run.
  window->Click(kSync);
  HWND question = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (question = TopWindow(window->pid(), L"停止同步")); }));
  window->Picture("5-stop-question");
  PostMessageW(question, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return window->Text(kSync) == L"开始同步(&Y)"; }));
  EXPECT_EQ(window->Cell(0, 4), L"取消同步");
  EXPECT_TRUE(IsWindowEnabled(window->Item(kSource)));

  window->Click(IDCANCEL);
  const ProcessResult result = program->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// The keyboard and the mouse as a person uses them: a drive box's drop-down opened with
// Alt+Down lists the drives with their folders and free space, Alt+R scans, Ctrl+A selects
// every row, and the row menu opens by the right button, the Menu key and Shift+F10, each
// time acting on the item whose access key is pressed.
TEST_F(WindowTest, KeysAndTheMouseReachTheDropDownTheScanAndTheRowMenu) {
  MakeGame(drives_.Src("网游/alpha"), {{"alpha.exe", RandomBytes(5000, "alpha")}}, 7501);
  MakeGame(drives_.Src("网游/beta"), {{"beta.exe", RandomBytes(5000, "beta")}}, 7502);
  auto program = Start();
  auto window = Find();
  ASSERT_NE(window, nullptr) << "no window appeared";

  window->FocusOn(kSource);
  Press({VK_MENU, VK_DOWN});
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(window->Item(kSource), CB_GETDROPPEDSTATE, 0, 0) != 0; }))
      << "the drop-down did not open";
  const auto rows = window->DriveRows(kSource);
  ASSERT_EQ(rows.size(), 2u);
  const char16_t letters[] = {u'S', u'T'};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].first, std::wstring(1, static_cast<wchar_t>(letters[i])));
    // "<the drive's folder>  可用 <free space>"
    std::wstring folder = Wide(drives_.Drive(letters[i]));
    EXPECT_EQ(rows[i].second.rfind(folder + L"  可用 ", 0), 0u) << Utf8(rows[i].second);
    EXPECT_NE(rows[i].second.find_first_of(L"0123456789", folder.size()), std::wstring::npos)
        << Utf8(rows[i].second);
  }
  window->Picture("6-drop-down");
  Press({VK_ESCAPE});
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(window->Item(kSource), CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  ASSERT_TRUE(IsWindow(window->dialog())) << "Esc closed the window";

  window->Type(kSource, L"s");
  window->Type(kTarget, L"t");
  ASSERT_TRUE(WaitFor([&] { return window->Text(kSource) == L"S" && window->Text(kTarget) == L"T"; }));
  window->FocusOn(kDepth);
  Press({VK_MENU, 'R'});
  ASSERT_TRUE(WaitFor([&] { return window->Rows() == 2 && IsWindowEnabled(window->Item(kSync)); }))
      << window->Describe();

  window->FocusOn(kList);
  Press({VK_CONTROL, 'A'});
  ASSERT_TRUE(WaitFor([&] { return window->SelectedRows() == 2; })) << window->SelectedRows();

  // The right button on a selected row opens the menu for every selected row: B bars both.
  RightClick(window->RowCentre(1));
  ASSERT_TRUE(WaitFor([&] { return OpenMenu(window->pid()) != nullptr; }))
      << "no menu after the right click";
  EXPECT_EQ(window->SelectedRows(), 2);
  window->Picture("7-row-menu");
  Press({'B'});
  ASSERT_TRUE(WaitFor([&] {
    return window->Cell(0, 4) == L"不同步" && window->Cell(1, 4) == L"不同步";
  })) << window->Describe();
  ASSERT_TRUE(WaitFor([&] { return OpenMenu(window->pid()) == nullptr; }));

  // The Menu key: A allows both again.
  window->FocusOn(kList);
  Press({VK_APPS});
  ASSERT_TRUE(WaitFor([&] { return OpenMenu(window->pid()) != nullptr; })) << "no menu after the Menu key";
  Press({'A'});
  ASSERT_TRUE(WaitFor([&] {
    return window->Cell(0, 4) == L"等待同步" && window->Cell(1, 4) == L"等待同步";
  })) << window->Describe();
  ASSERT_TRUE(WaitFor([&] { return OpenMenu(window->pid()) == nullptr; }));

  // Beta alone, Shift+F10: B bars beta only.
  window->Select({1});
  window->FocusOn(kList);
  Press({VK_SHIFT, VK_F10});
  ASSERT_TRUE(WaitFor([&] { return OpenMenu(window->pid()) != nullptr; })) << "no menu after Shift+F10";
  Press({'B'});
  ASSERT_TRUE(WaitFor([&] { return window->Cell(1, 4) == L"不同步"; })) << window->Describe();
  EXPECT_EQ(window->Cell(0, 4), L"等待同步");

  window->Click(IDCANCEL);
  const ProcessResult result = program->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// The window's place and size and the list's column widths are kept when it closes and
// come back at the next start; a place the screen no longer has is brought into its work
// area.
TEST_F(WindowTest, RemembersItsPlaceSizeAndColumnWidths) {
  {
    auto program = Start();
    auto window = Find();
    ASSERT_NE(window, nullptr) << "no window appeared";
    for (int c = 0; c < 4; ++c) EXPECT_EQ(window->ColumnWidth(c), kColumnWidths[c]) << c;
    RECT before{};
    GetWindowRect(window->Item(kList), &before);
    // Made larger, as its frame is dragged, and a column widened.
    SetWindowPos(window->dialog(), nullptr, 40, 30, 960, 640, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window->Item(kList), LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(230, 0));
    // The list takes the new room.
    ASSERT_TRUE(WaitFor([&] {
      RECT list{};
      GetWindowRect(window->Item(kList), &list);
      return list.right - list.left > before.right - before.left &&
             list.bottom - list.top > before.bottom - before.top;
    })) << "the controls were not laid out for the new size";
    window->Click(IDCANCEL);
    const ProcessResult result = program->Finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  EXPECT_EQ(ReadSetting(L"Window"), L"40,30,960,640");
  EXPECT_EQ(ReadSetting(L"Columns").rfind(L"50,230,160,160,", 0), 0u) << Utf8(ReadSetting(L"Columns"));

  {
    auto program = Start();
    auto window = Find();
    ASSERT_NE(window, nullptr) << "no window appeared";
    RECT r{};
    GetWindowRect(window->dialog(), &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 960);
    EXPECT_EQ(r.bottom - r.top, 640);
    EXPECT_EQ(window->ColumnWidth(1), 230);
    EXPECT_EQ(window->ColumnWidth(2), 160);
    window->Click(IDCANCEL);
    program->Finish();
  }

  // A place far off the screen and larger than it, as after a change of monitors.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring away = L"-5000,7000,4000,3000";
  RegSetValueExW(key, L"Window", 0, REG_SZ, reinterpret_cast<const BYTE*>(away.c_str()),
                 static_cast<DWORD>((away.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  {
    auto program = Start();
    auto window = Find();
    ASSERT_NE(window, nullptr) << "no window appeared";
    RECT work{}, r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window->dialog(), &r);
    EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right &&
                r.bottom <= work.bottom)
        << r.left << "," << r.top << " " << r.right << "," << r.bottom << " in " << work.right
        << "x" << work.bottom;
    window->Click(IDCANCEL);
    program->Finish();
  }
}

}  // namespace
