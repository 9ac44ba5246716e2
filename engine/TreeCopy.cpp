#include "TreeCopy.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "DirStream.h"
#include "ErrnoText.h"
#include "UniqueFd.h"
#include "WorkerPool.h"

namespace quillmere {

namespace {

using FileId = std::pair<dev_t, ino_t>;

constexpr std::size_t kBlock = std::size_t{8} << 20;
constexpr char kNoRoom[] = "not enough room on the disk for the copy";

std::string Below(const std::string& shown, const std::string& name) {
  return shown.empty() ? name : shown + "/" + name;
}

bool IsFull(int error) {
  return error == ENOSPC || error == EDQUOT;
}

Failure SystemFailure(const std::string& what, const std::string& path, int error) {
  if (IsFull(error)) return Failure{kNoRoom, false, error};
  return Failure{"cannot " + what + " " + path + ": " + ErrnoText(error), false, error};
}

Failure Stopped() {
  return Failure{"stopped"};
}

// The names in a folder, sorted so that every walk meets them in the same order.
Result<std::vector<std::string>> NamesIn(int dirFd, const std::string& shown) {
  DirStream stream(dirFd);
  if (!stream) return SystemFailure("read the folder", shown, errno);
  // The stream shares its position with dirFd, which an earlier walk may have left at the end.
  ::rewinddir(stream.get());
  std::vector<std::string> names;
  while (const dirent* entry = stream.Next()) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  if (errno != 0) return SystemFailure("read the folder", shown, errno);
  std::sort(names.begin(), names.end());
  return names;
}

Result<struct stat> StatAt(int dirFd, const std::string& name, const std::string& shown) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return SystemFailure("look at", shown, errno);
  return st;
}

// A bind mount of the same file system keeps the device number; the kernel marks its root.
bool IsMountRoot(int dirFd, const std::string& name) {
  struct statx stx {};
  if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
              &stx) != 0)
    return false;
  return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Why an entry cannot be copied, or empty when it can.
std::string Unsupported(const struct stat& st, dev_t rootDevice, bool mountRoot,
                        const std::string& path, const std::string& rootShown) {
  const std::string moveOut = "; move it out of the folder first";
  if (S_ISSOCK(st.st_mode)) return path + " is a socket" + moveOut;
  if (S_ISFIFO(st.st_mode)) return path + " is a FIFO (a named pipe)" + moveOut;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return path + " is a device" + moveOut;
  if (S_ISDIR(st.st_mode) && (st.st_dev != rootDevice || mountRoot))
    return rootShown + " holds a mount point at " + path + "; unmount it first";
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return path + " is of a kind that cannot be copied" + moveOut;
  return {};
}

// Opens an entry for reading. The owner may have taken away its own read bit (a file at 0000):
// the bits are lent for the open and given back at once, as the open descriptor keeps reading.
Result<UniqueFd> OpenToRead(int dirFd, const std::string& name, const struct stat& st,
                            const std::string& shown) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
  UniqueFd fd(::openat(dirFd, name.c_str(), flags));
  if (!fd && errno == EACCES && st.st_uid == ::geteuid()) {
    const mode_t bits = st.st_mode & 07777;
    if (::fchmodat(dirFd, name.c_str(), bits | S_IRUSR, 0) == 0) {
      fd.reset(::openat(dirFd, name.c_str(), flags));
      const int error = errno;
      ::fchmodat(dirFd, name.c_str(), bits, 0);
      errno = error;
    }
  }
  if (!fd) return SystemFailure("open", shown, errno);
  // O_NONBLOCK keeps a FIFO swapped in since the look from hanging the open; it changes
  // nothing for files and folders.
  return fd;
}

// A folder whose owner has no search bit cannot be walked: lend it u+rx while walking, and
// give the bits back after.
class LentFolderBits {
 public:
  LentFolderBits(int parentFd, std::string name, const struct stat& st)
      : parentFd_(parentFd), name_(std::move(name)), bits_(st.st_mode & 07777) {
    if ((bits_ & 0500) == 0500 || st.st_uid != ::geteuid() || ::geteuid() == 0) return;
    lent_ = ::fchmodat(parentFd_, name_.c_str(), bits_ | 0500, 0) == 0;
  }
  ~LentFolderBits() {
    if (lent_) ::fchmodat(parentFd_, name_.c_str(), bits_, 0);
  }
  LentFolderBits(const LentFolderBits&) = delete;
  LentFolderBits& operator=(const LentFolderBits&) = delete;

