#include "setpsw.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

#include "Application.h"
#include "Dialogs.h"
#include "EncryptionKeys.h"
#include "Handlers.h"
#include "NewPassphrase.h"
#include "PasswordCode.h"

namespace quillmere {

TfrmSetpsw* frmSetpsw = nullptr;

namespace {

QLabel* AddLabel(QWidget* parent, const QString& caption, int left, int top) {
  auto* label = new QLabel(caption, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLineEdit* AddPasswordEdit(QWidget* parent, int left, int top, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(left, top, width, 21);
  edit->setMaxLength(PasswordMaxLength);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QPushButton* AddButton(QWidget* parent, const QString& caption, int left, int top, int width) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(left, top, width, 25);
  return button;
}

}  // namespace

TfrmSetpsw::TfrmSetpsw(Build build) : PasswordWindow(tr("Set password"), 298, 132) {
  if (build == Build::Now) EnsureBuilt();
}

void TfrmSetpsw::BuildComponents() {
  Label1 = AddLabel(this, tr("Set your password to access the program:"), 16, 8);
  Label2 = AddLabel(this, tr("Password:"), 16, 32);
  Label3 = AddLabel(this, tr("Confirm:"), 16, 64);
  // The fields start after the longer of their labels, which runs longer in some languages.
  const int fieldLeft = std::max(80, 16 + std::max(Label2->width(), Label3->width()) + 4);
  e1 = AddPasswordEdit(this, fieldLeft, 32, 289 - fieldLeft);
  e2 = AddPasswordEdit(this, fieldLeft, 64, 289 - fieldLeft);
  Button1 = AddButton(this, tr("OK"), 80, 96, 91);
  Button1->setDefault(true);
  Button2 = AddButton(this, tr("Cancel"), 216, 96, 75);
  Label2->setBuddy(e1);
  Label3->setBuddy(e2);
  e1->setAccessibleName(tr("Password"));
  e1->setAccessibleDescription(tr("The new password"));
  e2->setAccessibleName(tr("Confirm"));
  e2->setAccessibleDescription(tr("The new password once more, to confirm it"));
  setTabOrder(e1, e2);
  setTabOrder(e2, Button1);
  setTabOrder(Button1, Button2);

  BindHandler(Button1, [this] { Button1Click(); });
  BindHandler(Button2, [this] { Button2Click(); });
}

void TfrmSetpsw::Button1Click() {
  const std::string password = e1->text().toUtf8().toStdString();
  // The two entries must match exactly: an empty first entry sets the empty password only when
  // the confirmation is empty too.
  if (password != e2->text().toUtf8().toStdString()) {
    ShowMessage(tr("Please confirm your password carefully!"));
    return;
  }
  // An easily guessed password guards nothing; the user decides, and No leaves the old one.
  if (EstimateStrength(SecretOf(*e1)).weak &&
      !CurrentDialogs().AskYesNo(tr("A weak password lets anyone in. Use it anyway?"))) {
    e1->setFocus();
    e1->selectAll();
    return;
  }
  // A write failure throws out of here: the dialog stays open for another try or Cancel.
  WritePasswordCode(Config(), MakePasswordCode(password));
  ShowMessage(tr("OK!"));
  close();
}

void TfrmSetpsw::Button2Click() {
  close();
}

void TfrmSetpsw::FormShow() {
  e1->clear();
  e2->clear();
  e1->setFocus();
}

void TfrmSetpsw::showEvent(QShowEvent* event) {
  PasswordWindow::showEvent(event);
  if (event->spontaneous()) return;
  TApplication::Instance().Guard([this] { FormShow(); });
}

}  // namespace quillmere
