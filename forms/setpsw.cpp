#include "setpsw.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "Application.h"
#include "Dialogs.h"
#include "Handlers.h"
#include "PasswordCode.h"
#include "Unit1.h"

namespace quillmere {

TfrmSetpsw* frmSetpsw = nullptr;

void SetUpPasswordWindow(QDialog& dialog, const QString& caption, int clientWidth,
                         int clientHeight) {
  dialog.setWindowTitle(caption);
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog.setFixedSize(clientWidth, clientHeight);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  dialog.setFont(font);
}

void CentreOverMainWindow(QWidget& dialog) {
  if (Form1 == nullptr) return;
  const QRect main = Form1->frameGeometry();
  const QSize own = dialog.frameGeometry().size();
  dialog.move(main.x() + (main.width() - own.width()) / 2,
              main.y() + (main.height() - own.height()) / 2);
}

bool IsCancelKey(QKeyEvent* event) {
  return event->matches(QKeySequence::Cancel);
}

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

TfrmSetpsw::TfrmSetpsw() {
  SetUpPasswordWindow(*this, QStringLiteral("Set password"), 298, 132);

  Label1 = AddLabel(this, QStringLiteral("Set your password to access the program:"), 16, 8);
  Label2 = AddLabel(this, QStringLiteral("Password:"), 16, 32);
  Label3 = AddLabel(this, QStringLiteral("Confirm:"), 16, 64);
  e1 = AddPasswordEdit(this, 80, 32, 209);
  e2 = AddPasswordEdit(this, 80, 64, 209);
  Button1 = AddButton(this, QStringLiteral("OK"), 80, 96, 91);
  Button1->setDefault(true);
  Button2 = AddButton(this, QStringLiteral("Cancel"), 216, 96, 75);
  setTabOrder(e1, e2);
  setTabOrder(e2, Button1);
  setTabOrder(Button1, Button2);

  BindHandler(Button1, [this] { Button1Click(); });
  BindHandler(Button2, [this] { Button2Click(); });
}

void TfrmSetpsw::Button1Click() {
  const std::string password = e1->text().toUtf8().toStdString();
  // An empty first entry stores the empty password's code, whatever the confirmation holds.
  if (!password.empty() && password != e2->text().toUtf8().toStdString()) {
    ShowMessage(QStringLiteral("Please confirm your password carefully!"));
    return;
  }
  // A write failure throws out of here: the dialog stays open for another try or Cancel.
  WritePasswordCode(Form1->configpath, MakePasswordCode(password));
  ShowMessage(QStringLiteral("OK!"));
  close();
}

void TfrmSetpsw::Button2Click() {
  close();
}

void TfrmSetpsw::FormShow() {
  e1->clear();
  e2->clear();
}

void TfrmSetpsw::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Centred the first time only; later showings keep the place where it last was.
  if (!placed_) {
    CentreOverMainWindow(*this);
    placed_ = true;
  }
  TApplication::Instance().Guard([this] { FormShow(); });
}

void TfrmSetpsw::keyPressEvent(QKeyEvent* event) {
  if (IsCancelKey(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quillmere
