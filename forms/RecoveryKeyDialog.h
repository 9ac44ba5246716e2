// Shows a new recovery key once: its groups to write down or copy, and where to keep it. The
// text is wiped when the dialog goes.
#pragma once

#include <QDialog>

#include "SecretBytes.h"

class QLabel;
class QPushButton;

namespace quillmere {

class TRecoveryKeyDialog : public QDialog {
  Q_OBJECT

 public:
  TRecoveryKeyDialog(QWidget* owner, SecretBytes keyText);
  ~TRecoveryKeyDialog() override;

  // Whether the key's text is still held (until the dialog is hidden).
  bool HoldsKey() const { return !key_.empty(); }

  // Components.
  QLabel* Intro;
  QLabel* KeyText;
  QLabel* Reminder;
  QPushButton* CopyButton;
  QPushButton* CloseButton;

  // Handlers.
  void CopyButtonClick();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void Forget();

  SecretBytes key_;
};

}  // namespace quillmere
