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

#include "index/index_library.h"
#include "ui/CLinkLabel.h"
#include "ui/CPlexorDlg.h"
#include "zarquin/host_text.h"

namespace ui_test {

namespace fs = std::filesystem;

std::string Pattern(const std::string& seed, size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2166136261u;
  for (char c : seed) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

Library::Library() {
  drives_ = std::make_unique<testing_support::ScopedDrives>(std::map<char16_t, std::string>{
      {u'S', source_.path()}, {u'T', target_.path()}, {u'U', spare_.path()}});
  const WinError rc = LoadIndexLibrary();
  if (rc != 0) qFatal("index library does not load (%u): %s", static_cast<unsigned>(rc),
                      IndexLibraryLoadError().c_str());
  loaded_ = true;
}

Library::~Library() {
  if (loaded_) ReleaseIndexLibrary();
}

void Library::WriteGame(const std::string& root, const Game& game) {
  const std::string folder = root + "/" + game.folder;
  fs::create_directories(folder);
  for (const auto& [name, size] : game.files)
    testing_support::WriteFile(folder + "/" + name, Pattern(game.folder + "/" + name, size));
}

void Library::AddGame(const Game& game, bool on_target) {
  WriteGame(source_.path(), game);
  const std::string folder = source_.path() + "/" + game.folder;
  const uint32_t rc = IndexLibrary().create_torrent(zarquin::HostToUtf16(folder).c_str(), game.id);
  if (rc != 0) qFatal("indexing %s failed: %u", folder.c_str(), rc);
  if (on_target) {
    const std::string copy = target_.path() + "/" + game.folder;
    fs::create_directories(fs::path(copy).parent_path());
    fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

std::string Library::SourceFile(const Game& game, const std::string& file) const {
  return source_.path() + "/" + game.folder + "/" + file;
}

std::string Library::TargetFile(const Game& game, const std::string& file) const {
  return target_.path() + "/" + game.folder + "/" + file;
}

TestSettings::TestSettings() {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication::setOrganizationName(QStringLiteral("plexor-test"));
  QCoreApplication::setApplicationName(QStringLiteral("window"));
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(folder_.path()));
  Clear();
}

void TestSettings::Clear() {
  QSettings settings;
  settings.clear();
  settings.sync();
}

SlowCalls::SlowCalls(platform::SysOp op, int ms) {
  platform::SetFaultHook([op, ms](platform::SysOp called, const char*, int) {
    if (called == op) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  });
}

SlowCalls::~SlowCalls() { platform::SetFaultHook({}); }

void TypeDrive(CPlexorDlg& dialog, const char* box, const QString& letter) {
  auto* combo = Find<QComboBox>(&dialog, box);
  combo->lineEdit()->selectAll();
  QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(combo->lineEdit(), letter);
}

bool ScanAndWait(CPlexorDlg& dialog, int timeout_ms) {
  auto* link = Find<CLinkLabel>(&dialog, "linkScan");
  QTest::mouseClick(link, Qt::LeftButton);
  return QTest::qWaitFor(
      [&] {
        return link->isEnabled() && link->text() == QStringLiteral("开始扫描") &&
               !dialog.findChild<QWidget*>("progressScan");
      },
      timeout_ms);
}

bool WaitSyncEnd(CPlexorDlg& dialog, int timeout_ms) {
  auto* button = Find<QPushButton>(&dialog, "buttonSync");
  return QTest::qWaitFor(
      [&] { return !dialog.IsSyncing() && button->text() == QStringLiteral("开始同步"); },
      timeout_ms);
}

QStringList ColumnTexts(CPlexorDlg& dialog, int column) {
  auto* view = Find<QTableView>(&dialog, "listGames");
  QStringList texts;
  for (int r = 0; r < view->model()->rowCount(); ++r)
    texts << view->model()->index(r, column).data().toString();
  return texts;
}

}  // namespace ui_test
