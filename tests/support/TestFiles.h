// Temporary folder trees, file writers and snapshots of folder contents, for every test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quillmere::test {

namespace fs = std::filesystem;

// The permission bits of path itself (links not followed); -1 when it cannot be read.
inline mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

// Writes bytes to path (creating its parent folders) and gives it mode.
inline void WriteFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry under a folder, the folder itself as ".", with its kind, permission bits and
// bytes: shows a folder hidden and shown again coming back exactly as it was. Names are taken
// as written (a symbolic link is never resolved into the name of its target).
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  entries["."] = "dir " + std::to_string(ModeOf(root));
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    const mode_t mode = ModeOf(entry.path());
    if (entry.is_symlink())
      entries[relative] = "link " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[relative] = "dir " + std::to_string(mode);
    else
      entries[relative] = "file " + std::to_string(mode) + " " + ReadFile(entry.path());
  }
  return entries;
}

// Every entry under a folder (links not followed) with its kind, and for files their permission
// bits and bytes; folders' own modes left out, and a missing folder is empty: shows which files
// a cleaner removed and that it changed no other.
inline std::map<std::string, std::string> SnapshotWithoutFolderModes(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    if (entry.is_symlink())
      entries[relative] = "link " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[relative] = "dir";
    else
      entries[relative] =
          "file " + std::to_string(ModeOf(entry.path())) + " " + ReadFile(entry.path());
  }
  return entries;
}

// A folder tree under /tmp, removed at the end (folders' permissions given back first, as a
// test may leave a hidden folder at mode 000).
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/quillmere-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~TempTree() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::end(it);
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const fs::path& root() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

  // A folder holding a few files and a sub-folder with distinct permission bits.
  fs::path MakeFolder(const std::string& name, mode_t mode = 0750) const {
    const fs::path folder = root_ / name;
    fs::create_directories(folder / "sub");
    WriteFile(folder / "notes.txt", "private notes\n", 0640);
    WriteFile(folder / "sub" / "data.bin", std::string("\0\x01\xff binary", 10), 0600);
    ::chmod((folder / "sub").c_str(), 0710);
    ::chmod(folder.c_str(), mode);
    return folder;
  }

 private:
  fs::path root_;
};

}  // namespace quillmere::test
