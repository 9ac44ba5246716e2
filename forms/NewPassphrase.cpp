#include "NewPassphrase.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <sodium.h>

namespace quillmere {

NewPassphraseProblem CheckNewPassphrase(const SecretBytes& first, const SecretBytes& second,
                                        const StartUpPasswordMatch& matchesStartUp) {
  if (!(first == second)) return NewPassphraseProblem::Mismatch;
  if (first.empty()) return NewPassphraseProblem::Empty;
  // The start-up code is quick to try guesses against: the passphrase must not fall with it.
  if (matchesStartUp && matchesStartUp(first)) return NewPassphraseProblem::StartUpPassword;
  return NewPassphraseProblem::None;
}

QString NewPassphraseProblemText(NewPassphraseProblem problem) {
  switch (problem) {
    case NewPassphraseProblem::None:
      return {};
    case NewPassphraseProblem::Empty:
      return QCoreApplication::translate("NewPassphrase", "Type a passphrase.");
    case NewPassphraseProblem::Mismatch:
      return QCoreApplication::translate("NewPassphrase",
                                         "The two passphrases differ. Type the same one twice.");
    case NewPassphraseProblem::StartUpPassword:
      return QCoreApplication::translate(
          "NewPassphrase",
          "This is the password that opens Quillmere. Choose another passphrase: the password is "
          "kept in a form that is quick to guess, and must not give away your encrypted folders.");
  }
  return {};
}

SecretBytes SecretOf(const QLineEdit& field) {
  QByteArray utf8 = field.text().toUtf8();
  SecretBytes secret = SecretBytes::From({utf8.constData(), static_cast<std::size_t>(utf8.size())});
  sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
  return secret;
}

void ClearSecretField(QLineEdit& field) {
  // setText drops the undo history that clear() would keep.
  field.setText(QString());
}

}  // namespace quillmere
