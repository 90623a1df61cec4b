// The main window without a sync: layout, hints, the depth field, the drive boxes, keys,
// remembered settings and closing. The drives are temporary folders; the scans find no
// games.
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QProgressBar>
#include <QtTest>

#include "support/game_drives.h"
#include "support/temp_dir.h"
#include "ui/CLinkLabel.h"
#include "support/game_fixture.h"
#include "ui/CPlexorDlg.h"
#include "ui/CUpDown.h"
#include "ui/MessageBox.h"
#include "ui_fixture.h"

using ui_test::Find;

class DialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testing_support::GameDrives> m_drives;
  std::unique_ptr<ui_test::TestSettings> m_settings;

  // Drives C, D and E on fresh folders.
  void MapDrives() {
    m_drives.reset();
    m_drives = std::make_unique<testing_support::GameDrives>(u"CDE");
  }

  static QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }

  // Opens the box's list (which refreshes it) and clicks the item `text`.
  static void Choose(QComboBox* box, const QString& text) {
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    QAbstractItemView* view = box->view();
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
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
    MapDrives();
  }
  void cleanup() { QCOMPARE(CMessageBox::PendingAnswers(), 0); }

  void initialState() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Quillon游戏同步工具"));
    // It can be minimised (the title then shows a run's progress) but not maximised.
    QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Find<QLabel>(&dlg, "labelSource")->text(), QStringLiteral("选择源盘符(&S):"));
    QCOMPARE(Find<QLabel>(&dlg, "labelDepth")->text(), QStringLiteral("目录深度(&D):"));
    QCOMPARE(Find<QLabel>(&dlg, "labelTarget")->text(), QStringLiteral("选择目标盘符(&T):"));
    auto* link = Find<CLinkLabel>(&dlg, "linkScan");
    QCOMPARE(link->text(), QStringLiteral("开始扫描(&R)"));
    QCOMPARE(link->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    auto* hint = Find<QLabel>(&dlg, "labelHint");
    QCOMPARE(hint->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(hint->isHidden());
    QVERIFY(Find<QLabel>(&dlg, "iconHint")->isHidden());
    QVERIFY(Find<QLabel>(&dlg, "labelSpeed")->isHidden());
    QVERIFY(Find<QProgressBar>(&dlg, "progressOverall")->isHidden());
    auto* sync = Find<QPushButton>(&dlg, "buttonSync");
    QCOMPARE(sync->text(), QStringLiteral("开始同步(&Y)"));
    QVERIFY(!sync->isEnabled());
    QVERIFY(sync->isDefault());
    QCOMPARE(Find<QPushButton>(&dlg, "buttonClose")->text(), QStringLiteral("关闭(&C)"));
    QCOMPARE(Find<QLineEdit>(&dlg, "editDepth")->text(), QStringLiteral("3"));
    auto* source = Find<QComboBox>(&dlg, "comboSource");
    QCOMPARE(source->count(), 0);
    QTRY_COMPARE(dlg.focusWidget(), source);

    auto* list = Find<QTableView>(&dlg, "listGames");
    QCOMPARE(list->model()->rowCount(), 0);
    QStringList titles;
    QList<int> widths;
    for (int c = 0; c < list->model()->columnCount(); ++c) {
      titles << list->model()->headerData(c, Qt::Horizontal).toString();
      widths << list->columnWidth(c);
    }
    QCOMPARE(titles, QStringList({"游戏ID", "游戏名", "源路径", "目标路径", "状态"}));
    // The last column takes the rest of the list's width.
    QCOMPARE(widths.mid(0, 4), QList<int>({50, 120, 160, 160}));
    QCOMPARE(list->horizontalHeader()->length(), list->viewport()->width());
    QVERIFY(widths[4] >= 100);
    QVERIFY(list->showGrid());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), -1);
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("minimum") << QSize(650, 400);
    QTest::newRow("wide") << QSize(1000, 700);
  }
  // At the least size and wider, every control shows whole, in its row, in order; the list
  // takes the room between; a wider window widens the name and path columns too.
  void layout() {
    QFETCH(QSize, size);
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.resize(size);
    QTRY_COMPARE(dlg.size(), size);
    const QRect r = dlg.rect().adjusted(12, 12, -12, -12);
    auto g = [&](const char* name) { return Find<QWidget>(&dlg, name)->geometry(); };
    // Whole: as wide as its text needs, and inside the window.
    for (const char* name : {"labelSource", "comboSource", "labelDepth", "editDepth", "spinDepth",
                             "labelTarget", "comboTarget", "linkScan", "buttonSync", "buttonClose"}) {
      QWidget* w = Find<QWidget>(&dlg, name);
      QVERIFY2(w->width() >= w->minimumSizeHint().width(), name);
      QVERIFY2(r.contains(w->geometry()), name);
    }
    auto* link = Find<CLinkLabel>(&dlg, "linkScan");
    QVERIFY(link->width() >= link->fontMetrics().horizontalAdvance(QStringLiteral("正在扫描 ...(R)")));
    // The top row left to right, the buttons bottom right.
    const char* row[] = {"labelSource", "comboSource", "labelDepth", "editDepth", "spinDepth",
                         "labelTarget", "comboTarget", "linkScan"};
    for (size_t i = 1; i < std::size(row); ++i)
      QVERIFY2(g(row[i]).left() > g(row[i - 1]).right(), row[i]);
    const QRect close = g("buttonClose"), sync = g("buttonSync");
    QCOMPARE(close.right(), r.right());
    QCOMPARE(close.bottom(), r.bottom());
    QVERIFY(sync.right() < close.left());
    QCOMPARE(sync.top(), close.top());
    const QRect list = g("listGames");
    QCOMPARE(list.left(), r.left());
    QCOMPARE(list.right(), r.right());
    QVERIFY(list.top() > g("comboSource").bottom());
    QVERIFY(list.bottom() < close.top());
    // The last column follows the window's width.
    auto* view = Find<QTableView>(&dlg, "listGames");
    QCOMPARE(view->horizontalHeader()->length(), view->viewport()->width());
  }

  void widerWindowWidensNameAndPaths() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.resize(700, 450);
    QTRY_COMPARE(dlg.width(), 700);
    auto* view = Find<QTableView>(&dlg, "listGames");
    QList<int> before;
    for (int c = 0; c < 5; ++c) before << view->columnWidth(c);
    dlg.resize(1100, 450);
    QTRY_COMPARE(dlg.width(), 1100);
    QCOMPARE(view->columnWidth(0), before[0]);
    for (int c = 1; c <= 3; ++c) QVERIFY2(view->columnWidth(c) > before[c] + 50, qPrintable(QString::number(c)));
  }

  void minimumSize() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.minimumSize(), QSize(650, 400));
    dlg.resize(300, 200);
    QVERIFY(dlg.width() >= 650 && dlg.height() >= 400);
  }

  // Each hint names the first thing missing and puts the focus there; the next valid
  // click hides it again.
  void scanHints() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* link = Find<CLinkLabel>(&dlg, "linkScan");
    auto* hint = Find<QLabel>(&dlg, "labelHint");
    auto* icon = Find<QLabel>(&dlg, "iconHint");
    auto* source = Find<QComboBox>(&dlg, "comboSource");
    auto* target = Find<QComboBox>(&dlg, "comboTarget");
    auto expectHint = [&](const QString& text, QComboBox* focus) {
      QTest::mouseClick(link, Qt::LeftButton);
      QCOMPARE(hint->text(), text);
      QVERIFY(hint->isVisible());
      QVERIFY(icon->isVisible());
      QTRY_COMPARE(dlg.focusWidget(), focus);
      QVERIFY(link->isEnabled());  // nothing else changed
      QVERIFY(Find<QTableView>(&dlg, "listGames")->isVisible());
    };
    expectHint("请选择源盘符！", source);
    ui_test::TypeDrive(dlg, "comboSource", "d");
    expectHint("请选择目标盘符！", target);
    // Both boxes cannot show the same letter by hand; a letter typed in lower case is
    // the same drive all the same, which the scan catches.
    target->setEditText("d");
    expectHint("源盘和目标盘不能相同！", source);

    ui_test::TypeDrive(dlg, "comboTarget", "E");
    QCOMPARE(source->currentText(), QStringLiteral("D"));
    QVERIFY(ui_test::ScanAndWait(dlg));
    QCOMPARE(Find<QTableView>(&dlg, "listGames")->model()->rowCount(), 0);
    // An empty scan says so, and the sync button stays off: there is nothing to sync.
    QCOMPARE(hint->text(), QStringLiteral("没有扫描到游戏，请检查源盘符和目录深度。"));
    QVERIFY(hint->isVisible());
    QVERIFY(icon->isVisible());
    QVERIFY(!Find<QPushButton>(&dlg, "buttonSync")->isEnabled());
    QCOMPARE(CMessageBox::History().size(), 0);
  }

  // The scan link is a Tab stop after the target box; Space, Enter and Return start the
  // scan. The empty list is no Tab stop: from the link the focus goes to the close button
  // (the sync button is off).
  void keyboardScan_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
  }
  void keyboardScan() {
    QFETCH(int, key);
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    ui_test::TypeDrive(dlg, "comboSource", "d");
    ui_test::TypeDrive(dlg, "comboTarget", "e");
    auto* target = Find<QComboBox>(&dlg, "comboTarget");
    auto* link = Find<CLinkLabel>(&dlg, "linkScan");
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(link, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), Find<QPushButton>(&dlg, "buttonClose"));

    link->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(link, static_cast<Qt::Key>(key));
    QCOMPARE(link->text(), QStringLiteral("正在扫描 ...(&R)"));
    QTRY_VERIFY_WITH_TIMEOUT(link->isEnabled() && !Find<QWidget>(&dlg, "progressScan")->isVisible(),
                             20000);
    QCOMPARE(Find<QLabel>(&dlg, "labelHint")->text(),
             QStringLiteral("没有扫描到游戏，请检查源盘符和目录深度。"));
  }

  // The drives, the depth, the window's size and the column widths of one run come back
  // in the next.
  void rememberedSettings() {
    {
      CPlexorDlg dlg;
      dlg.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dlg));
      ui_test::TypeDrive(dlg, "comboSource", "e");
      ui_test::TypeDrive(dlg, "comboTarget", "c");
      auto* edit = Find<QLineEdit>(&dlg, "editDepth");
      edit->selectAll();
      QTest::keyClicks(edit, "5");
      QVERIFY(ui_test::ScanAndWait(dlg));
      dlg.resize(900, 620);
      QTRY_COMPARE(dlg.size(), QSize(900, 620));
      Find<QTableView>(&dlg, "listGames")->horizontalHeader()->resizeSection(1, 230);
      QVERIFY(dlg.close());
    }
    CPlexorDlg again;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_COMPARE(Find<QComboBox>(&again, "comboSource")->currentText(), QStringLiteral("E"));
    QCOMPARE(Find<QComboBox>(&again, "comboTarget")->currentText(), QStringLiteral("C"));
    QCOMPARE(Find<QLineEdit>(&again, "editDepth")->text(), QStringLiteral("5"));
    QCOMPARE(again.size(), QSize(900, 620));
    auto* list = Find<QTableView>(&again, "listGames");
    QCOMPARE(list->columnWidth(1), 230);
    QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), -1);
    // Both remembered drives are there: the window scans at once (E holds no games).
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(&again, "labelHint")->text(),
                              QStringLiteral("没有扫描到游戏，请检查源盘符和目录深度。"), 20000);
    QCOMPARE(list->model()->rowCount(), 0);

    // A drive that is gone is not put back.
    m_settings->Clear();
    QSettings().setValue("window/source", "Q");
    QSettings().setValue("window/target", "E");
    CPlexorDlg third;
    third.show();
    QVERIFY(QTest::qWaitForWindowExposed(&third));
    // It says so, and nothing is scanned.
    QTRY_COMPARE(Find<QLabel>(&third, "labelHint")->text(),
                 QStringLiteral("上次选择的源盘 Q: 现在不存在，请重新选择。"));
    QCOMPARE(Find<QComboBox>(&third, "comboSource")->currentText(), QString());
    QCOMPARE(Find<QComboBox>(&third, "comboTarget")->currentText(), QStringLiteral("E"));
  }

  // Whatever reaches the depth field, typed or pasted, becomes a depth from 2 to 6.
  void depthClamp_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << "0" << "2";
    QTest::newRow("1") << "1" << "2";
    QTest::newRow("negative") << "-4" << "2";
    QTest::newRow("2") << "2" << "2";
    QTest::newRow("5") << "5" << "5";
    QTest::newRow("6") << "6" << "6";
    QTest::newRow("9") << "9" << "6";
    QTest::newRow("42") << "42" << "6";
    QTest::newRow("huge") << "99999999999" << "3";
    QTest::newRow("letters") << "ab" << "3";
    QTest::newRow("digits then letters") << "4x" << "3";
    QTest::newRow("leading zero kept") << "04" << "04";
    QTest::newRow("emptied") << "" << "3";
  }
  void depthClamp() {
    QFETCH(QString, input);
    QFETCH(QString, shown);
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* edit = Find<QLineEdit>(&dlg, "editDepth");
    edit->setFocus();
    edit->selectAll();
    // A paste replaces the selection in one change.
    if (input.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QApplication::clipboard()->setText(input);
      QTest::keySequence(edit, QKeySequence::Paste);
    }
    QCOMPARE(edit->text(), shown);
  }

  void depthTyping() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* edit = Find<QLineEdit>(&dlg, "editDepth");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    QCOMPARE(edit->text(), QStringLiteral("6"));
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);  // emptied: 3
    QCOMPARE(edit->text(), QStringLiteral("3"));
    QTest::keyClicks(edit, "5");  // "35" -> 6
    QCOMPARE(edit->text(), QStringLiteral("6"));

    // The arrows and the arrow keys step within 2 to 6.
    auto* spin = Find<CUpDown>(&dlg, "spinDepth");
    auto* up = spin->findChild<QToolButton*>("buttonUp");
    auto* down = spin->findChild<QToolButton*>("buttonDown");
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("6"));
    for (int i = 0; i < 6; ++i) QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("2"));
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->text(), QStringLiteral("4"));
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), QStringLiteral("3"));
  }

  // Typing into a drive box keeps one present, upper-case letter or nothing.
  void driveTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("present, lower case") << "d" << "D";
    QTest::newRow("present") << "E" << "E";
    QTest::newRow("absent") << "x" << "";
    QTest::newRow("second letter dropped") << "dz" << "D";
    QTest::newRow("digit") << "1" << "";
  }
  void driveTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* box = Find<QComboBox>(&dlg, "comboSource");
    QTest::keyClicks(box->lineEdit(), typed);
    QCOMPARE(box->currentText(), shown);
    // The first typed letter filled the box with the present drives, sorted.
    QCOMPARE(Items(box), QStringList({"C", "D", "E"}));
  }

  // The box changed last keeps the letter; the other one is emptied and gets the focus.
  void driveClash() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* source = Find<QComboBox>(&dlg, "comboSource");
    auto* target = Find<QComboBox>(&dlg, "comboTarget");
    Choose(source, "D");
    QCOMPARE(source->currentText(), QStringLiteral("D"));
    Choose(target, "D");  // chosen from the list
    QCOMPARE(target->currentText(), QStringLiteral("D"));
    QCOMPARE(source->currentText(), QString());
    QTRY_COMPARE(dlg.focusWidget(), source);
    // The hint says why the other box went empty.
    QCOMPARE(Find<QLabel>(&dlg, "labelHint")->text(),
             QStringLiteral("源盘和目标盘不能相同: D: 已用作目标盘，请重新选择源盘。"));
    QTest::keyClicks(source->lineEdit(), "d");  // typed
    QCOMPARE(source->currentText(), QStringLiteral("D"));
    QCOMPARE(target->currentText(), QString());
    QTRY_COMPARE(dlg.focusWidget(), target);
    Choose(target, "E");
    QCOMPARE(source->currentText(), QStringLiteral("D"));
    QCOMPARE(target->currentText(), QStringLiteral("E"));
  }

  // Opening a box's list drops drives that went away and adds new ones; the shown text
  // stays.
  void driveRefresh() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* box = Find<QComboBox>(&dlg, "comboTarget");
    QTest::keyClicks(box->lineEdit(), "e");
    QCOMPARE(Items(box), QStringList({"C", "D", "E"}));
    testing_support::TempDir more;
    testing_support::ScopedDrives changed({{u'C', m_drives->Drive(u'C')},
                                           {u'E', m_drives->Drive(u'E')},
                                           {u'B', more.path()},
                                           {u'Q', more.path()}});
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(Items(box), QStringList({"B", "C", "E", "Q"}));
    QCOMPARE(box->currentText(), QStringLiteral("E"));
    // The drop-down tells each letter's folder and room; the edit part keeps the letter.
    const QString line = box->view()->model()->index(1, 0).data(Qt::UserRole).toString();
    QVERIFY2(line.startsWith(QString::fromStdString(m_drives->Drive(u'C'))) &&
                 line.contains(QStringLiteral("可用 ")),
             qPrintable(line));
    box->hidePopup();
  }

  // Every control has its access key; F5 and Enter in an input scan; Tab leaves the list
  // in one step.
  void keyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Alt+S source") << int(Qt::Key_S) << "comboSource";
    QTest::newRow("Alt+D depth") << int(Qt::Key_D) << "editDepth";
    QTest::newRow("Alt+T target") << int(Qt::Key_T) << "comboTarget";
    QTest::newRow("Alt+L list") << int(Qt::Key_L) << "listGames";
  }
  void keyboard() {
    QFETCH(int, key);
    QFETCH(QString, focus);
    const std::string games = m_drives->Drive(u'D') + "/Games/Hero";
    testing_support::MakeGame(games, {{"a.bin", "hero"}}, 7);
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    ui_test::TypeDrive(dlg, "comboSource", "D");
    ui_test::TypeDrive(dlg, "comboTarget", "E");
    auto* link = Find<CLinkLabel>(&dlg, "linkScan");
    // F5 scans wherever the focus is.
    QTest::keyClick(&dlg, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(link->isEnabled() && dlg.Rows().size() == 1, 20000);
    QTest::keyClick(&dlg, static_cast<Qt::Key>(key), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget()->objectName().isEmpty()
                     ? QApplication::focusWidget()->parentWidget()->objectName()
                     : QApplication::focusWidget()->objectName(),
                 focus);
    // Alt+R clicks the scan link.
    QTest::keyClick(&dlg, Qt::Key_R, Qt::AltModifier);
    QVERIFY(!link->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(link->isEnabled(), 20000);
    // From the list, one Tab reaches the sync button (the list does not move cell by cell).
    auto* list = Find<QTableView>(&dlg, "listGames");
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), Find<QPushButton>(&dlg, "buttonSync"));
  }

  void escapeDoesNotClose() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(Find<QLineEdit>(&dlg, "editDepth"), Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(dlg.isVisible());
    QCOMPARE(CMessageBox::History().size(), 0);
  }

  // Idle, the close button and the window's close box end the dialog without a question.
  void closeWhenIdle_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("close button") << true;
    QTest::newRow("close box") << false;
  }
  void closeWhenIdle() {
    QFETCH(bool, byButton);
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    if (byButton) {
      QTest::mouseClick(Find<QPushButton>(&dlg, "buttonClose"), Qt::LeftButton);
    } else {
      QVERIFY(dlg.close());
    }
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(CMessageBox::History().size(), 0);
  }

  // The depth's data exchange refuses what the field cannot hold (reachable only if the
  // field's correction is bypassed) with the standard message.
  void depthValidation() {
    CPlexorDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* edit = Find<QLineEdit>(&dlg, "editDepth");
    {
      const QSignalBlocker blocker(edit);  // bypass the correction
      edit->setText("8");
    }
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(Find<CLinkLabel>(&dlg, "linkScan"), Qt::LeftButton);
    QCOMPARE(CMessageBox::History().size(), 1);
    QCOMPARE(CMessageBox::History()[0].text, QStringLiteral("请输入一个 2 至 6 之间的整数。"));
    QTRY_COMPARE(dlg.focusWidget(), edit);
    QVERIFY(Find<QLabel>(&dlg, "labelHint")->isHidden());
    QCOMPARE(Find<CLinkLabel>(&dlg, "linkScan")->text(), QStringLiteral("开始扫描(&R)"));
  }
};

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
