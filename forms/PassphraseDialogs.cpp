#include "PassphraseDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Application.h"
#include "Dialogs.h"
#include "EncryptionKeys.h"
#include "EncryptionTexts.h"
#include "Handlers.h"

namespace quillmere {

namespace {

QLineEdit* AddSecretField(QWidget* owner, const QString& name) {
  auto* field = new QLineEdit(owner);
  field->setEchoMode(QLineEdit::Password);
  field->setAccessibleName(name);
  field->setMinimumWidth(260);
  return field;
}

QLabel* AddProblemLabel(QWidget* owner) {
  auto* label = new QLabel(owner);
  label->setWordWrap(true);
  label->setAccessibleName(QCoreApplication::translate("PassphraseDialogs", "Problem"));
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, QColor(0xb0, 0x20, 0x20));
  label->setPalette(colours);
  label->hide();
  return label;
}

void ShowProblem(QLabel& label, const QString& text) {
  label.setText(text);
  label.setVisible(!text.isEmpty());
}

// OK (the default) and Cancel, in the dialog's words, under its other widgets; Cancel rejects it.
void AddOkAndCancel(QDialog* dialog, QVBoxLayout& column, QPushButton*& ok, QPushButton*& cancel,
                    const QString& okText, const QString& cancelText) {
  auto* buttons = new QDialogButtonBox(dialog);
  ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
  cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  column.addWidget(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

TNewPassphraseDialog::TNewPassphraseDialog(QWidget* owner, Kind kind,
                                           StartUpPasswordMatch matchesStartUp)
    : QDialog(owner), kind_(kind), matchesStartUp_(std::move(matchesStartUp)) {
  setWindowTitle(kind == Kind::Set ? tr("Set Encryption Passphrase")
                                   : tr("Change Encryption Passphrase"));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout(this);
  Intro = new QLabel(
      kind == Kind::Set
          ? tr("Encrypted folders open only with this passphrase. Choose one you can remember "
               "but others cannot guess, different from the password that opens Quillmere.")
          : tr("Type the current passphrase (or, when it is forgotten, the recovery key), then "
               "the new one twice. Every encrypted folder opens with the new one only from then "
               "on."),
      this);
  Intro->setWordWrap(true);
  column->addWidget(Intro);

  auto* fields = new QFormLayout;
  OldEdit = AddSecretField(this, tr("Current passphrase"));
  if (kind == Kind::Change) {
    fields->addRow(tr("&Current passphrase:"), OldEdit);
  } else {
    OldEdit->hide();
  }
  NewEdit = AddSecretField(this, tr("New passphrase"));
  fields->addRow(tr("&New passphrase:"), NewEdit);
  ConfirmEdit = AddSecretField(this, tr("Confirm"));
  ConfirmEdit->setAccessibleDescription(tr("The new passphrase once more, to confirm it"));
  fields->addRow(tr("C&onfirm:"), ConfirmEdit);
  StrengthBar = new QProgressBar(this);
  StrengthBar->setRange(0, 4);
  StrengthBar->setTextVisible(false);
  StrengthBar->setAccessibleName(tr("Strength"));
  StrengthText = new QLabel(this);
  auto* strength = new QHBoxLayout;
  strength->addWidget(StrengthBar, 1);
  strength->addWidget(StrengthText);
  fields->addRow(tr("Strength:"), strength);
  column->addLayout(fields);

  Problem = AddProblemLabel(this);
  column->addWidget(Problem);

  AddOkAndCancel(this, *column, OkButton, CancelButton, tr("OK"), tr("Cancel"));

  BindHandler(OkButton, [this] { OkButtonClick(); });
  connect(NewEdit, &QLineEdit::textChanged, this,
          [this] { TApplication::Instance().Guard([this] { NewEditChange(); }); });
  NewEditChange();
}

TNewPassphraseDialog::~TNewPassphraseDialog() {
  ClearFields();
}

void TNewPassphraseDialog::NewEditChange() {
  if (NewEdit->text().isEmpty()) {
    StrengthBar->setValue(0);
    StrengthText->clear();
    StrengthBar->setAccessibleDescription({});
    return;
  }
  const PassphraseStrength strength = EstimateStrength(SecretOf(*NewEdit));
  StrengthBar->setValue(strength.score);
  StrengthText->setText(EncryptionTexts::StrengthWords(strength.score));
  StrengthBar->setAccessibleDescription(StrengthText->text());
}

void TNewPassphraseDialog::OkButtonClick() {
  SecretBytes first = SecretOf(*NewEdit);
  const NewPassphraseProblem problem =
      CheckNewPassphrase(first, SecretOf(*ConfirmEdit), matchesStartUp_);
  if (problem != NewPassphraseProblem::None) {
    ShowProblem(*Problem, NewPassphraseProblemText(problem));
    ClearSecretField(*ConfirmEdit);
    (problem == NewPassphraseProblem::Mismatch ? ConfirmEdit : NewEdit)->setFocus();
    return;
  }
  if (EstimateStrength(first).weak &&
      !CurrentDialogs().AskYesNo(
          tr("This passphrase is weak: someone who gets hold of your disk could guess it. Use "
             "it anyway?"))) {
    ShowProblem(*Problem, tr("Choose a longer passphrase, for example a few unrelated words."));
    ClearSecretField(*ConfirmEdit);
    NewEdit->setFocus();
    NewEdit->selectAll();
    return;
  }
  if (kind_ == Kind::Change) old_ = SecretOf(*OldEdit);
  new_ = std::move(first);
  accept();
}

void TNewPassphraseDialog::ClearFields() {
  for (QLineEdit* field : {OldEdit, NewEdit, ConfirmEdit}) ClearSecretField(*field);
}

void TNewPassphraseDialog::hideEvent(QHideEvent* event) {
  ClearFields();
  QDialog::hideEvent(event);
}

TAskPassphraseDialog::TAskPassphraseDialog(QWidget* owner, const QString& why, Attempt attempt)
    : QDialog(owner), attempt_(std::move(attempt)) {
  setWindowTitle(tr("Encryption Passphrase"));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout(this);
  Why = new QLabel(why, this);
  Why->setWordWrap(true);
  column->addWidget(Why);
  auto* fields = new QFormLayout;
  FieldLabel = new QLabel(this);
  Edit = AddSecretField(this, {});
  FieldLabel->setBuddy(Edit);
  fields->addRow(FieldLabel, Edit);
  column->addLayout(fields);
  SwitchButton = new QPushButton(this);
  SwitchButton->setFlat(true);
  column->addWidget(SwitchButton, 0, Qt::AlignLeft);
  Problem = AddProblemLabel(this);
  column->addWidget(Problem);
  AddOkAndCancel(this, *column, OkButton, CancelButton, tr("OK"), tr("Cancel"));

  BindHandler(OkButton, [this] { OkButtonClick(); });
  BindHandler(SwitchButton, [this] { SwitchButtonClick(); });
  ShowMode();
}

TAskPassphraseDialog::~TAskPassphraseDialog() {
  ClearSecretField(*Edit);
}

void TAskPassphraseDialog::ShowMode() {
  FieldLabel->setText(recoveryKey_ ? tr("&Recovery key:") : tr("&Passphrase:"));
  Edit->setAccessibleName(recoveryKey_ ? tr("Recovery key") : tr("Passphrase"));
  SwitchButton->setText(recoveryKey_ ? tr("Use the passphrase instead")
                                     : tr("Use the recovery key instead"));
  ClearSecretField(*Edit);
  ShowProblem(*Problem, {});
  Edit->setFocus();
}

void TAskPassphraseDialog::SwitchButtonClick() {
  recoveryKey_ = !recoveryKey_;
  ShowMode();
}

void TAskPassphraseDialog::OkButtonClick() {
  if (trying_) return;
  trying_ = true;
  // The key derivation takes about a second: the buttons wait for it.
  OkButton->setEnabled(false);
  SwitchButton->setEnabled(false);
  QString problem;
  {
    const SecretBytes secret = SecretOf(*Edit);
    problem = secret.empty()
                  ? (recoveryKey_ ? tr("Type the recovery key.") : tr("Type the passphrase."))
                  : attempt_(secret, recoveryKey_);
  }
  trying_ = false;
  OkButton->setEnabled(true);
  SwitchButton->setEnabled(true);
  if (problem.isEmpty()) {
    accept();
    return;
  }
  ShowProblem(*Problem, problem);
  Edit->setFocus();
  Edit->selectAll();
}

void TAskPassphraseDialog::hideEvent(QHideEvent* event) {
  ClearSecretField(*Edit);
  QDialog::hideEvent(event);
}

}  // namespace quillmere
