// What the folder commands of encryption take and give, for every caller of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillmere {

// What encrypting (or decrypting) a listed folder would take.
struct EncryptionPlan {
  std::string backend;          // the backend that would serve it: "kernel" or "gocryptfs"
  std::uint64_t bytes = 0;      // the bytes of its files
  std::uint64_t entries = 0;    // its files, folders and links
  std::uint64_t freeBytes = 0;  // free on its file system, for the copy
};

// Where a copy is: bytes copied (or verified) so far of all there are.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace quillmere
