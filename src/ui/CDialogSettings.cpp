/*
 * Turns the window's remembered state into QSettings values and back. Each call opens its own
 * short-lived QSettings, so nothing is cached here and a getter sees what the last setter stored.
 * The barred ids must be read before they are dropped, since the drop removes their key.
 */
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

std::u16string CDialogSettings::SourceDrive() const {
  return QSettings().value(kSource).toString().toStdU16String();
}

std::u16string CDialogSettings::TargetDrive() const {
  return QSettings().value(kTarget).toString().toStdU16String();
}

int CDialogSettings::Depth() const { return QSettings().value(kDepth, 0).toInt(); }

void CDialogSettings::SetScanInputs(const std::u16string& source, const std::u16string& target,
                                    int depth) {
  QSettings settings;
  settings.setValue(kSource, QString::fromStdU16String(source));
  settings.setValue(kTarget, QString::fromStdU16String(target));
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

// A key that is present but holds no usable id gives an empty set, not nullopt; nullopt means the
// key itself is absent.
std::optional<std::set<uint32_t>> CDialogSettings::OldBarredGames() const {
  QSettings settings;
  if (!settings.contains(kOldForbidden)) return std::nullopt;
  std::set<uint32_t> ids;
  for (const QString& text : settings.value(kOldForbidden).toStringList()) {
    bool ok = false;
    const uint id = text.toUInt(&ok);
    // Text that is not a number fails `ok`, and repeats merge in the set: "12", "abc", "0", "12"
    // gives {12}.
    if (ok && id != 0) ids.insert(id);
  }
  return ids;
}

void CDialogSettings::DropOldBarredGames() { QSettings().remove(kOldForbidden); }
