// The mark every hidden folder carries, so that it can be found and put back without the store:
// an extended attribute in the user namespace on the folder itself.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

struct HiddenMark {
  std::string originalPath;  // the folder's path when it was hidden (its own name last)
  std::string storeId;       // which store listed it (the store file's identity)
  std::uint32_t mode = 0;    // the permission bits to give back
};

// Each returns 0 or an errno value. ENOTSUP / EOPNOTSUPP: the file system keeps no extended
// attributes (hiding still works there; recovery then needs the store).
int WriteHiddenMark(int folderFd, const HiddenMark& mark);
// ENODATA when the folder carries no mark.
int ReadHiddenMark(int folderFd, HiddenMark& mark);
// Removing a mark that is not there is not an error.
int RemoveHiddenMark(int folderFd);

}  // namespace quillmere
