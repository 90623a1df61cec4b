#include "ui/CPlexorDlg.h"

#include <QApplication>
#include <QLocale>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <set>

#include <spdlog/spdlog.h>

#include "game/batch_status.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "scan/folder_scan.h"
#include "sync/sync_mgr.h"
#include "ui/CDriveComboBox.h"
#include "ui/CFailureDetailsDlg.h"
#include "ui/CGameListDelegate.h"
#include "ui/CGameListModel.h"
#include "ui/CGameListView.h"
#include "ui/CLinkLabel.h"
#include "ui/CUpDown.h"
#include "ui/MessageBox.h"

namespace {

constexpr int kMinDepth = 2;
constexpr int kMaxDepth = 6;
constexpr int kDefaultDepth = 3;
constexpr int kMargin = 12;
constexpr int kBandHeight = 32;
constexpr int kProgressMaximum = 10000;
constexpr int kScanPollMs = 100;
constexpr int kSyncPollMs = 200;

const char* const kScanText = "开始扫描";
const char* const kScanningText = "正在扫描 ...";
const char* const kStartSyncText = "开始同步";
const char* const kStopSyncText = "停止同步";
constexpr double kMiB = 1024.0 * 1024.0;

// The list's column widths in pixels but the last, which takes what is left.
constexpr int kColumnWidths[CGameListModel::ColumnCount - 1] = {50, 120, 160, 160};

QString SpeedText(double bytesPerSecond) {
  return QString::asprintf("同步速度: %.2f MiB/s", bytesPerSecond / kMiB);
}

QString Bytes(uint64_t bytes) {
  return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1,
                                         QLocale::DataSizeIecFormat);
}

// mm:ss, or h:mm:ss from an hour on; "--:--" when unknown.
QString Duration(double seconds) {
  if (seconds < 0 || seconds > 360000) return QStringLiteral("--:--");
  const auto s = static_cast<unsigned>(seconds + 0.5);
  if (s >= 3600) return QString::asprintf("%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  return QString::asprintf("%02u:%02u", s / 60, s % 60);
}

// A game that can still be barred: it has not ended.
bool CanForbid(int32_t state) { return state >= Waiting && state <= Cancelled; }
// A game that verify-and-repair can take: present on the list and not running.
bool CanVerify(int32_t state) {
  return state == Waiting || state == Cancelled || state == Failed || state == Synced ||
         state == UpToDate;
}

// Why a scan found nothing: a drive that is not there (gone, or another disk in its
// place) is named; otherwise the source's letter or the depth is the likely cause.
QString EmptyScanHint(const QString& source, const QString& target) {
  const std::set<char16_t> present = DriveLetters();
  for (const auto& [letter, what] : {std::pair{source, "源盘"}, std::pair{target, "目标盘"}}) {
    if (letter.isEmpty() || present.count(letter.at(0).toUpper().unicode()) != 0) continue;
    return QStringLiteral("%1 %2: 不存在或已换成另一块磁盘，请检查盘符。")
        .arg(QString::fromUtf8(what), letter.left(1).toUpper());
  }
  return QStringLiteral("没有扫描到游戏，请检查源盘符和目录深度。");
}

// The letters of the drives present now, as one-letter texts.
QStringList PresentDriveLetters() {
  QStringList letters;
  for (char16_t letter : DriveLetters()) letters.append(QString(QChar(letter)));
  return letters;
}

void MoveKeepingSize(QWidget* widget, int left, int top) {
  if (widget) widget->move(left, top);
}

int CentreTop(const QRect& on, int height) {
  return (on.top() + on.bottom() + 1) / 2 - height / 2;
}

}  // namespace