 private:
  int parentFd_;
  std::string name_;
  mode_t bits_;
  bool lent_ = false;
};

// ---- measuring

struct Measurer {
  dev_t rootDevice;
  std::string rootShown;
  TreeSize size;
  std::set<FileId> linked;

  Outcome Walk(int dirFd, const std::string& shown) {
    auto names = NamesIn(dirFd, shown);
    if (!names) return names.failure();
    for (const std::string& name : *names) {
      const std::string path = Below(shown, name);
      auto st = StatAt(dirFd, name, path);
      if (!st) return st.failure();
      const std::string why = Unsupported(
          *st, rootDevice, S_ISDIR(st->st_mode) && IsMountRoot(dirFd, name), path, rootShown);
      if (!why.empty()) return Failure{why};
      ++size.entries;
      if (S_ISREG(st->st_mode) &&
          (st->st_nlink < 2 || linked.insert({st->st_dev, st->st_ino}).second))
        size.bytes += static_cast<std::uint64_t>(st->st_size);
      if (!S_ISDIR(st->st_mode)) continue;
      LentFolderBits lent(dirFd, name, *st);
      auto sub = OpenToRead(dirFd, name, *st, path);
      if (!sub) return sub.failure();
      if (Outcome walked = Walk(sub->fd(), path); !walked) return walked;
    }
    return Outcome::Ok();
  }
};

// ---- extended attributes

// The names of an entry's user extended attributes; none where the file system keeps none.
Result<std::vector<std::string>> UserXattrNames(int fd, const std::string& shown) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return std::vector<std::string>{};
      return SystemFailure("list the extended attributes of", shown, errno);
    }
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return SystemFailure("list the extended attributes of", shown, errno);
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    std::string name(list.data() + at);
    at += name.size() + 1;
    if (name.rfind("user.", 0) == 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> XattrValue(int fd, const std::string& name, const std::string& shown) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return SystemFailure("read the extended attributes of", shown, errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return SystemFailure("read the extended attributes of", shown, errno);
  }
}

Result<std::map<std::string, std::string>> UserXattrs(int fd, const std::string& shown) {
  auto names = UserXattrNames(fd, shown);
  if (!names) return names.failure();
  std::map<std::string, std::string> xattrs;
  for (const std::string& name : *names) {
    auto value = XattrValue(fd, name, shown);
    if (!value) return value.failure();
    xattrs.emplace(name, std::move(*value));
  }
  return xattrs;
}

Outcome CopyXattrs(int from, int to, const std::string& shown) {
  auto xattrs = UserXattrs(from, shown);
  if (!xattrs) return xattrs.failure();
  for (const auto& [name, value] : *xattrs) {
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
      return SystemFailure("copy the extended attributes of", shown, errno);
  }
  return Outcome::Ok();
}

// Bits after the xattrs (a read-only entry takes no more), times last (the rest touch them).
Outcome CopyBitsAndTimes(int to, const struct stat& st, const std::string& shown) {
  if (::fchmod(to, st.st_mode & 07777) != 0)
    return SystemFailure("set the permission bits of", shown, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(to, times) != 0) return SystemFailure("set the times of", shown, errno);
  return Outcome::Ok();
}

