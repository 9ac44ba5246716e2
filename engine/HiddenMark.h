// The mark every hidden folder carries, so that it can be found and put back without the store:
// an extended attribute in the user namespace on the folder itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "FolderOps.h"
#include "ListHold.h"

namespace quillmere {

struct HiddenMark {
  // The folder's path when it was hidden (its own name last); empty when it did not fit in the
  // mark, since a file system keeps an attribute of one block at most.
  std::string originalPath;
  std::string storeId;     // which store listed it (the store file's identity)
  std::uint32_t mode = 0;  // the permission bits to give back
  // Its own name; taken from originalPath when empty.
  std::string originalName{};
  Identity parent{};  // the folder it was hidden in; unknown in marks of the first version
  Identity self{};    // the hidden folder itself, so that a copy is told from it; idem
  // An encrypted folder's mark names nothing (no name, no path), since the kernel keeps
  // extended attributes readable while the folder is locked: the store, by its identity, knows
  // the rest.
  bool encrypted = false;
};

// The name a mark gives its folder back: its own name, else the last name of its path.
std::string MarkedName(const HiddenMark& mark);

// The mark is the extended attribute user.quillmere.hidden holding a small text:
//   quillmere-hidden-mark 2\n
//   mode 750\n                (octal permission bits)
//   store LENGTH:BYTES\n
//   name LENGTH:BYTES\n       (the folder's own name)
//   parent DEVICE:INODE\n     (decimal)
//   folder DEVICE:INODE\n
//   path LENGTH:BYTES\n       (only when it fits; any bytes but NUL; LENGTH in decimal)
// The first version held mode, store and path only; it is still read. An encrypted folder's
// mark is version 3: mode, store, parent and folder only.
// Its own tests read and write it through these two.
std::string EncodeHiddenMark(const HiddenMark& mark, bool withPath = true);
// False for anything but a whole, well-formed mark of a version this program knows.
bool DecodeHiddenMark(std::string_view text, HiddenMark& mark);

// What lending a folder a permission bit for a moment takes; each part may be left out.
struct LendGuard {
  // Held for the whole moment (the list's lock, so that no hide or unhide of another process
  // reads or sets the folder's bits in it). Gives an empty hold when it cannot be had; the call
  // then answers EBUSY and changes nothing.
  std::function<ListHold()> hold;
  // Under that lock, before the bit is lent: records on disk the folder behind folderFd, its
  // own bits `mode` and the bit lent, so that should the process die before giving it back,
  // the next session does. 0 with the record's id, or an errno: the bit is then not lent.
  std::function<int(int folderFd, mode_t mode, mode_t bit, std::int64_t& id)> record;
  // Once the folder has its own bits again: its record goes.
  std::function<void(std::int64_t id)> returned;
};

// folderFd may be opened with O_PATH. Reading a user attribute needs read permission on the
// folder and changing one write permission, even for its owner: when the folder's own bits deny
// the call, its owner is lent the one bit for the call and the bits are then put back exactly.
//
// Each returns 0 or an errno value. ENOTSUP / EOPNOTSUPP: the file system keeps no extended
// attributes (hiding still works there; recovery then needs the store).
// A mark too large for the file system is written without the path; ENOSPC or E2BIG when even
// that finds no room (see MarkErrorText).
int WriteHiddenMark(int folderFd, const HiddenMark& mark, const LendGuard& guard = {});
// ENODATA when the folder carries no mark (or its file system keeps none); EBADMSG when the
// mark is not one this program can read. An unmarked folder is never changed by this call.
int ReadHiddenMark(int folderFd, HiddenMark& mark, const LendGuard& guard = {});
// Whether the folder carries a mark, found without reading it: needs no permission on the
// folder and changes nothing.
int HasHiddenMark(int folderFd, bool& present);
// Removing a mark that is not there is not an error.
int RemoveHiddenMark(int folderFd, const LendGuard& guard = {});

// Why a mark could not be written or read, as it reads inside a sentence.
std::string MarkErrorText(int error);

}  // namespace quillmere
