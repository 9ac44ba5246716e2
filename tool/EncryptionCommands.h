// encrypt, decrypt, passphrase and recovery-key, and the unlocking that showing an encrypted
// folder needs. Each command gives the tool's exit status.
#pragma once

#include <cstdint>
#include <vector>

#include "FolderActions.h"
#include "LinuxHidingEngine.h"
#include "Result.h"
#include "SecretInput.h"

namespace quillmere {

int EncryptCommand(LinuxHidingEngine& engine, std::int32_t index, const SecretInput& input);
int DecryptCommand(LinuxHidingEngine& engine, std::int32_t index, const SecretInput& input,
                   bool recoveryKey);
int PassphraseCommand(IHideMyFoldersAx& engine, const SecretInput& input, bool recoveryKey);
int RecoveryKeyCommand(const SecretInput& input);

// Unlocks the master key (with the passphrase, or the recovery key) and hands it to the engine.
Outcome GiveMasterKey(IHideMyFoldersAx& engine, const SecretInput& input, bool recoveryKey);
// Whether showing `folders` needs the master key: one of them is hidden and encrypted, and the
// engine holds no key.
bool ShowingNeedsKey(IHideMyFoldersAx& engine, const std::vector<SeenFolder>& folders);

}  // namespace quillmere
