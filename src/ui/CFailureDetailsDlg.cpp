/*
 * Builds the whole box once, in the constructor, from texts copied out of the game, so no
 * reference to the game is kept afterwards. The failure text is cleaned up first, because both the
 * report and the text box take it from the same string. The copy button later reads the finished
 * report, and the close button goes through the dialog's reject.
 */
#include "ui/CFailureDetailsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text is forced because a QLabel otherwise guesses the format and could render a name or
// path that looks like markup. The parent owns the label.
QLabel* Selectable(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

CFailureDetailsDlg::CFailureDetailsDlg(SyncData& game, QWidget* parent) : QDialog(parent) {
  setObjectName("dialogDetails");
  setWindowTitle(QStringLiteral("同步失败详情"));
  // Closing deletes the object, so it has to be created with new and not used after it closes.
  setAttribute(Qt::WA_DeleteOnClose);

  const QString name = QString::fromStdU16String(game.game_name);
  const QString source = QString::fromStdU16String(game.source_path);
  const QString target = QString::fromStdU16String(game.target_path);
  // The system's texts use "\r\n"; the box shows plain line breaks and no trailing one.
  QString error = QString::fromStdU16String(game.GetErrorText());
  // The pair goes first: replacing a lone '\r' before it would turn "a\r\nb" into "a\n\nb".
  error.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  error.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  error = error.trimmed();

  m_report = QStringLiteral("游戏: %1 (%2)\n源路径: %3\n目标路径: %4\n失败原因: %5")
                 .arg(name)
                 .arg(game.game_id)
                 .arg(source, target, error);

  auto* form = new QFormLayout;
  const QString game_text = QStringLiteral("%1 (%2)").arg(name).arg(game.game_id);
  form->addRow(QStringLiteral("游戏:"), Selectable(game_text, "labelGame", this));
  form->addRow(QStringLiteral("源路径:"), Selectable(source, "labelSourcePath", this));
  form->addRow(QStringLiteral("目标路径:"), Selectable(target, "labelTargetPath", this));

  auto* text = new QPlainTextEdit(error, this);
  text->setObjectName("textError");
  text->setReadOnly(true);
  text->setMinimumSize(420, 90);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* copy = buttons->addButton(QStringLiteral("复制"), QDialogButtonBox::ActionRole);
  copy->setObjectName("buttonCopy");
  // Without this the button would become the default while it has the focus, and Enter would copy
  // instead of close.
  copy->setAutoDefault(false);
  QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  close->setObjectName("buttonCloseDetails");
  close->setDefault(true);
  connect(copy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(m_report); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("失败原因:"), this));
  // The stretch of 1 gives extra height to the failure text.
  layout->addWidget(text, 1);
  layout->addWidget(buttons);
}