bool AllZero(const char* data, std::size_t size) {
  return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// ---- copying

// Files and folders of the copy waiting to be flushed. One flush of the whole file system
// writes them out together (a flush each would wait for the disk once per file); the flush of
// each one after it then costs next to nothing, still reports that file's own write errors,
// and reaches file systems (FUSE) where the whole-system flush does nothing.
class PendingFlushes {
 public:
  static constexpr std::size_t kMost = 128;  // well below the descriptors a process may hold

  explicit PendingFlushes(int toRootFd) : toRootFd_(toRootFd) {}

  Outcome Add(UniqueFd fd, const std::string& shown) {
    pending_.emplace_back(std::move(fd), shown);
    return pending_.size() < kMost ? Outcome::Ok() : FlushAll();
  }

  Outcome FlushAll() {
    if (pending_.empty()) return Outcome::Ok();
    if (::syncfs(toRootFd_) != 0)
      return SystemFailure("flush the copy of", pending_[0].second, errno);
    for (auto& [fd, shown] : pending_) {
      if (::fsync(fd.fd()) != 0) return SystemFailure("flush", shown, errno);
    }
    pending_.clear();
    return Outcome::Ok();
  }

 private:
  int toRootFd_;
  std::vector<std::pair<UniqueFd, std::string>> pending_;
};

class Copier {
 public:
  Copier(dev_t fromDevice, int toRootFd, const CopyControl& control, std::uint64_t total)
      : fromDevice_(fromDevice),
        toRootFd_(toRootFd),
        control_(control),
        total_(total),
        flushes_(toRootFd) {}

  Outcome CopyFolder(int from, int to, const std::string& relative, const std::string& shown) {
    auto names = NamesIn(from, shown);
    if (!names) return names.failure();
    for (const std::string& name : *names) {
      if (StopAsked()) return Stopped();
      const std::string path = Below(shown, name);
      auto st = StatAt(from, name, path);
      if (!st) return st.failure();
      const std::string rel = relative.empty() ? name : relative + "/" + name;
      Outcome copied = S_ISDIR(st->st_mode)   ? CopySubfolder(from, to, name, rel, *st, path)
                       : S_ISLNK(st->st_mode) ? CopyLink(from, to, name, *st, path)
                       : S_ISREG(st->st_mode) ? CopyEntryFile(from, to, name, rel, *st, path)
                                              : Outcome(Failure{path + " changed while copying"});
      if (!copied) return copied;
    }
    return Outcome::Ok();
  }

  // The folder's own attributes, after its contents so that a read-only folder still filled.
  Outcome FinishFolder(int from, int to, UniqueFd copy, const struct stat& st,
                       const std::string& shown) {
    if (Outcome xattrs = CopyXattrs(from, to, shown); !xattrs) return xattrs;
    return Settle(std::move(copy), st, shown);
  }

  // The root folder's own attributes last, then everything flushed: what waits, the root
  // (whose entries are all made by then), and once more the whole file system for the root's
  // bits, as a flush of a folder its owner took the bits from may be refused (FUSE).
  Outcome FinishRoot(int from, const struct stat& st, const std::string& shown) {
    if (Outcome xattrs = CopyXattrs(from, toRootFd_, shown); !xattrs) return xattrs;
    if (Outcome flushed = flushes_.FlushAll(); !flushed) return flushed;
    if (::fsync(toRootFd_) != 0) return SystemFailure("flush", shown, errno);
    if (Outcome bits = CopyBitsAndTimes(toRootFd_, st, shown); !bits) return bits;
    if (::syncfs(toRootFd_) != 0) return SystemFailure("flush", shown, errno);
    return Outcome::Ok();
  }

  // After every file and every block: cheap, and the caller decides how often to show it.
  void Report() {
    if (control_.progress) control_.progress(done_, total_);
  }

 private:
  bool StopAsked() const { return control_.stop && control_.stop->load(); }

  // Gives a copied file or folder its bits and times and has it flushed. One whose bits keep
  // its owner from reading or writing it is flushed first: FUSE may refuse its flush after.
  Outcome Settle(UniqueFd copy, const struct stat& st, const std::string& shown) {
    const mode_t ownerNeeds = S_ISDIR(st.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR;
    const bool ownerKeeps = (st.st_mode & ownerNeeds) == ownerNeeds;
    if (!ownerKeeps && ::fsync(copy.fd()) != 0) return SystemFailure("flush", shown, errno);
    if (Outcome bits = CopyBitsAndTimes(copy.fd(), st, shown); !bits) return bits;
    return ownerKeeps ? flushes_.Add(std::move(copy), shown) : Outcome::Ok();
  }

  Outcome CopySubfolder(int from, int to, const std::string& name, const std::string& rel,
                        const struct stat& st, const std::string& shown) {
    // Measured before, but something may have been mounted since.
    if (st.st_dev != fromDevice_) return Failure{shown + " is a mount point; unmount it first"};
    LentFolderBits lent(from, name, st);
    auto source = OpenToRead(from, name, st, shown);
    if (!source) return source.failure();
    if (::mkdirat(to, name.c_str(), 0700) != 0) return SystemFailure("make", shown, errno);
    UniqueFd copy(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy) return SystemFailure("open the copy of", shown, errno);
    if (Outcome inner = CopyFolder(source->fd(), copy.fd(), rel, shown); !inner) return inner;
    const int copyFd = copy.fd();
    return FinishFolder(source->fd(), copyFd, std::move(copy), st, shown);
  }

  Outcome CopyLink(int from, int to, const std::string& name, const struct stat& st,
                   const std::string& shown) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(from, name.c_str(), target.data(), target.size());
      if (n < 0) return SystemFailure("read the link", shown, errno);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (::symlinkat(target.c_str(), to, name.c_str()) != 0)
      return SystemFailure("make the link", shown, errno);
    // The link's own times; its bits mean nothing and it can hold no user attributes.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(to, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return SystemFailure("set the times of", shown, errno);
    return Outcome::Ok();
  }

  Outcome CopyEntryFile(int from, int to, const std::string& name, const std::string& rel,
                        const struct stat& st, const std::string& shown) {
    const bool linked = st.st_nlink > 1;
    if (linked) {
      const auto earlier = firstLinks_.find({st.st_dev, st.st_ino});
      if (earlier != firstLinks_.end()) {
        if (::linkat(toRootFd_, earlier->second.c_str(), to, name.c_str(), 0) != 0)
          return SystemFailure("link", shown, errno);
        return Outcome::Ok();
      }
    }
    if (Outcome copied = CopyFile(from, to, name, st, shown); !copied) return copied;
    if (linked) firstLinks_.emplace(FileId{st.st_dev, st.st_ino}, rel);
    return Outcome::Ok();
  }

  Outcome CopyFile(int from, int to, const std::string& name, const struct stat& st,
                   const std::string& shown) {
    auto source = OpenToRead(from, name, st, shown);
    if (!source) return source.failure();
    UniqueFd copy(
        ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy) return SystemFailure("make the copy of", shown, errno);
    if (Outcome data = CopyData(source->fd(), copy.fd(), st, shown); !data) return data;
    if (Outcome xattrs = CopyXattrs(source->fd(), copy.fd(), shown); !xattrs) return xattrs;
    Report();
    return Settle(std::move(copy), st, shown);
  }

  // Copies a file's data. A sparse one (fewer blocks than its size) is copied extent by
  // extent, its holes left unwritten and its size set by ftruncate, so that a hole at the end
  // stays a hole too.
  Outcome CopyData(int from, int to, const struct stat& st, const std::string& shown) {
    const off_t size = st.st_size;
    const std::uint64_t before = done_;
    if (st.st_blocks * 512 >= size) {
      if (Outcome all = CopyExtent(from, to, 0, size, false, shown); !all) return all;
    } else {
      for (off_t at = 0; at < size;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;
        off_t hole = data < 0 ? size : ::lseek(from, data, SEEK_HOLE);
        if (data < 0) data = at;  // no SEEK_DATA here: all of it is data
        if (hole < 0) hole = size;
        // A file system that reports no holes (FUSE may not) still gets the zeros left out.
        if (Outcome extent = CopyExtent(from, to, data, std::min(hole, size), true, shown); !extent)
          return extent;
        at = hole;
      }
      if (::ftruncate(to, size) != 0) return SystemFailure("write the copy of", shown, errno);
    }
    done_ = before + static_cast<std::uint64_t>(size);  // the holes count as done too
    return Outcome::Ok();
  }

  Outcome CopyExtent(int from, int to, off_t begin, off_t end, bool sparse,
                     const std::string& shown) {
    for (off_t at = begin; at < end;) {
      if (StopAsked()) return Stopped();
      const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, kBlock));
      auto moved = useCopyRange_ && !sparse ? CopyRange(from, to, at, want, shown)
                                            : ReadWrite(from, to, at, want, sparse, shown);
      if (!moved) return moved.failure();
      if (*moved == 0) return Failure{shown + " changed while copying (it became shorter)"};
      at += static_cast<off_t>(*moved);
      done_ += *moved;
      Report();
    }
    return Outcome::Ok();
  }

  Result<std::size_t> CopyRange(int from, int to, off_t at, std::size_t want,
                                const std::string& shown) {
    off_t in = at, out = at;
    const ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Between file systems (or where the kernel has none), read and write instead.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      useCopyRange_ = false;
      return ReadWrite(from, to, at, want, false, shown);
    }
    return SystemFailure("copy", shown, errno);
  }

  Result<std::size_t> ReadWrite(int from, int to, off_t at, std::size_t want, bool sparse,
                                const std::string& shown) {
    buffer_.resize(kBlock);
    ssize_t got;
    do got = ::pread(from, buffer_.data(), want, at);
    while (got < 0 && errno == EINTR);
    if (got < 0) return SystemFailure("read", shown, errno);
    const std::size_t n = static_cast<std::size_t>(got);
    if (sparse && AllZero(buffer_.data(), n)) return n;
    for (std::size_t written = 0; written < n;) {
      const ssize_t w =
          ::pwrite(to, buffer_.data() + written, n - written, at + static_cast<off_t>(written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return SystemFailure("write the copy of", shown, errno);
      if (w == 0) return Failure{kNoRoom, false, ENOSPC};
      written += static_cast<std::size_t>(w);
    }
    return n;
  }

  dev_t fromDevice_;
  int toRootFd_;
  const CopyControl& control_;
  std::uint64_t total_;
  PendingFlushes flushes_;
  std::uint64_t done_ = 0;
  std::map<FileId, std::string> firstLinks_;
  std::vector<char> buffer_;
  bool useCopyRange_ = true;
};

// ---- verifying

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "folder";
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISREG(mode)) return "file";
  return "special file";
}

