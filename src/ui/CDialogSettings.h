// CDialogSettings: what the main window remembers between runs: the drive letters and the
// depth of the last scan, the window's place and size and the list's column widths. The
// games the user barred from syncing are not the window's own: they live in the barred list
// that plexor-cli reads too (game/barred_games.h); earlier versions kept them here, and the
// window takes them over from here once.
//
// Kept with QSettings under the application's organisation and name (the program sets
// them; tests point QSettings at a folder of their own). Every setter writes at once, so
// a crash loses nothing. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>

#include "present/settings_store.h"

class CDialogSettings : public SettingsStore {
 public:
  std::u16string SourceDrive() const override;
  std::u16string TargetDrive() const override;
  // 0 when none is kept.
  int Depth() const override;
  void SetScanInputs(const std::u16string& source, const std::u16string& target,
                     int depth) override;

  QByteArray Geometry() const;
  QByteArray ColumnState() const;
  void SetWindowState(const QByteArray& geometry, const QByteArray& columns);

  // The barred game ids an earlier version kept here; nothing when none are kept (any more).
  std::optional<std::set<uint32_t>> OldBarredGames() const override;
  // Forgets them, once the barred list holds them.
  void DropOldBarredGames() override;
};
