// The set-password dialog: the user types a new access password twice; only its code is stored.
#pragma once

#include "PasswordWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace quillmere {

class TfrmSetpsw : public PasswordWindow {
  Q_OBJECT

 public:
  TfrmSetpsw();

  // Components.
  QLineEdit* e1;
  QLineEdit* e2;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;

  // Handlers.
  void Button1Click();
  void Button2Click();
  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TfrmSetpsw* frmSetpsw;

}  // namespace quillmere
