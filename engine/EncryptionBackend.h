// One way of encrypting a listed folder: the kernel's own (fscrypt) or a FUSE file system
// (gocryptfs). A backend is chosen per folder when it is encrypted and remembered in the store;
// the key it is given is derived from the user's master key and the folder's id.
#pragma once

#include <string>
#include <vector>

#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

// What locking found: done, or files still open (named, when they can be) so the lock could not
// finish yet, or other users still holding the key (kernel only), or a FUSE daemon found dead
// (its folder was unmounted; what it had not written yet is lost).
struct LockReport {
  bool locked = false;
  bool filesBusy = false;
  bool otherUsers = false;
  bool serverLost = false;
  std::vector<std::string> busyFiles;
};

class EncryptionBackend {
 public:
  virtual ~EncryptionBackend() = default;

  // "kernel" or "gocryptfs": the name kept in the store and shown to the user.
  virtual std::string Name() const = 0;
  // How many bytes of key Unlock and EncryptEmpty take.
  virtual std::size_t KeySize() const = 0;
  // Whether a folder inside `parent` can be encrypted this way; the reason says what would
  // make it possible when not.
  virtual Outcome CanServe(const std::string& parent) const = 0;
  // Makes the empty folder `folder` an encrypted one under `key`, and leaves it unlocked.
  virtual Outcome EncryptEmpty(const std::string& folder, const SecretBytes& key) = 0;
  // Makes the folder's contents readable again; a wrong key fails and changes nothing.
  virtual Outcome Unlock(const std::string& folder, const SecretBytes& key) = 0;
  // Makes the contents unreadable; needs no secret.
  virtual Result<LockReport> Lock(const std::string& folder) = 0;
  // True when the folder's contents cannot be read now.
  virtual Result<bool> IsLocked(const std::string& folder) const = 0;
};

}  // namespace quillmere