CPlexorDlg::CPlexorDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CPlexorDlg");
  setWindowTitle(QStringLiteral("Quillon游戏同步工具"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (!QApplication::windowIcon().isNull()) setWindowIcon(QApplication::windowIcon());
  setMinimumSize(650, 400);

  CreateControls();

  m_scanTimer = new QTimer(this);
  m_scanTimer->setInterval(kScanPollMs);
  connect(m_scanTimer, &QTimer::timeout, this, [this] {
    if (PollScan()) m_scanTimer->stop();
  });
  m_syncTimer = new QTimer(this);
  m_syncTimer->setInterval(kSyncPollMs);
  connect(m_syncTimer, &QTimer::timeout, this, [this] {
    if (PollSync()) m_syncTimer->stop();
  });

  resize(DialogUnits(449, 256).expandedTo(minimumSize()));
  RestoreSettings();
  LayoutControls();
  ShowHint(QString());
  TakeOverOldBarredGames();
  UpdateSyncButton();
  m_cbSource->setFocus();
}

void CPlexorDlg::TakeOverOldBarredGames() {
  const std::optional<std::set<uint32_t>> old = m_settings.OldBarredGames();
  if (!old) return;
  const BarredEdit edit = m_barred.Edit(*old, {});
  if (!edit.saved) {
    // They stay in the settings for the next start, and are barred meanwhile all the same.
    m_unsaved.insert(old->begin(), old->end());
    spdlog::warn("{}", platform::ToUtf8(edit.problem));
    ShowHint(QString::fromStdU16String(edit.problem));
    return;
  }
  m_settings.DropOldBarredGames();
  spdlog::info("{} barred games taken over from the settings into {}", old->size(),
               m_barred.path());
}

std::set<uint32_t> CPlexorDlg::ReadBarredIds(QString& problem) {
  BarredRead read = m_barred.Read();
  problem = QString::fromStdU16String(read.problem);
  if (!read.problem.empty()) spdlog::warn("{}", platform::ToUtf8(read.problem));
  read.ids.insert(m_unsaved.begin(), m_unsaved.end());
  return read.ids;
}

void CPlexorDlg::EditBarredList(const std::set<uint32_t>& ids, bool bar) {
  if (ids.empty()) return;
  const BarredEdit edit = bar ? m_barred.Edit(ids, {}) : m_barred.Edit({}, ids);
  for (uint32_t id : ids) {
    // A bar that could not be saved still holds in this window.
    if (bar && !edit.saved)
      m_unsaved.insert(id);
    else
      m_unsaved.erase(id);
  }
  if (!edit.problem.empty()) {
    spdlog::warn("{}", platform::ToUtf8(edit.problem));
    ShowHint(QString::fromStdU16String(edit.problem));
  }
}

void CPlexorDlg::RestoreSettings() {
  const QStringList present = PresentDriveLetters();
  for (auto [box, letter] : {std::pair{m_cbSource, m_settings.SourceDrive()},
                             std::pair{m_cbTarget, m_settings.TargetDrive()}}) {
    if (letter.isEmpty() || !present.contains(letter)) continue;
    RefreshDriveLetters(box);
    box->setEditText(letter);
  }
  const int depth = m_settings.Depth();
  if (depth >= kMinDepth && depth <= kMaxDepth) m_edDepth->setText(QString::number(depth));
  if (!m_settings.Geometry().isEmpty()) restoreGeometry(m_settings.Geometry());
  if (!m_settings.ColumnState().isEmpty())
    m_list->horizontalHeader()->restoreState(m_settings.ColumnState());
  // The remembered state carries no sort: a new scan comes in id order.
  ClearSortMarks();
}

void CPlexorDlg::SaveWindowState() {
  m_settings.SetWindowState(saveGeometry(), m_list->horizontalHeader()->saveState());
}

void CPlexorDlg::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  spdlog::info("window brought to the front at the request of another start");
}

CPlexorDlg::~CPlexorDlg() { Shutdown(); }

void CPlexorDlg::Shutdown() {
  // Hiding moves the focus out of the inputs, and a drive box then reports the letter it
  // holds (activated): here, not from ~QDialog's own hide, when this dialog's members
  // are gone.
  hide();
  m_scanTimer->stop();
  m_syncTimer->stop();
  m_syncMgr.reset();
  m_scanWorker.Stop();
  m_scan.reset();
}

const std::vector<SyncDataPtr>& CPlexorDlg::Rows() const { return m_model->Rows(); }

