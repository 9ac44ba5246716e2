// The questions behind every command that needs the user's master key: the passphrase (or the
// recovery key) that unlocks it, a new passphrase with its checks, and the recovery key shown
// once.
#pragma once

#include "EncryptionKeys.h"
#include "Result.h"
#include "SecretBytes.h"
#include "SecretInput.h"

namespace quillmere {

// The master key, unlocked with the passphrase, or with the recovery key when `recoveryKey`;
// a wrong one fails, saying so. `prompt` asks for the passphrase ("Passphrase: ").
Result<SecretBytes> UnlockMasterKey(const EncryptionKeys& keys, const SecretInput& input,
                                    bool recoveryKey, std::string_view prompt = "Passphrase: ");

// A new passphrase (asked twice on a terminal). A weak one needs a yes on a terminal and is
// taken with a warning on standard error from a descriptor. One equal to the start-up password
// is handed on unasked: setting it refuses it, with the reason.
Result<SecretBytes> AskNewPassphrase(const EncryptionKeys& keys, const SecretInput& input,
                                     std::string_view prompt, std::string_view repeatPrompt);

// Sets the first passphrase, asked as AskNewPassphrase does, and prints the recovery key it
// made; gives the master key.
Result<SecretBytes> SetFirstPassphrase(EncryptionKeys& keys, const SecretInput& input);

// The recovery key alone on a line of standard output, and on standard error the reminder to
// keep it elsewhere.
void PrintRecoveryKey(const SecretBytes& text);

}  // namespace quillmere
