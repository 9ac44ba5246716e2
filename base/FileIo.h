// Whole-file reads and writes on descriptors, and the one atomic replacement of a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace quillmere {

// Writes all of `bytes` from the descriptor's position, going on after a short write or EINTR.
// errno or 0.
int WriteAll(int fd, std::string_view bytes);
// The same at `offset`, leaving the position alone.
int WriteAllAt(int fd, std::string_view bytes, off_t offset);

// Reads from the descriptor's position to the end into `out`. errno or 0; EFBIG when there is
// more than `limit` bytes (then `out` holds no more than the limit and a block).
int ReadAll(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());

// A new file in the folder of `path` that takes the place of `path` by rename: readers see the
// old content or the new, never a part, also after a crash. The temporary is removed unless
// committed.
class AtomicFile {
 public:
  // Creates the temporary (".NAME.XXXXXX" beside NAME, mode 0600); see error().
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // errno of creating the temporary, or 0.
  int error() const { return error_; }
  // The temporary, open for writing; invalid when it could not be made.
  int fd() const { return out_.fd(); }
  const std::string& temporaryPath() const { return temporary_; }

  // Writes `bytes`, sets `mode`, flushes the file, renames it over the path, and flushes the
  // folder (a failure of that last flush is not reported: the rename stands). errno or 0; on
  // failure the temporary is gone and the path untouched. replace: false puts it there only
  // when nothing is at the path (EEXIST otherwise), so that of two programs making the same
  // new file at once, one gets it and the other learns so.
  int Commit(std::string_view bytes, mode_t mode, bool replace = true);
  // Removes the temporary now.
  void Discard();

 private:
  std::string path_;
  std::string temporary_;
  UniqueFd out_;
  int error_ = 0;
};

// Replaces the file at `path` with `bytes` through AtomicFile. The mode is `mode`; without one,
// the mode of the file replaced, or 0600 when there is none. errno or 0.
int WriteFileAtomically(const std::string& path, std::string_view bytes,
                        std::optional<mode_t> mode = std::nullopt);
// The same for a file that must be new: EEXIST, with nothing changed, when the path is taken.
int CreateFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// Flushes a folder's entries, so that a rename or a new name in it lasts. errno or 0.
int SyncFolderAt(const std::string& folder);

}  // namespace quillmere