class Verifier {
 public:
  Verifier(const CopyControl& control, WorkerPool& pool, std::uint64_t total)
      : control_(control), pool_(pool), total_(total) {}

  Outcome Folder(int from, int to, const std::string& shown) {
    auto names = NamesIn(from, shown);
    if (!names) return names.failure();
    auto copied = NamesIn(to, shown);
    if (!copied) return copied.failure();
    for (const std::string& name : *copied) {
      if (!std::binary_search(names->begin(), names->end(), name))
        return Failure{Below(shown, name) + " is in the copy but not in the folder"};
    }
    for (const std::string& name : *names) {
      if (control_.stop && control_.stop->load()) return Stopped();
      if (Outcome same = Entry(from, to, name, Below(shown, name)); !same) return same;
    }
    return Outcome::Ok();
  }

  Outcome SameXattrs(int from, int to, const std::string& shown) {
    auto original = UserXattrs(from, shown);
    if (!original) return original.failure();
    auto copy = UserXattrs(to, shown);
    if (!copy) return copy.failure();
    if (*original != *copy) return Failure{shown + " has other extended attributes in the copy"};
    return Outcome::Ok();
  }

  void Report() {
    if (control_.progress) control_.progress(done_, total_);
  }

 private:
  Outcome Entry(int from, int to, const std::string& name, const std::string& shown) {
    auto original = StatAt(from, name, shown);
    if (!original) return original.failure();
    struct stat copy {};
    if (::fstatat(to, name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Failure{shown + " is missing from the copy"};
      return SystemFailure("look at the copy of", shown, errno);
    }
    const mode_t kind = original->st_mode & S_IFMT;
    if (kind != (copy.st_mode & S_IFMT))
      return Failure{shown + " is a " + KindOf(original->st_mode) + " but its copy is a " +
                     KindOf(copy.st_mode)};
    if (kind != S_IFLNK && (original->st_mode & 07777) != (copy.st_mode & 07777))
      return Failure{shown + " has other permission bits in the copy"};
    if (S_ISLNK(original->st_mode)) return SameLink(from, to, name, shown);
    if (S_ISDIR(original->st_mode)) return SubFolder(from, to, name, *original, copy, shown);
    if (S_ISREG(original->st_mode)) return SameFile(from, to, name, *original, copy, shown);
    return Outcome::Ok();
  }

  Outcome SameLink(int from, int to, const std::string& name, const std::string& shown) {
    auto a = LinkTarget(from, name, shown);
    if (!a) return a.failure();
    auto b = LinkTarget(to, name, shown);
    if (!b) return b.failure();
    if (*a != *b) return Failure{shown + " points elsewhere in the copy"};
    return Outcome::Ok();
  }

  static Result<std::string> LinkTarget(int dirFd, const std::string& name,
                                        const std::string& shown) {
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
      if (n < 0) return SystemFailure("read the link", shown, errno);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return target;
      }
      target.resize(target.size() * 2);
    }
  }

  Outcome SubFolder(int from, int to, const std::string& name, const struct stat& original,
                    const struct stat& copy, const std::string& shown) {
    LentFolderBits lentOriginal(from, name, original);
    LentFolderBits lentCopy(to, name, copy);
    auto a = OpenToRead(from, name, original, shown);
    if (!a) return a.failure();
    auto b = OpenToRead(to, name, copy, shown);
    if (!b) return b.failure();
    if (Outcome inner = Folder(a->fd(), b->fd(), shown); !inner) return inner;
    return SameXattrs(a->fd(), b->fd(), shown);
  }

  Outcome SameFile(int from, int to, const std::string& name, const struct stat& original,
                   const struct stat& copy, const std::string& shown) {
    if (original.st_size != copy.st_size) return Failure{shown + " has another size in the copy"};
    if (original.st_nlink > 1) {
      const auto [seen, first] =
          linked_.try_emplace({original.st_dev, original.st_ino}, FileId{copy.st_dev, copy.st_ino});
      if (!first) {
        if (seen->second != FileId{copy.st_dev, copy.st_ino})
          return Failure{shown + " is no longer a hard link in the copy"};
        return Outcome::Ok();  // its contents were checked at its first name
      }
    }
    auto a = OpenToRead(from, name, original, shown);
    if (!a) return a.failure();
    auto b = OpenToRead(to, name, copy, shown);
    if (!b) return b.failure();
    if (Outcome xattrs = SameXattrs(a->fd(), b->fd(), shown); !xattrs) return xattrs;
    batch_.push_back(
        HashJob{shown, std::move(*a), std::move(*b), static_cast<std::uint64_t>(original.st_size)});
    batchBytes_ += batch_.back().size;
    if (batch_.size() < kBatchFiles && batchBytes_ < kBatchBytes) return Outcome::Ok();
    return HashBatch();
  }

 public:
  // Hashes the files waiting, both sides of each at once on the pool's threads, and answers
  // for the first of them that differs. The walk calls it before any failure of its own, as
  // the files waiting came before.
  Outcome HashBatch() {
    std::vector<Result<std::string>> digests(batch_.size() * 2, Failure{});
    pool_.ForEach(digests.size(), [&](std::size_t i) {
      HashJob& job = batch_[i / 2];
      const bool copy = i % 2 == 1;
      // The copy is flushed already: drop its cached pages, so that the hash is of what the
      // disk gives back.
      if (copy) ::posix_fadvise(job.copy.fd(), 0, 0, POSIX_FADV_DONTNEED);
      digests[i] = Hash(copy ? job.copy.fd() : job.original.fd(), job.size, job.shown);
    });
    for (std::size_t j = 0; j < batch_.size(); ++j) {
      const Result<std::string>& a = digests[2 * j];
      const Result<std::string>& b = digests[2 * j + 1];
      if (!a) return a.failure();
      if (!b) return b.failure();
      if (*a != *b) return Failure{batch_[j].shown + " differs from its copy"};
      done_ += batch_[j].size;
    }
    batch_.clear();
    batchBytes_ = 0;
    Report();
    return Outcome::Ok();
  }

 private:
  struct HashJob {
    std::string shown;
    UniqueFd original, copy;
    std::uint64_t size;
  };
  static constexpr std::size_t kBatchFiles = 64;  // two descriptors each stay open meanwhile
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 20;

  Result<std::string> Hash(int fd, std::uint64_t size, const std::string& shown) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, 4096, kHashBlock)));
    for (off_t at = 0;;) {
      if (control_.stop && control_.stop->load()) return Stopped();
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SystemFailure("read", shown, errno);
      if (n == 0) break;
      crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
      at += n;
    }
    std::string digest(crypto_generichash_BYTES, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()),
                             digest.size());
    return digest;
  }

  static constexpr std::uint64_t kHashBlock = std::uint64_t{1} << 20;

  const CopyControl& control_;
  WorkerPool& pool_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::map<FileId, FileId> linked_;
  std::vector<HashJob> batch_;
  std::uint64_t batchBytes_ = 0;
};

