/*
 * Sets up and drives the dialog's tests from inside the process: game trees go onto mapped drives,
 * settings into a temporary folder, and keys and clicks to the real controls. The waiting helpers
 * run Qt's event loop until the controls show the idle state, and return false on timeout.
 * Settings, the environment variable and the fault hook are shared by the whole process.
 */
#include "ui_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <chrono>
#include <filesystem>
#include <thread>

#include "game/barred_games.h"
#include "ui/CLinkLabel.h"
#include "ui/CPlexorDlg.h"

namespace ui_test {

namespace {
// The variable that places the user's config folder.
#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif
}  // namespace

void AddGame(const testing_support::GameDrives& drives, const Game& game, bool on_target) {
  std::map<std::string, std::string> files;
  // The folder is part of the seed, so files of the same name in two games still differ.
  for (const auto& [name, size] : game.files)
    files[name] = testing_support::RandomBytes(size, game.folder + "/" + name);
  testing_support::MakeGame(drives.Src(game.folder), files, game.id);
  if (on_target) testing_support::CopyGame(drives.Src(game.folder), drives.Dst(game.folder));
}

TestSettings::TestSettings() {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication::setOrganizationName(QStringLiteral("plexor-test"));
  QCoreApplication::setApplicationName(QStringLiteral("window"));
  // Paths are kept per format. On Windows native settings stay in the registry whatever path is
  // set, so there the organisation's name keeps them apart.
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(folder_.path()));
  qputenv(kConfigVariable, QByteArray::fromStdString(folder_.path()));
  // Comes last, because a default QSettings takes its place from the names and paths set above.
  Clear();
}

void TestSettings::Clear() {
  QSettings settings;
  settings.clear();
  settings.sync();
  std::filesystem::remove_all(folder_.path() + "/plexor");
}

std::string TestSettings::BarredListPath() const { return BarredGames::DefaultPath(); }

SlowCalls::SlowCalls(platform::SysOp op, int ms) {
  platform::SetFaultHook([op, ms](platform::SysOp called, const char*, int) {
    if (called == op) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  });
}

// Installs an empty hook, not the previous one, so two of these objects do not nest.
SlowCalls::~SlowCalls() { platform::SetFaultHook({}); }

void TypeDrive(CPlexorDlg& dialog, const char* box, const QString& letter) {
  auto* combo = Find<QComboBox>(&dialog, box);
  // Clears a letter already in the box, so that only the typed one remains.
  combo->lineEdit()->selectAll();
  QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(combo->lineEdit(), letter);
}

bool ScanAndWait(CPlexorDlg& dialog, int timeout_ms) {
  auto* link = Find<CLinkLabel>(&dialog, "linkScan");
  QTest::mouseClick(link, Qt::LeftButton);
  return QTest::qWaitFor(
      [&] {
        return link->isEnabled() && link->text() == QStringLiteral("开始扫描(&R)") &&
               !dialog.findChild<QWidget*>("progressScan")->isVisible();
      },
      timeout_ms);
}

bool WaitSyncEnd(CPlexorDlg& dialog, int timeout_ms) {
  auto* button = Find<QPushButton>(&dialog, "buttonSync");
  // Already true when no sync is running, so start the sync first.
  return QTest::qWaitFor(
      [&] { return !dialog.IsSyncing() && button->text() == QStringLiteral("开始同步(&Y)"); },
      timeout_ms);
}

QStringList ColumnTexts(CPlexorDlg& dialog, int column) {
  auto* view = Find<QTableView>(&dialog, "listGames");
  QStringList texts;
  // Row order is the model's; a cell without text still adds an empty string, keeping positions
  // equal to row numbers.
  for (int r = 0; r < view->model()->rowCount(); ++r)
    texts << view->model()->index(r, column).data().toString();
  return texts;
}

}  // namespace ui_test
