// Encrypting and decrypting a listed folder, and locking and unlocking an encrypted one: the
// backend chosen for its disk, its key derived from the master key and its key id.
//
// Encrypt and decrypt copy, never move in place: a new folder is made beside the folder in the
// same parent, filled, flushed and verified, and one RENAME_EXCHANGE puts it at the folder's
// path; only then is the old one removed. Every step is on record in the store before it is
// taken, so that a process killed at any moment leaves either the old folder or the complete
// new one at the path, with the list saying which; Settle finishes or undoes the step from what
// is on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EncryptionBackend.h"
#include "EncryptionTypes.h"
#include "EngineStore.h"
#include "Outcome.h"
#include "SecretBytes.h"
#include "TreeCopy.h"

namespace quillmere {

// Lets go of the list's lock for the long copy and takes it back after, so that other
// programs (the screen-lock watcher above all) can hide and show the other folders meanwhile.
// retake: false when the lock could not be had again.
struct ListLockControl {
  std::function<void()> release;
  std::function<bool()> retake;
};

class FolderEncryption {
 public:
  explicit FolderEncryption(EngineStore& store);

  // The backend called `name` ("kernel", "gocryptfs"), or none.
  static std::unique_ptr<EncryptionBackend> BackendNamed(const std::string& name);
  // The kernel's encryption where the disk of `parent` has it, else gocryptfs where it is
  // installed; else why neither can, naming what would make each possible.
  static Result<std::unique_ptr<EncryptionBackend>> ChooseBackend(const std::string& parent);

  // What encrypting the visible, plain item would take, or why it cannot be done.
  Result<EncryptionPlan> Plan(const StoredItem& item);
  // While one runs, no other program settles, hides, shows or removes that item: it is
  // refused as under way (a lock file beside the list says so, and goes with the process).
  Outcome Encrypt(StoredItem& item, const SecretBytes& master, const CopyControl& control,
                  const ListLockControl& list = {});
  Outcome Decrypt(StoredItem& item, const SecretBytes& master, const CopyControl& control,
                  const ListLockControl& list = {});
  // Why the item must be left alone now, when another program encrypts or decrypts it.
  Outcome NotUnderWayElsewhere(const StoredItem& item) const;

  // Finishes or undoes an encrypt or decrypt that a killed process left in the item's journal,
  // from what is on disk; master: the key when held (a gocryptfs folder put in place is mounted
  // only with it). Failed, with why, when the disk does not say which folder is which.
  Outcome Settle(StoredItem& item, const SecretBytes* master);

  // Locks the encrypted item's folder where it is now, visible or hidden; records whether the
  // lock waits for open files (lockPending).
  Result<LockReport> Lock(StoredItem& item);
  // Unlocks the visible encrypted item's folder under its own path.
  Outcome Unlock(const StoredItem& item, const SecretBytes& master);
  // Tries again the locks that waited for files to close; true when it is finished now.
  bool FinishLock(StoredItem& item);

 private:
  Outcome Copy(StoredItem& item, bool encrypting, const SecretBytes& master,
               const CopyControl& control, const ListLockControl& list);
  // Removes the folder called name in the parent when it is the object id (unknown: whatever
  // folder is there, made under a fresh name of ours), locking it first when it is encrypted,
  // and the cipher folder `cipher` beside it.
  Outcome RemoveBeside(int dirFd, const std::string& parent, const std::string& name,
                       const Identity& id, const std::string& backend, const std::string& cipher);
  // After the exchange: the list gets the new folder at the path, then the old one goes.
  Outcome FinishExchanged(StoredItem& item, int dirFd, const std::string& parent,
                          const SecretBytes* master);
  void Journal(StoredItem& item, const StoredItem& next, bool closing = false);

  EngineStore& store_;
  std::string underWayPath_;  // the lock file held while an encrypt or decrypt runs
};

// A random id for a folder's key; never 0.
std::uint64_t RandomKeyId();

}  // namespace quillmere
