// The password prompt: the start-up gate's question for the access password.
#pragma once

#include <QDialog>

#include <cstdint>

class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace quillmere {

class TfrmPassword : public QDialog {
  Q_OBJECT

 public:
  TfrmPassword();

  // Components.
  QLabel* Label1;
  QLineEdit* e;
  QFrame* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;

  // Handlers.
  void Button2Click();
  void Button1Click();
  void FormClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool placed_ = false;
};

extern TfrmPassword* frmPassword;

// Set once the right password has been typed; never reset during a run.
extern bool PasswordAccepted;
// Wrong entries at the prompt in this run; the third ends the program.
extern std::int32_t WrongPasswordCount;

}  // namespace quillmere
