#include "FolderKey.h"

#include <sodium.h>

#include <string>

namespace quillmere {

namespace {
// Keeps folder keys apart from every other key made from the master key.
constexpr char kFolderContext[crypto_kdf_CONTEXTBYTES + 1] = "qmfolder";
}  // namespace

static_assert(kFolderKeyMinBytes == crypto_kdf_BYTES_MIN &&
              kFolderKeyMaxBytes == crypto_kdf_BYTES_MAX);

Result<SecretBytes> DeriveFolderKey(const SecretBytes& master, std::uint64_t folderId,
                                    std::size_t size) {
  if (master.size() != crypto_kdf_KEYBYTES)
    return Result<SecretBytes>::Failed("the master key has the wrong size");
  if (size < kFolderKeyMinBytes || size > kFolderKeyMaxBytes) {
    return Result<SecretBytes>::Failed("a folder key of " + std::to_string(size) +
                                       " bytes cannot be made");
  }
  SecretBytes key(size);
  if (crypto_kdf_derive_from_key(key.data(), size, folderId, kFolderContext, master.data()) != 0)
    return Result<SecretBytes>::Failed("the folder key could not be derived");
  return key;
}

}  // namespace quillmere
