#include "FolderOps.h"

#include "ErrnoText.h"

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

namespace quillmere {

std::string SystemText(int error) { return ErrnoText(error); }

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FolderHandle OpenFolder(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return FolderHandle(fd);
}

Identity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {
std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The same as openat2 with RESOLVE_NO_SYMLINKS, one name at a time, for kernels without it.
int OpenComponentwise(const std::string& path, int& error) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string_view rest = path;
  while (fd >= 0 && !rest.empty()) {
    const auto slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(fd);
    fd = next;
    errno = saved;
  }
  if (fd < 0) {
    error = errno == ENOTDIR ? ELOOP : errno;  // O_NOFOLLOW on a link answers ENOTDIR here
    return -1;
  }
  const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  error = readable < 0 ? errno : 0;
  ::close(fd);
  return readable;
}
}  // namespace

FolderHandle OpenFolderNoSymlinks(const std::string& path, int& error) {
  if (path.empty() || path[0] != '/') {
    error = EINVAL;
    return FolderHandle();
  }
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (fd >= 0) {
    error = 0;
    return FolderHandle(fd);
  }
  if (errno != ENOSYS && errno != EPERM) {  // EPERM: a seccomp filter that does not know it
    error = errno;
    return FolderHandle();
  }
  return FolderHandle(OpenComponentwise(path, error));
}

FolderHandle OpenEntryFolder(int folderFd, const std::string& name, int& error) {
  int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES)
    fd = ::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return FolderHandle(fd);
}

int StatHandle(int fd, struct stat& st) {
  return ::fstat(fd, &st) == 0 ? 0 : errno;
}

int ChangeMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0) return 0;
  if (errno != EBADF) return errno;
  // A bare handle cannot be changed directly; its /proc link leads to the same object.
  return ::chmod(ProcPath(fd).c_str(), mode) == 0 ? 0 : errno;
}

FolderHandle ReopenForReading(int fd, int& error) {
  const int readable = ::open(ProcPath(fd).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  error = readable < 0 ? errno : 0;
  return FolderHandle(readable);
}

int FindEntryByIdentity(int folderFd, const Identity& id, std::string& name) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  int result = ENOENT;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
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
  ::closedir(dir);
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

CheckedRename RenameChecked(int folderFd, const std::string& from, const std::string& to,
                            int handleFd) {
  CheckedRename result;
  if ((result.error = RenameNoReplace(folderFd, from, to)) != 0) return result;
  if (EntryIs(folderFd, to, handleFd)) return result;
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

int SetModeDurably(int folderFd, const std::string& name, mode_t mode) {
  // Open the folder first when it can still be opened, so that the change can be flushed;
  // a folder without read permission for us is changed by name only.
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int error = 0;
  if (fd >= 0) {
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) error = errno;
    ::close(fd);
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

std::string MakeHiddenName() {
  unsigned char bytes[10];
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
  static constexpr char kDigits[] = "0123456789abcdef";
  char name[1 + 2 * sizeof bytes];
  name[0] = '.';
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    name[1 + 2 * i] = kDigits[bytes[i] >> 4];
    name[2 + 2 * i] = kDigits[bytes[i] & 0xF];
  }
  return std::string(name, sizeof name);
}

void SplitPath(const std::string& path, std::string& parent, std::string& name) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) {
    parent.assign(1, '.');
    name.assign(trimmed);
    return;
  }
  if (slash == 0) {
    parent.assign(1, '/');
  } else {
    parent.assign(trimmed.substr(0, slash));
  }
  name.assign(trimmed.substr(slash + 1));
}

}  // namespace quillmere
