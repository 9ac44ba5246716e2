#include "EncryptionKeys.h"

#include <utility>

namespace quillmere {

namespace {
Failure NotYet() {
  return Failure{"encryption keys are not built yet"};
}
}  // namespace

PassphraseStrength EstimateStrength(const SecretBytes&) {
  return {};
}

EncryptionKeys::EncryptionKeys(KeyFileLocation location, std::string configPath,
                               std::optional<PassphraseCost> cost)
    : location_(std::move(location)), configPath_(std::move(configPath)), cost_(cost) {}

EncryptionKeys EncryptionKeys::ForUser() {
  return EncryptionKeys(KeyFileLocation::Default(), {});
}

bool EncryptionKeys::HasPassphrase() const {
  return KeyFileExists(location_);
}
Result<FirstKeys> EncryptionKeys::SetFirstPassphrase(const SecretBytes&) {
  return NotYet();
}
Result<SecretBytes> EncryptionKeys::Unlock(const SecretBytes&) const {
  return NotYet();
}
Result<SecretBytes> EncryptionKeys::UnlockWithRecoveryKey(const SecretBytes&) const {
  return NotYet();
}
Outcome EncryptionKeys::ChangePassphrase(const SecretBytes&, const SecretBytes&) {
  return NotYet();
}
Result<SecretBytes> EncryptionKeys::NewRecoveryKey(const SecretBytes&) {
  return NotYet();
}
bool EncryptionKeys::MatchesStartUpPassword(const SecretBytes&) const {
  return false;
}

}  // namespace quillmere
