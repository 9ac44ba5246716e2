// The dialogs that take the encryption passphrase: a new one (typed twice, with its strength;
// for a change after the old one), and the one asked before an encrypted folder is shown, which
// also takes the recovery key.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

#include "NewPassphrase.h"
#include "SecretBytes.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quillmere {

class TNewPassphraseDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Kind { Set, Change };
  TNewPassphraseDialog(QWidget* owner, Kind kind, StartUpPasswordMatch matchesStartUp);
  ~TNewPassphraseDialog() override;

  // After OK: the new passphrase, and for a change the old one; each once, as it is taken.
  SecretBytes TakeOld() { return std::move(old_); }
  SecretBytes TakeNew() { return std::move(new_); }

  // Components.
  QLabel* Intro;
  QLineEdit* OldEdit;  // Change only
  QLineEdit* NewEdit;
  QLineEdit* ConfirmEdit;
  QProgressBar* StrengthBar;
  QLabel* StrengthText;
  QLabel* Problem;
  QPushButton* OkButton;
  QPushButton* CancelButton;

  // Handlers.
  void NewEditChange();
  void OkButtonClick();

 protected:
  // However the dialog goes (OK, Cancel, a lock closing it), no secret stays in its fields.
  void hideEvent(QHideEvent* event) override;

 private:
  void ClearFields();

  Kind kind_;
  StartUpPasswordMatch matchesStartUp_;
  SecretBytes old_;
  SecretBytes new_;
};

class TAskPassphraseDialog : public QDialog {
  Q_OBJECT

 public:
  // Tries a secret: the passphrase, or the recovery key's text when `recoveryKey`; gives why it
  // did not open the key (the dialog stays open for another try), empty when it did.
  using Attempt = std::function<QString(const SecretBytes& secret, bool recoveryKey)>;
  // `why`: what the passphrase is asked for, shown above the field.
  TAskPassphraseDialog(QWidget* owner, const QString& why, Attempt attempt);
  ~TAskPassphraseDialog() override;

  bool UsingRecoveryKey() const { return recoveryKey_; }

  // Components.
  QLabel* Why;
  QLabel* FieldLabel;
  QLineEdit* Edit;
  QPushButton* SwitchButton;  // passphrase <-> recovery key
  QLabel* Problem;
  QPushButton* OkButton;
  QPushButton* CancelButton;

  // Handlers.
  void SwitchButtonClick();
  void OkButtonClick();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowMode();

  Attempt attempt_;
  bool recoveryKey_ = false;
  bool trying_ = false;
};

}  // namespace quillmere
