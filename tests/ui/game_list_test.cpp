// The game list's model, its orderings and the state cell's painting, without a window.
#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtTest>

#include "ui/CGameListDelegate.h"
#include "ui/CGameListModel.h"
#include "present/row_comparators.h"

// Builds rows in known states with small helpers, passes them to CellText, CGameListModel,
// RowComparators and CGameListDelegate, and compares the results with literal values. A method
// ending in _data fills a table of named columns; Qt Test then runs the method of the same name
// once per table row, and QFETCH reads the columns back by name and type. The metatype declaration
// lets a row pointer be such a column. The model works on a vector that the test owns and keeps
// changing, so that vector must outlive the model, and Reset follows a change in the number of
// rows.
Q_DECLARE_METATYPE(SyncDataPtr)

namespace {

// The paths are derived from the name: "Hero" gives S:\Games\Hero and T:\Games\Hero. Tests that
// need paths and names to disagree construct SyncData directly.
SyncDataPtr Row(uint32_t id, std::u16string name, SyncState state = Waiting) {
  auto row = std::make_shared<SyncData>(id, name, u"S:\\Games\\" + name, u"T:\\Games\\" + name);
  row->SetState(state);
  return row;
}

// The percentage comes from the two byte counts: 50 of 200 reads as 25. The copied count is
// narrowed to 32 bits here, so keep it below 2^32; the total is not narrowed.
SyncDataPtr Copying(uint32_t id, uint64_t copied, uint64_t total) {
  auto row = Row(id, u"g");
  row->SetTotalBytes(total);
  row->AddCopied(static_cast<uint32_t>(copied));
  row->SetState(Syncing);
  return row;
}

// The text is stored with its line breaks, so that tidying it up is left to CellText, which is
// what the table checks.
SyncDataPtr FailedWith(uint32_t id, std::u16string text) {
  auto row = Row(id, u"g");
  row->SetState(Failed);
  row->SetErrorText(text);
  return row;
}

// A total of 0 means that no percentage is known yet; 3 of 4 reads as 75.
SyncDataPtr ComparingAt(uint32_t id, uint64_t done, uint64_t total) {
  auto row = Row(id, u"g", Comparing);
  row->SetCompareProgress(done, total);
  return row;
}

SyncDataPtr WithWarning(SyncState state, std::u16string warning) {
  auto row = Row(1, u"g", state);
  row->SetWarningText(warning);
  return row;
}

// The two damage figures differ on purpose: Repaired(2) passes 6 and 2, and the cell must name 2,
// the second one. With 0 files the verify flag alone selects the "nothing damaged" wording.
SyncDataPtr Repaired(uint64_t files) {
  auto row = Row(1, u"g");
  row->SetVerify(true);
  row->SetDamage(files * 3, files);
  row->SetState(Synced);
  return row;
}

// An empty row is listed as 0, so give real rows other ids when comparing orders.
std::vector<uint32_t> Ids(const std::vector<SyncDataPtr>& rows) {
  std::vector<uint32_t> ids;
  for (const auto& r : rows) ids.push_back(r ? r->game_id : 0);
  return ids;
}

}  // namespace

class GameListTest : public QObject {
  Q_OBJECT

