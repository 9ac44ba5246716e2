// Copies a folder's contents into another folder and checks the copy, for encrypting and
// decrypting a folder: copy, never move in place, so that the original stays whole until the
// copy is proven the same.
//
// Every function takes open folder handles and never follows a symbolic link or leaves the
// file system of the folder it starts from. They run as the folders' owner: ownership is not
// copied, and an entry whose owner took away its own read or search bits is given them for the
// moment it is read, and then given its bits back.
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
  CopyProgress progress;                    // bytes done of the total, after each file and block
  const std::atomic<bool>* stop = nullptr;  // looked at between files and between blocks
};

// The size of everything under dirFd. Refuses, naming the entry by its path under `shownPath`,
// a socket, device or FIFO, and a folder that is a mount point (another file system).
Result<TreeSize> MeasureTree(int dirFd, const std::string& shownPath);

// Copies everything under fromFd into the empty folder toFd: files, folders and symbolic
// links, with their permission bits, times (to the nanosecond) and user extended attributes
// (none on links, which cannot hold them); hard links stay hard links and sparse files stay
// sparse. Every file and folder is flushed to disk before the answer. Refuses as MeasureTree
// does, before copying anything. Stopped (failure reason "stopped"), failed or full (reason
// "not enough room on the disk for the copy", error ENOSPC), it leaves what it copied for the
// caller to remove. The root folder's own bits and times are copied last. The total that
// progress is given is MeasureTree's bytes.
Outcome CopyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control);

// Checks that toFd holds what fromFd holds: the same entries of the same kinds, sizes,
// permission bits, link targets, user extended attributes and hard links, and the same BLAKE2b
// hash of every file's contents, the copy's read back from the disk (its cached pages dropped
// first). The failure names the first entry that differs, in the order of a walk with the
// names of each folder sorted. Hashes are taken on a few threads at once.
Outcome VerifyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control);

// Removes everything under dirFd (not dirFd itself), never following a link; folders whose
// permission bits keep them from being emptied are given the owner's bits (u+rwx) first.
// Refuses to reach into a mount point under it.
Outcome RemoveTreeContents(int dirFd);

}  // namespace quillmere
