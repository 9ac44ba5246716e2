// The user's master key and the file that keeps it, wrapped twice: once by the passphrase and
// once by the recovery key. The key file has a backup beside it, and the recovery key's wrapping
// alone is kept a third time, in another folder (the recovery copy): it is worthless without the
// recovery key, and with it the master key comes back when the key file and its backup are both
// lost, so that a new passphrase can be set. Without any of the three the master key is gone, and
// with it every encrypted folder: the recovery key unwraps a stored copy, it cannot make the
// master key again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

inline constexpr std::size_t kMasterKeyBytes = 32;

// Where the key file, its backup and the recovery copy are.
struct KeyFileLocation {
  std::string main;
  std::string backup;
  std::string recoveryCopy;  // empty: none is kept

  // keys.qmk and keys.qmk.backup in `folder`, without a recovery copy.
  static KeyFileLocation InFolder(const std::string& folder);
  // The same, and the recovery copy recovery.qmk in `recoveryFolder`.
  static KeyFileLocation InFolders(const std::string& folder, const std::string& recoveryFolder);
  // The key file in $XDG_DATA_HOME/quillmere (~/.local/share/quillmere by default), the recovery
  // copy in $XDG_CONFIG_HOME/quillmere (~/.config/quillmere): a folder lost or left out of a
  // backup takes only one of them.
  static KeyFileLocation Default();
};

// How much work one Argon2id derivation of the passphrase takes; kept with its slot.
struct PassphraseCost {
  std::uint64_t opsLimit = 0;
  std::size_t memLimit = 0;  // bytes

  bool operator==(const PassphraseCost&) const = default;
};

// The least work Argon2id allows: for tests, never for a real passphrase.
PassphraseCost CheapestPassphraseCost();

// Seconds that one derivation at `cost` takes.
using DerivationTimer = std::function<double(const PassphraseCost&)>;
// Times one real derivation of a throwaway passphrase.
double TimeOneDerivation(const PassphraseCost& cost);

// A cost at which one derivation takes between half a second and a second on this machine, as
// `timer` measures it, using no more than `memoryCeiling` bytes (0: an eighth of the memory,
// at most 1 GiB). Takes a few derivations.
PassphraseCost CalibratePassphraseCost(const DerivationTimer& timer = TimeOneDerivation,
                                       std::size_t memoryCeiling = 0);

// What CreateKeyFile made: the master key, and the recovery key to show the user once.
struct NewKeys {
  SecretBytes master;
  SecretBytes recoveryKey;  // kRecoveryKeyBytes; FormatRecoveryKey gives its text
};

// Makes a new master key and a new recovery key and writes the key file, its backup and the
// recovery copy. Refuses when any of them is there already: a master key is never replaced.
Result<NewKeys> CreateKeyFile(const KeyFileLocation& location, const SecretBytes& passphrase,
                              const PassphraseCost& cost);

// Whether the key file or its backup is there (even a damaged one).
bool KeyFileExists(const KeyFileLocation& location);
// Whether the recovery copy is there (even a damaged one).
bool RecoveryCopyExists(const KeyFileLocation& location);

// The master key, unwrapped with the passphrase or the recovery key. A wrong one fails, saying
// so, and changes nothing. The main file is read; the backup when the main one is missing,
// damaged, or does not open with this secret while the backup differs. (After a crash between
// the writes of the two copies the backup is the older one, so the secret it was changed from
// still opens it: the master key is the same either way.) The recovery key also tries the
// recovery copy: when the key file and its backup are both missing or damaged, or when the copy
// holds another wrapping of the same master key.
Result<SecretBytes> UnlockWithPassphrase(const KeyFileLocation& location,
                                         const SecretBytes& passphrase);
Result<SecretBytes> UnlockWithRecoveryKey(const KeyFileLocation& location,
                                          const SecretBytes& recoveryKey);

// Wraps the same master key under a new passphrase; the recovery key stays as it was. `cost`
// by default is the one the old passphrase had. Refuses a master key that is not the file's.
// When the key file and its backup are both missing or damaged, writes them anew from the
// recovery copy's wrapping, so that the same recovery key keeps serving (`cost` by default is
// then calibrated); a damaged file is kept beside them as <name>.damaged.
Outcome ChangePassphrase(const KeyFileLocation& location, const SecretBytes& master,
                         const SecretBytes& newPassphrase,
                         std::optional<PassphraseCost> cost = std::nullopt);

// Makes a new recovery key in place of the old one, which opens nothing from then on (neither
// the key file nor the recovery copy), and gives it. Refuses a master key that is not the
// file's. When a copy cannot be written, every file is put back as it was, with the old key.
Result<SecretBytes> ReplaceRecoveryKey(const KeyFileLocation& location, const SecretBytes& master);

}  // namespace quillmere
