#include "ui/CDialogSettings.h"

#include <QSettings>
#include <QStringList>

namespace {

const char* const kSource = "window/source";
const char* const kTarget = "window/target";
const char* const kDepth = "window/depth";
const char* const kGeometry = "window/geometry";
const char* const kColumns = "window/columns";
// Where earlier versions kept the barred games.
const char* const kOldForbidden = "games/forbidden";

}  // namespace

QString CDialogSettings::SourceDrive() const { return QSettings().value(kSource).toString(); }

QString CDialogSettings::TargetDrive() const { return QSettings().value(kTarget).toString(); }

int CDialogSettings::Depth() const { return QSettings().value(kDepth, 0).toInt(); }

void CDialogSettings::SetScanInputs(const QString& source, const QString& target, int depth) {
  QSettings settings;
  settings.setValue(kSource, source);
  settings.setValue(kTarget, target);
  settings.setValue(kDepth, depth);
}

QByteArray CDialogSettings::Geometry() const { return QSettings().value(kGeometry).toByteArray(); }

QByteArray CDialogSettings::ColumnState() const {
  return QSettings().value(kColumns).toByteArray();
}

void CDialogSettings::SetWindowState(const QByteArray& geometry, const QByteArray& columns) {
  QSettings settings;
  settings.setValue(kGeometry, geometry);
  settings.setValue(kColumns, columns);
}

std::optional<std::set<uint32_t>> CDialogSettings::OldBarredGames() const {
  QSettings settings;
  if (!settings.contains(kOldForbidden)) return std::nullopt;
  std::set<uint32_t> ids;
  for (const QString& text : settings.value(kOldForbidden).toStringList()) {
    bool ok = false;
    const uint id = text.toUInt(&ok);
    if (ok && id != 0) ids.insert(id);
  }
  return ids;
}

void CDialogSettings::DropOldBarredGames() { QSettings().remove(kOldForbidden); }