QSize CPlexorDlg::DialogUnits(int width, int height) const {
  // The dialog base units of the window's font: average width of the Latin letters and
  // the line height; a dialog unit is a quarter of the first and an eighth of the second.
  const QFontMetrics metrics(font());
  const int averageWidth =
      (metrics.horizontalAdvance(QStringLiteral(
           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  const int baseHeight = metrics.height();
  return QSize((width * averageWidth + 2) / 4, (height * baseHeight + 4) / 8);
}

void CPlexorDlg::CreateControls() {
  // A static text gets its template size, widened to its text where the font needs more.
  auto makeLabel = [this](const char* name, const QString& text, int w, int h) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->resize(DialogUnits(w, h).expandedTo(label->sizeHint()));
    return label;
  };

  m_lbSource = makeLabel("labelSource", QStringLiteral("选择源盘符:"), 44, 8);
  m_cbSource = new CDriveComboBox(this);
  m_cbSource->setObjectName("comboSource");
  m_lbDepth = makeLabel("labelDepth", QStringLiteral("目录深度:"), 36, 8);
  m_edDepth = new QLineEdit(QString::number(m_nDepth), this);
  m_edDepth->setObjectName("editDepth");
  m_spinDepth = new CUpDown(this);
  m_spinDepth->setObjectName("spinDepth");
  m_lbTarget = makeLabel("labelTarget", QStringLiteral("选择目标盘符:"), 52, 8);
  m_cbTarget = new CDriveComboBox(this);
  m_cbTarget->setObjectName("comboTarget");
  m_scanLink = new CLinkLabel(QString::fromUtf8(kScanText), this);
  m_scanLink->setObjectName("linkScan");
  // Wide enough for the longer text it shows while scanning.
  m_scanLink->resize(DialogUnits(57, 8).expandedTo(QSize(
      m_scanLink->fontMetrics().horizontalAdvance(QString::fromUtf8(kScanningText)) + 4,
      m_scanLink->sizeHint().height())));

  m_list = new CGameListView(this);
  m_list->setObjectName("listGames");
  m_model = new CGameListModel(this);
  m_list->setModel(m_model);
  m_list->setItemDelegate(new CGameListDelegate(m_list));
  // The last column stretches over the rest; its own width would be its least one.
  for (int c = 0; c + 1 < CGameListModel::ColumnCount; ++c)
    m_list->setColumnWidth(c, kColumnWidths[c]);
  m_list->setFocusPolicy(Qt::NoFocus);  // empty until a scan fills it

  m_btnSync = new QPushButton(QString::fromUtf8(kStartSyncText), this);
  m_btnSync->setObjectName("buttonSync");
  m_btnSync->setDefault(true);
  m_btnSync->setEnabled(false);
  m_btnClose = new QPushButton(QStringLiteral("关闭"), this);
  m_btnClose->setObjectName("buttonClose");
  m_btnClose->setAutoDefault(false);
  const QSize buttonSize = DialogUnits(50, 14).expandedTo(m_btnSync->sizeHint());
  m_btnSync->resize(buttonSize);
  m_btnClose->resize(buttonSize);

  m_stSpeed = makeLabel("labelSpeed", SpeedText(0), 97, 8);
  // Wide enough for a four-digit speed.
  const int speedWidth =
      m_stSpeed->fontMetrics().horizontalAdvance(SpeedText(9999.99 * kMiB)) + 4;
  m_stSpeed->resize(std::max(m_stSpeed->width(), speedWidth), m_stSpeed->height());
  m_stSpeed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_stSpeed->hide();
  m_stHint = makeLabel("labelHint", QStringLiteral("异常提示"), 167, 8);
  m_hintWidth = m_stHint->width();
  {
    QPalette pal = m_stHint->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_stHint->setPalette(pal);
  }
  m_stStatus = new QLabel(this);
  m_stStatus->setObjectName("labelStatus");
  m_stStatus->setTextFormat(Qt::PlainText);
  // Two lines: a summary that names the log folder still reads whole at the usual width.
  m_stStatus->setWordWrap(true);
  m_stStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_stStatus->resize(m_stStatus->width(), 2 * m_stStatus->fontMetrics().lineSpacing() + 2);
  m_hintIcon = new QLabel(this);
  m_hintIcon->setObjectName("iconHint");
  m_hintIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  m_hintIcon->resize(16, 16);

  // Sizes of the edit controls: their template width and the height the style needs.
  const int comboHeight = m_cbSource->sizeHint().height();
  m_cbSource->resize(DialogUnits(48, 0).width(), comboHeight);
  m_cbTarget->resize(DialogUnits(48, 0).width(), comboHeight);
  const int editHeight = std::max(DialogUnits(0, 14).height(), m_edDepth->sizeHint().height());
  m_edDepth->resize(DialogUnits(40, 0).width(), editHeight);
  m_spinDepth->resize(DialogUnits(11, 0).width(), editHeight);
  m_spinDepth->SetBuddy(m_edDepth);
  m_spinDepth->SetRange(kMinDepth, kMaxDepth);

  m_menu = new QMenu(this);
  m_menu->setObjectName("menuRows");
  QAction* allow = m_menu->addAction(QStringLiteral("允许同步"));
  allow->setObjectName("actionAllowSync");
  QAction* forbid = m_menu->addAction(QStringLiteral("禁止同步"));
  forbid->setObjectName("actionForbidSync");
  // Checked when every selected game is barred: the menu shows the state it acts on.
  forbid->setCheckable(true);
  m_menu->addSeparator();
  QAction* verify = m_menu->addAction(QStringLiteral("校验并修复"));
  verify->setObjectName("actionVerifyRepair");
  connect(allow, &QAction::triggered, this, &CPlexorDlg::OnAllowSync);
  connect(forbid, &QAction::triggered, this, &CPlexorDlg::OnForbidSync);
  connect(verify, &QAction::triggered, this, &CPlexorDlg::OnVerifyRepair);

  setTabOrder(m_cbSource, m_edDepth);
  setTabOrder(m_edDepth, m_cbTarget);
  setTabOrder(m_cbTarget, m_scanLink);
  setTabOrder(m_scanLink, m_list);
  setTabOrder(m_list, m_btnSync);
  setTabOrder(m_btnSync, m_btnClose);

  for (CDriveComboBox* box : {m_cbSource, m_cbTarget}) {
    CDriveComboBox* other = box == m_cbSource ? m_cbTarget : m_cbSource;
    connect(box, &CDriveComboBox::dropDown, this, [this, box] { RefreshDriveLetters(box); });
    connect(box, &QComboBox::activated, this,
            [this, box, other](int index) { CheckDriveClash(box->itemText(index), other); });
    connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box, other] {
      NormaliseTypedDrive(box);
      CheckDriveClash(box->currentText(), other);
    });
  }
  connect(m_edDepth, &QLineEdit::textChanged, this, &CPlexorDlg::OnDepthChanged);
  connect(m_edDepth, &QLineEdit::textChanged, this, &CPlexorDlg::OnScanInputChanged);
  connect(m_cbSource, &QComboBox::editTextChanged, this, &CPlexorDlg::OnScanInputChanged);
  connect(m_cbTarget, &QComboBox::editTextChanged, this, &CPlexorDlg::OnScanInputChanged);
  connect(m_scanLink, &CLinkLabel::clicked, this, &CPlexorDlg::OnScan);
  connect(m_btnSync, &QPushButton::clicked, this, &CPlexorDlg::OnSync);
  connect(m_btnClose, &QPushButton::clicked, this, &CPlexorDlg::reject);
  connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &CPlexorDlg::OnColumnClick);
  connect(m_list, &CGameListView::menuRequested, this, &CPlexorDlg::OnListRClick);
  connect(m_list, &QAbstractItemView::activated, this, &CPlexorDlg::OnRowActivated);
}

