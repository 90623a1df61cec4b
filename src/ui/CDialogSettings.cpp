#include "ui/CDialogSettings.h"

#include <QSettings>
#include <QStringList>

namespace {

const char* const kSource = "window/source";
const char* const kTarget = "window/target";
const char* const kDepth = "window/depth";
const char* const kGeometry = "window/geometry";
const char* const kColumns = "window/columns";
const char* const kForbidden = "games/forbidden";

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

std::set<uint32_t> CDialogSettings::ForbiddenGames() const {
  std::set<uint32_t> ids;
  for (const QString& text : QSettings().value(kForbidden).toStringList()) {
    bool ok = false;
    const uint id = text.toUInt(&ok);
    if (ok) ids.insert(id);
  }
  return ids;
}

void CDialogSettings::SetForbidden(uint32_t game_id, bool forbidden) {
  std::set<uint32_t> ids = ForbiddenGames();
  const bool changed = forbidden ? ids.insert(game_id).second : ids.erase(game_id) > 0;
  if (!changed) return;
  QStringList texts;
  for (uint32_t id : ids) texts << QString::number(id);
  QSettings().setValue(kForbidden, texts);
}
