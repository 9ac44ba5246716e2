// The window's use of the encryption keys: the master key handed to the engine once a
// passphrase or the recovery key opened it, held there until forgotten, and the passphrase's
// first setting, change and new recovery key. No widgets: the window asks, this does.
#pragma once

#include <optional>
#include <string>

#include "EncryptionKeys.h"
#include "IHideMyFoldersAx.h"
#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

class WindowKeys {
 public:
  // `configPath`: the configuration file that holds the start-up password's code.
  WindowKeys(IHideMyFoldersAx& engine, std::string configPath,
             std::optional<PassphraseCost> cost = std::nullopt);

  bool PassphraseIsSet() const { return keys_.HasPassphrase(); }
  bool Held() const { return engine_.HoldsMasterKey(); }
  bool MatchesStartUpPassword(const SecretBytes& passphrase) const {
    return keys_.MatchesStartUpPassword(passphrase);
  }

  // Opens the master key with the passphrase (or the recovery key's text) and hands it to the
  // engine; a wrong one fails saying so and changes nothing.
  Outcome Unlock(const SecretBytes& secret, bool recoveryKey);
  // Sets the first passphrase and hands the new master key to the engine; gives the recovery
  // key's text to show once.
  Result<SecretBytes> SetFirstPassphrase(const SecretBytes& passphrase);
  // The same master key under `fresh`, once `old` (the passphrase, or the recovery key's text)
  // opened it.
  Outcome ChangePassphrase(const SecretBytes& old, const SecretBytes& fresh);
  // A new recovery key once the passphrase (or the old recovery key) opened the master key; its
  // text.
  Result<SecretBytes> NewRecoveryKey(const SecretBytes& secret, bool recoveryKey);

 private:
  IHideMyFoldersAx& engine_;
  EncryptionKeys keys_;
};

}  // namespace quillmere
