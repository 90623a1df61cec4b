// plexor_screenshots OUTPUT_DIR: builds a small game library on temporary drives, drives
// the main window through its phases and saves a picture of each:
//   hint.png       a scan click with no source drive
//   scanning.png   the progress band of a scan
//   idle.png       the list after the scan
//   overall.png    a run of several games just begun: the overall bar, the whole run's
//                  bytes and its time left from the start, the progress in the title
//   syncing.png    a game half-way through its copy
//   synced.png     after the sync, one game failed
//   summary.png    the same moment: the run's summary in the status line
//   details.png    the details box of the failed game
//   record.png     the day's log after that run, as a viewer shows it: the run's start
//                  and settings, each game's outcome with its whole text, the summary
//   keyboard.png   the access keys of every control, the focus in the list, and the
//                  target box's drop-down with each drive's folder and free space
//   repair.png     a damaged game under verify-and-repair, half-way through its copy
// Engine calls are slowed down while the scan and the copy are pictured, so that each
// phase lasts long enough to be caught. Run under a display (make screenshots uses Xvfb).
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScreen>
#include <fstream>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "platform/fault_hook.h"
#include "ui/CLinkLabel.h"
#include "ui/CPlexorDlg.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace {

// Delay added to each engine call of one kind; read by the engine's threads.
std::atomic<int> g_statDelayMs{0};
std::atomic<int> g_writeDelayMs{0};

