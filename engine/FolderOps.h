// The file-system steps of hiding: probing an entry, renaming without replacing, changing
// permission bits and making each change durable. Every function reports errno (0 = done).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Paths.h"
#include "Result.h"
#include "UniqueFd.h"

namespace quillmere {

// Which object an entry is: device and inode together, since inode numbers repeat across file
// systems.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool known() const { return device != 0 || inode != 0; }
  friend bool operator==(const Identity&, const Identity&) = default;
};

Identity IdentityOf(const struct stat& st);

// An open folder descriptor, closed on destruction: the base library's owner, named for what it
// holds.
using FolderHandle = UniqueFd;

struct EntryInfo {
  int error = 0;  // 0 when the entry exists; ENOENT when it does not
  bool isDirectory = false;
  bool isSymlink = false;
  bool isMountRoot = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  mode_t mode = 0;  // permission bits only (07777)

  bool exists() const { return error == 0; }
  Identity identity() const { return {device, inode}; }
};

// Opens a folder for renames inside it. The Open functions fail with the errno (Result::error).
Result<FolderHandle> OpenFolder(const std::string& path);

// Opens an absolute path as a folder without following any symbolic link on the way (ELOOP when
// one is met), so that a link put in place of a folder can never redirect a change.
Result<FolderHandle> OpenFolderNoSymlinks(const std::string& path);

// Opens the folder called name inside folderFd without following a final symbolic link: for
// reading when allowed, else as a bare handle (O_PATH) that still identifies it. ENOTDIR or
// ELOOP when the entry is no folder. bare, when given: whether the handle is a bare one, so
// that the caller need not ask the system.
Result<FolderHandle> OpenEntryFolder(int folderFd, const std::string& name, bool* bare = nullptr);

// fstat of a handle; errno or 0.
int StatHandle(int fd, struct stat& st);

// A handle for reading on the object behind any handle (needs read permission on it).
Result<FolderHandle> ReopenForReading(int fd);

// Looks through folderFd for an entry that is the object `id`: 0 with its name, ENOENT when
// there is none, or the error that stopped the search.
int FindEntryByIdentity(int folderFd, const Identity& id, std::string& name);

// Looks at name inside the folder without following a final symbolic link.
EntryInfo ProbeEntry(int folderFd, const std::string& name);
// The same for a whole path.
EntryInfo ProbePath(const std::string& path);

// rename within one folder, never replacing an existing entry.
int RenameNoReplace(int folderFd, const std::string& from, const std::string& to);

// Whether name inside folderFd is, without following a final symbolic link, the object behind
// handleFd (device and inode).
bool EntryIs(int folderFd, const std::string& name, int handleFd);

// What a checked rename came to.
struct CheckedRename {
  int error = 0;         // the rename's own errno; 0 when it was made
  bool swapped = false;  // another object was under `from`: it was renamed, not ours
  // With swapped: where that object was put back (`from`, or a fresh hidden name when `from`
  // was taken meanwhile); empty when it could not be moved off `to` at all.
  std::string putBackAs;
};

// Renames from to `to` within folderFd without replacing, then checks that the entry now under
// `to` is the object behind handleFd. When it is another object (the names were exchanged by
// someone else in between), that object is renamed back, and nothing else is done.
CheckedRename RenameChecked(int folderFd, const std::string& from, const std::string& to,
                            int handleFd);
// The same for an object whose identity is known already (that of a handle held on it): the
// check looks at the entry only.
CheckedRename RenameChecked(int folderFd, const std::string& from, const std::string& to,
                            const Identity& id);

// Sets the permission bits of name inside the folder and makes the change durable.
int SetModeDurably(int folderFd, const std::string& name, mode_t mode);

// Flushes a folder's entries to disk.
int SyncFolder(int folderFd);

// Flushes everything written to the file system that holds the object behind fd: one flush for
// many changes at once.
int SyncFileSystem(int fd);

// A fresh hidden name: a dot followed by random hexadecimal digits.
std::string MakeHiddenName();
// Whether name is one MakeHiddenName could have made.
bool IsMadeHiddenName(std::string_view name);

}  // namespace quillmere
