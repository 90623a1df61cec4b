// CDetailsBox: a failed game's details (dialog 142), not modal: the game, its paths and
// the failure text, with a button that copies all of it to the clipboard. One box at a
// time per owner; it destroys itself when closed.
#pragma once

#include <windows.h>

#include <string>

#include "game/sync_data.h"

class CDetailsBox {
 public:
  // Shows the details of `game` in a new box owned by `owner` (an open box is closed
  // first). Returns the box's window.
  static HWND Open(HINSTANCE instance, HWND owner, SyncData& game);
  // The open box, or null.
  static HWND Current() { return s_open; }

 private:
  static INT_PTR CALLBACK Proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam);

  static HWND s_open;  // the window's thread only
};