// ---- removing

Outcome RemoveContents(int dirFd, dev_t rootDevice, const std::string& shown) {
  auto names = NamesIn(dirFd, shown.empty() ? "the folder" : shown);
  if (!names) return names.failure();
  for (const std::string& name : *names) {
    const std::string path = Below(shown, name);
    auto st = StatAt(dirFd, name, path);
    if (!st) return st.failure();
    if (S_ISDIR(st->st_mode)) {
      // Never reach into another file system from here.
      if (st->st_dev != rootDevice || IsMountRoot(dirFd, name))
        return Failure{"cannot remove " + path + ": it is a mount point"};
      if ((st->st_mode & 0700) != 0700 && st->st_uid == ::geteuid())
        ::fchmodat(dirFd, name.c_str(), (st->st_mode & 07777) | 0700, 0);
      UniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub) return SystemFailure("open", path, errno);
      if (Outcome inner = RemoveContents(sub.fd(), rootDevice, path); !inner) return inner;
    }
    if (::unlinkat(dirFd, name.c_str(), S_ISDIR(st->st_mode) ? AT_REMOVEDIR : 0) != 0)
      return SystemFailure("remove", path, errno);
  }
  return Outcome::Ok();
}

}  // namespace

Result<TreeSize> MeasureTree(int dirFd, const std::string& shownPath) {
  struct stat root {};
  if (::fstat(dirFd, &root) != 0) return SystemFailure("look at", shownPath, errno);
  Measurer measurer{root.st_dev, shownPath, {}, {}};
  if (Outcome walked = measurer.Walk(dirFd, shownPath); !walked) return walked.failure();
  return measurer.size;
}