bool Save(QWidget& window, const QString& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder + "/" + name;
  if (!window.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

bool Fail(const char* what) {
  std::fprintf(stderr, "screenshots: %s\n", what);
  return false;
}

bool Run(const QString& folder) {
  ui_test::TestSettings settings;  // nothing remembered from or for another run
  testing_support::GameDrives drives(ui_test::kWindowDrives);
  const std::map<std::string, size_t> small = {{"game.exe", 300000}, {"data/level1.dat", 90000}};
  const std::vector<ui_test::Game> games = {
      {"网络游戏/星海征途", 1001, {{"client.pak", 24 * 1024 * 1024}, {"game.exe", 200000}}},
      {"网络游戏/铁血战线", 1002, small},
      {"网络游戏/龙渊秘境", 1003, small},
      {"单机游戏/云梦仙踪", 2001, small},
      {"单机游戏/Blockland", 2002, small},
      {"休闲游戏/极速飞驰", 3001, small},
      {"休闲游戏/梦回江湖", 3002, small},
  };
  for (const auto& game : games) ui_test::AddGame(drives, game, game.id == 3001);
  // 云梦仙踪's level was changed after its index was made: its copy fails.
  {
    std::ofstream grown(drives.Src(games[3].folder + "/data/level1.dat"),
                        std::ios::binary | std::ios::app);
    grown << "changed after indexing";
  }

  platform::SetFaultHook([](platform::SysOp op, const char*, int) {
    const int ms = op == platform::SysOp::Stat    ? g_statDelayMs.load()
                   : op == platform::SysOp::Write ? g_writeDelayMs.load()
                                                  : 0;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  });

  // The run's record goes where the program's day log goes: a file, read back below.
  testing_support::TempDir logs;
  const std::string logPath = logs.path() + "/plexor_2026-12-17.log";
  auto previousLogger = spdlog::default_logger();
  spdlog::set_default_logger(spdlog::basic_logger_mt("record", logPath));
  spdlog::flush_on(spdlog::level::info);

  bool ok = true;
  {
    CPlexorDlg dlg;
    dlg.SetSyncTickMilliseconds(200);
    dlg.SetLogFolder(QDir::homePath() + "/.local/state/plexor/");
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) return Fail("the window was not shown");
    auto* link = ui_test::Find<CLinkLabel>(&dlg, "linkScan");
    auto* list = ui_test::Find<QTableView>(&dlg, "listGames");

    QTest::mouseClick(link, Qt::LeftButton);
    ok = Save(dlg, folder, "hint.png") && ok;

    ui_test::TypeDrive(dlg, "comboSource", "s");
    ui_test::TypeDrive(dlg, "comboTarget", "t");
    g_statDelayMs = 40;
    QTest::mouseClick(link, Qt::LeftButton);
    const bool midScan = QTest::qWaitFor([&] {
      auto* bar = dlg.findChild<QProgressBar*>("progressScan");
      return bar && bar->value() >= 2000;
    }, 30000);
    if (!midScan) return Fail("the scan was not caught half-way");
    ok = Save(dlg, folder, "scanning.png") && ok;
    g_statDelayMs = 0;
    if (!QTest::qWaitFor([&] { return link->isEnabled(); }, 60000)) return Fail("scan hangs");
    list->selectRow(2);
    ok = Save(dlg, folder, "idle.png") && ok;

    g_writeDelayMs = 50;
    QTest::mouseClick(ui_test::Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
    const SyncDataPtr big = dlg.Rows().at(0);
    const bool begun = QTest::qWaitFor([&] {
      return big->GetState() == Syncing && big->GetPercent() >= 8 &&
             !dlg.StatusText().contains(QStringLiteral("--:--"));
    }, 60000);
    if (!begun) return Fail("the run was not caught at its start");
    dlg.showMinimized();  // the title carries the progress; the picture is of the window
    dlg.showNormal();
    ok = Save(dlg, folder, "overall.png") && ok;
    const bool midCopy = QTest::qWaitFor([&] {
      return big->GetState() == Syncing && big->GetPercent() >= 40 &&
             !ui_test::Find<QLabel>(&dlg, "labelSpeed")->text().isEmpty();
    }, 60000);
    if (!midCopy) return Fail("the copy was not caught half-way");
    ok = Save(dlg, folder, "syncing.png") && ok;
    g_writeDelayMs = 0;
    if (!ui_test::WaitSyncEnd(dlg, 120000)) return Fail("the sync does not end");
    list->clearSelection();
    ok = Save(dlg, folder, "synced.png") && ok;
    ok = Save(dlg, folder, "summary.png") && ok;

    // The failed game's details, opened by Enter on its row.
    int failed = -1;
    for (size_t i = 0; i < dlg.Rows().size(); ++i)
      if (dlg.Rows()[i]->GetState() == Failed) failed = static_cast<int>(i);
    if (failed < 0) return Fail("no game failed");
    list->setFocus();
    list->setCurrentIndex(list->model()->index(failed, 1));
    QTest::keyClick(list, Qt::Key_Return);
    auto* details = dlg.findChild<QDialog*>("dialogDetails");
    if (!details || !QTest::qWaitForWindowExposed(details)) return Fail("no details box");
    ok = Save(*details, folder, "details.png") && ok;
    details->close();

    // The record that outlives the window.
    spdlog::default_logger()->flush();
    {
      QFile file(QString::fromStdString(logPath));
      if (!file.open(QIODevice::ReadOnly)) return Fail("no log was written");
      QPlainTextEdit viewer;
      viewer.setWindowTitle(QStringLiteral("plexor_2026-12-17.log"));
      viewer.setReadOnly(true);
      viewer.setLineWrapMode(QPlainTextEdit::NoWrap);
      viewer.setPlainText(QString::fromUtf8(file.readAll()));
      viewer.resize(1180, 520);
      viewer.show();
      if (!QTest::qWaitForWindowExposed(&viewer)) return Fail("the viewer was not shown");
      ok = Save(viewer, folder, "record.png") && ok;
    }

    // The keyboard: the access keys shown, the focus in the list, the target box's list.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 1));
    auto* target = ui_test::Find<QComboBox>(&dlg, "comboTarget");
    target->showPopup();
    if (!QTest::qWaitFor([&] { return target->view()->isVisible(); }, 5000))
      return Fail("the drive box did not open");
    {
      QApplication::processEvents();
      const QRect frame = dlg.frameGeometry();
      const QPixmap screen = dlg.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                      frame.height());
      const QString path = folder + "/keyboard.png";
      if (!screen.save(path)) return Fail("cannot write keyboard.png");
      std::printf("%s\n", qPrintable(path));
    }
    target->hidePopup();

    // Eight MiB of 星海征途's target go bad behind its index: verify-and-repair finds and
    // rewrites them.
    {
      std::fstream pak(drives.Dst(games[0].folder + "/client.pak"),
                       std::ios::in | std::ios::out | std::ios::binary);
      pak.seekp(4 * 1024 * 1024);
      const std::string junk = testing_support::RandomBytes(8 * 1024 * 1024, "damage");
      pak.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    list->clearSelection();
    list->selectRow(0);
    g_writeDelayMs = 50;
    dlg.OnVerifyRepair();
    const SyncDataPtr pak = dlg.Rows().at(0);
    const bool midRepair = QTest::qWaitFor([&] {
      return pak->GetState() == Syncing && pak->GetPercent() >= 30;
    }, 60000);
    if (!midRepair) return Fail("the repair was not caught half-way");
    ok = Save(dlg, folder, "repair.png") && ok;
    g_writeDelayMs = 0;
    if (!ui_test::WaitSyncEnd(dlg, 120000)) return Fail("the repair does not end");
    if (pak->GetDamagedFiles() != 1) return Fail("the repair found no damage");
  }
  platform::SetFaultHook({});
  spdlog::set_default_logger(previousLogger);
  spdlog::drop("record");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: plexor_screenshots OUTPUT_DIR\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  return Run(folder) ? 0 : 1;
}
