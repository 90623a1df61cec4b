// MainView: what the presenter asks of a main window. A window implements it by laying
// out, drawing and forwarding only: every decision is the presenter's.
//
// The presenter calls these on the window's thread, from its commands and its ticks.
#pragma once

#include <string>
#include <vector>

#include "game/sync_data.h"

enum class Control { Source, Depth, Target, List };
enum class DriveBox { Source, Target };

// A message box: its kind picks the icon.
struct Notice {
  enum Kind { Information, Warning, Critical, Question };
  Kind kind = Information;
  std::u16string caption;
  std::u16string text;
};

class MainView {
 public:
  virtual ~MainView() = default;

  // The presenter's WindowState changed: show it.
  virtual void StateChanged() = 0;
  // The rows were replaced, or reordered: show them all anew.
  virtual void RowsReset() = 0;
  // These rows (positions) show something new.
  virtual void RowsChanged(const std::vector<int>& rows) = 0;

  // Puts the input text of a drive box (an empty text clears it).
  virtual void SetDriveText(DriveBox box, const std::u16string& letter) = 0;
  virtual void SetDepthText(const std::u16string& text) = 0;
  // Moves the keyboard focus; `select_all` selects the field's text as well.
  virtual void Focus(Control control, bool select_all) = 0;

  // A modal message; returns when it was closed.
  virtual void Show(const Notice& notice) = 0;
  // A modal OK/Cancel question; true for OK. CloseQuestion closes it from a tick (the
  // question no longer applies), which answers Cancel.
  virtual bool Ask(const Notice& question) = 0;
  virtual void CloseQuestion() = 0;
  // The details of a failed game, in a box of their own (not modal).
  virtual void ShowFailureDetails(const SyncDataPtr& game) = 0;
};
