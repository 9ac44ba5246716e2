#include "RecoveryKeyDialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Handlers.h"

namespace quillmere {

namespace {
QString TextOf(const SecretBytes& key) {
  return QString::fromUtf8(reinterpret_cast<const char*>(key.data()),
                           static_cast<qsizetype>(key.size()));
}
}  // namespace

TRecoveryKeyDialog::TRecoveryKeyDialog(QWidget* owner, SecretBytes keyText)
    : QDialog(owner), key_(std::move(keyText)) {
  setWindowTitle(tr("Recovery Key"));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout(this);
  Intro = new QLabel(tr("This is your recovery key. It opens your encrypted folders when the "
                        "passphrase is forgotten. It is shown only now."),
                     this);
  Intro->setWordWrap(true);
  column->addWidget(Intro);

  KeyText = new QLabel(TextOf(key_), this);
  KeyText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  KeyText->setTextFormat(Qt::PlainText);
  KeyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  KeyText->setWordWrap(true);
  KeyText->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  KeyText->setMargin(8);
  KeyText->setAccessibleName(tr("Recovery key"));
  column->addWidget(KeyText);

  Reminder = new QLabel(tr("Write it down or print it, and keep it somewhere other than this "
                           "computer: anyone who has it can open your encrypted folders, and "
                           "without it or the passphrase nobody can."),
                        this);
  Reminder->setWordWrap(true);
  column->addWidget(Reminder);

  auto* buttons = new QDialogButtonBox(this);
  CopyButton = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
  CloseButton = buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
  CloseButton->setDefault(true);
  column->addWidget(buttons);
  BindHandler(CopyButton, [this] { CopyButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  setMinimumWidth(440);
}

TRecoveryKeyDialog::~TRecoveryKeyDialog() {
  Forget();
}

void TRecoveryKeyDialog::CopyButtonClick() {
  if (key_.empty()) return;
  QGuiApplication::clipboard()->setText(TextOf(key_));
}

void TRecoveryKeyDialog::Forget() {
  KeyText->setText(QString());
  key_.Wipe();
}

void TRecoveryKeyDialog::hideEvent(QHideEvent* event) {
  Forget();
  QDialog::hideEvent(event);
}

}  // namespace quillmere
