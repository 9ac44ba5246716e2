#include "WindowKeys.h"

#include <utility>

namespace quillmere {

WindowKeys::WindowKeys(IHideMyFoldersAx& engine, std::string configPath,
                       std::optional<PassphraseCost> cost)
    : engine_(engine), keys_(KeyFileLocation::Default(), std::move(configPath), cost) {}

Outcome WindowKeys::Unlock(const SecretBytes& secret, bool recoveryKey) {
  Result<SecretBytes> master =
      recoveryKey ? keys_.UnlockWithRecoveryKey(secret) : keys_.Unlock(secret);
  if (!master) return master.failure();
  engine_.UseMasterKey(std::move(master).value());
  return Outcome::Ok();
}

Result<SecretBytes> WindowKeys::SetFirstPassphrase(const SecretBytes& passphrase) {
  Result<FirstKeys> made = keys_.SetFirstPassphrase(passphrase);
  if (!made) return made.failure();
  engine_.UseMasterKey(std::move(made->master));
  return std::move(made->recoveryKeyText);
}

Outcome WindowKeys::ChangePassphrase(const SecretBytes& old, const SecretBytes& fresh) {
  Result<SecretBytes> master = keys_.Unlock(old);
  if (!master) {
    // A forgotten passphrase, or a lost key file: the recovery key stands in for the old one.
    Result<SecretBytes> recovered = keys_.UnlockWithRecoveryKey(old);
    if (!recovered) return master.failure();
    master = std::move(recovered);
  }
  return keys_.ChangePassphrase(*master, fresh);
}

Result<SecretBytes> WindowKeys::NewRecoveryKey(const SecretBytes& secret, bool recoveryKey) {
  const Result<SecretBytes> master =
      recoveryKey ? keys_.UnlockWithRecoveryKey(secret) : keys_.Unlock(secret);
  if (!master) return master.failure();
  return keys_.NewRecoveryKey(*master);
}

}  // namespace quillmere
