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
#include <memory>
#include <string>

#include "EncryptionTypes.h"
#include "Result.h"

namespace quillmere {

struct TreeSize {
  std::uint64_t bytes = 0;    // the bytes of its regular files (a hard link counted once)
  std::uint64_t entries = 0;  // files, folders and symbolic links under it
};

struct CopyControl {
  // Bytes done of the total, after each file and block; always called on the caller's thread.
  CopyProgress progress;
  const std::atomic<bool>* stop = nullptr;  // looked at between files and between blocks
};

// What CopyTree saw of each file as it copied it: the BLAKE2b hash of the bytes it read (and
// wrote), and the file's size, times and user extended attributes at the moment it opened it.
// Given to VerifyTree, it spares reading the folder's files a second time.
class CopyRecord {
 public:
  CopyRecord();
  ~CopyRecord();
  CopyRecord(CopyRecord&&) noexcept;
  CopyRecord& operator=(CopyRecord&&) noexcept;

  struct Files;
  Files& files() { return *files_; }
  const Files& files() const { return *files_; }

 private:
  std::unique_ptr<Files> files_;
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
// progress is given is MeasureTree's bytes. Several files are copied at once; after a stop no
// file is begun. `record`, when given, is filled for VerifyTree (what it held is replaced).
Outcome CopyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control,
                 CopyRecord* record = nullptr);

// Checks that toFd holds what fromFd holds: the same entries of the same kinds, sizes,
// permission bits, link targets, user extended attributes and hard links, and the same BLAKE2b
// hash of every file's contents, the copy's read back from the disk (its cached pages dropped
// first). The failure names the first entry that differs, in the order of a walk with the
// names of each folder sorted. Hashes are taken on a few threads at once.
// With the record of the copy, a file of the folder is not read again: the copy's hash is
// compared with the one taken while copying, and the file's size, modification and change
// times must be those it had when the copy opened it (or it "changed while it was copied").
// A file changed in the two seconds before that is read again all the same, as its times
// alone might not show a change that came right after (see TreeCopy.cpp for what the times
// cannot show). The record must be of a copy of these two folders.
Outcome VerifyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control,
                   const CopyRecord* record = nullptr);

// Removes everything under dirFd (not dirFd itself), never following a link; folders whose
// permission bits keep them from being emptied are given the owner's bits (u+rwx) first.
// Refuses to reach into a mount point under it.
Outcome RemoveTreeContents(int dirFd);

}  // namespace quillmere
