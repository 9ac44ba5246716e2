// The kernel's own encryption (fscrypt, v2 policies) of a folder on ext4 or f2fs: the kernel
// encrypts contents (AES-256-XTS) and names (AES-256-CTS, padded to 32 bytes) and holds the key
// in the file system's keyring. Unlock adds the key there, Lock removes it; no daemon, no
// outside tool. An unprivileged user may do all of it on a folder of their own.
#pragma once

#include "EncryptionBackend.h"

namespace quillmere {

class KernelEncryption : public EncryptionBackend {
 public:
  static constexpr std::size_t kKeySize = 64;

  std::string Name() const override { return "kernel"; }
  std::size_t KeySize() const override { return kKeySize; }
  Outcome CanServe(const std::string& parent) const override;
  Outcome EncryptEmpty(const std::string& folder, const SecretBytes& key) override;
  Outcome Unlock(const std::string& folder, const SecretBytes& key) override;
  // Removes this user's claim on the folder's key. While files in it are open the kernel keeps
  // them readable and reports filesBusy: Lock again once they are closed finishes it. Busy
  // files are not named here; the caller's busy scan names them.
  Result<LockReport> Lock(const std::string& folder) override;
  // A key removed while files were open counts as not locked yet: those files can still be
  // read.
  Result<bool> IsLocked(const std::string& folder) const override;
};

}  // namespace quillmere
