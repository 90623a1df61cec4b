/*
 * Builds the main window and carries input and results between its controls and the presenter. A
 * control's signal or a key calls a presenter method with the text, column or row numbers it
 * needs. The answer comes back through the MainView overrides: StateChanged copies one WindowState
 * into the controls, while RowsReset and RowsChanged go to the list's model. The constructor
 * depends on its order: presenter, controls, connections, timer, then the remembered layout.
 * Shutdown, reached from reject() and from the destructor, cuts the connections before it shuts
 * the presenter down.
 */
#include "ui/CPlexorDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include <spdlog/spdlog.h>

#include "ui/CDriveComboBox.h"
#include "ui/CFailureDetailsDlg.h"
#include "ui/CGameListDelegate.h"
#include "ui/CGameListModel.h"
#include "ui/CGameListView.h"
#include "ui/CLinkLabel.h"
#include "ui/CUpDown.h"
#include "ui/MessageBox.h"

namespace {

// Interval of the presenter's Tick in milliseconds: about ten calls a second while the state says
// it is ticking.
constexpr int kTickMs = 100;
// End of the scan bar's range, which gives each percent 100 steps.
constexpr int kProgressMaximum = 10000;

// The list's first column widths in pixels; the last column takes what is left.
constexpr int kColumnWidths[ColumnCount - 1] = {50, 120, 160, 160};

// Any kind without a case of its own gets the Information icon.
QMessageBox::Icon IconOf(Notice::Kind kind) {
  switch (kind) {
    case Notice::Warning: return QMessageBox::Warning;
    case Notice::Critical: return QMessageBox::Critical;
    case Notice::Question: return QMessageBox::Question;
    default: return QMessageBox::Information;
  }
}

// Makes a label whose access key, the letter after '&', moves the focus to `buddy`. The buddy must
// exist before its label is made, which decides the order of creation in the callers.
QLabel* Buddied(const QString& text, QWidget* buddy, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

CPlexorDlg::CPlexorDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CPlexorDlg");
  setWindowTitle(QString::fromStdU16String(MainPresenter::kTitle));
  // CustomizeWindowHint drops the default title bar buttons, so just the ones named here appear:
  // there is no maximize button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  if (!QApplication::windowIcon().isNull()) setWindowIcon(QApplication::windowIcon());

  // The presenter comes before the controls because they read its texts and rows while they are
  // created. It receives this window as its view at a time when no control exists yet;
  // StateChanged allows for that.
  m_presenter = std::make_unique<MainPresenter>(static_cast<MainView&>(*this), m_settings);
  CreateControls();
  ConnectControls();
  m_timer = new QTimer(this);
  m_timer->setInterval(kTickMs);
  connect(m_timer, &QTimer::timeout, this, [this] { m_presenter->Tick(); });

  // 650 x 400 is the floor, raised in either direction if the layout needs more: a hint of 700 x
  // 300 gives 700 x 400.
  setMinimumSize(QSize(650, 400).expandedTo(minimumSizeHint()));
  resize(QSize(760, 480).expandedTo(minimumSize()));
  // Runs after resize(), so a remembered geometry replaces the default size. StateChanged then
  // fills the finished controls for the first time.
  RestoreWindowState();
  StateChanged();
  m_cbSource->setFocus();
}

// Covers a window destroyed without being closed through reject(); after a close, Shutdown returns
// at once.
CPlexorDlg::~CPlexorDlg() { Shutdown(); }

void CPlexorDlg::CreateControls() {
  // The three builders run before the layout is put together. CreateStatusRow also makes m_overall
  // and m_stStatus, which are not part of the row it returns and are placed above it here.
  QLayout* top = CreateDriveRow();
  CreateGameList();
  QLayout* bottom = CreateStatusRow();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(top);
  layout->addWidget(Buddied(QStringLiteral("游戏列表(&L):"), m_list, "labelList", this));
  layout->addLayout(m_listPlace, 1);
  layout->addWidget(m_overall);
  layout->addWidget(m_stStatus);
  layout->addLayout(bottom);

  CreateRowMenu();

  // Each call links one pair, so the chain has to be written in order: every second widget is the
  // first of the next call. The step buttons are not in the chain.
  setTabOrder(m_cbSource, m_edDepth);
  setTabOrder(m_edDepth, m_cbTarget);
  setTabOrder(m_cbTarget, m_scanLink);
  setTabOrder(m_scanLink, m_list);
  setTabOrder(m_list, m_btnSync);
  setTabOrder(m_btnSync, m_btnClose);
}

QLayout* CPlexorDlg::CreateDriveRow() {
  m_cbSource = new CDriveComboBox(this);
  m_cbSource->setObjectName("comboSource");
  m_cbTarget = new CDriveComboBox(this);
  m_cbTarget->setObjectName("comboTarget");
  m_edDepth = new QLineEdit(QString::number(MainPresenter::kDefaultDepth), this);
  m_edDepth->setObjectName("editDepth");
  // Room for four digits, plus 16 pixels for the frame and margins.
  m_edDepth->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
  m_spinDepth = new CUpDown(this);
  m_spinDepth->setObjectName("spinDepth");
  // The stepper works on the text of m_edDepth itself, so its steps reach the presenter through
  // that field's textChanged signal like typed digits.
  m_spinDepth->SetBuddy(m_edDepth);
  m_spinDepth->setFixedSize(16, m_edDepth->sizeHint().height());
  m_spinDepth->SetRange(MainPresenter::kMinDepth, MainPresenter::kMaxDepth);
  m_scanLink = new CLinkLabel(QString::fromStdU16String(m_presenter->State().scan_text), this);
  m_scanLink->setObjectName("linkScan");
  // Wide enough for the longer text it shows while scanning.
  m_scanLink->setMinimumWidth(
      m_scanLink->fontMetrics().horizontalAdvance(
          QString::fromStdU16String(MainPresenter::kScanningText).remove(QLatin1Char('&'))) + 8);

  auto* top = new QHBoxLayout;
  top->addWidget(Buddied(QStringLiteral("选择源盘符(&S):"), m_cbSource, "labelSource", this));
  top->addWidget(m_cbSource);
  top->addSpacing(12);
  top->addWidget(Buddied(QStringLiteral("目录深度(&D):"), m_edDepth, "labelDepth", this));
  top->addWidget(m_edDepth);
  top->addWidget(m_spinDepth);
  top->addSpacing(24);
  top->addWidget(Buddied(QStringLiteral("选择目标盘符(&T):"), m_cbTarget, "labelTarget", this));
  top->addWidget(m_cbTarget);
  top->addStretch(1);
  top->addWidget(m_scanLink);
  return top;
}

void CPlexorDlg::CreateGameList() {
  m_list = new CGameListView(this);
  m_list->setObjectName("listGames");
  m_model = new CGameListModel(m_presenter->Rows(), this);
  m_list->setModel(m_model);
  m_list->setItemDelegate(new CGameListDelegate(m_list));
  // Stops one short of ColumnCount, as kColumnWidths has no entry for the last column.
  for (int c = 0; c + 1 < ColumnCount; ++c) m_list->setColumnWidth(c, kColumnWidths[c]);

  // The scan's band: the percentage above a bar, centred where the list was.
  auto* band = new QWidget(this);
  band->setObjectName("bandScan");
  m_stPercent = new QLabel(QStringLiteral("0%"), band);
  m_stPercent->setObjectName("labelPercent");
  m_stPercent->setAlignment(Qt::AlignCenter);
  m_progress = new QProgressBar(band);
  m_progress->setObjectName("progressScan");
  m_progress->setRange(0, kProgressMaximum);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(32);
  auto* bandLayout = new QVBoxLayout(band);
  bandLayout->setContentsMargins(0, 0, 0, 0);
  bandLayout->addStretch(1);
  bandLayout->addWidget(m_stPercent);
  bandLayout->addWidget(m_progress);
  bandLayout->addStretch(1);

  // The order of adding fixes the page numbers that StateChanged uses: 0 is the list, 1 is the
  // scan's band.
  m_listPlace = new QStackedLayout;
  m_listPlace->addWidget(m_list);
  m_listPlace->addWidget(band);
}

QLayout* CPlexorDlg::CreateStatusRow() {
  m_overall = new QProgressBar(this);
  m_overall->setObjectName("progressOverall");
  // The range is in permille, matching overall_permille, while %p still prints percent: a value of
  // 450 shows as 45%.
  m_overall->setRange(0, 1000);
  m_overall->setTextVisible(true);
  m_overall->setFormat(QStringLiteral("%p%"));
  m_stStatus = new QLabel(this);
  m_stStatus->setObjectName("labelStatus");
  // With PlainText, a status containing characters such as '<' is shown literally and not read as
  // markup.
  m_stStatus->setTextFormat(Qt::PlainText);
  m_stStatus->setWordWrap(true);
  m_stStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

  m_hintIcon = new QLabel(this);
  m_hintIcon->setObjectName("iconHint");
  m_hintIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  m_stHint = new QLabel(this);
  m_stHint->setObjectName("labelHint");
  m_stHint->setWordWrap(true);
  m_stHint->setTextFormat(Qt::PlainText);
  {
    // The palette is copied, changed and set back, so the red applies to this label and its other
    // colours stay as they were.
    QPalette pal = m_stHint->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_stHint->setPalette(pal);
  }
  m_stSpeed = new QLabel(this);
  m_stSpeed->setObjectName("labelSpeed");
  m_stSpeed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_btnSync = new QPushButton(QString::fromStdU16String(m_presenter->State().sync_text), this);
  m_btnSync->setObjectName("buttonSync");
  m_btnSync->setDefault(true);
  m_btnClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
  m_btnClose->setObjectName("buttonClose");
  m_btnClose->setAutoDefault(false);
  // Both buttons as wide as the wider of their texts.
  const int buttonWidth = std::max(
      m_btnSync->fontMetrics().horizontalAdvance(
                 QString::fromStdU16String(MainPresenter::kStopSyncText)) + 24, 80);
  // The fixed policy keeps the layout from stretching the buttons; spare width goes to the hint
  // and the stretch beside it.
  for (QPushButton* button : {m_btnSync, m_btnClose}) {
    button->setMinimumWidth(buttonWidth);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_hintIcon, 0, Qt::AlignVCenter);
  bottom->addWidget(m_stHint, 1);
  // Without a hint the buttons keep their size at the right.
  bottom->addStretch(1);
  bottom->addWidget(m_stSpeed);
  bottom->addSpacing(12);
  bottom->addWidget(m_btnSync);
  bottom->addWidget(m_btnClose);
  return bottom;
}

// Builds the menu from a table in display order; an entry with a null name becomes a separator.
// The object names are also the keys by which ShowMenu finds the actions, so a name changed here
// must be changed there too.
void CPlexorDlg::CreateRowMenu() {
  m_menu = new QMenu(this);
  m_menu->setObjectName("menuRows");
  const struct {
    const char* name;
    QString text;
    void (CPlexorDlg::*slot)();
  } actions[] = {
      {"actionAllowSync", QStringLiteral("允许同步(&A)"), &CPlexorDlg::OnAllowSync},
      {"actionForbidSync", QStringLiteral("禁止同步(&B)"), &CPlexorDlg::OnForbidSync},
      {nullptr, {}, nullptr},
      {"actionSyncSelected", QStringLiteral("同步所选(&S)"), &CPlexorDlg::OnSyncSelected},
      {"actionRetryFailed", QStringLiteral("重试失败(&R)"), &CPlexorDlg::OnRetryFailed},
      {"actionVerifyRepair", QStringLiteral("校验并修复(&V)"), &CPlexorDlg::OnVerifyRepair},
  };
  for (const auto& a : actions) {
    if (!a.name) {
      m_menu->addSeparator();
      continue;
    }
    QAction* action = m_menu->addAction(a.text);
    action->setObjectName(a.name);
    // `triggered` is emitted when the user picks the entry, not when ShowMenu sets its check mark.
    connect(action, &QAction::triggered, this, a.slot);
  }
  // Checked when every selected game is barred: the menu shows the state it acts on.
  m_menu->findChild<QAction*>("actionForbidSync")->setCheckable(true);
}

// Connects the controls to the presenter. Shutdown disconnects by sender, so a new sender that can
// still emit during closing belongs in its list as well.
void CPlexorDlg::ConnectControls() {
  for (DriveBox which : {DriveBox::Source, DriveBox::Target}) {
    CDriveComboBox* box = Box(which);
    // The box is filled at the moment it drops down, so it needs no items until then.
    connect(box, &CDriveComboBox::dropDown, this, [this, box] { FillDriveBox(box); });
    // `activated` reports a choice made by the user, even if it is the item already shown.
    connect(box, &QComboBox::activated, this, [this, box, which](int index) {
      m_presenter->DriveChosen(which, box->itemText(index).toStdU16String());
    });
    // Reports each change of the text, whether typed, picked or set by SetDriveText.
    connect(box, &QComboBox::editTextChanged, this, [this, which](const QString& text) {
      m_presenter->DriveTextChanged(which, text.toStdU16String());
    });
    // `textEdited` is emitted for the user's typing alone, not for text set by code, so the
    // presenter can tell the two apart.
    connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box, which] {
      // The first letter typed into an empty box fills its items as a drop-down would.
      if (box->count() == 0) FillDriveBox(box);
      m_presenter->DriveTyped(which, box->currentText().toStdU16String());
    });
  }
  // `textChanged` also fires for text set by code, so the stepper's writes and SetDepthText arrive
  // here as well as typing.
  connect(m_edDepth, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_presenter->DepthTextChanged(text.toStdU16String()); });
  connect(m_scanLink, &CLinkLabel::clicked, this, &CPlexorDlg::OnScan);
  connect(m_btnSync, &QPushButton::clicked, this, &CPlexorDlg::OnSync);
  connect(m_btnClose, &QPushButton::clicked, this, &CPlexorDlg::reject);
  connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { m_presenter->SortBy(column); });
  connect(m_list, &CGameListView::menuRequested, this, &CPlexorDlg::ShowMenu);
  connect(m_list, &QAbstractItemView::activated, this,
          [this](const QModelIndex& index) { m_presenter->Activate(index.row()); });
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  f5->setObjectName("shortcutScan");
  connect(f5, &QShortcut::activated, this, &CPlexorDlg::OnScan);
}

