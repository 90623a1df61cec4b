// CDialogSettings: what the main window remembers between runs: the drive letters and the
// depth of the last scan, the window's place and size, the list's column widths, and the
// games the user barred from syncing (by game id).
//
// Kept with QSettings under the application's organisation and name (the program sets
// them; tests point QSettings at a folder of their own). Every setter writes at once, so
// a crash loses nothing. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <set>

class CDialogSettings {
 public:
  QString SourceDrive() const;
  QString TargetDrive() const;
  // 0 when none is kept.
  int Depth() const;
  void SetScanInputs(const QString& source, const QString& target, int depth);

  QByteArray Geometry() const;
  QByteArray ColumnState() const;
  void SetWindowState(const QByteArray& geometry, const QByteArray& columns);

  std::set<uint32_t> ForbiddenGames() const;
  void SetForbidden(uint32_t game_id, bool forbidden);
};
