// The file-system steps of hiding: probing an entry, renaming without replacing, changing
// permission bits and making each change durable. Every function reports errno (0 = done).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quillmere {

// An open folder descriptor, closed on destruction.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct EntryInfo {
  int error = 0;  // 0 when the entry exists; ENOENT when it does not
  bool isDirectory = false;
  bool isSymlink = false;
  bool isMountRoot = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  mode_t mode = 0;  // permission bits only (07777)

  bool exists() const { return error == 0; }
};

// Opens a folder for renames inside it; errno in error.
FolderHandle OpenFolder(const std::string& path, int& error);

// Looks at name inside the folder without following a final symbolic link.
EntryInfo ProbeEntry(int folderFd, const std::string& name);
// The same for a whole path.
EntryInfo ProbePath(const std::string& path);

// rename within one folder, never replacing an existing entry.
int RenameNoReplace(int folderFd, const std::string& from, const std::string& to);

// Sets the permission bits of name inside the folder and makes the change durable.
int SetModeDurably(int folderFd, const std::string& name, mode_t mode);

// Flushes a folder's entries to disk.
int SyncFolder(int folderFd);

// A fresh hidden name: a dot followed by random hexadecimal digits.
std::string MakeHiddenName();

// The parent folder part and the last name of an absolute path ("/a/b" -> "/a", "b";
// "/a" -> "/", "a"). Trailing slashes are ignored.
void SplitPath(const std::string& path, std::string& parent, std::string& name);

}  // namespace quillmere
