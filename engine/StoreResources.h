// The store's own files beside the database: the lock file's owner, which gives back what it
// holds when it goes, so that a store that fails half-way through opening, or closes, leaves
// nothing open behind it. The database's owners are in SqliteDb.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "UniqueFd.h"

namespace quillmere {

// The lock file beside the store: its descriptor, which the store's exclusive lock is taken
// on, and the change counter mapped from its first page. Unmapped and closed on destruction.
class StoreLockFile {
 public:
  StoreLockFile() = default;
  ~StoreLockFile();
  StoreLockFile(const StoreLockFile&) = delete;
  StoreLockFile& operator=(const StoreLockFile&) = delete;

  // Opens (creating it, mode 0600) and maps the file; 0, or the error with the step that
  // failed ("open", "prepare" or "map") in failedStep.
  int Open(const std::filesystem::path& path, const char*& failedStep);

  int fd() const { return fd_.fd(); }
  std::uint64_t* changeCounter() const { return counter_; }

 private:
  UniqueFd fd_;
  std::uint64_t* counter_ = nullptr;
};

// Gives the first `end` bytes of a file to be mapped real blocks, so that a write through the
// mapping never needs a block that a full disk no longer has; gives the error.
int AllocateOnDisk(int fd, off_t end);

}  // namespace quillmere