void CPlexorDlg::ShowHint(const QString& text) {
  m_stHint->setText(text);
  const bool visible = !text.isEmpty();
  m_stHint->setVisible(visible);
  m_hintIcon->setVisible(visible);
}

void CPlexorDlg::LayoutControls() {
  if (!m_lbSource || !m_cbSource) return;
  const QRect r = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);

  m_cbSource->move(r.left() + m_lbSource->width() + 2, r.top());
  const QRect source = m_cbSource->geometry();
  m_lbSource->move(r.left(), CentreTop(source, m_lbSource->height()));
  const int labelTop = m_lbSource->y();

  MoveKeepingSize(m_lbDepth, source.right() + 1 + kMargin, labelTop);
  MoveKeepingSize(m_edDepth, m_lbDepth->geometry().right() + 1 + 2, r.top());
  m_spinDepth->move(m_edDepth->geometry().right() + 1 - 1, m_edDepth->y());
  if (m_lbTarget) {
    m_lbTarget->move(m_spinDepth->geometry().right() + 1 + 48, labelTop);
    m_cbTarget->move(m_lbTarget->geometry().right() + 1 + 2, r.top());
  }
  MoveKeepingSize(m_scanLink, m_cbTarget->geometry().right() + 1 + 48, labelTop);

  if (!m_btnClose) return;
  m_btnClose->move(r.right() + 1 - m_btnClose->width(), r.bottom() + 1 - m_btnClose->height());
  const QRect close = m_btnClose->geometry();
  m_btnSync->setGeometry(close.left() - kMargin - close.width(), close.top(), close.width(),
                         close.height());
  // The speed line stays where the template puts it beside the sync button: its right
  // edge 10 dialog units left of the button, centred on the button row. (The window can
  // be resized here, so a fixed place would leave it floating.)
  m_stSpeed->move(m_btnSync->x() - DialogUnits(10, 0).width() - m_stSpeed->width(),
                  CentreTop(close, m_stSpeed->height()));
  if (m_hintIcon) {
    m_hintIcon->move(r.left(), CentreTop(close, m_hintIcon->height()));
    m_stHint->move(m_hintIcon->geometry().right() + 1 + 2,
                   CentreTop(m_hintIcon->geometry(), m_stHint->height()));
    // Below the template's width the hint gives way to the speed line.
    const int room = m_stSpeed->x() - 4 - m_stHint->x();
    m_stHint->resize(std::clamp(room, 0, m_hintWidth), m_stHint->height());
  }
  // The status line runs the list's width right above the button row.
  const int statusTop = close.top() - kMargin / 2 - m_stStatus->height();
  m_stStatus->setGeometry(r.left(), statusTop, r.width(), m_stStatus->height());
  ShowStatus(m_statusText);
  const int listTop = m_edDepth->geometry().bottom() + 1 + kMargin;
  m_list->setGeometry(r.left(), listTop, r.width(), statusTop - kMargin / 2 - listTop);
  update();
}

void CPlexorDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutControls();
}

void CPlexorDlg::keyPressEvent(QKeyEvent* event) {
  // Esc never closes the window.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // Enter in an input field or in the list never reaches the default button: a sync
  // starts only from the button itself.
  if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
    QWidget* focus = focusWidget();
    for (QWidget* input : std::initializer_list<QWidget*>{m_cbSource, m_cbTarget, m_edDepth,
                                                          m_spinDepth, m_list}) {
      if (focus && (focus == input || input->isAncestorOf(focus))) {
        event->accept();
        return;
      }
    }
  }
  QDialog::keyPressEvent(event);
}

void CPlexorDlg::reject() {
  if (m_syncing &&
      CMessageBox::Show(this, QMessageBox::Question, QStringLiteral("退出同步工具"),
                        QStringLiteral("是否中止同步任务并退出？"),
                        QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
    return;
  }
  SaveWindowState();
  Shutdown();
  QDialog::reject();
}

bool CPlexorDlg::UpdateDepth() {
  bool ok = false;
  const int value = m_edDepth->text().trimmed().toInt(&ok);
  QString problem;
  if (!ok) {
    problem = QStringLiteral("请输入一个整数。");
  } else if (value < kMinDepth || value > kMaxDepth) {
    problem = QStringLiteral("请输入一个 %1 至 %2 之间的整数。").arg(kMinDepth).arg(kMaxDepth);
  }
  if (!problem.isEmpty()) {
    CMessageBox::Show(this, QMessageBox::Warning, windowTitle(), problem, QMessageBox::Ok);
    m_edDepth->setFocus();
    m_edDepth->selectAll();
    return false;
  }
  m_nDepth = value;
  return true;
}

void CPlexorDlg::OnDepthChanged(const QString& text) {
  bool ok = false;
  int value = text.trimmed().toInt(&ok);
  const int wanted = !ok ? kDefaultDepth : std::clamp(value, kMinDepth, kMaxDepth);
  // Setting the text comes back here once more, with a valid value.
  if (!ok || wanted != value) m_edDepth->setText(QString::number(wanted));
}

void CPlexorDlg::RefreshDriveLetters(CDriveComboBox* box) {
  QStringList letters = PresentDriveLetters();
  for (int i = box->count() - 1; i >= 0; --i) {
    const QString text = box->itemText(i);
    const qsizetype at = text.isEmpty() ? -1 : letters.indexOf(text.left(1));
    if (at < 0) {
      box->RemoveItem(i);
    } else {
      letters.removeAt(at);
    }
  }
  for (const QString& letter : letters) box->AddItemSorted(letter);
}

void CPlexorDlg::NormaliseTypedDrive(CDriveComboBox* box) {
  const QString shown = box->currentText();
  if (shown.isEmpty()) return;
  QString text = shown.left(1).toUpper();
  if (box->count() == 0) {
    const QStringList letters = PresentDriveLetters();
    if (!letters.contains(text)) text.clear();
    for (const QString& letter : letters) box->AddItemSorted(letter);
  } else if (box->FindExact(text) < 0) {
    text.clear();
  }
  if (text != shown) box->setEditText(text);
}

void CPlexorDlg::CheckDriveClash(const QString& letter, CDriveComboBox* other) {
  if (letter.isEmpty()) return;
  if (letter.compare(other->currentText(), Qt::CaseInsensitive) == 0) {
    other->ClearSelection();
    other->setFocus();
  }
}

void CPlexorDlg::SetInputsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_cbSource, m_cbTarget, m_edDepth,
                                                    m_spinDepth, m_scanLink}) {
    w->setEnabled(enabled);
  }
}

