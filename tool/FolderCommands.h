// hide, unhide, remove, hide-all and unhide-all: one folder command over the folders named, with
// the master key asked first when showing an encrypted folder needs it.
#pragma once

#include <cstdint>

#include "FolderActions.h"
#include "LinuxHidingEngine.h"
#include "SecretInput.h"

namespace quillmere {

// Where the secret for showing an encrypted folder comes from.
struct KeySource {
  const SecretInput& input;
  bool recoveryKey = false;  // the recovery key in place of the passphrase
};

// Each gives the exit status. `force`: hide folders that programs are using.
int OnItem(LinuxHidingEngine& engine, FolderAction action, std::int32_t index, bool force,
           const KeySource& key);
int OnAll(LinuxHidingEngine& engine, FolderAction action, bool force, const KeySource& key);

}  // namespace quillmere
