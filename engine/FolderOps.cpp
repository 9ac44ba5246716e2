#include "FolderOps.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

namespace quillmere {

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