Outcome CopyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control) {
  auto size = MeasureTree(fromFd, shownPath);
  if (!size) return size.failure();
  struct stat root {};
  if (::fstat(fromFd, &root) != 0) return SystemFailure("look at", shownPath, errno);
  Copier copier(root.st_dev, toFd, control, size->bytes);
  copier.Report();
  if (Outcome copied = copier.CopyFolder(fromFd, toFd, {}, shownPath); !copied) return copied;
  if (Outcome finished = copier.FinishRoot(fromFd, root, shownPath); !finished) return finished;
  copier.Report();
  return Outcome::Ok();
}

Outcome VerifyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control) {
  auto size = MeasureTree(fromFd, shownPath);
  if (!size) return size.failure();
  struct stat original {
  }, copy{};
  if (::fstat(fromFd, &original) != 0) return SystemFailure("look at", shownPath, errno);
  if (::fstat(toFd, &copy) != 0) return SystemFailure("look at the copy of", shownPath, errno);
  if ((original.st_mode & 07777) != (copy.st_mode & 07777))
    return Failure{shownPath + " has other permission bits in the copy"};
  WorkerPool pool;
  Verifier verifier(control, pool, size->bytes);
  const Outcome walked = verifier.Folder(fromFd, toFd, shownPath);
  if (Outcome hashed = verifier.HashBatch(); !hashed) return hashed;
  if (!walked) return walked;
  if (Outcome same = verifier.SameXattrs(fromFd, toFd, shownPath); !same) return same;
  verifier.Report();
  return Outcome::Ok();
}

Outcome RemoveTreeContents(int dirFd) {
  struct stat root {};
  if (::fstat(dirFd, &root) != 0) return SystemFailure("look at", "the folder", errno);
  if ((root.st_mode & 0700) != 0700 && root.st_uid == ::geteuid())
    ::fchmod(dirFd, (root.st_mode & 07777) | 0700);
  return RemoveContents(dirFd, root.st_dev, {});
}

}  // namespace quillmere
