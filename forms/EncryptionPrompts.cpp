#include "EncryptionPrompts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Application.h"
#include "EncryptionTexts.h"
#include "RecoveryKeyDialog.h"
#include "RunBeside.h"

namespace quillmere {

TEncryptFolderDialog::TEncryptFolderDialog(QWidget* owner, const QString& folder,
                                           const EncryptionPlan& plan)
    : QDialog(owner) {
  setWindowTitle(tr("Encrypt Folder"));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout(this);
  Text = new QLabel(EncryptionTexts::EncryptExplanation(folder, plan), this);
  Text->setWordWrap(true);
  Text->setMinimumWidth(420);
  Text->setTextFormat(Qt::PlainText);  // a folder's name is no markup
  column->addWidget(Text);
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(tr("&Encrypt"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  CancelButton->setDefault(true);
  column->addWidget(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {

class DialogPrompts : public EncryptionPrompts {
 public:
  bool ConfirmEncrypt(QWidget* owner, const QString& folder, const EncryptionPlan& plan) override {
    NormalCursor cursor;
    TEncryptFolderDialog dialog(owner, folder, plan);
    return ShowModal(dialog) == QDialog::Accepted;
  }
  SecretBytes AskNewPassphrase(QWidget* owner, const StartUpPasswordMatch& matches) override {
    NormalCursor cursor;
    TNewPassphraseDialog dialog(owner, TNewPassphraseDialog::Kind::Set, matches);
    if (ShowModal(dialog) != QDialog::Accepted) return {};
    return dialog.TakeNew();
  }
  bool AskPassphraseChange(QWidget* owner, const StartUpPasswordMatch& matches, SecretBytes& old,
                           SecretBytes& fresh) override {
    NormalCursor cursor;
    TNewPassphraseDialog dialog(owner, TNewPassphraseDialog::Kind::Change, matches);
    if (ShowModal(dialog) != QDialog::Accepted) return false;
    old = dialog.TakeOld();
    fresh = dialog.TakeNew();
    return true;
  }
  bool AskPassphrase(QWidget* owner, const QString& why,
                     const TAskPassphraseDialog::Attempt& attempt) override {
    NormalCursor cursor;
    TAskPassphraseDialog dialog(owner, why, attempt);
    return ShowModal(dialog) == QDialog::Accepted;
  }
  void ShowRecoveryKey(QWidget* owner, SecretBytes keyText) override {
    NormalCursor cursor;
    TRecoveryKeyDialog dialog(owner, std::move(keyText));
    ShowModal(dialog);
  }
};

EncryptionPrompts* installed = nullptr;

}  // namespace

EncryptionPrompts& CurrentEncryptionPrompts() {
  static DialogPrompts real;
  return installed != nullptr ? *installed : real;
}

void SetEncryptionPrompts(EncryptionPrompts* prompts) {
  installed = prompts;
}

}  // namespace quillmere
