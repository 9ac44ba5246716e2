// The key of one encrypted folder, derived from the user's master key and the folder's id, so
// that only the master key has to be kept: every folder's key can be made again from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

// The smallest and largest folder key DeriveFolderKey gives.
inline constexpr std::size_t kFolderKeyMinBytes = 16;
inline constexpr std::size_t kFolderKeyMaxBytes = 64;

// `size` bytes of key for the folder `folderId`: the same for the same master key and id, an
// unrelated one for any other id. `master` must be the 32-byte master key; `size` lies between
// kFolderKeyMinBytes and kFolderKeyMaxBytes.
Result<SecretBytes> DeriveFolderKey(const SecretBytes& master, std::uint64_t folderId,
                                    std::size_t size);

}  // namespace quillmere
