// The main window over real game folders: scan, a list that follows its inputs, sort, the
// row menu, allow and forbid (remembered), sync with its progress and summary, failure
// details, verify-and-repair, stop and close. Each test builds a fresh library of eight
// games on drive S (target drive T).
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QToolTip>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QLayout>
#include <QtTest>

#include <QSettings>
#include <filesystem>
#include <set>

#include "game/barred_games.h"
#include "ui/CLinkLabel.h"
#include "ui/CPlexorDlg.h"
#include "ui/MessageBox.h"
#include "support/call_gate.h"
#include "ui_fixture.h"

Q_DECLARE_METATYPE(std::vector<SyncState>)

using ui_test::Find;
using ui_test::Game;

namespace {

// In game-id order: beta 10, Delta 20 (already on the target), Alpha 30, Echo 50,
// foxtrot 60, Golf 70, Hotel 80, Gamma 3000000000. beta carries a large file, so that
// its copy can be slowed down and caught half-way.
std::vector<Game> Games() {
  const std::map<std::string, size_t> small = {{"a.bin", 40000}, {"sub/b.txt", 1000}};
  auto with = [&](std::map<std::string, size_t> extra) {
    extra.insert(small.begin(), small.end());
    return extra;
  };
  return {
      {"Games/Alpha", 30, small},
      {"Games/beta", 10, with({{"data.pak", 6 * 1024 * 1024}})},
      {"Games/Gamma", 3000000000u, small},
      {"Games/Delta", 20, small},
      {"Games/Echo", 50, with({{"c.dat", 100000}})},
      {"Games/foxtrot", 60, small},
      {"Games/Golf", 70, small},
      {"Games/Hotel", 80, small},
  };
}

const QStringList kIdOrder = {"10", "20", "30", "50", "60", "70", "80", "3000000000"};

void ClickHeader(QTableView* list, int column) {
  QHeaderView* header = list->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A right click on the list, as the window system delivers it.
void RightClick(QTableView* list) {
  const QPoint at(10, 10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &event);
}

void SelectRows(QTableView* list, const QList<int>& rows) {
  list->clearSelection();
  for (int r : rows) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualRect(list->model()->index(r, 1)).center());
  }
}

QRect CellRect(QTableView* list, int row, int column) {
  return list->visualRect(list->model()->index(row, column));
}

// The row menu's actions as (enabled allow, enabled forbid, forbid checked, enabled verify).
QList<bool> MenuFlags(QMenu* menu) {
  auto* allow = menu->findChild<QAction*>("actionAllowSync");
  auto* forbid = menu->findChild<QAction*>("actionForbidSync");
  auto* verify = menu->findChild<QAction*>("actionVerifyRepair");
  return {allow->isEnabled(), forbid->isEnabled(), forbid->isChecked(), verify->isEnabled()};
}

std::vector<SyncState> States(const CPlexorDlg& dlg) {
  std::vector<SyncState> states;
  for (const auto& row : dlg.Rows()) states.push_back(row->GetState());
  return states;
}

}  // namespace

class SyncTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::GameDrives> m_drives;
  std::vector<Game> m_games;
  std::unique_ptr<QAbstractItemModelTester> m_modelTester;
  std::unique_ptr<ui_test::TestSettings> m_settings;

  // Checks the list's model through every change the test makes.
  void WatchModel(CPlexorDlg& dlg) {
    m_modelTester = std::make_unique<QAbstractItemModelTester>(
        Find<QTableView>(&dlg, "listGames")->model(),
        QAbstractItemModelTester::FailureReportingMode::QtTest);
  }

  // A shown dialog with S and T picked and a scan done.
  void Scanned(CPlexorDlg& dlg) {
    WatchModel(dlg);
    dlg.SetSyncTickMilliseconds(50);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    ui_test::TypeDrive(dlg, "comboSource", "s");
    ui_test::TypeDrive(dlg, "comboTarget", "t");
    QVERIFY(ui_test::ScanAndWait(dlg));
    QCOMPARE(ui_test::ColumnTexts(dlg, 0), kIdOrder);
  }

  const Game& GameNamed(const std::string& folder) {
    for (const Game& g : m_games)
      if (g.folder == folder) return g;
    qFatal("no game %s", folder.c_str());
  }

 private slots:
  void initTestCase() {
    CMessageBox::SetTestMode(true);
    m_settings = std::make_unique<ui_test::TestSettings>();
  }
  void init() {
    // Any warning fails the test, but for the offscreen platform's notes on what it lacks.
    QTest::failOnWarning(QRegularExpression("^(?!This plugin does not support).*"));
    CMessageBox::ClearHistory();
    m_settings->Clear();
    m_drives = std::make_unique<testing_support::GameDrives>(ui_test::kWindowDrives);
    m_games = Games();
    for (const Game& g : m_games) ui_test::AddGame(*m_drives, g, g.folder == "Games/Delta");
  }
  void cleanup() {
    m_modelTester.reset();
    QCOMPARE(CMessageBox::PendingAnswers(), 0);
    m_drives.reset();
  }

  // The scan phase: the list gives way to the progress band, the inputs are off, and the
  // result arrives in game-id order with the sort marks cleared.
  void scan() {
    CPlexorDlg dlg;
    WatchModel(dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* list = Find<QTableView>(&dlg, "listGames");
    ClickHeader(list, 1);  // sort marks before the scan
    QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), 1);
    ui_test::TypeDrive(dlg, "comboSource", "S");
    ui_test::TypeDrive(dlg, "comboTarget", "T");
    const QRect listPlace = list->geometry();
    auto* link = Find<CLinkLabel>(&dlg, "linkScan");
    {
      ui_test::SlowCalls slow(platform::SysOp::Stat, 15);
      QTest::mouseClick(link, Qt::LeftButton);
      QCOMPARE(link->text(), QStringLiteral("正在扫描 ...(&R)"));
      QVERIFY(list->isHidden());
      for (const char* name : {"comboSource", "comboTarget", "editDepth", "spinDepth",
                               "linkScan", "buttonSync"})
        QVERIFY2(!Find<QWidget>(&dlg, name)->isEnabled(), name);
      auto* bar = Find<QProgressBar>(&dlg, "progressScan");
      auto* percent = Find<QLabel>(&dlg, "labelPercent");
      QVERIFY(bar->isVisible() && percent->isVisible());
      QCOMPARE(bar->minimum(), 0);
      QCOMPARE(bar->maximum(), 10000);
      // 32 pixels high, the list's width, about where the list's middle was; the
      // percentage right above it.
      const QRect barIn(bar->mapTo(&dlg, QPoint(0, 0)), bar->size());
      QCOMPARE(bar->height(), 32);
      QCOMPARE(barIn.left(), listPlace.left());
      QCOMPARE(barIn.width(), listPlace.width());
      QVERIFY(qAbs(barIn.center().y() - listPlace.center().y()) <= percent->height());
      QCOMPARE(percent->geometry().bottom() + 1, bar->geometry().top() - percent->parentWidget()->layout()->spacing());
      // Progress moves in whole percent; the text follows it.
      QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0 || !bar->isVisible(),
                               20000);
      if (auto* still = bar; still->isVisible()) {
        QCOMPARE(still->value() % 100, 0);
        QVERIFY(QRegularExpression("^\\d{1,3}%$").match(percent->text()).hasMatch());
      }
      QTRY_VERIFY_WITH_TIMEOUT(link->text() == QStringLiteral("开始扫描(&R)"), 30000);
    }
    QVERIFY(!Find<QWidget>(&dlg, "progressScan")->isVisible());
    QVERIFY(!Find<QWidget>(&dlg, "labelPercent")->isVisible());
    QVERIFY(list->isVisible());
    for (const char* name : {"comboSource", "comboTarget", "editDepth", "spinDepth",
                             "linkScan", "buttonSync"})
      QVERIFY2(Find<QWidget>(&dlg, name)->isEnabled(), name);
    QCOMPARE(ui_test::ColumnTexts(dlg, 0), kIdOrder);
    QCOMPARE(ui_test::ColumnTexts(dlg, 1),
             QStringList({"beta", "Delta", "Alpha", "Echo", "foxtrot", "Golf", "Hotel", "Gamma"}));
    QCOMPARE(ui_test::ColumnTexts(dlg, 2)[0], QStringLiteral("S:\\Games\\beta"));
    QCOMPARE(ui_test::ColumnTexts(dlg, 3)[0], QStringLiteral("T:\\Games\\beta"));
    QStringList states(8, QStringLiteral("等待同步"));
    states[1] = QStringLiteral("已最新");
    QCOMPARE(ui_test::ColumnTexts(dlg, 4), states);
    QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), -1);
    // The remembered sort survives: the next click on the name column flips it.
    ClickHeader(list, 1);
    QVERIFY(dlg.Presenter().State().sort_descending);
    QCOMPARE(ui_test::ColumnTexts(dlg, 1).first(), QStringLiteral("foxtrot"));

    // A second scan replaces the rows and orders them by id again.
    ui_test::TypeDrive(dlg, "comboTarget", "U");
    QVERIFY(ui_test::ScanAndWait(dlg));
    QCOMPARE(ui_test::ColumnTexts(dlg, 0), kIdOrder);
    QCOMPARE(ui_test::ColumnTexts(dlg, 3)[0], QStringLiteral("U:\\Games\\beta"));
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[1], QStringLiteral("等待同步"));
  }

  // Header clicks: ascending first (the state column descending first), each further
  // click on the same column flips, the mark follows.
  void sortByHeader_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("firstClick");  // names, top to bottom
    const QStringList byName = {"Alpha", "Delta", "Echo", "Gamma", "Golf", "Hotel", "beta",
                                "foxtrot"};
    QTest::newRow("id, unsigned") << 0 << QStringList({"beta", "Delta", "Alpha", "Echo",
                                                        "foxtrot", "Golf", "Hotel", "Gamma"});
    QTest::newRow("name, ordinal") << 1 << byName;
    QTest::newRow("source") << 2 << byName;
    QTest::newRow("target") << 3 << byName;
    // States set below: Golf Failed(b), Hotel Failed(a), Alpha Syncing 20%, Echo
    // Syncing 60%, Delta UpToDate, Gamma Excluded; beta and foxtrot Waiting.
    QTest::newRow("state, descending first")
        << 4 << QStringList({"Delta", "Golf", "Hotel", "Echo", "Alpha", "beta", "foxtrot",
                             "Gamma"});
  }
  void sortByHeader() {
    QFETCH(int, column);
    QFETCH(QStringList, firstClick);
    CPlexorDlg dlg;
    Scanned(dlg);
    for (const auto& row : dlg.Rows()) {
      const QString name = QString::fromStdU16String(row->game_name);
      if (name == "Golf") row->SetErrorText(u"b");
      if (name == "Hotel") row->SetErrorText(u"a");
      if (name == "Alpha" || name == "Echo") {
        row->SetTotalBytes(100);
        row->AddCopied(name == "Alpha" ? 20 : 60);
        row->SetState(Syncing);
      }
      if (name == "Gamma") row->SetState(Excluded);
    }
    auto* list = Find<QTableView>(&dlg, "listGames");
    QHeaderView* header = list->horizontalHeader();
    list->selectRow(2);

    ClickHeader(list, column);
    QCOMPARE(ui_test::ColumnTexts(dlg, 1), firstClick);
    const Qt::SortOrder first = column == 4 ? Qt::DescendingOrder : Qt::AscendingOrder;
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(header->sortIndicatorOrder(), first);
    // The selection stays on its position, not with its game.
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows()[0].row(), 2);

    ClickHeader(list, column);
    QStringList reversed(firstClick.rbegin(), firstClick.rend());
    if (column == 4) {
      // Ties keep their previous order when the direction flips: the two Waiting rows.
      reversed = QStringList({"Gamma", "beta", "foxtrot", "Alpha", "Echo", "Hotel", "Golf",
                              "Delta"});
    }
    QCOMPARE(ui_test::ColumnTexts(dlg, 1), reversed);
    QCOMPARE(header->sortIndicatorOrder(),
             first == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    ClickHeader(list, column);
    QCOMPARE(header->sortIndicatorOrder(), first);
  }

  // The menu acts on the selected rows only: 允许同步 turns 不同步 back into 等待同步;
  // 禁止同步 bars rows that have not ended.
  void allowAndForbid_data() {
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<std::vector<SyncState>>("after");
    QTest::newRow("forbid all")
        << false << QList<int>({0, 1, 2, 3, 4, 5, 6, 7})
        << std::vector<SyncState>{Excluded, Excluded, Excluded, Excluded, Excluded, Failed,
                                Synced, UpToDate};
    QTest::newRow("allow all")
        << true << QList<int>({0, 1, 2, 3, 4, 5, 6, 7})
        << std::vector<SyncState>{Waiting, Waiting, Comparing, Syncing, Cancelled, Failed,
                                Synced, UpToDate};
    QTest::newRow("forbid some") << false << QList<int>({1, 4, 6})
                                 << std::vector<SyncState>{Excluded, Excluded, Comparing, Syncing,
                                                         Excluded, Failed, Synced, UpToDate};
    QTest::newRow("allow some") << true << QList<int>({0, 2})
                                << std::vector<SyncState>{Waiting, Waiting, Comparing, Syncing,
                                                        Cancelled, Failed, Synced, UpToDate};
  }
  void allowAndForbid() {
    QFETCH(bool, allow);
    QFETCH(QList<int>, selected);
    QFETCH(std::vector<SyncState>, after);
    CPlexorDlg dlg;
    Scanned(dlg);
    // One row in each state, -1 to 6.
    for (size_t i = 0; i < dlg.Rows().size(); ++i)
      dlg.Rows()[i]->SetState(static_cast<SyncState>(static_cast<int32_t>(i) - 1));
    auto* list = Find<QTableView>(&dlg, "listGames");
    SelectRows(list, selected);
    QCOMPARE(list->selectionModel()->selectedRows().size(), selected.size());
    RightClick(list);
    auto* menu = Find<QMenu>(&dlg, "menuRows");
    QTRY_VERIFY(menu->isVisible());
    QAction* action = Find<QMenu>(&dlg, "menuRows")
                          ->findChild<QAction*>(allow ? "actionAllowSync" : "actionForbidSync");
    QCOMPARE(action->text(), allow ? QStringLiteral("允许同步(&A)") : QStringLiteral("禁止同步(&B)"));
    QVERIFY(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(States(dlg), after);
  }

  void selectAllKeys() {
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* list = Find<QTableView>(&dlg, "listGames");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 8);
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 0);
    // The menu comes up with nothing selected, too.
    RightClick(list);
    QTRY_VERIFY(Find<QMenu>(&dlg, "menuRows")->isVisible());
    Find<QMenu>(&dlg, "menuRows")->hide();
  }

  // Changing an input after a scan clears the list: 开始同步 goes off and the hint asks for
  // a new scan. Enter in an input field never starts a sync, changed or not.
  void staleList_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("target") << "target" << true;
    QTest::newRow("source") << "source" << true;
    QTest::newRow("depth") << "depth" << true;
    QTest::newRow("nothing") << "nothing" << false;
  }
  void staleList() {
    QFETCH(QString, change);
    QFETCH(bool, cleared);
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* sync = Find<QPushButton>(&dlg, "buttonSync");
    auto* depth = Find<QLineEdit>(&dlg, "editDepth");
    auto* target = Find<QComboBox>(&dlg, "comboTarget");
    QVERIFY(sync->isEnabled());
    QWidget* field = depth;
    if (change == "target") {
      ui_test::TypeDrive(dlg, "comboTarget", "U");
      field = target;
    } else if (change == "source") {
      ui_test::TypeDrive(dlg, "comboSource", "U");
      field = Find<QComboBox>(&dlg, "comboSource");
    } else if (change == "depth") {
      depth->setFocus();
      depth->selectAll();
      QTest::keyClicks(depth, "4");
    }
    QVERIFY(!dlg.IsSyncing());
    QCOMPARE(Find<QTableView>(&dlg, "listGames")->model()->rowCount(), cleared ? 0 : 8);
    QCOMPARE(sync->isEnabled(), !cleared);
    auto* hint = Find<QLabel>(&dlg, "labelHint");
    QCOMPARE(hint->isVisible(), cleared);
    if (cleared) QCOMPARE(hint->text(), QStringLiteral("盘符或目录深度已改变，请重新扫描。"));
    QVERIFY(!std::filesystem::exists(m_drives->Dst(GameNamed("Games/beta").folder + "/a.bin")));

    // Enter in the field scans what the boxes show (it never starts a sync), and brings the
    // list back, naming those drives.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!dlg.IsSyncing());
    QTRY_VERIFY_WITH_TIMEOUT(Find<CLinkLabel>(&dlg, "linkScan")->isEnabled(), 20000);
    QVERIFY(!std::filesystem::exists(m_drives->Dst(GameNamed("Games/beta").folder + "/a.bin")));
    if (change == "source" || change == "depth") {  // no games on U, nor four levels down
      QCOMPARE(Find<QTableView>(&dlg, "listGames")->model()->rowCount(), 0);
      QVERIFY(!sync->isEnabled());
      return;
    }
    QCOMPARE(ui_test::ColumnTexts(dlg, 3)[0],
             change == "target" ? QStringLiteral("U:\\Games\\beta")
                                : QStringLiteral("T:\\Games\\beta"));
    QVERIFY(sync->isEnabled());
  }

  // The menu offers what applies to the selection and marks barred games.
  // Rows by state: 0 Excluded, 1 Waiting, 2 Comparing, 3 Syncing, 4 Cancelled, 5 Failed,
  // 6 Synced, 7 UpToDate. Flags: allow, forbid, forbid checked, verify.
  void menuOffersWhatApplies_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<bool>>("flags");
    QTest::newRow("barred") << QList<int>{0} << QList<bool>{true, false, true, false};
    QTest::newRow("waiting") << QList<int>{1} << QList<bool>{false, true, false, true};
    QTest::newRow("barred and waiting") << QList<int>{0, 1} << QList<bool>{true, true, false, true};
    QTest::newRow("running") << QList<int>{2, 3} << QList<bool>{false, true, false, false};
    QTest::newRow("failed") << QList<int>{5} << QList<bool>{false, false, false, true};
    QTest::newRow("up to date") << QList<int>{7} << QList<bool>{false, false, false, true};
    QTest::newRow("nothing selected") << QList<int>{} << QList<bool>{false, false, false, false};
  }
  void menuOffersWhatApplies() {
    QFETCH(QList<int>, selected);
    QFETCH(QList<bool>, flags);
    CPlexorDlg dlg;
    Scanned(dlg);
    for (size_t i = 0; i < dlg.Rows().size(); ++i)
      dlg.Rows()[i]->SetState(static_cast<SyncState>(static_cast<int32_t>(i) - 1));
    auto* list = Find<QTableView>(&dlg, "listGames");
    SelectRows(list, selected);
    RightClick(list);
    auto* menu = Find<QMenu>(&dlg, "menuRows");
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(MenuFlags(menu), flags);
    QCOMPARE(menu->findChild<QAction*>("actionVerifyRepair")->text(), QStringLiteral("校验并修复(&V)"));
    menu->hide();
  }

  // The Menu key and Shift+F10 open the row menu below the selected row.
  void keyboardMenu_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
  }
  void keyboardMenu() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* list = Find<QTableView>(&dlg, "listGames");
    SelectRows(list, {3});
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    auto* menu = Find<QMenu>(&dlg, "menuRows");
    QTRY_VERIFY(menu->isVisible());
    const QRect row = CellRect(list, 3, 0);
    const QPoint below = list->viewport()->mapToGlobal(QPoint(row.left(), row.bottom()));
    QVERIFY2(menu->geometry().top() == below.y() + 1 || menu->geometry().top() == below.y(),
             qPrintable(QStringLiteral("%1 vs %2").arg(menu->geometry().top()).arg(below.y())));
    QCOMPARE(MenuFlags(menu), (QList<bool>{false, true, false, true}));
    menu->hide();
  }

  // A barred game stays barred in the next scan and the next start of the program, until
  // the user allows it again.
  void forbiddenGamesAreRemembered() {
    {
      CPlexorDlg dlg;
      Scanned(dlg);
      auto* list = Find<QTableView>(&dlg, "listGames");
      SelectRows(list, {5});  // Golf
      dlg.OnForbidSync();
      QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("不同步"));
      QCOMPARE(BarredGames().Read().ids, std::set<uint32_t>{70});  // plexor-cli reads it there
      QVERIFY(ui_test::ScanAndWait(dlg));
      QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("不同步"));
      QVERIFY(dlg.close());
    }
    {
      // The drives come back as well: a scan needs no typing.
      CPlexorDlg dlg;
      dlg.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dlg));
      QVERIFY(ui_test::ScanAndWait(dlg));
      QCOMPARE(ui_test::ColumnTexts(dlg, 1)[5], QStringLiteral("Golf"));
      QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("不同步"));
      Find<QTableView>(&dlg, "listGames")->selectRow(5);
      dlg.OnAllowSync();
      QVERIFY(dlg.close());
    }
    CPlexorDlg dlg;
    Scanned(dlg);
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("等待同步"));
    QVERIFY(BarredGames().Read().ids.empty());
  }

  // The list is the café's, not the window's: what another program (plexor-cli bar) bars
  // after the scan is left out of the window's next sync as well.
  void gamesBarredElsewhereAreLeftOut() {
    CPlexorDlg dlg;
    Scanned(dlg);
    SelectRows(Find<QTableView>(&dlg, "listGames"), {5});  // Golf
    dlg.OnForbidSync();
    QVERIFY(BarredGames().Edit({80, 3000000000u}, {}).saved);  // Hotel and Gamma
    QTest::mouseClick(Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
    QVERIFY(ui_test::WaitSyncEnd(dlg));
    QCOMPARE(States(dlg), (std::vector<SyncState>{Synced, UpToDate, Synced, Synced, Synced,
                                                 Excluded, Excluded, Excluded}));
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[6], QStringLiteral("不同步"));
    for (const char* game : {"Games/Golf", "Games/Hotel", "Games/Gamma"})
      QVERIFY2(!std::filesystem::exists(m_drives->Dst(game)), game);
    QVERIFY2(dlg.StatusText().startsWith(
                 QStringLiteral("同步结束: 更新 4 个；")),
             qPrintable(dlg.StatusText()));
    QVERIFY(Find<QLabel>(&dlg, "labelHint")->isHidden());
  }

  // The bars an earlier version kept in the settings are taken over into the list once,
  // beside those already in it; the settings forget them then.
  void barsOfEarlierVersionsAreTakenOver() {
    QVERIFY(BarredGames().Edit({30}, {}).saved);
    QSettings().setValue("games/forbidden", QStringList{"70", "bogus", "80"});
    {
      CPlexorDlg dlg;
      Scanned(dlg);
      QCOMPARE(ui_test::ColumnTexts(dlg, 4),
               (QStringList{"等待同步", "已最新", "不同步", "等待同步", "等待同步", "不同步",
                            "不同步", "等待同步"}));
      QVERIFY(!QSettings().contains("games/forbidden"));
      QCOMPARE(BarredGames().Read().ids, (std::set<uint32_t>{30, 70, 80}));
      QVERIFY(dlg.close());
    }
    // Once only: a list edited since then stays as it was edited.
    QVERIFY(BarredGames().Edit({}, {70}).saved);
    CPlexorDlg dlg;
    Scanned(dlg);
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("等待同步"));
    QCOMPARE(BarredGames().Read().ids, (std::set<uint32_t>{30, 80}));
  }

  // A list that cannot be written keeps the old bars in the settings for the next start,
  // and they hold in the window meanwhile; a damaged list is named in the hint line, and
  // its readable ids hold.
  void problemsOfTheListAreShown() {
    auto* const hintName = "labelHint";
    // A folder where the list's file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(m_settings->BarredListPath());
    QSettings().setValue("games/forbidden", QStringList{"70"});
    {
      CPlexorDlg dlg;
      QVERIFY2(Find<QLabel>(&dlg, hintName)->text().contains(QStringLiteral("未作修改")),
               qPrintable(Find<QLabel>(&dlg, hintName)->text()));
      Scanned(dlg);
      QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("不同步"));
      auto* hint = Find<QLabel>(&dlg, hintName);
      QVERIFY(hint->isVisible());
      QVERIFY2(hint->text().startsWith(QStringLiteral("无法读取禁止同步列表[")),
               qPrintable(hint->text()));
      QVERIFY(QSettings().contains("games/forbidden"));
      QVERIFY(dlg.close());
    }
    QSettings().remove("games/forbidden");
    std::filesystem::remove_all(m_settings->BarredListPath());
    testing_support::WriteFile(m_settings->BarredListPath(), "80\nnonsense\n");
    CPlexorDlg dlg;
    Scanned(dlg);
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[5], QStringLiteral("等待同步"));
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[6], QStringLiteral("不同步"));
    QVERIFY2(Find<QLabel>(&dlg, hintName)->text().contains(
                 QStringLiteral("已损坏: 第 2 行不是游戏编号")),
             qPrintable(Find<QLabel>(&dlg, hintName)->text()));
  }

  // The speed is the whole run's, shown from the first poll that saw bytes, in MiB/s;
  // small games that each end in a moment show it too. The status line counts games and
  // bytes and gives the time left.
  void progressOfTheRun() {
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* list = Find<QTableView>(&dlg, "listGames");
    SelectRows(list, {0});  // beta, the one large game, is left out
    dlg.OnForbidSync();
    auto* speed = Find<QLabel>(&dlg, "labelSpeed");
    {
      ui_test::SlowCalls slow(platform::SysOp::Write, 40);
      QTest::mouseClick(Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
      QVERIFY(dlg.IsSyncing());
      // The overall bar and the title follow the run from its first tick.
      QTRY_VERIFY(Find<QProgressBar>(&dlg, "progressOverall")->isVisible());
      QVERIFY(dlg.windowTitle().contains(QStringLiteral("% 正在同步 - ")));
      const QRegularExpression figure("^同步速度: (\\d+\\.\\d) (B|KiB|MiB|GiB)/s$");
      QTRY_VERIFY_WITH_TIMEOUT(figure.match(speed->text()).hasMatch() &&
                                   figure.match(speed->text()).captured(1).toDouble() > 0,
                               30000);
      QVERIFY(QRegularExpression("^总进度: [0-6]/6 个游戏，已写入 .+ / .+，剩余时间 (\\d\\d:\\d\\d|--:--)$")
                  .match(dlg.StatusText())
                  .hasMatch());
      QVERIFY(ui_test::WaitSyncEnd(dlg));
    }
    QCOMPARE(dlg.Rows()[0]->GetState(), Excluded);
  }

  // A failed row: its text on one line with the closing parenthesis, the whole text as a
  // tooltip where the column cuts it, and a details box from a double-click or Enter
  // whose 复制 copies the game, its folders and the text.
  void failureDetails() {
    const Game& echo = GameNamed("Games/Echo");
    testing_support::WriteFile(m_drives->Src(echo.folder + "/c.dat"),
                               testing_support::RandomBytes(100000, "other"));
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* list = Find<QTableView>(&dlg, "listGames");
    SelectRows(list, {0, 1, 2, 4, 5, 6, 7});
    dlg.OnForbidSync();  // only Echo runs
    QTest::mouseClick(Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
    QVERIFY(ui_test::WaitSyncEnd(dlg));
    const SyncDataPtr row = dlg.Rows()[3];
    QCOMPARE(row->GetState(), Failed);
    const QString error = QString::fromStdU16String(row->GetErrorText());
    QVERIFY(!error.isEmpty());
    const QString shown = ui_test::ColumnTexts(dlg, 4)[3];
    QVERIFY(!shown.contains('\r') && !shown.contains('\n'));
    QVERIFY(shown.endsWith(')'));

    // A system text too long for its column, with the system's line break: one line in
    // the cell, the whole of it in the tooltip; a cell that fits shows none.
    dlg.Rows()[4]->SetErrorText(u"无法写入 T:\\Games\\foxtrot\\sub\\b.txt，磁盘空间不足。\r\n");
    const QString longText = ui_test::ColumnTexts(dlg, 4)[4];
    QCOMPARE(longText, QStringLiteral("同步失败(无法写入 T:\\Games\\foxtrot\\sub\\b.txt，磁盘空间不足。)"));
    auto hover = [&](int r, int column) {
      const QPoint at = CellRect(list, r, column).center();
      QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &help);
    };
    QVERIFY(list->columnWidth(4) < list->fontMetrics().horizontalAdvance(longText));
    hover(4, 4);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longText);
    hover(4, 0);  // "60" fits
    QTRY_VERIFY(!QToolTip::isVisible());

    list->scrollTo(list->model()->index(3, 0));
    // A double-click as the window system delivers it: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellRect(list, 3, 0).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellRect(list, 3, 0).center());
    auto* details = dlg.findChild<QDialog*>("dialogDetails");
    QVERIFY(details);
    QTRY_VERIFY(details->isVisible());
    QString expected = error;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(Find<QPlainTextEdit>(details, "textError")->toPlainText(), expected.trimmed());
    QCOMPARE(Find<QLabel>(details, "labelSourcePath")->text(), QStringLiteral("S:\\Games\\Echo"));
    QCOMPARE(Find<QLabel>(details, "labelTargetPath")->text(), QStringLiteral("T:\\Games\\Echo"));
    QTest::mouseClick(Find<QPushButton>(details, "buttonCopy"), Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY2(copied.contains(QStringLiteral("S:\\Games\\Echo")) &&
                 copied.contains(QStringLiteral("T:\\Games\\Echo")) &&
                 copied.contains(expected.trimmed()) &&
                 copied.contains(QStringLiteral("Echo (50)")),
             qPrintable(copied));
    QTest::mouseClick(Find<QPushButton>(details, "buttonCloseDetails"), Qt::LeftButton);
    QTRY_VERIFY(!dlg.findChild<QDialog*>("dialogDetails"));

    // Enter on the row opens it as well, and starts nothing.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(3, 1));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!dlg.IsSyncing());
    details = dlg.findChild<QDialog*>("dialogDetails");
    QVERIFY(details);
    details->close();
    QTRY_VERIFY(!dlg.findChild<QDialog*>("dialogDetails"));
    list->setCurrentIndex(list->model()->index(2, 1));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!dlg.findChild<QDialog*>("dialogDetails"));  // Alpha did not fail
  }

  // Verify-and-repair of an up-to-date game whose target was damaged behind the index's
  // back: only that game runs, the damaged file is rewritten, the row and the summary say
  // so. A second pass finds nothing to repair.
  void verifyAndRepair() {
    const Game& delta = GameNamed("Games/Delta");
    const std::string damaged = m_drives->Dst(delta.folder + "/a.bin");
    std::string bytes = testing_support::ReadFile(damaged);
    for (size_t i = 100; i < 200; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    testing_support::WriteFile(damaged, bytes);
    CPlexorDlg dlg;
    Scanned(dlg);
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[1], QStringLiteral("已最新"));  // the index says so
    auto* list = Find<QTableView>(&dlg, "listGames");
    SelectRows(list, {1});
    RightClick(list);
    auto* menu = Find<QMenu>(&dlg, "menuRows");
    QTRY_VERIFY(menu->isVisible());
    QAction* verify = menu->findChild<QAction*>("actionVerifyRepair");
    QVERIFY(verify->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(verify).center());
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(dlg.IsSyncing());
    QVERIFY(ui_test::WaitSyncEnd(dlg));

    const SyncDataPtr row = dlg.Rows()[1];
    QCOMPARE(row->GetState(), Synced);
    QCOMPARE(row->GetDamagedFiles(), uint64_t(1));
    QVERIFY(testing_support::ReadFile(damaged) ==
            testing_support::ReadFile(m_drives->Src(delta.folder + "/a.bin")));
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[1], QStringLiteral("已最新（已修复 1 个文件）"));
    QCOMPARE(dlg.Rows()[0]->GetState(), Waiting);  // nobody else ran
    QVERIFY2(dlg.StatusText().startsWith(
                 QStringLiteral("校验结束: 修复 1 个；写入 ")),
             qPrintable(dlg.StatusText()));

    SelectRows(list, {1});
    QVERIFY(row->GetCopiedBytes() > 0);  // the first pass's count, until a task resets it
    dlg.SetSyncTickMilliseconds(1000);   // the run's first polls come before its task
    dlg.OnVerifyRepair();
    QCOMPARE(row->GetCopiedBytes(), uint64_t(0));
    QVERIFY(ui_test::WaitSyncEnd(dlg));
    QCOMPARE(row->GetDamagedFiles(), uint64_t(0));
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[1], QStringLiteral("已最新（校验无误）"));
    // Nothing written this time: the first pass's bytes are not counted again.
    QVERIFY2(dlg.StatusText().startsWith(
                 QStringLiteral("校验结束: 校验无误 1 个；写入 0 B，")),
             qPrintable(dlg.StatusText()));
  }

  // A sync to the end: every waiting game copied, a corrupt one failed, barred and
  // up-to-date games left alone, the controls back and the speed line gone.
  void syncToEnd() {
    // Echo's source no longer matches its index: the copy detects it.
    const Game& echo = GameNamed("Games/Echo");
    testing_support::WriteFile(m_drives->Src(echo.folder + "/c.dat"),
                               testing_support::RandomBytes(100000, "other"));
    CPlexorDlg dlg;
    Scanned(dlg);
    dlg.SetLogFolder("/var/tmp/plexor-logs/");
    auto* list = Find<QTableView>(&dlg, "listGames");
    auto* model = list->model();
    SelectRows(list, {6});  // Hotel
    RightClick(list);
    auto* menu = Find<QMenu>(&dlg, "menuRows");
    QTRY_VERIFY(menu->isVisible());
    menu->findChild<QAction*>("actionForbidSync")->trigger();
    menu->hide();
    dlg.Rows()[4]->SetState(Failed);  // foxtrot: failed earlier, not handed over again
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    auto* sync = Find<QPushButton>(&dlg, "buttonSync");
    QTest::mouseClick(sync, Qt::LeftButton);
    QVERIFY(dlg.IsSyncing());
    QCOMPARE(sync->text(), QStringLiteral("停止同步(&Y)"));
    QVERIFY(sync->isEnabled());
    QVERIFY(!Find<QWidget>(&dlg, "linkScan")->isEnabled());
    // Once every game is planned (before the first write) the speed line shows.
    QTRY_VERIFY(Find<QLabel>(&dlg, "labelSpeed")->isVisible());
    QVERIFY(ui_test::WaitSyncEnd(dlg));

    QStringList texts = ui_test::ColumnTexts(dlg, 4);
    // What this run wrote is said beside the games it updated.
    QCOMPARE(texts[0], QStringLiteral("已最新（本次写入 6.0 MiB）"));  // beta
    QCOMPARE(texts[1], QStringLiteral("已最新"));  // Delta, up to date from the scan
    QCOMPARE(texts[2], QStringLiteral("已最新（本次写入 40.0 KiB）"));  // Alpha
    QVERIFY2(texts[3].startsWith(QStringLiteral("同步失败(")) && texts[3].size() > 6,
             qPrintable(texts[3]));  // Echo
    QCOMPARE(model->index(3, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(texts[4], QStringLiteral("同步失败()"));  // foxtrot, untouched
    QVERIFY(texts[5].startsWith(QStringLiteral("已最新（本次写入 ")));  // Golf
    QCOMPARE(texts[6], QStringLiteral("不同步"));                       // Hotel
    QVERIFY(texts[7].startsWith(QStringLiteral("已最新（本次写入 ")));  // Gamma
    QCOMPARE(States(dlg), (std::vector<SyncState>{Synced, UpToDate, Synced, Failed, Failed,
                                                 Synced, Excluded, Synced}));
    // The copies are exact; the barred game was never written.
    const Game& beta = GameNamed("Games/beta");
    QVERIFY(testing_support::ReadFile(m_drives->Dst(beta.folder + "/data.pak")) ==
            testing_support::ReadFile(m_drives->Src(beta.folder + "/data.pak")));
    QVERIFY(!std::filesystem::exists(m_drives->Dst(GameNamed("Games/Hotel").folder + "/a.bin")));

    QVERIFY(Find<QLabel>(&dlg, "labelSpeed")->isHidden());
    QCOMPARE(Find<QLabel>(&dlg, "labelSpeed")->text(), QString());
    // The summary: four copied, Delta up to date, Echo failed; where the log is.
    QVERIFY2(QRegularExpression("^同步结束: 更新 4 个，失败 1 个；"
                                "写入 6\\.\\d MiB，用时 \\d\\d:\\d\\d；日志见 /var/tmp/plexor-logs/$")
                 .match(dlg.StatusText())
                 .hasMatch(),
             qPrintable(dlg.StatusText()));
    QCOMPARE(sync->text(), QStringLiteral("开始同步(&Y)"));
    for (const char* name : {"comboSource", "comboTarget", "editDepth", "spinDepth",
                             "linkScan", "buttonSync"})
      QVERIFY2(Find<QWidget>(&dlg, name)->isEnabled(), name);

    // Rows redrawn by the poll: a row that never changes (up to date, barred) never; a
    // row whose final state the list has not shown yet (foxtrot, failed behind its back)
    // once.
    auto singleRowNotices = [&](int row) {
      int n = 0;
      for (const auto& args : changed) {
        const auto top = args[0].toModelIndex(), bottom = args[1].toModelIndex();
        if (top.row() == row && bottom.row() == row) ++n;
      }
      return n;
    };
    QCOMPARE(singleRowNotices(1), 0);
    QCOMPARE(singleRowNotices(6), 0);
    QCOMPARE(singleRowNotices(4), 1);
    QVERIFY(singleRowNotices(0) >= 1);

    // Nothing left to do.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(sync, Qt::LeftButton);
    QCOMPARE(CMessageBox::History().last().text, QStringLiteral("没有需要同步的游戏。"));
  }

  // Stopping asks first; a confirmed stop cancels the running game, the queued ones stay
  // waiting, and the next sync takes the cancelled game up again.
  void stopWithConfirmation() {
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* sync = Find<QPushButton>(&dlg, "buttonSync");
    auto* speed = Find<QLabel>(&dlg, "labelSpeed");
    const SyncDataPtr beta = dlg.Rows()[0];
    {
      ui_test::SlowCalls slow(platform::SysOp::Write, 60);
      QTest::mouseClick(sync, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(beta->GetState() == Syncing && beta->GetPercent() > 0, 20000);
      QTRY_VERIFY(QRegularExpression("^同步速度: \\d+\\.\\d (B|KiB|MiB|GiB)/s$")
                      .match(speed->text())
                      .hasMatch());
      QVERIFY(ui_test::ColumnTexts(dlg, 4)[0].startsWith(QStringLiteral("正在同步 ")));
      // The row menu works while a run goes on (barring and allowing); what needs an idle
      // window is off.
      RightClick(Find<QTableView>(&dlg, "listGames"));
      auto* menu = Find<QMenu>(&dlg, "menuRows");
      QTRY_VERIFY(menu->isVisible());
      QVERIFY(!menu->findChild<QAction*>("actionVerifyRepair")->isEnabled());
      QVERIFY(!menu->findChild<QAction*>("actionSyncSelected")->isEnabled());
      menu->close();

      CMessageBox::SetNextAnswer(QMessageBox::Cancel);
      QTest::mouseClick(sync, Qt::LeftButton);
      QCOMPARE(CMessageBox::History().last().text, QStringLiteral("是否中止同步任务？"));
      QCOMPARE(CMessageBox::History().last().title, QStringLiteral("停止同步"));
      QCOMPARE(CMessageBox::History().last().buttons, QMessageBox::Ok | QMessageBox::Cancel);
      QCOMPARE(CMessageBox::History().last().icon, QMessageBox::Question);
      QVERIFY(dlg.IsSyncing());
      QCOMPARE(sync->text(), QStringLiteral("停止同步(&Y)"));

      CMessageBox::SetNextAnswer(QMessageBox::Ok);
      QTest::mouseClick(sync, Qt::LeftButton);
      // Back once the running task has wound down; the window never waits for it.
      QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsSyncing(), 10000);
    }
    QCOMPARE(sync->text(), QStringLiteral("开始同步(&Y)"));
    QVERIFY(speed->isHidden());
    QVERIFY(Find<QWidget>(&dlg, "linkScan")->isEnabled());
    QCOMPARE(beta->GetState(), Cancelled);
    QCOMPARE(ui_test::ColumnTexts(dlg, 4)[0], QStringLiteral("取消同步"));
    // The stopped game and those that never started count as cancelled, and their rows
    // say so.
    QVERIFY2(dlg.StatusText().startsWith(QStringLiteral("同步结束: 取消 7 个；")),
             qPrintable(dlg.StatusText()));
    QCOMPARE(dlg.Rows()[2]->GetState(), Cancelled);

    QTest::mouseClick(sync, Qt::LeftButton);
    QVERIFY(ui_test::WaitSyncEnd(dlg));
    QCOMPARE(beta->GetState(), Synced);
    QCOMPARE(dlg.Rows()[2]->GetState(), Synced);
  }

  // Barring the running game stops and drops it; the sync goes on with the others.
  void forbidRunningGame() {
    CPlexorDlg dlg;
    Scanned(dlg);
    const SyncDataPtr beta = dlg.Rows()[0];
    {
      // The game is held inside its first write: it cannot end before it is barred, and
      // barring it does not wait for it.
      testing_support::CallGate gate(platform::SysOp::Write);
      QTest::mouseClick(Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
      // The run is planned first (the window's ticks hand it to the manager).
      QTRY_VERIFY_WITH_TIMEOUT(dlg.Presenter().State().phase == Phase::Running, 20000);
      QVERIFY(gate.WaitArrived());
      QCOMPARE(beta->GetState(), Syncing);
      Find<QTableView>(&dlg, "listGames")->selectRow(0);
      dlg.OnForbidSync();
      QCOMPARE(beta->GetState(), Excluded);
      gate.Open();
      QVERIFY(ui_test::WaitSyncEnd(dlg));
    }
    QCOMPARE(beta->GetState(), Excluded);
    QCOMPARE(dlg.Rows()[2]->GetState(), Synced);
  }

  // A stop question left open while the run ends by itself closes itself: it no longer
  // applies, and the run is not stopped by it.
  void stopQuestionClosesItself() {
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* sync = Find<QPushButton>(&dlg, "buttonSync");
    ui_test::SlowCalls slow(platform::SysOp::Write, 10);  // the run lasts a moment
    QTest::mouseClick(sync, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.Presenter().State().phase == Phase::Running, 20000);
    QVERIFY(dlg.IsSyncing());
    // The question is really shown: the click returns only when it has closed.
    CMessageBox::ShowNextForReal();
    QTest::mouseClick(sync, Qt::LeftButton);
    QCOMPARE(CMessageBox::History().last().text, QStringLiteral("是否中止同步任务？"));
    QCOMPARE(CMessageBox::History().last().answer, QMessageBox::Cancel);
    QVERIFY(!CMessageBox::IsOpen());
    QVERIFY(!dlg.IsSyncing());
    QVERIFY2(dlg.StatusText().startsWith(QStringLiteral("同步结束: 更新 7 个；")),
             qPrintable(dlg.StatusText()));
  }

  // The row menu during a run: a queued game barred stays out of it, one allowed again
  // goes back into it. After the run, 同步所选 runs the chosen game only and 重试失败 the
  // failed ones.
  void rowMenuDuringAndAfterARun() {
    const Game& echo = GameNamed("Games/Echo");
    CPlexorDlg dlg;
    Scanned(dlg);
    auto* list = Find<QTableView>(&dlg, "listGames");
    auto* menu = Find<QMenu>(&dlg, "menuRows");
    // Opens the menu on the selected rows and triggers `name` when it is enabled.
    auto act = [&](const char* name) -> bool {
      RightClick(list);
      if (!QTest::qWaitFor([&] { return menu->isVisible(); })) return false;
      QAction* action = menu->findChild<QAction*>(name);
      const bool enabled = action->isEnabled();
      if (enabled) action->trigger();
      menu->hide();
      return enabled;
    };
    // Echo's target folder is a file: it fails.
    std::filesystem::create_directories(m_drives->Dst("Games"));
    testing_support::WriteFile(m_drives->Dst(echo.folder), "in the way");
    {
      ui_test::SlowCalls slow(platform::SysOp::Write, 40);
      QTest::mouseClick(Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(dlg.Rows()[0]->GetState() == Syncing, 20000);
      SelectRows(list, {5, 6});  // Golf, Hotel: queued
      QVERIFY(!act("actionSyncSelected"));
      QVERIFY(act("actionForbidSync"));
      QCOMPARE(dlg.Rows()[5]->GetState(), Excluded);
      SelectRows(list, {6});
      QVERIFY(act("actionAllowSync"));
      QCOMPARE(dlg.Rows()[6]->GetState(), Waiting);
      QVERIFY(ui_test::WaitSyncEnd(dlg));
    }
    QCOMPARE(dlg.Rows()[5]->GetState(), Excluded);
    QCOMPARE(dlg.Rows()[6]->GetState(), Synced);
    QCOMPARE(dlg.Rows()[3]->GetState(), Failed);
    QVERIFY2(dlg.StatusText().contains(QStringLiteral("失败 1 个，不同步 1 个")),
             qPrintable(dlg.StatusText()));

    // 同步所选: the barred game allowed and chosen alone.
    SelectRows(list, {5});
    QVERIFY(act("actionAllowSync"));
    QVERIFY(act("actionSyncSelected"));
    QVERIFY(ui_test::WaitSyncEnd(dlg));
    QCOMPARE(dlg.Rows()[5]->GetState(), Synced);
    QCOMPARE(dlg.Rows()[3]->GetState(), Failed);
    // 重试失败, once the obstacle is gone.
    std::filesystem::remove(m_drives->Dst(echo.folder));
    QVERIFY(act("actionRetryFailed"));
    QVERIFY(ui_test::WaitSyncEnd(dlg));
    QCOMPARE(dlg.Rows()[3]->GetState(), Synced);
    QVERIFY2(dlg.StatusText().startsWith(QStringLiteral("同步结束: 更新 1 个；")),
             qPrintable(dlg.StatusText()));
  }

  // Closing during a sync asks; a refusal changes nothing, a confirmation stops the
  // sync and ends the dialog.
  void closeWhileSyncing() {
    CPlexorDlg dlg;
    Scanned(dlg);
    const SyncDataPtr beta = dlg.Rows()[0];
    ui_test::SlowCalls slow(platform::SysOp::Write, 60);
    QTest::mouseClick(Find<QPushButton>(&dlg, "buttonSync"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(beta->GetState() == Syncing, 20000);

    CMessageBox::SetNextAnswer(QMessageBox::Cancel);
    QVERIFY(!dlg.close());
    QCOMPARE(CMessageBox::History().last().text, QStringLiteral("是否中止同步任务并退出？"));
    QCOMPARE(CMessageBox::History().last().title, QStringLiteral("退出同步工具"));
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.IsSyncing());

    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(Find<QPushButton>(&dlg, "buttonClose"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // The manager is gone: the game was cancelled and nothing copies any more.
    QCOMPARE(beta->GetState(), Cancelled);
    const uint64_t copied = beta->GetCopiedBytes();
    QTest::qWait(300);
    QCOMPARE(beta->GetCopiedBytes(), copied);
    // The games the run never started were cancelled with it (and logged so).
    QCOMPARE(dlg.Rows()[2]->GetState(), Cancelled);
  }

  // Closing during a scan waits for the scan and asks nothing.
  void closeWhileScanning() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    ui_test::TypeDrive(dlg, "comboSource", "S");
    ui_test::TypeDrive(dlg, "comboTarget", "T");
    ui_test::SlowCalls slow(platform::SysOp::Stat, 15);
    QTest::mouseClick(Find<CLinkLabel>(&dlg, "linkScan"), Qt::LeftButton);
    QVERIFY(Find<QWidget>(&dlg, "progressScan")->isVisible());
    QTest::mouseClick(Find<QPushButton>(&dlg, "buttonClose"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(CMessageBox::History().size(), 0);
  }
};

QTEST_MAIN(SyncTest)
#include "sync_test.moc"
