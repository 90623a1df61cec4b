// What the main window remembers between starts, as the presenter needs it; each window
// keeps it where its platform keeps such things (the Qt window with QSettings).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The inputs of the last scan; empty (0 for the depth) when none are kept.
  virtual std::u16string SourceDrive() const = 0;
  virtual std::u16string TargetDrive() const = 0;
  virtual int Depth() const = 0;
  virtual void SetScanInputs(const std::u16string& source, const std::u16string& target,
                             int depth) = 0;

  // The barred game ids an earlier version kept in the settings; nothing when none are
  // kept (any more).
  virtual std::optional<std::set<uint32_t>> OldBarredGames() const = 0;
  // Forgets them, once the barred list holds them.
  virtual void DropOldBarredGames() = 0;
};