void CPlexorDlg::OnScan() {
  ShowHint(QString());
  if (!UpdateDepth()) return;
  const QString source = m_cbSource->currentText();
  if (source.isEmpty()) {
    ShowHint(QStringLiteral("请选择源盘符！"));
    m_cbSource->setFocus();
    return;
  }
  const QString target = m_cbTarget->currentText();
  if (target.isEmpty()) {
    ShowHint(QStringLiteral("请选择目标盘符！"));
    m_cbTarget->setFocus();
    return;
  }
  if (source.compare(target, Qt::CaseInsensitive) == 0) {
    ShowHint(QStringLiteral("源盘和目标盘不能相同！"));
    m_cbSource->setFocus();
    return;
  }

  m_scannedSource = source;
  m_scannedTarget = target;
  m_scannedDepth = m_nDepth;
  m_settings.SetScanInputs(source, target, m_nDepth);
  ShowStatus(QString());
  SetInputsEnabled(false);
  m_btnSync->setEnabled(false);
  m_scanLink->setText(QString::fromUtf8(kScanningText));
  m_list->hide();

  // The progress band: the list's width, 32 pixels high, centred where the list was; the
  // percentage sits right above it.
  QRect band = m_list->geometry();
  const int d = (band.height() - kBandHeight) / 2;
  band.adjust(0, d, 0, -d);
  if (!m_progress) {
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progressScan");
    m_progress->setGeometry(band);
    m_progress->setRange(0, kProgressMaximum);
    m_progress->setTextVisible(false);
    m_stPercent = new QLabel(QStringLiteral("0%"), this);
    m_stPercent->setObjectName("labelPercent");
    m_stPercent->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_stPercent->setGeometry(band.translated(0, -kBandHeight));
  }
  m_progress->setValue(0);
  m_progress->show();
  m_stPercent->show();

  m_scan = std::make_shared<FolderScan>(source.at(0).unicode(), m_nDepth);
  const char16_t targetLetter = target.at(0).unicode();
  m_scanResult = m_scanWorker.Start(
      [scan = m_scan, targetLetter] { return RunScanJob(scan, targetLetter); });
  m_scanTimer->start();
}

bool CPlexorDlg::PollScan() {
  if (m_scanResult.valid()) {
    if (m_scanResult.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      const uint64_t progress = m_scan ? m_scan->GetProgress() : 0;
      const uint64_t pct = std::min<uint64_t>(progress * 100 / FolderScan::kWholeRange, 100);
      m_stPercent->setText(QString::asprintf("%d%%", static_cast<int>(pct)));
      const int lo = m_progress->minimum();
      const int hi = m_progress->maximum();
      m_progress->setValue(std::clamp(lo + static_cast<int>((hi - lo) * pct / 100), lo, hi));
      return false;
    }
    std::vector<SyncDataPtr> rows;
    try {
      rows = m_scanResult.get();
    } catch (const std::exception& e) {
      spdlog::error("scan failed: {}", e.what());
    } catch (...) {
      spdlog::error("scan failed");
    }
    // Barred games (by this window or by another program) stay barred in every scan.
    QString problem;
    ApplyBarredList(rows, ReadBarredIds(problem));
    if (!problem.isEmpty()) ShowHint(problem);
    SetRows(std::move(rows));
    m_scanWorker.Join();
    return false;
  }
  DestroyProgressBand();
  m_list->show();
  SetInputsEnabled(true);
  m_scanLink->setText(QString::fromUtf8(kScanText));
  ClearSortMarks();
  UpdateSyncButton();
  if (Rows().empty()) ShowHint(EmptyScanHint(m_scannedSource, m_scannedTarget));
  return true;
}

void CPlexorDlg::SetRows(std::vector<SyncDataPtr> rows) {
  m_model->Replace(std::move(rows));
  // An empty list takes no Tab stop.
  m_list->setFocusPolicy(Rows().empty() ? Qt::NoFocus : Qt::StrongFocus);
  UpdateSyncButton();
}

void CPlexorDlg::UpdateSyncButton() {
  const bool scanning = m_progress != nullptr;
  m_btnSync->setEnabled(m_syncing || (!scanning && !Rows().empty()));
}

void CPlexorDlg::OnScanInputChanged() {
  if (m_syncing || m_progress || Rows().empty()) return;
  bool ok = false;
  const int depth = m_edDepth->text().trimmed().toInt(&ok);
  if (m_cbSource->currentText() == m_scannedSource &&
      m_cbTarget->currentText() == m_scannedTarget && ok && depth == m_scannedDepth)
    return;
  // The rows name folders of the old inputs: a sync of them would not do what the boxes say.
  SetRows({});
  ShowStatus(QString());
  ShowHint(QStringLiteral("盘符或目录深度已改变，请重新扫描。"));
}

void CPlexorDlg::ShowStatus(const QString& text) {
  m_statusText = text;
  m_stStatus->setText(text);
  // Beyond its two lines (a very narrow window) the whole text is in the tooltip.
  const QRect needed = m_stStatus->fontMetrics().boundingRect(
      QRect(0, 0, std::max(1, m_stStatus->width()), 10000), Qt::TextWordWrap, text);
  m_stStatus->setToolTip(needed.height() > m_stStatus->height() ? text : QString());
}

void CPlexorDlg::DestroyProgressBand() {
  delete m_progress;
  m_progress = nullptr;
  delete m_stPercent;
  m_stPercent = nullptr;
}