// A window can be shown more than once, for instance after being hidden; m_opened makes sure that
// Open is scheduled the first time only.
void CPlexorDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_opened) return;
  m_opened = true;
  // The remembered inputs, and a scan when both remembered drives are there, once the
  // window is on the screen.
  QTimer::singleShot(0, this, [this] {
    // The window may have been closed between the show and this deferred call.
    if (!m_shutDown) m_presenter->Open();
  });
}

CDriveComboBox* CPlexorDlg::Box(DriveBox box) const {
  return box == DriveBox::Source ? m_cbSource : m_cbTarget;
}

// Asks the presenter for the choices on each call; nothing is kept here between calls.
void CPlexorDlg::FillDriveBox(CDriveComboBox* box) {
  box->SetChoices(m_presenter->DriveChoices());
}

// --- MainView ----------------------------------------------------------------------------

void CPlexorDlg::StateChanged() {
  // A notification may come before the controls exist. It can be dropped, because the constructor
  // calls StateChanged once more when all of them are ready.
  if (!m_btnSync) return;
  const WindowState& s = m_presenter->State();
  for (QWidget* w : std::initializer_list<QWidget*>{m_cbSource, m_cbTarget, m_edDepth,
                                                    m_spinDepth, m_scanLink})
    w->setEnabled(s.inputs_enabled);
  m_scanLink->setText(QString::fromStdU16String(s.scan_text));
  m_btnSync->setText(QString::fromStdU16String(s.sync_text));
  m_btnSync->setEnabled(s.sync_enabled);
  // A negative percentage means that no scan is running, so 0 already counts as scanning and shows
  // the band.
  const bool scanning = s.scan_percent >= 0;
  m_listPlace->setCurrentIndex(scanning ? 1 : 0);
  if (scanning) {
    m_stPercent->setText(QStringLiteral("%1%").arg(s.scan_percent));
    // The division comes first and is exact: 10000 / 100 * 37 sets the bar to 3700.
    m_progress->setValue(kProgressMaximum / 100 * s.scan_percent);
  }
  // With NoFocus the list is skipped by Tab and does not take the focus from a click.
  m_list->setFocusPolicy(s.list_focusable ? Qt::StrongFocus : Qt::NoFocus);
  m_stSpeed->setText(QString::fromStdU16String(s.speed));
  // Empty texts hide their labels, here and below, so they take no room in the layout. The hint's
  // icon follows the hint's text.
  m_stSpeed->setVisible(!s.speed.empty());
  m_stHint->setText(QString::fromStdU16String(s.hint));
  m_stHint->setVisible(!s.hint.empty());
  m_hintIcon->setVisible(!s.hint.empty());
  m_stStatus->setText(QString::fromStdU16String(s.status));
  m_stStatus->setVisible(!s.status.empty());
  // Negative means that there is no overall progress to show; the bar then keeps its old value
  // while hidden.
  m_overall->setVisible(s.overall_permille >= 0);
  if (s.overall_permille >= 0) m_overall->setValue(s.overall_permille);
  setWindowTitle(QString::fromStdU16String(s.title));
  // A sort_mark below zero stands for an unsorted list; section -1 removes the arrow from the
  // header.
  if (s.sort_mark < 0) {
    m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  } else {
    m_list->horizontalHeader()->setSortIndicator(
        s.sort_mark, s.sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  // Starting a running QTimer restarts its interval. Without the isActive() test, state changes
  // coming faster than every 100 ms would keep pushing the next Tick back.
  if (s.ticking && !m_timer->isActive()) m_timer->start();
  if (!s.ticking && m_timer->isActive()) m_timer->stop();
}

void CPlexorDlg::RowsReset() { m_model->Reset(); }

void CPlexorDlg::RowsChanged(const std::vector<int>& rows) { m_model->RowsChanged(rows); }

// Puts a drive letter into a box, or clears the box for an empty one. A letter missing from the
// items refills them first, so that the text can match an entry. If the text changes,
// editTextChanged calls the presenter back before this method returns.
void CPlexorDlg::SetDriveText(DriveBox which, const std::u16string& letter) {
  CDriveComboBox* box = Box(which);
  if (letter.empty()) {
    box->ClearSelection();
    return;
  }
  if (box->FindExact(QString::fromStdU16String(letter)) < 0) FillDriveBox(box);
  box->setEditText(QString::fromStdU16String(letter));
}

void CPlexorDlg::SetDepthText(const std::u16string& text) {
  const QString shown = QString::fromStdU16String(text);
  // Setting the same text again would still move the cursor to the end, which would disturb
  // someone typing in the field.
  if (m_edDepth->text() != shown) m_edDepth->setText(shown);
}

void CPlexorDlg::Focus(Control control, bool select_all) {
  QWidget* widget = nullptr;
  switch (control) {
    case Control::Source: widget = m_cbSource; break;
    case Control::Target: widget = m_cbTarget; break;
    case Control::Depth: widget = m_edDepth; break;
    case Control::List: widget = m_list; break;
  }
  widget->setFocus();
  // select_all has an effect for the depth field only; the other controls just get the focus.
  if (select_all && widget == m_edDepth) m_edDepth->selectAll();
}

// Blocks until the user has answered, but events are still handled meanwhile, so timer ticks and
// other calls can arrive before it returns.
void CPlexorDlg::Show(const Notice& notice) {
  CMessageBox::Show(this, IconOf(notice.kind), QString::fromStdU16String(notice.caption),
                    QString::fromStdU16String(notice.text), QMessageBox::Ok);
}

// True for Ok alone. Cancel, a box closed by CloseQuestion and the NoButton of an unanswered test
// box all count as no.
bool CPlexorDlg::Ask(const Notice& question) {
  return CMessageBox::Show(this, IconOf(question.kind), QString::fromStdU16String(question.caption),
                           QString::fromStdU16String(question.text),
                           QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CPlexorDlg::CloseQuestion() { CMessageBox::CloseOpen(); }

void CPlexorDlg::ShowFailureDetails(const SyncDataPtr& game) {
  // open() returns at once, unlike exec(), so the dialog has to outlive this call: it is made on
  // the heap with this window as its parent.
  auto* details = new CFailureDetailsDlg(*game, this);
  details->open();
}

// --- Commands ------------------------------------------------------------------------------

bool CPlexorDlg::IsSyncing() const {
  const Phase phase = m_presenter->State().phase;
  return phase == Phase::Planning || phase == Phase::Running || phase == Phase::Stopping;
}

QString CPlexorDlg::StatusText() const {
  return QString::fromStdU16String(m_presenter->State().status);
}

void CPlexorDlg::OnScan() {
  // The depth as the field holds it now (the scan checks it, as a dialog's data exchange
  // does).
  m_presenter->ReadDepthField(m_edDepth->text().toStdU16String());
  m_presenter->Scan();
}
void CPlexorDlg::OnSync() { m_presenter->SyncButton(); }
void CPlexorDlg::OnAllowSync() { m_presenter->Allow(SelectedRows()); }
void CPlexorDlg::OnForbidSync() {
  // Override cursors form a stack, so each set needs its restore; an early return added between
  // them would leave the wait cursor on.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  m_presenter->Forbid(SelectedRows());
  QGuiApplication::restoreOverrideCursor();
}
void CPlexorDlg::OnVerifyRepair() { m_presenter->VerifyRepair(SelectedRows()); }
void CPlexorDlg::OnSyncSelected() { m_presenter->SyncSelected(SelectedRows()); }
// Takes no rows, unlike its neighbours: the retry does not depend on the selection.
void CPlexorDlg::OnRetryFailed() { m_presenter->RetryFailed(); }

// Gives the selected row numbers in ascending order, since the selection model promises none:
// picking row 7 and then row 2 gives {2, 7}. Without a selection the result is empty.
std::vector<int> CPlexorDlg::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Brings the actions up to date with the current selection just before the menu appears. popup()
// does not wait for a choice; the chosen slot reads the selection again when it runs.
void CPlexorDlg::ShowMenu(const QPoint& globalPos) {
  const MenuState menu = m_presenter->Menu(SelectedRows());
  const struct {
    const char* name;
    bool enabled;
  } items[] = {{"actionAllowSync", menu.allow},        {"actionForbidSync", menu.forbid},
               {"actionSyncSelected", menu.sync_selected}, {"actionRetryFailed", menu.retry_failed},
               {"actionVerifyRepair", menu.verify}};
  for (const auto& item : items) m_menu->findChild<QAction*>(item.name)->setEnabled(item.enabled);
  // A checkable action flips its own mark when it is picked, so the mark is set afresh at each
  // opening.
  m_menu->findChild<QAction*>("actionForbidSync")->setChecked(menu.forbid_checked);
  m_menu->popup(globalPos);
}

void CPlexorDlg::keyPressEvent(QKeyEvent* event) {
  // Esc never closes the window.
  if (event->key() == Qt::Key_Escape) {
    // QDialog's own handler would call reject() for this key, so the event must not reach it.
    event->accept();
    return;
  }
  // Enter in an input scans; it never reaches the default button: a sync starts only from
  // the button itself.
  if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
    QWidget* focus = focusWidget();
    for (QWidget* input : std::initializer_list<QWidget*>{m_cbSource, m_cbTarget, m_edDepth,
                                                          m_spinDepth}) {
      // The focus may sit on a child of the input, such as the line edit inside a drive box, so
      // descendants count too.
      if (focus && (focus == input || input->isAncestorOf(focus))) {
        event->accept();
        OnScan();
        return;
      }
    }
    if (focus && (focus == m_list || m_list->isAncestorOf(focus))) {
      // Enter that the list left unhandled stops here; QDialog would otherwise press the default
      // button, which is the sync button.
      event->accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void CPlexorDlg::BringToFront() {
  // show() alone leaves a minimized window minimized, so it is restored first.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  spdlog::info("window brought to the front at the request of another start");
}

void CPlexorDlg::reject() {
  // A refusal leaves the window open with nothing saved or stopped. Otherwise the geometry and
  // columns are saved first, while the window is still on the screen, and then Shutdown hides it.
  if (!m_presenter->Close()) return;
  SaveWindowState();
  Shutdown();
  QDialog::reject();
}

void CPlexorDlg::Shutdown() {
  // The flag is set before any other step, so a second call, from the destructor or from something
  // triggered by hide(), does nothing.
  if (m_shutDown) return;
  m_shutDown = true;
  // Hiding moves the focus out of the inputs, and a drive box then reports the letter it
  // holds: here, while the presenter still listens, not from ~QDialog's own hide.
  hide();
  // No Tick may reach the presenter once its shutdown has begun.
  m_timer->stop();
  // Nothing reaches the presenter once it is gone (the boxes report their text when they
  // are destroyed).
  for (QObject* sender : std::initializer_list<QObject*>{
           m_cbSource, m_cbTarget, m_cbSource->lineEdit(), m_cbTarget->lineEdit(), m_edDepth,
           m_scanLink, m_btnSync, m_list, m_list->horizontalHeader(), m_timer})
    sender->disconnect(this);
  // The rows stay readable until the window is destroyed.
  m_presenter->Shutdown();
}

void CPlexorDlg::SaveWindowState() {
  // The geometry and the header state are opaque byte arrays from Qt, to be handed back unchanged
  // by RestoreWindowState.
  m_settings.SetWindowState(saveGeometry(), m_list->horizontalHeader()->saveState());
}

void CPlexorDlg::RestoreWindowState() {
  // Empty means that nothing was remembered; the size and column widths set during construction
  // then stay.
  if (!m_settings.Geometry().isEmpty()) restoreGeometry(m_settings.Geometry());
  if (!m_settings.ColumnState().isEmpty())
    m_list->horizontalHeader()->restoreState(m_settings.ColumnState());
  // The remembered state carries no sort: a new scan comes in id order.
  m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}
