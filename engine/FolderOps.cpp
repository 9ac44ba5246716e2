#include "FolderOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "DirStream.h"
#include "Hex.h"

namespace quillmere {

namespace {
// A descriptor from a system call that answers -1 with errno on failure.
Result<FolderHandle> Opened(int fd) {
  if (fd < 0) return Result<FolderHandle>::FromErrno(errno);
  return FolderHandle(fd);
}
}  // namespace

Result<FolderHandle> OpenFolder(const std::string& path) {
  return Opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Identity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {
// The same as openat2 with RESOLVE_NO_SYMLINKS, one name at a time, for kernels without it.
Result<FolderHandle> OpenComponentwise(const std::string& path) {
  UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string_view rest = path;
  while (fd && !rest.empty()) {
    const auto slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    const int next = ::openat(fd.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    fd.reset(next);
    errno = saved;
  }
  if (!fd)  // O_NOFOLLOW on a link answers ENOTDIR here
    return Result<FolderHandle>::FromErrno(errno == ENOTDIR ? ELOOP : errno);
  return Opened(::openat(fd.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
}  // namespace

Result<FolderHandle> OpenFolderNoSymlinks(const std::string& path) {
  if (path.empty() || path[0] != '/') return Result<FolderHandle>::FromErrno(EINVAL);
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (fd >= 0) return FolderHandle(fd);
  if (errno != ENOSYS && errno != EPERM)  // EPERM: a seccomp filter that does not know it
    return Result<FolderHandle>::FromErrno(errno);
  return OpenComponentwise(path);
}

Result<FolderHandle> OpenEntryFolder(int folderFd, const std::string& name, bool* bare) {
  int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool readable = fd >= 0 || errno != EACCES;
  if (!readable)
    fd = ::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (bare) *bare = !readable;
  return Opened(fd);
}

int StatHandle(int fd, struct stat& st) {
  return ::fstat(fd, &st) == 0 ? 0 : errno;
}

Result<FolderHandle> ReopenForReading(int fd) {
  return Opened(::open(ProcPath(fd).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int FindEntryByIdentity(int folderFd, const Identity& id, std::string& name) {
  // Its own descriptor, so that the listing starts at the first entry.
  const UniqueFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  DirStream dir(fd.fd());
  if (!dir) return errno;
  int result = ENOENT;
  for (;;) {
    const dirent* entry = dir.Next();
    if (!entry) {
      if (errno != 0) result = errno;
      break;
    }
    if (entry->d_ino != id.inode) continue;
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    // d_ino alone may belong to a mount on top of the entry: confirm with the device.
    struct stat st {};
    if (::fstatat(folderFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityOf(st) == id) {
      name = candidate;
      result = 0;
      break;
    }
  }
  return result;
}

namespace {
EntryInfo ProbeAt(int dirFd, const char* name) {
  EntryInfo info;
  struct statx sx {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_INO, &sx) != 0) {
    info.error = errno;
    return info;
  }
  info.isDirectory = S_ISDIR(sx.stx_mode);
  info.isSymlink = S_ISLNK(sx.stx_mode);
  info.mode = sx.stx_mode & 07777;
  info.inode = sx.stx_ino;
  info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    info.isMountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return info;
}
}  // namespace

EntryInfo ProbeEntry(int folderFd, const std::string& name) {
  return ProbeAt(folderFd, name.c_str());
}

EntryInfo ProbePath(const std::string& path) {
  return ProbeAt(AT_FDCWD, path.c_str());
}

int RenameNoReplace(int folderFd, const std::string& from, const std::string& to) {
  return ::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
}

bool EntryIs(int folderFd, const std::string& name, int handleFd) {
  struct stat entry {
  }, held{};
  return ::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(handleFd, &held) == 0 && IdentityOf(entry) == IdentityOf(held);
}

namespace {
// RenameChecked with `isOurs` telling whether the entry now under `to` is the object.
template <class IsOurs>
CheckedRename RenameCheckedBy(int folderFd, const std::string& from, const std::string& to,
                              IsOurs&& isOurs) {
  CheckedRename result;
  if ((result.error = RenameNoReplace(folderFd, from, to)) != 0) return result;
  if (isOurs()) return result;
  result.swapped = true;
  // Undo our own rename: the object goes back under the name it was taken from. Should that
  // name have been given to something else meanwhile, a fresh hidden name keeps it off `to`.
  if (RenameNoReplace(folderFd, to, from) == 0) {
    result.putBackAs = from;
    return result;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string fresh = MakeHiddenName();
    const int error = RenameNoReplace(folderFd, to, fresh);
    if (error == 0) {
      result.putBackAs = fresh;
      break;
    }
    if (error != EEXIST) break;
  }
  return result;
}
}  // namespace

CheckedRename RenameChecked(int folderFd, const std::string& from, const std::string& to,
                            int handleFd) {
  return RenameCheckedBy(folderFd, from, to, [&] { return EntryIs(folderFd, to, handleFd); });
}

CheckedRename RenameChecked(int folderFd, const std::string& from, const std::string& to,
                            const Identity& id) {
  return RenameCheckedBy(folderFd, from, to, [&] {
    struct stat entry {};
    return ::fstatat(folderFd, to.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           IdentityOf(entry) == id;
  });
}

int SetModeDurably(int folderFd, const std::string& name, mode_t mode) {
  // Open the folder first when it can still be opened, so that the change can be flushed;
  // a folder without read permission for us is changed by name only.
  const UniqueFd fd(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  int error = 0;
  if (fd) {
    if (::fchmod(fd.fd(), mode) != 0 || ::fsync(fd.fd()) != 0) error = errno;
  } else if (::fchmodat(folderFd, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
  }
  return error;
}

int SyncFolder(int folderFd) {
  return ::fsync(folderFd) == 0 ? 0 : errno;
}

int SyncFileSystem(int fd) {
  return ::syncfs(fd) == 0 ? 0 : errno;
}

namespace {
// A hidden name is a dot and this many random bytes in lowercase hex.
constexpr std::size_t kHiddenNameBytes = 10;
}  // namespace

std::string MakeHiddenName() {
  unsigned char bytes[kHiddenNameBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // No kernel randomness: the name must still be fresh, not secret.
      std::random_device device;
      for (auto& b : bytes) b = static_cast<unsigned char>(device());
      break;
    }
  }
  return "." + HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool IsMadeHiddenName(std::string_view name) {
  if (name.size() != 1 + 2 * kHiddenNameBytes || name.front() != '.') return false;
  for (const char c : name.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace quillmere
