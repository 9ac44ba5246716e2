// The user's encryption secrets as every caller (the window, the command-line tool) handles
// them: the passphrase that unlocks the master key, the recovery key that unlocks it when the
// passphrase is forgotten, and how strong a new passphrase is. Secrets come and go as
// SecretBytes only.
#pragma once

#include <optional>
#include <string>

#include "KeyFile.h"
#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

// How hard a passphrase is to guess (zxcvbn's estimate; an empty one scores 0).
struct PassphraseStrength {
  int score = 0;      // 0 (guessed at once) to 4 (very hard)
  bool weak = true;   // below 3: asks a second confirmation before it is used
  std::string words;  // a short plain judgement ("very weak" ... "very strong")
};
PassphraseStrength EstimateStrength(const SecretBytes& passphrase);

// What setting the first passphrase made: the master key, and the recovery key's text, to be
// shown to the user once.
struct FirstKeys {
  SecretBytes master;
  SecretBytes recoveryKeyText;  // FormatRecoveryKey's groups
};

class EncryptionKeys {
 public:
  // configPath: the configuration file whose start-up password code a passphrase must differ
  // from. cost: Argon2id's cost for a new passphrase; calibrated on this machine when empty.
  EncryptionKeys(KeyFileLocation location, std::string configPath,
                 std::optional<PassphraseCost> cost = std::nullopt);
  // The user's own key file, recovery copy and configuration file (the one the window reads).
  // Throws LocationError when no home folder can be found.
  static EncryptionKeys ForUser();

  // Whether a passphrase was set (the key file, its backup or the recovery copy is there). With
  // the recovery copy alone, Unlock fails saying to use the recovery key and set a new one.
  bool HasPassphrase() const;
  // The first passphrase: refused when it matches the start-up password (through its code) or
  // when a key file is there already; else makes the master key and the recovery key.
  Result<FirstKeys> SetFirstPassphrase(const SecretBytes& passphrase);
  // The master key; a wrong passphrase fails saying so and changes nothing.
  Result<SecretBytes> Unlock(const SecretBytes& passphrase) const;
  // The master key from the recovery key's text (any case, spaces or dashes), also when the key
  // file and its backup are lost (through the recovery copy).
  Result<SecretBytes> UnlockWithRecoveryKey(const SecretBytes& recoveryKeyText) const;
  // Wraps the same master key under a new passphrase (refused when it matches the start-up
  // password); every encrypted folder stays readable, under the new one only. Writes a new key
  // file when it was lost and the master key came from the recovery key; the same recovery key
  // keeps serving.
  Outcome ChangePassphrase(const SecretBytes& master, const SecretBytes& newPassphrase);
  // A new recovery key in place of the old one, which opens nothing from then on; its text.
  Result<SecretBytes> NewRecoveryKey(const SecretBytes& master);

  // True when `passphrase`, put through the start-up password's code, gives the stored code;
  // false when no code is stored or the configuration file cannot be read.
  bool MatchesStartUpPassword(const SecretBytes& passphrase) const;

 private:
  // Refuses an empty passphrase, one that matches the start-up password, and any when the
  // configuration file is there but cannot be read.
  Outcome CheckNewPassphrase(const SecretBytes& passphrase) const;
  // The cost given, or the one calibrated on the first call.
  PassphraseCost Cost();

  KeyFileLocation location_;
  std::string configPath_;
  std::optional<PassphraseCost> cost_;
};

}  // namespace quillmere
