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
  explicit TfrmPassword(Build build = Build::Now);

  // Components.
  QLabel* Label1 = nullptr;
  QLineEdit* e = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  // Handlers.
  void Button2Click();
  void Button1Click();
  void FormClose();

  // Asks again after the main window locked: an empty edit and three new tries. True once the
  // right password is typed; Exit, a close or the third wrong entry end the program instead.
  bool AskAgain();

 protected:
  void BuildComponents() override;
  void closeEvent(QCloseEvent* event) override;
};

extern TfrmPassword* frmPassword;

// Set once the right password has been typed at the prompt's present showing: at start, or
// after the main window locked (which asks anew).
extern bool PasswordAccepted;
// Wrong entries at the prompt's present showing; the third ends the program.
extern std::int32_t WrongPasswordCount;

}  // namespace quillmere
