// Encrypts a folder with gocryptfs, a FUSE file system served by a user daemon: for disks whose
// file system has no encryption of its own. The encrypted files live in a hidden cipher folder
// beside the folder, in the same parent; unlocking mounts them at the folder's own path, and
// locking unmounts, leaving the folder an empty directory.
//
// The cipher folder is named ".quillmere-cipher-" and 32 hexadecimal digits, a hash of the
// folder's key. It carries no trace of the folder's name, so that a hidden folder's cipher
// folder does not give the name away, and it stays the same when the folder is renamed in its
// parent (as hiding does).
//
// gocryptfs's password is the key in hexadecimal, handed over through a pipe on its standard
// input: never a command line, an environment variable or a file. As the password is already
// a random 256-bit secret, gocryptfs's own scrypt is set to its cheapest cost.
#pragma once

#include <string>

#include "EncryptionBackend.h"

namespace quillmere {

class GocryptfsEncryption : public EncryptionBackend {
 public:
  // The programs it runs, by fixed paths so that no search path can redirect them.
  struct Programs {
    std::string gocryptfs = "/usr/bin/gocryptfs";
    std::string fusermount = "/usr/bin/fusermount3";
    std::string fuseDevice = "/dev/fuse";
  };

  GocryptfsEncryption() = default;
  explicit GocryptfsEncryption(Programs programs) : programs_(std::move(programs)) {}

  std::string Name() const override { return "gocryptfs"; }
  std::size_t KeySize() const override { return 32; }
  Outcome CanServe(const std::string& parent) const override;
  Outcome EncryptEmpty(const std::string& folder, const SecretBytes& key) override;
  Outcome Unlock(const std::string& folder, const SecretBytes& key) override;
  // Unmounts. Files still open leave it mounted (filesBusy). A daemon found dead is unmounted
  // and said (serverLost).
  Result<LockReport> Lock(const std::string& folder) override;
  // A daemon found dead is unmounted, and the answer is a failure that says so (with the errno
  // ENOTCONN), never "unlocked" over an empty folder.
  Result<bool> IsLocked(const std::string& folder) const override;

  // Where the encrypted files of `folder` under `key` are kept.
  static std::string CipherFolderOf(const std::string& folder, const SecretBytes& key);

 private:
  // Unmounts a mount whose daemon died, lazily when files are still open on it.
  Outcome UnmountDead(const std::string& mountPoint) const;

  Programs programs_;
};

}  // namespace quillmere
