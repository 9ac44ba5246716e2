// Finding and putting back folders hidden by Quillmere without the store: every hidden folder
// carries a mark (HiddenMark.h) with its original path and permission bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HiddenMark.h"
#include "IHideMyFoldersAx.h"

namespace quillmere {

struct FoundFolder {
  std::string hiddenPath;    // where the folder is now
  HiddenMark mark;           // where it came from and the bits to give back
  std::uint64_t device = 0;  // the folder found, so that a restore acts on no other
  std::uint64_t inode = 0;
};

struct RecoveryScan {
  std::vector<FoundFolder> found;
  // Folders the walk could not look into, or marks it could not read: one line each.
  std::vector<std::string> problems;
};

// Walks each folder (absolute, or relative to the working folder) without following symbolic
// links or crossing into another mounted file system, and finds the folders it holds that
// Quillmere hid: a folder owned by the caller with a hidden name (a dot and 20 hexadecimal
// digits) that carries the mark. An unmarked folder is never changed, not even its mode.
RecoveryScan FindHiddenFolders(const std::vector<std::string>& folders);

// The folder the search starts from when none is given: the home folder.
std::string DefaultRecoveryFolder();

struct RestoreOutcome {
  bool restored = false;       // the folder is back at its original path
  bool listed = false;         // the engine's list has it as Visible
  bool alreadyListed = false;  // ... and had it before
  // Without restored: why nothing was done. With it: what did not go fully right, if anything
  // (a mark left behind, a permission bit the system dropped, why it could not be listed).
  std::string note;
};

// Puts the folder back at its original name in the same parent folder, gives its permission
// bits back, removes the mark and makes it durable; then adds it to the engine's list as
// Visible (engine may be null: not listed then). Refused with nothing changed when the original
// name is taken, when the original parent is not the folder it now sits in, when the folder
// found is no longer there or no longer carries the same mark, or when the engine lists the
// path as hidden.
RestoreOutcome RestoreHiddenFolder(const FoundFolder& folder, IHideMyFoldersAx* engine);

}  // namespace quillmere
