// CRegistrySettings: what the Windows window remembers between starts, in the registry
// under HKEY_CURRENT_USER\Software\vrt.plexor\Plexor: the inputs of the last scan (as the
// presenter's SettingsStore), and, as the Qt window keeps them, the window's place and size
// and the list's column widths (the window's own).
//
// Each read opens the key anew; a missing key or value reads as nothing kept. Writes create
// the key. Called on the window's thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "present/settings_store.h"
#include "present/window_place.h"

class CRegistrySettings : public SettingsStore {
 public:
  // The key below HKEY_CURRENT_USER.
  static constexpr const wchar_t* kKey = L"Software\\vrt.plexor\\Plexor";

  std::u16string SourceDrive() const override;
  std::u16string TargetDrive() const override;
  int Depth() const override;
  void SetScanInputs(const std::u16string& source, const std::u16string& target,
                     int depth) override;

  // The window's place and size in screen pixels ("Window": "left,top,width,height"), as it
  // was when it was last shown normal, and whether it was maximised ("Maximized"); nothing
  // when none is kept or it cannot be read.
  std::optional<WindowBox> WindowPlace(bool& maximized) const;
  // The list's column widths at 96 DPI ("Columns": "50,120,..."); empty when `count` widths
  // are not kept.
  std::vector<int> ColumnWidths(size_t count) const;
  void SetWindowState(const WindowBox& place, bool maximized, const std::vector<int>& columns);

  // No earlier Windows window kept barred games in its settings: the barred list has held
  // them from the first version on.
  std::optional<std::set<uint32_t>> OldBarredGames() const override { return std::nullopt; }
  void DropOldBarredGames() override {}
};
