#include "password.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Application.h"
#include "Dialogs.h"
#include "Handlers.h"
#include "PasswordCode.h"

namespace quillmere {

TfrmPassword* frmPassword = nullptr;
bool PasswordAccepted = false;
std::int32_t WrongPasswordCount = 0;

TfrmPassword::TfrmPassword(Build build) : PasswordWindow(tr("Password"), 256, 141) {
  if (build == Build::Now) EnsureBuilt();
}

void TfrmPassword::BuildComponents() {
  Label1 = new QLabel(tr("Type your password to access the program:"), this);
  Label1->move(16, 16);
  Label1->adjustSize();

  // Where the text is wider than the field it would reach the window's edge: it wraps to the
  // field's width, in two lines above it.
  if (Label1->width() > 225) {
    Label1->setWordWrap(true);
    Label1->setGeometry(16, 8, 225, Label1->heightForWidth(225));
  }

  e = new QLineEdit(this);
  e->setGeometry(16, 40, 225, 21);
  e->setMaxLength(PasswordMaxLength);
  e->setEchoMode(QLineEdit::Password);

  Panel1 = new QFrame(this);
  Panel1->setGeometry(16, 80, 225, 2);
  Panel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

  Button1 = new QPushButton(tr("OK"), this);
  Button1->setGeometry(80, 104, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton(tr("Exit"), this);
  Button2->setGeometry(168, 104, 75, 25);
  Label1->setBuddy(e);
  e->setAccessibleName(tr("Password"));
  e->setAccessibleDescription(tr("The password that opens Quillmere"));
  setTabOrder(e, Button1);
  setTabOrder(Button1, Button2);

  BindHandler(Button1, [this] { Button1Click(); });
  BindHandler(Button2, [this] { Button2Click(); });
}

void TfrmPassword::Button2Click() {
  // The request ends the prompt's modal showing when the loop takes it up.
  TApplication::Instance().Terminate();
}

void TfrmPassword::Button1Click() {
  const std::string code = MakePasswordCode(e->text().toUtf8().toStdString());
  // Read anew at every press: the file may have changed while the prompt was open. A file that
  // cannot be read throws: the error box names it, and the entry counts for nothing.
  const std::string stored = ReadPasswordCodeChecked(Config().path);
  if (code == stored) {
    PasswordAccepted = true;
    close();
    return;
  }
  ShowMessage(tr("Wrong password!"));
  e->clear();
  ++WrongPasswordCount;
  if (WrongPasswordCount > 2) TApplication::Instance().Terminate();
}

bool TfrmPassword::AskAgain() {
  // Each showing counts its own tries, as each start does.
  PasswordAccepted = false;
  WrongPasswordCount = 0;
  EnsureBuilt();
  e->clear();
  e->setFocus();
  ShowModal(*this);
  return PasswordAccepted;
}

void TfrmPassword::FormClose() {
  if (!PasswordAccepted) TApplication::Instance().Terminate();
}

void TfrmPassword::closeEvent(QCloseEvent* event) {
  TApplication::Instance().Guard([this] { FormClose(); });
  QDialog::closeEvent(event);
}

}  // namespace quillmere
