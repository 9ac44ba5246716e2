// The mark every hidden folder carries, so that it can be found and put back without the store:
// an extended attribute in the user namespace on the folder itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

struct HiddenMark {
  std::string originalPath;  // the folder's path when it was hidden (its own name last)
  std::string storeId;       // which store listed it (the store file's identity)
  std::uint32_t mode = 0;    // the permission bits to give back
};

// The mark is the extended attribute user.quillmere.hidden holding a small text:
//   quillmere-hidden-mark 1\n
//   mode 750\n            (octal permission bits)
//   store LENGTH:BYTES\n
//   path LENGTH:BYTES\n   (any bytes but NUL; LENGTH in decimal)
// Its own tests read and write it through these two.
std::string EncodeHiddenMark(const HiddenMark& mark);
// False for anything but a whole, well-formed mark of a version this program knows.
bool DecodeHiddenMark(std::string_view text, HiddenMark& mark);

// folderFd may be opened with O_PATH. Reading a user attribute needs read permission on the
// folder and changing one write permission, even for its owner: when the folder's own bits deny
// the call, its owner is lent the one bit for the call and the bits are then put back exactly.
//
// Each returns 0 or an errno value. ENOTSUP / EOPNOTSUPP: the file system keeps no extended
// attributes (hiding still works there; recovery then needs the store).
int WriteHiddenMark(int folderFd, const HiddenMark& mark);
// ENODATA when the folder carries no mark (or its file system keeps none); EBADMSG when the
// mark is not one this program can read. An unmarked folder is never changed by this call.
int ReadHiddenMark(int folderFd, HiddenMark& mark);
// Whether the folder carries a mark, found without reading it: needs no permission on the
// folder and changes nothing.
int HasHiddenMark(int folderFd, bool& present);
// Removing a mark that is not there is not an error.
int RemoveHiddenMark(int folderFd);

}  // namespace quillmere
