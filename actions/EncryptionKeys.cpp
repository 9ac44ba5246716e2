#include "EncryptionKeys.h"

#include <sodium.h>
#include <zxcvbn.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "ConfigLocation.h"
#include "PasswordCode.h"
#include "RecoveryKeyText.h"

namespace quillmere {

namespace {

std::string_view TextOf(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

// The start-up password's code is a fast MD5: one that a passphrase matches would let a thief
// with the configuration file find the passphrase at that speed.
constexpr const char* kSameAsStartUpPassword =
    "the passphrase is the same as the start-up password. The start-up password is stored as a "
    "fast code that a thief could try guesses against far faster than against the passphrase; "
    "choose a different one";

bool SameCode(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether `passphrase` gives the code in `configPath`; a file that is there but cannot be read
// is a failure, so that an unreadable file never lets a start-up password through.
Result<bool> MatchesCodeIn(const std::string& configPath, const SecretBytes& passphrase) {
  std::string stored;
  try {
    stored = ReadPasswordCodeChecked(configPath);
  } catch (const std::exception& e) {
    return Result<bool>::Failed(
        std::string("the passphrase cannot be checked against the start-up password: ") + e.what());
  }
  if (stored.empty()) return false;
  // The code is a fast hash of the passphrase: wiped as soon as it is compared.
  std::string code = MakePasswordCode(TextOf(passphrase));
  const bool same = SameCode(code, stored);
  sodium_memzero(code.data(), code.size());
  return same;
}

}  // namespace

PassphraseStrength EstimateStrength(const SecretBytes& passphrase) {
  PassphraseStrength strength;
  strength.words = "very weak";
  if (passphrase.empty()) return strength;
  // zxcvbn reads a C string: a copy with its terminator, in locked memory. A NUL inside ends it
  // early, so that the estimate can only be too low.
  SecretBytes text(passphrase.size() + 1);
  std::memcpy(text.data(), passphrase.data(), passphrase.size());
  const double bits = ZxcvbnMatch(reinterpret_cast<const char*>(text.data()), nullptr, nullptr);
  // zxcvbn's own score bands, on the guesses that the entropy stands for.
  const double log10Guesses = bits * std::log10(2.0);
  static constexpr const char* kWords[] = {"very weak", "weak", "fair", "strong", "very strong"};
  strength.score = log10Guesses < 3    ? 0
                   : log10Guesses < 6  ? 1
                   : log10Guesses < 8  ? 2
                   : log10Guesses < 10 ? 3
                                       : 4;
  strength.weak = strength.score < 3;
  strength.words = kWords[strength.score];
  return strength;
}

EncryptionKeys::EncryptionKeys(KeyFileLocation location, std::string configPath,
                               std::optional<PassphraseCost> cost)
    : location_(std::move(location)), configPath_(std::move(configPath)), cost_(cost) {}

EncryptionKeys EncryptionKeys::ForUser() {
  return EncryptionKeys(KeyFileLocation::Default(), LocateConfig().path);
}

bool EncryptionKeys::HasPassphrase() const {
  return KeyFileExists(location_) || RecoveryCopyExists(location_);
}

bool EncryptionKeys::MatchesStartUpPassword(const SecretBytes& passphrase) const {
  const Result<bool> matches = MatchesCodeIn(configPath_, passphrase);
  return matches && *matches;
}

Outcome EncryptionKeys::CheckNewPassphrase(const SecretBytes& passphrase) const {
  if (passphrase.empty()) return Outcome::Failed("the passphrase is empty");
  const Result<bool> matches = MatchesCodeIn(configPath_, passphrase);
  if (!matches) return matches.failure();
  if (*matches) return Outcome::Failed(kSameAsStartUpPassword);
  return Outcome::Ok();
}

PassphraseCost EncryptionKeys::Cost() {
  if (!cost_) cost_ = CalibratePassphraseCost();
  return *cost_;
}

Result<FirstKeys> EncryptionKeys::SetFirstPassphrase(const SecretBytes& passphrase) {
  if (Outcome allowed = CheckNewPassphrase(passphrase); !allowed) return allowed.failure();
  // Refused here, before the calibration's seconds are spent; CreateKeyFile checks again.
  if (KeyFileExists(location_)) {
    return Result<FirstKeys>::Failed(
        "a passphrase was set already: change it instead (a new one would make every folder "
        "encrypted so far unreadable)");
  }
  if (RecoveryCopyExists(location_)) {
    return Result<FirstKeys>::Failed(
        "the key file is missing, but its recovery copy is there (" + location_.recoveryCopy +
        "): unlock with the recovery key and set a new passphrase (a new key file would make "
        "every folder encrypted so far unreadable)");
  }
  Result<NewKeys> made = CreateKeyFile(location_, passphrase, Cost());
  if (!made) return made.failure();
  return FirstKeys{std::move(made->master), FormatRecoveryKey(made->recoveryKey)};
}

Result<SecretBytes> EncryptionKeys::Unlock(const SecretBytes& passphrase) const {
  return UnlockWithPassphrase(location_, passphrase);
}

Result<SecretBytes> EncryptionKeys::UnlockWithRecoveryKey(
    const SecretBytes& recoveryKeyText) const {
  Result<SecretBytes> key = ParseRecoveryKey(TextOf(recoveryKeyText));
  if (!key) return key.failure();
  return quillmere::UnlockWithRecoveryKey(location_, *key);
}

Outcome EncryptionKeys::ChangePassphrase(const SecretBytes& master,
                                         const SecretBytes& newPassphrase) {
  if (Outcome allowed = CheckNewPassphrase(newPassphrase); !allowed) return allowed;
  // Without a cost of its own the old passphrase's stays, or a key file made anew calibrates.
  return quillmere::ChangePassphrase(location_, master, newPassphrase, cost_);
}

Result<SecretBytes> EncryptionKeys::NewRecoveryKey(const SecretBytes& master) {
  Result<SecretBytes> key = ReplaceRecoveryKey(location_, master);
  if (!key) return key.failure();
  return FormatRecoveryKey(*key);
}

}  // namespace quillmere
