// The questions the window asks around encrypted folders, in one place so that a test can answer
// them beforehand, as Dialogs does for the boxes.
#pragma once

#include <QDialog>
#include <QString>

#include "EncryptionTypes.h"
#include "NewPassphrase.h"
#include "PassphraseDialogs.h"
#include "SecretBytes.h"

class QLabel;
class QPushButton;

namespace quillmere {

// Encrypt Folder's one question: what will happen to the folder, how long it takes, and what the
// old copy leaves on the disk.
class TEncryptFolderDialog : public QDialog {
  Q_OBJECT

 public:
  TEncryptFolderDialog(QWidget* owner, const QString& folder, const EncryptionPlan& plan);

  // Components.
  QLabel* Text;
  QPushButton* OkButton;
  QPushButton* CancelButton;
};

class EncryptionPrompts {
 public:
  virtual ~EncryptionPrompts() = default;

  // True when the user goes on with encrypting `folder`.
  virtual bool ConfirmEncrypt(QWidget* owner, const QString& folder,
                              const EncryptionPlan& plan) = 0;
  // A new passphrase the user accepted (typed twice, not the start-up password, a weak one
  // confirmed); empty when the user cancelled.
  virtual SecretBytes AskNewPassphrase(QWidget* owner, const StartUpPasswordMatch& matches) = 0;
  // The current passphrase and a new one; false when the user cancelled.
  virtual bool AskPassphraseChange(QWidget* owner, const StartUpPasswordMatch& matches,
                                   SecretBytes& old, SecretBytes& fresh) = 0;
  // Asks the passphrase (or the recovery key) until `attempt` takes it or the user cancels;
  // true when it took one.
  virtual bool AskPassphrase(QWidget* owner, const QString& why,
                             const TAskPassphraseDialog::Attempt& attempt) = 0;
  // Shows a recovery key once.
  virtual void ShowRecoveryKey(QWidget* owner, SecretBytes keyText) = 0;
};

// The prompts in use: the real dialogs unless a test has put others in place.
EncryptionPrompts& CurrentEncryptionPrompts();
// Puts `prompts` in place (not owned); nullptr puts the real ones back.
void SetEncryptionPrompts(EncryptionPrompts* prompts);

}  // namespace quillmere
