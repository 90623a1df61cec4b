/*
 * Shows one failed game's texts in a modeless dialog and copies them to the clipboard. Open
 * creates the dialog and passes it the game; Proc fills the fields while the dialog is being
 * created, and the copy button later reads those fields back, so the game is not needed after Open
 * returns. The static handle links the two: Open sets it, and the dialog's own destruction clears
 * it.
 */
#include "winui/CDetailsBox.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "winui/resource.h"
#include "winui/win_controls.h"

using winui::W;

HWND CDetailsBox::s_open = nullptr;

namespace {

// The failure text with the system's "\r\n" kept as line breaks and no trailing one.
std::u16string Trimmed(std::u16string text) {
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  return text;
}

void CopyToClipboard(HWND owner, const std::u16string& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  // The size includes the terminator that CF_UNICODETEXT needs: "abc" takes (3 + 1) * 2 = 8 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory, so it is freed here only on failure.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

}  // namespace

HWND CDetailsBox::Open(HINSTANCE instance, HWND owner, SyncData& game) {
  // Destroying the old box runs its WM_DESTROY before this returns. If the new one cannot be made,
  // the handle is null and so is the result.
  if (s_open) DestroyWindow(s_open);
  s_open = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_DETAILS), owner, &CDetailsBox::Proc,
                              reinterpret_cast<LPARAM>(&game));
  if (s_open) ShowWindow(s_open, SW_SHOW);
  return s_open;
}

INT_PTR CALLBACK CDetailsBox::Proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The texts are read here, once: the box shows the failure as it was when opened.
      SyncData& game = *reinterpret_cast<SyncData*>(lparam);
      const std::u16string name = fmt::format(u"{} ({})", game.game_name, game.game_id);
      SetDlgItemTextW(box, IDC_DETAIL_GAME, W(name));
      SetDlgItemTextW(box, IDC_DETAIL_SOURCE, W(game.source_path));
      SetDlgItemTextW(box, IDC_DETAIL_TARGET, W(game.target_path));
      SetDlgItemTextW(box, IDC_DETAIL_ERROR, W(Trimmed(game.GetErrorText())));
      // Centred over the main window.
      RECT owner, self;
      GetWindowRect(GetWindow(box, GW_OWNER), &owner);
      GetWindowRect(box, &self);
      // An owner from 100 to 900 and a box 300 wide give left = (100 + 900 - 300) / 2 = 350, with
      // 250 on both sides.
      SetWindowPos(box, nullptr,
                   (owner.left + owner.right - (self.right - self.left)) / 2,
                   (owner.top + owner.bottom - (self.bottom - self.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_DETAIL_COPY: {
          static const char16_t* const kNames[] = {u"游戏: ", u"源路径: ", u"目标路径: ",
                                                   u"失败原因: "};
          std::u16string report;
          for (int id : {IDC_DETAIL_GAME, IDC_DETAIL_SOURCE, IDC_DETAIL_TARGET, IDC_DETAIL_ERROR}) {
            HWND field = GetDlgItem(box, id);
            std::u16string text(static_cast<size_t>(GetWindowTextLengthW(field)), u'\0');
            GetWindowTextW(field, reinterpret_cast<wchar_t*>(text.data()),
                           static_cast<int>(text.size() + 1));
            if (!report.empty()) report += u"\r\n";
            // The label is found by the id's distance from IDC_DETAIL_GAME, so the four ids must
            // be consecutive and in the order of kNames.
            report += kNames[id - IDC_DETAIL_GAME] + text;
          }
          CopyToClipboard(box, report);
          return TRUE;
        }
        case IDCANCEL:
        case IDOK:
          DestroyWindow(box);
          return TRUE;
      }
      break;
    case WM_DESTROY:
      if (s_open == box) s_open = nullptr;
      break;
  }
  return FALSE;
}
