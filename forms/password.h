// The password prompt: the start-up gate's question for the access password.
#pragma once

#include <cstdint>

#include "PasswordWindow.h"

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmere {

class TfrmPassword : public PasswordWindow {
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
  void closeEvent(QCloseEvent* event) override;
};

extern TfrmPassword* frmPassword;

// Set once the right password has been typed; never reset during a run.
extern bool PasswordAccepted;
// Wrong entries at the prompt in this run; the third ends the program.
extern std::int32_t WrongPasswordCount;

}  // namespace quillmere
