// Copies a folder's contents into another folder and checks the copy, for encrypting and
// decrypting a folder: copy, never move in place, so that the original stays whole until the
// copy is proven the same.
//
// Every function takes open folder handles and never follows a symbolic link or leaves the
// file system of the folder it starts from.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "EncryptionTypes.h"
#include "Result.h"

namespace quillmere {

struct TreeSize {
  std::uint64_t bytes = 0;    // the bytes of its regular files (a hard link counted once)
  std::uint64_t entries = 0;  // files, folders and symbolic links under it
};

struct CopyControl {
  CopyProgress progress;                    // bytes done of the total, now and then
  const std::atomic<bool>* stop = nullptr;  // looked at between files and between blocks
};

// The size of everything under dirFd. Refuses, naming the entry by its path under `shownPath`,
// a socket, device or FIFO, and a folder that is a mount point (another file system).
Result<TreeSize> MeasureTree(int dirFd, const std::string& shownPath);

// Copies everything under fromFd into the empty folder toFd: files, folders and symbolic
// links, with their permission bits, times and user extended attributes; hard links stay hard
// links and sparse files stay sparse. Every file and folder is flushed to disk before the
// answer. Refuses as MeasureTree does. Stopped (failure reason "stopped"), failed or full, it
// leaves what it copied for the caller to remove. The root folder's own bits and times are
// copied last.
Outcome CopyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control);

// Checks that toFd holds what fromFd holds: the same entries of the same kinds, sizes,
// permission bits, link targets and user extended attributes, and the same BLAKE2b hash of
// every file's contents. The failure names the first entry that differs.
Outcome VerifyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control);

// Removes everything under dirFd (not dirFd itself), never following a link; entries whose
// permission bits keep them from being removed are given the owner's bits first.
Outcome RemoveTreeContents(int dirFd);

}  // namespace quillmere