void CPlexorDlg::OnSync() {
  if (m_syncing) {
    if (CMessageBox::Show(this, QMessageBox::Question, QStringLiteral("停止同步"),
                          QStringLiteral("是否中止同步任务？"),
                          QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
      // Stops the manager and waits for its thread; the next poll winds the sync down.
      m_syncMgr.reset();
    }
    return;
  }

  const QString caption = QStringLiteral("游戏同步工具");
  // Another program may have barred games since the scan: they are left out as well.
  QString problem;
  const std::set<uint32_t> barred = ReadBarredIds(problem);
  std::vector<SyncDataPtr> waiting;
  for (int i = 0; i < m_model->rowCount(); ++i) {
    const SyncDataPtr row = m_model->At(i);
    if (!row) continue;
    if (row->GetState() == Cancelled) m_model->SetState(i, Waiting);
    if (row->GetState() == Waiting && barred.count(row->game_id) != 0)
      m_model->SetState(i, Excluded);
    if (row->GetState() == Waiting) waiting.push_back(row);
  }
  if (waiting.empty()) {
    if (!problem.isEmpty()) ShowHint(problem);
    CMessageBox::Show(this, QMessageBox::Information, caption,
                      QStringLiteral("没有需要同步的游戏。"), QMessageBox::Ok);
    return;
  }
  StartRun(waiting);
  if (!problem.isEmpty()) ShowHint(problem);
}

void CPlexorDlg::StartRun(const std::vector<SyncDataPtr>& waiting) {
  const QString caption = QStringLiteral("游戏同步工具");
  if (!m_syncMgr) {
    m_syncMgr = std::make_unique<SyncMgr>();
    if (m_syncTickMs != 0) m_syncMgr->SetTickMilliseconds(m_syncTickMs);
  }
  if (!m_syncMgr->Start()) {
    CMessageBox::Show(this, QMessageBox::Critical, caption,
                      QString::fromStdU16String(m_syncMgr->GetErrorText()), QMessageBox::Ok);
    return;
  }
  std::vector<SyncDataPtr> added;
  for (const SyncDataPtr& row : waiting) {
    // A game synced before still carries that run's byte counts until its task starts;
    // the new run's figures must not count them.
    row->ResetCopied();
    row->SetTotalBytes(0);
    if (m_syncMgr->Add(row)) added.push_back(row);
  }
  m_runGames = added;
  m_runProgress.Start(std::move(added), RunProgress::Clock::now());

  m_syncing = true;
  ShowHint(QString());
  SetInputsEnabled(false);
  m_btnSync->setEnabled(true);
  m_stSpeed->setText(SpeedText(0));
  m_stSpeed->show();
  ShowStatus(ProgressLine());
  m_btnSync->setText(QString::fromUtf8(kStopSyncText));
  m_syncTimer->start();
}

bool CPlexorDlg::PollSync() {
  if (m_syncMgr) {
    // Running rows are redrawn on every poll, a row that reached another state once.
    m_model->RefreshChanged();
    // The run ends when each of its games has (a waiting row outside it does not count).
    m_runProgress.Sample(RunProgress::Clock::now());
    if (m_runProgress.GamesDone() == m_runProgress.GamesToSync()) {
      m_syncMgr.reset();
    } else {
      // The speed of the whole run over its last seconds, across games, from the first poll.
      m_stSpeed->setText(SpeedText(m_runProgress.BytesPerSecond()));
      ShowStatus(ProgressLine());
    }
    return false;
  }
  m_runProgress.Sample(RunProgress::Clock::now());
  SetInputsEnabled(true);
  m_stSpeed->hide();
  m_stSpeed->setText(QString());
  m_syncing = false;
  m_btnSync->setText(QString::fromUtf8(kStartSyncText));
  UpdateSyncButton();
  m_model->RefreshAll();
  ShowStatus(SummaryLine());
  return true;
}

QString CPlexorDlg::ProgressLine() const {
  const RunProgress& p = m_runProgress;
  return QStringLiteral("总进度: %1/%2 个游戏，已写入 %3 / %4，剩余时间 %5")
      .arg(p.GamesDone())
      .arg(p.GamesToSync())
      .arg(Bytes(p.BytesWritten()), Bytes(p.BytesToWrite()), Duration(p.SecondsLeft()));
}

QString CPlexorDlg::SummaryLine() {
  const BatchStatus run = CountBatch(m_runGames);
  const size_t synced = run.synced, failed = run.failed, repaired = run.repaired;
  // Up to date: the list's games the scan found so, and the run's games whose target
  // needed nothing (up to date all along).
  const size_t upToDate = CountBatch(Rows()).up_to_date + run.unchanged;
  // A game a stopped run never started counts as cancelled.
  const size_t cancelled = run.cancelled + run.pending;
  const double seconds = std::chrono::duration<double>(m_runProgress.Elapsed()).count();
  const uint64_t written = m_runProgress.BytesWritten();
  spdlog::info("run ended: {} synced, {} up to date, {} failed, {} cancelled, {} repaired; "
               "{} bytes written in {:.1f} s",
               synced, upToDate, failed, cancelled, repaired, written, seconds);
  QString text = QStringLiteral("同步结束: 同步 %1 个，已最新 %2 个，失败 %3 个，取消 %4 个")
                     .arg(synced)
                     .arg(upToDate)
                     .arg(failed)
                     .arg(cancelled);
  if (repaired > 0) text += QStringLiteral("，修复 %1 个").arg(repaired);
  text += QStringLiteral("；写入 %1，用时 %2").arg(Bytes(written), Duration(seconds));
  if (failed > 0 && !m_logFolder.isEmpty())
    text += QStringLiteral("；日志见 %1").arg(m_logFolder);
  return text;
}

void CPlexorDlg::OnColumnClick(int column) {
  if (column == m_sortColumn) {
    m_sortDescending = !m_sortDescending;
  } else {
    m_sortColumn = column;
    m_sortDescending = column == CGameListModel::StateColumn;
  }
  SetSortMark(column);
  if (column < 0 || column >= CGameListModel::ColumnCount) return;
  m_model->Sort(column, m_sortDescending);
}

void CPlexorDlg::SetSortMark(int column) {
  m_list->horizontalHeader()->setSortIndicator(
      column, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CPlexorDlg::ClearSortMarks() {
  m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void CPlexorDlg::OnListRClick(const QPoint& globalPos) {
  if (m_syncing) return;
  UpdateMenu();
  m_menu->popup(globalPos);
}

namespace {

// Positions of the selected rows, ascending.
std::vector<int> SelectedPositions(QAbstractItemView* view) {
  std::vector<int> positions;
  for (const QModelIndex& index : view->selectionModel()->selectedRows())
    positions.push_back(index.row());
  std::sort(positions.begin(), positions.end());
  return positions;
}

}  // namespace

void CPlexorDlg::UpdateMenu() {
  bool anyBarred = false, anyForbiddable = false, anyVerifiable = false, allBarred = true;
  for (int i : SelectedPositions(m_list)) {
    const SyncDataPtr row = m_model->At(i);
    if (!row) continue;
    const int32_t state = row->GetState();
    anyBarred = anyBarred || state == Excluded;
    allBarred = allBarred && state == Excluded;
    anyForbiddable = anyForbiddable || (CanForbid(state) && state != Excluded);
    anyVerifiable = anyVerifiable || CanVerify(state);
  }
  auto* allow = m_menu->findChild<QAction*>("actionAllowSync");
  auto* forbid = m_menu->findChild<QAction*>("actionForbidSync");
  auto* verify = m_menu->findChild<QAction*>("actionVerifyRepair");
  allow->setEnabled(anyBarred);
  forbid->setEnabled(anyForbiddable);
  forbid->setChecked(anyBarred && allBarred);
  verify->setEnabled(anyVerifiable);
}

void CPlexorDlg::OnRowActivated(const QModelIndex& index) {
  if (!index.isValid()) return;
  const SyncDataPtr row = m_model->At(index.row());
  if (!row || row->GetState() != Failed) return;
  auto* details = new CFailureDetailsDlg(*row, this);
  details->open();
}

void CPlexorDlg::OnVerifyRepair() {
  if (m_syncing) return;
  std::vector<SyncDataPtr> games;
  for (int i : SelectedPositions(m_list)) {
    const SyncDataPtr row = m_model->At(i);
    if (!row || !CanVerify(row->GetState())) continue;
    m_model->MarkForVerify(i);
    games.push_back(row);
  }
  if (!games.empty()) StartRun(games);
}

void CPlexorDlg::OnAllowSync() {
  std::set<uint32_t> allowed;
  for (int i : SelectedPositions(m_list)) {
    const SyncDataPtr row = m_model->At(i);
    if (!row || row->GetState() != Excluded) continue;
    m_model->SetState(i, Waiting);
    allowed.insert(row->game_id);
  }
  EditBarredList(allowed, false);
}

void CPlexorDlg::OnForbidSync() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  std::set<uint32_t> barred;
  for (int i : SelectedPositions(m_list)) {
    const SyncDataPtr row = m_model->At(i);
    if (!row) continue;
    const int32_t state = row->GetState();
    if (state == Excluded || state > Cancelled) continue;
    // Stops the game's running task without waiting for it (the manager joins it); the
    // bar stays when the task ends.
    if ((state == Comparing || state == Syncing) && m_syncMgr) m_syncMgr->Remove(row->game_id);
    m_model->SetState(i, Excluded);
    barred.insert(row->game_id);
  }
  EditBarredList(barred, true);
  QGuiApplication::restoreOverrideCursor();
}
