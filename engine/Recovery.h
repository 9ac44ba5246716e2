// Finding and putting back folders hidden by Quillmere without the store: every hidden folder
// carries a mark (HiddenMark.h) with its own name, identity and permission bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HiddenMark.h"
#include "LinuxHidingEngine.h"
#include "Outcome.h"

namespace quillmere {

struct FoundFolder {
  std::string hiddenPath;    // where the folder is now
  HiddenMark mark;           // where it came from and the bits to give back
  std::uint64_t device = 0;  // the folder found, so that a restore acts on no other
  std::uint64_t inode = 0;
  // Where a restore puts it: its own name in the folder it sits in now.
  std::string restorePath;
  // Its mark names another folder (a copy made with its attributes, as cp -a does): it is
  // never restored in the place of the folder it was copied from.
  bool copy = false;
};

// The folder a found one came from, as its mark tells: its path when hidden, when the mark
// kept it; else where a restore would put it.
std::string OriginOf(const FoundFolder& folder);

struct RecoveryScan {
  std::vector<FoundFolder> found;
  // Folders the walk could not look into, or marks it could not read: one line each.
  std::vector<std::string> problems;
};

// Walks each folder (absolute, or relative to the working folder) without following symbolic
// links or crossing into another mounted file system, and finds the folders it holds that
// Quillmere hid: a folder owned by the caller with a hidden name (a dot and 20 hexadecimal
// digits) that carries the mark; also one found under its own name without permission bits
// (a restore cut short). An unmarked folder is never changed, not even its mode. A mark read
// on a folder without permission bits lends its owner one bit for a moment, under `guard`
// (an engine's Lender: under the list's lock, and on record in the list while it is lent).
RecoveryScan FindHiddenFolders(const std::vector<std::string>& folders,
                               const LendGuard& guard = {});

// The folder the search starts from when none is given: the home folder.
std::string DefaultRecoveryFolder();

struct RestoreOutcome {
  // Ok: the folder is back at its original path. Failed: why nothing was done.
  Outcome restore = Outcome::Ok();
  bool listed = false;         // the engine's list has it as Visible
  bool alreadyListed = false;  // ... and had it before
  // With a restore: what did not go fully right, if anything (a mark left behind, a permission
  // bit the system dropped, why it could not be listed).
  std::string note;
};

// Puts the folder back at its own name in the folder it sits in now, gives its permission bits
// back, removes the mark and makes it durable; then adds it to the engine's list as Visible
// (engine may be null: not listed then). With an engine, the steps run under the list's lock,
// and a permission bit the folder's owner is lent to read or remove its mark is on record in
// the list for as long as it is lent, listed folder or not.
// The rename is checked through the folder's handle before any bit is given back: when another
// object was under the hidden name, that object is put back and nothing else is done. Refused
// with nothing changed when the name is taken, when the folder found is no longer there or no
// longer carries the same mark, when it is a copy, or when the engine lists it (by device and
// inode, whatever the spelling of its path) as hidden.
RestoreOutcome RestoreHiddenFolder(const FoundFolder& folder, LinuxHidingEngine* engine);

}  // namespace quillmere
