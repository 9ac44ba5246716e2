// Shared set-up of the forms benchmarks: a scratch folder that goes away with the run, a tree of
// real folders, and an engine store that lists them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::bench {

// A folder created for one benchmark run and removed with everything in it at the end. Unless
// onDisk, it is placed on /dev/shm when that is available, so that the engine's synchronous
// writes during the set-up do not wait for a disk.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix, bool onDisk = false);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Creates `count` real folders below `root` and returns their paths in creation order. The
// names mix cases, digits and punctuation, and their order differs from the creation order, so
// a sort by path has real work to do. The same count always gives the same names.
std::vector<std::string> MakeFolderTree(const std::filesystem::path& root, int count);

// Opens the store in `storeFolder` for `applicationId` and adds every folder, visible. Throws
// std::runtime_error (with the engine's reason) when the engine refuses one.
void FillStore(const std::filesystem::path& storeFolder, const std::u16string& applicationId,
               const std::vector<std::string>& folders);

// Prints a progress note to stderr; the set-up can take a while.
void Note(const std::string& text);

}  // namespace quillmere::bench
