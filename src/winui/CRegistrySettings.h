// CRegistrySettings: what the Windows window remembers between starts (the inputs of the
// last scan), in the registry under HKEY_CURRENT_USER\Software\vrt.plexor\Plexor, as the
// presenter's SettingsStore.
//
// Each read opens the key anew; a missing key or value reads as nothing kept. Writes create
// the key. Called on the window's thread only.
#pragma once

#include <string>

#include "present/settings_store.h"

class CRegistrySettings : public SettingsStore {
 public:
  // The key below HKEY_CURRENT_USER.
  static constexpr const wchar_t* kKey = L"Software\\vrt.plexor\\Plexor";

  std::u16string SourceDrive() const override;
  std::u16string TargetDrive() const override;
  int Depth() const override;
  void SetScanInputs(const std::u16string& source, const std::u16string& target,
                     int depth) override;

  // No earlier Windows window kept barred games in its settings: the barred list has held
  // them from the first version on.
  std::optional<std::set<uint32_t>> OldBarredGames() const override { return std::nullopt; }
  void DropOldBarredGames() override {}
};
