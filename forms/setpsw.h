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
  explicit TfrmSetpsw(Build build = Build::Now);

  // Components.
  QLineEdit* e1 = nullptr;
  QLineEdit* e2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;

  // Handlers.
  void Button1Click();
  void Button2Click();
  void FormShow();

 protected:
  void BuildComponents() override;
  void showEvent(QShowEvent* event) override;
};

extern TfrmSetpsw* frmSetpsw;

}  // namespace quillmere
