// The set-password dialog: the user types a new access password twice; only its code is stored.
#pragma once

#include <QDialog>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QWidget;

namespace quillmere {

// The longest password either password dialog takes. One value for both, so that every
// password that can be set can also be typed at the prompt.
inline constexpr int PasswordMaxLength = 100;

// Builds the common look of the two password dialogs: fixed client size, title bar without
// any border buttons, the small dialog font.
void SetUpPasswordWindow(QDialog& dialog, const QString& caption, int clientWidth,
                         int clientHeight);

// Moves a dialog so that its frame is centred over the main window's frame. Does nothing when
// there is no main window.
void CentreOverMainWindow(QWidget& dialog);

// Escape closes a QDialog; these dialogs have no cancel button, so it must do nothing.
bool IsCancelKey(QKeyEvent* event);

class TfrmSetpsw : public QDialog {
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
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool placed_ = false;
};

extern TfrmSetpsw* frmSetpsw;

}  // namespace quillmere
