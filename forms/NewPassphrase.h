// Whether a new encryption passphrase, typed twice, may be used; what the passphrase dialog
// checks before it takes one.
#pragma once

#include <QString>

#include <functional>

#include "SecretBytes.h"

class QLineEdit;

namespace quillmere {

enum class NewPassphraseProblem {
  None,
  Empty,
  Mismatch,         // the two entries differ
  StartUpPassword,  // the same as the password that opens the program
};

// The start-up password's check, through its stored code.
using StartUpPasswordMatch = std::function<bool(const SecretBytes& passphrase)>;

NewPassphraseProblem CheckNewPassphrase(const SecretBytes& first, const SecretBytes& second,
                                        const StartUpPasswordMatch& matchesStartUp);
// What the dialog says about a problem; empty for None.
QString NewPassphraseProblemText(NewPassphraseProblem problem);

// A field's text as a secret; the UTF-8 copy made on the way is wiped. The field's own string
// cannot be wiped through Qt: the dialogs empty their fields as soon as they close.
SecretBytes SecretOf(const QLineEdit& field);
// Empties a field that held a secret, its undo history too.
void ClearSecretField(QLineEdit& field);

}  // namespace quillmere