 private slots:
  // Any warning fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void cellTexts_data() {
    QTest::addColumn<SyncDataPtr>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    auto plain = Row(7, u"Hero");
    QTest::newRow("id") << plain << 0 << "7";
    // 3000000000 does not fit a signed 32-bit integer; formatted as one it would read -1294967296.
    QTest::newRow("id above 2^31 reads unsigned") << Row(3000000000u, u"x") << 0 << "3000000000";
    QTest::newRow("name") << plain << 1 << "Hero";
    QTest::newRow("source") << plain << 2 << "S:\\Games\\Hero";
    QTest::newRow("target") << plain << 3 << "T:\\Games\\Hero";
    // Column 5 is one past the last. CellText answers with an empty text, and the tooltip check in
    // cellTexts is skipped for it.
    QTest::newRow("unknown column") << plain << 5 << "";
    QTest::newRow("empty row") << SyncDataPtr() << 1 << "";
    QTest::newRow("excluded") << Row(1, u"a", Excluded) << 4 << "不同步";
    QTest::newRow("waiting") << Row(1, u"a", Waiting) << 4 << "等待同步";
    QTest::newRow("comparing") << Row(1, u"a", Comparing) << 4 << "正在对比";
    // 0 of 0 gives the bare wording without a percentage, while 5 of 5 below gives 100%.
    QTest::newRow("comparing, nothing known") << ComparingAt(1, 0, 0) << 4 << "正在对比";
    QTest::newRow("comparing 37%") << ComparingAt(1, 37, 100) << 4 << "正在对比 37%";
    QTest::newRow("comparing done") << ComparingAt(1, 5, 5) << 4 << "正在对比 100%";
    QTest::newRow("syncing") << Copying(1, 37, 100) << 4 << "正在同步 37%";
    QTest::newRow("cancelled") << Row(1, u"a", Cancelled) << 4 << "取消同步";
    QTest::newRow("failed") << FailedWith(1, u"磁盘空间不足") << 4 << "同步失败(磁盘空间不足)";
    // The parentheses stay even when there is no text to put in them.
    QTest::newRow("failed, no text") << Row(1, u"a", Failed) << 4 << "同步失败()";
    // The system's texts end in "\r\n"; breaks inside become spaces.
    QTest::newRow("failed, system text")
        << FailedWith(1, u"拒绝访问。\r\n") << 4 << "同步失败(拒绝访问。)";
    // The inner "\r\n" becomes a single space, not two, and the final "\n" is dropped.
    QTest::newRow("failed, two lines")
        << FailedWith(1, u"T:\\g\\a.bin\r\n拒绝访问。\n") << 4 << "同步失败(T:\\g\\a.bin 拒绝访问。)";
    QTest::newRow("synced with a warning")
        << WithWarning(Synced, u"目标不能保存属性 H\r\n") << 4 << "已最新（警告: 目标不能保存属性 H）";
    QTest::newRow("cancelled keeps its warning")
        << WithWarning(Cancelled, u"w") << 4 << "取消同步（警告: w）";
    QTest::newRow("repaired") << Repaired(2) << 4 << "已最新（已修复 2 个文件）";
    QTest::newRow("verified, nothing damaged") << Repaired(0) << 4 << "已最新（校验无误）";
    // Having copied all bytes does not end a game: the state is still Syncing, so the wording
    // stays that of a running copy, at 100%.
    QTest::newRow("synced by this run") << Copying(1, 2048, 2048) << 4 << "正在同步 100%";
    // The verify flag changes only the wording of a running state, not its percentage. An argument
    // other than Syncing yields a comparing row.
    auto verifying = [](SyncState state) {
      auto row = state == Syncing ? Copying(1, 30, 100) : ComparingAt(1, 12, 100);
      row->SetVerify(true);
      return row;
    };
    QTest::newRow("verifying") << verifying(Comparing) << 4 << "正在校验 12%";
    QTest::newRow("repairing") << verifying(Syncing) << 4 << "正在修复 30%";
    QTest::newRow("synced") << Row(1, u"a", Synced) << 4 << "已最新";
    QTest::newRow("up to date") << Row(1, u"a", UpToDate) << 4 << "已最新";
    QTest::newRow("unknown state") << Row(1, u"a", static_cast<SyncState>(9)) << 4 << "";
  }
  void cellTexts() {
    QFETCH(SyncDataPtr, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdU16String(CellText(row, column)), text);
    // The tooltip is the same whole text (the delegate decides whether to show it).
    const std::vector<SyncDataPtr> rows{row};
    CGameListModel model(rows);
    // The model has no cell for the unknown column, so only CellText is checked there.
    if (column < model.columnCount())
      QCOMPARE(model.index(0, column).data(Qt::ToolTipRole).toString(), text);
  }

  void modelRolesAndStructure() {
    std::vector<SyncDataPtr> rows;
    CGameListModel model(rows);
    // Attached while the list is still empty, so the tester follows both resets below and reports
    // a broken model rule as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 5);
    QStringList titles;
    for (int c = 0; c < 5; ++c) titles << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({"游戏ID", "游戏名", "源路径", "目标路径", "状态"}));

    rows = {Row(3, u"c"), FailedWith(1, u"e"), Copying(2, 50, 200)};
    // The vector was replaced behind the model's back; Reset is what tells the tester, and any
    // view, to drop the old row count.
    model.Reset();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QVERIFY(!model.index(1, 1).data(Qt::ForegroundRole).isValid());  // only the state cell
    QVERIFY(!model.index(0, 4).data(Qt::ForegroundRole).isValid());
    QCOMPARE(model.index(2, 4).data(CGameListModel::StateRole).toInt(), int(Syncing));
    // 50 of 200 bytes copied.
    QCOMPARE(model.index(2, 4).data(CGameListModel::PercentRole).toInt(), 25);
    QVERIFY(model.index(2, 4).data(CGameListModel::BarRole).toBool());
    QVERIFY(!model.index(0, 4).data(CGameListModel::BarRole).toBool());
    // A comparison reports its own percentage for the bar.
    rows[2] = ComparingAt(2, 3, 4);
    // No Reset is needed after swapping a row in place: the row count is unchanged and data()
    // reads the vector when asked.
    QCOMPARE(model.index(2, 4).data(CGameListModel::PercentRole).toInt(), 75);
    QVERIFY(model.index(2, 4).data(CGameListModel::BarRole).toBool());
    rows = {};
    model.Reset();
    QCOMPARE(model.rowCount(), 0);
  }

  // The rows the window is told of get one notice each, for the whole row; rows outside
  // the list none.
  void changeNotices() {
    std::vector<SyncDataPtr> rows{Row(1, u"a"), Row(2, u"b"), Row(3, u"c")};
    CGameListModel model(rows);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // With three rows, 7 and -1 fall outside the list, which leaves two notices, in the order
    // given: row 2, then row 0.
    model.RowsChanged({2, 0, 7, -1});
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed[0][0].toModelIndex(), model.index(2, 0));
    // The second signal argument is the bottom-right corner; the last column there makes the
    // notice cover the whole row.
    QCOMPARE(changed[0][1].toModelIndex(), model.index(2, ColumnCount - 1));
    QCOMPARE(changed[1][0].toModelIndex(), model.index(0, 0));
  }

  // Every entry of the table: which of two rows goes first.
  void comparatorTable_data() {
    // Entries come in pairs, even ascending and odd descending. For the first ten, the entry is
    // twice the column plus one if descending: the target path, column 3, has 6 and 7. Entries 10
    // to 13 compare percentage and error text. Two false results mean a tie.
    QTest::addColumn<int>("entry");
    QTest::addColumn<SyncDataPtr>("a");
    QTest::addColumn<SyncDataPtr>("b");
    QTest::addColumn<bool>("aFirst");
    QTest::addColumn<bool>("bFirst");
    // As a signed number 0x80000000 would be negative and sort before 5.
    const auto big = Row(0x80000000u, u"x");
    const auto small = Row(5, u"x");
    QTest::newRow("0 id unsigned") << 0 << small << big << true << false;
    QTest::newRow("1 id descending") << 1 << small << big << false << true;
    QTest::newRow("0 equal ids") << 0 << Row(5, u"a") << Row(5, u"b") << false << false;
    // 'Z' (0x5A) is below 'a' (0x61), so a comparison that ignored case would give the opposite
    // result.
    QTest::newRow("2 case counts") << 2 << Row(1, u"Zeta") << Row(2, u"alpha") << true << false;
    QTest::newRow("2 prefix smaller") << 2 << Row(1, u"ab") << Row(2, u"abc") << true << false;
    // Code units, not code points: U+1F600 is D83D DE00 and sorts before U+FF21.
    QTest::newRow("2 code units") << 2 << Row(1, u"\U0001F600") << Row(2, u"\uFF21") << true
                                  << false;
    QTest::newRow("3 name descending") << 3 << Row(1, u"ab") << Row(2, u"abc") << false << true;
    {
      // Sources and targets run in opposite orders, so a comparator reading the wrong path fails.
      auto a = std::make_shared<SyncData>(1, u"n", u"S:\\A", u"T:\\Z");
      auto b = std::make_shared<SyncData>(2, u"n", u"S:\\B", u"T:\\Y");
      QTest::newRow("4 source") << 4 << a << b << true << false;
      QTest::newRow("5 source descending") << 5 << a << b << false << true;
      QTest::newRow("6 target") << 6 << a << b << false << true;
      QTest::newRow("7 target descending") << 7 << a << b << true << false;
    }
    // Excluded is -1 and Waiting 0; compared unsigned, Excluded would come last.
    QTest::newRow("8 state signed") << 8 << Row(1, u"a", Excluded) << Row(2, u"a", Waiting)
                                    << true << false;
    QTest::newRow("9 state descending") << 9 << Row(1, u"a", Excluded) << Row(2, u"a", UpToDate)
                                        << false << true;
    QTest::newRow("10 percent") << 10 << Copying(1, 10, 100) << Copying(2, 90, 100) << true
                                << false;
    QTest::newRow("11 percent descending") << 11 << Copying(1, 10, 100) << Copying(2, 90, 100)
                                           << false << true;
    QTest::newRow("12 error text") << 12 << FailedWith(1, u"a") << FailedWith(2, u"b") << true
                                   << false;
    QTest::newRow("13 error text descending") << 13 << FailedWith(1, u"a") << FailedWith(2, u"b")
                                              << false << true;
    // An empty row goes first in the descending entries 5, 9 and 13 too: reversing the direction
    // does not move it to the end.
    for (int entry : {0, 5, 9, 13}) {
      QTest::addRow("%d empty row first", entry) << entry << SyncDataPtr() << small << true << false;
      QTest::addRow("%d two empty rows equal", entry)
          << entry << SyncDataPtr() << SyncDataPtr() << false << false;
    }
  }
  // The comparators take keys, not rows, and MakeKey must accept an empty row as well. Asking in
  // both directions tells a tie from "goes after".
  void comparatorTable() {
    QFETCH(int, entry);
    QFETCH(SyncDataPtr, a);
    QFETCH(SyncDataPtr, b);
    QFETCH(bool, aFirst);
    QFETCH(bool, bFirst);
    const auto& less = RowComparators::Entry(entry);
    const auto ka = RowComparators::MakeKey(a);
    const auto kb = RowComparators::MakeKey(b);
    QCOMPARE(less(ka, kb), aFirst);
    QCOMPARE(less(kb, ka), bFirst);
  }

  // The state column: states first, then percentage among Syncing rows and error text
  // among Failed rows, in the same direction; every other tie keeps its order.
  void stateColumnSort() {
    // Descending, the Failed rows 3 ("b") and 6 ("a") are ordered by text and the Syncing rows 5
    // (70%) and 2 (30%) by percentage. The pairs 4, 10 and 1, 7 tie and keep their input order
    // both ways, so the ascending result is not simply the descending one reversed.
    std::vector<SyncDataPtr> rows = {
        Row(1, u"a", Waiting),      Copying(2, 30, 100), FailedWith(3, u"b"),
        Row(4, u"a", Synced),       Copying(5, 70, 100), FailedWith(6, u"a"),
        Row(7, u"a", Waiting),      Row(8, u"a", UpToDate), Row(9, u"a", Excluded),
        Row(10, u"a", Synced),
    };
    auto descending = rows;
    RowComparators::StableSort(descending, 4, true);
    QCOMPARE(Ids(descending), (std::vector<uint32_t>{8, 4, 10, 3, 6, 5, 2, 1, 7, 9}));
    auto ascending = rows;
    RowComparators::StableSort(ascending, 4, false);
    QCOMPARE(Ids(ascending), (std::vector<uint32_t>{9, 1, 7, 2, 5, 6, 3, 4, 10, 8}));
    // Outside the columns: untouched.
    auto same = rows;
    RowComparators::StableSort(same, 5, false);
    QCOMPARE(Ids(same), Ids(rows));
  }

  void sortIsStable() {
    std::vector<SyncDataPtr> rows;
    // Forty rows share two names, leaving twenty ties per name to expose an unstable sort.
    for (uint32_t id = 1; id <= 40; ++id) rows.push_back(Row(id, id % 2 ? u"odd" : u"even"));
    RowComparators::StableSort(rows, 1, false);
    std::vector<uint32_t> expected;
    for (uint32_t id = 2; id <= 40; id += 2) expected.push_back(id);
    for (uint32_t id = 1; id <= 40; id += 2) expected.push_back(id);
    QCOMPARE(Ids(rows), expected);
    RowComparators::StableSort(rows, 1, true);  // descending keeps ties in order too
    // The second sort starts from the first one's result, so only the two halves of twenty swap
    // places; within each, ids still rise.
    std::vector<uint32_t> flipped(expected.begin() + 20, expected.end());
    flipped.insert(flipped.end(), expected.begin(), expected.begin() + 20);
    QCOMPARE(Ids(rows), flipped);
  }

  // The state cell of a game being copied: the bar in the highlight colour over the
  // copied part, white elsewhere; the text black over white and highlight-text over the bar.
  void progressCell_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("selected");
    QTest::newRow("0%") << 0 << false;
    QTest::newRow("10%") << 10 << false;
    QTest::newRow("100%") << 100 << false;
    QTest::newRow("10% selected") << 10 << true;
  }
  void progressCell() {
    QFETCH(int, percent);
    QFETCH(bool, selected);
    // With a total of 100, the bytes copied are the percentage.
    const std::vector<SyncDataPtr> rows{Copying(1, static_cast<uint64_t>(percent), 100)};
    CGameListModel model(rows);
    CGameListDelegate delegate;
    // At 200 pixels wide, one percent is two pixels, so no rounding enters the unselected cases.
    QImage image(200, 24, QImage::Format_RGB32);
    // Magenta is not a colour the cell uses, so a pixel still showing it was not painted.
    image.fill(Qt::magenta);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.font = QFont();
    // Fixed palette colours keep the exact pixel comparisons below independent of the desktop's
    // theme.
    option.palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 120, 215));
    option.palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(255, 255, 255));
    if (selected) option.state |= QStyle::State_Selected;
    {
      // The inner scope ends the painter before the image is read.
      QPainter painter(&image);
      delegate.paint(&painter, option, model.index(0, 4));
    }
    // A selected row keeps a margin of its selection colour around the cell's own white box,
    // so the bar (in the same colour) still shows where it ends.
    const QRect cell = selected ? image.rect().adjusted(2, 2, -2, -2) : image.rect();
    // The first x to the right of the bar. Selected at 10%, the box is 196 wide and starts at 2:
    // 19.6 rounds to 20, giving 22.
    const int bar = cell.left() + CGameListDelegate::BarWidth(percent, cell.width());
    if (!selected) QCOMPARE(bar, percent * 2);
    int black = 0, whiteOnBar = 0, highlight = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        QVERIFY2(c != QColor(Qt::magenta), "the whole cell is painted");
        if (c == QColor(0, 120, 215)) {
          ++highlight;
          // The margin of a selected row has the same colour, so pixels outside the cell's box are
          // exempt.
          QVERIFY2(x < bar || !cell.contains(x, y), "the highlight colour stays inside the bar");
        }
        if (c == QColor(Qt::black)) {
          ++black;
          QVERIFY2(x >= bar, "black text only outside the bar");
        }
        // White left of the bar's end can only be text, since the bar itself is in the highlight
        // colour. Blended edge pixels of the letters match none of the counted colours.
        if (c == QColor(Qt::white) && x < bar) ++whiteOnBar;
      }
    }
    // Inside the cell: bar colour on the left when copied, white on the right unless complete.
    const QPoint in(cell.left() + 1, cell.center().y());
    const QPoint end(cell.right() - 1, cell.center().y());
    QCOMPARE(image.pixelColor(in), percent > 0 ? QColor(0, 120, 215) : QColor(Qt::white));
    QCOMPARE(image.pixelColor(end), percent == 100 ? QColor(0, 120, 215) : QColor(Qt::white));
    if (selected) QCOMPARE(image.pixelColor(0, 0), QColor(0, 120, 215));
    if (percent == 0) QVERIFY(highlight == 0 && black > 0);
    if (percent == 100) QVERIFY(black == 0 && whiteOnBar > 0);
    if (percent == 10) QVERIFY(black > 0 && whiteOnBar > 0);  // the text spans both parts
  }

  void barWidthRounds() {
    QCOMPARE(CGameListDelegate::BarWidth(1, 140), 1);    // 1.4 -> 1
    QCOMPARE(CGameListDelegate::BarWidth(37, 140), 52);  // 51.8 -> 52
    // Percentages above 100 are capped at the full width; uncapped, 255% of 140 would be 357.
    QCOMPARE(CGameListDelegate::BarWidth(255, 140), 140);
    QCOMPARE(CGameListDelegate::BarWidth(0, 140), 0);
  }
};

// The delegate's painting uses fonts and styles, which need the application object this macro
// creates. The moc include has to follow the class, because its Q_OBJECT sits in a source file
// rather than a header.
QTEST_MAIN(GameListTest)
#include "game_list_test.moc"
