#include "TreeCopy.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "DirStream.h"
#include "ErrnoText.h"
#include "UniqueFd.h"
#include "WorkerPool.h"

namespace quillmere {

namespace {

using FileId = std::pair<dev_t, ino_t>;

constexpr std::size_t kBlock = std::size_t{1} << 20;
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

// ---- the record of a copy

// A file as the copy found it, when it opened it. Its size and times, looked at again after
// the copy, tell whether it changed meanwhile: a write, a truncation, a change of its bits or
// attributes, a new hard link each move its change time, and the size shows a file that grew
// or shrank. That suffices for a folder at rest, which is what is encrypted, but not for
// every change, and where it might not the file is read again by the check instead:
// - The times come from a coarse clock (a few milliseconds; seconds on some file systems), so
//   a change in the same tick as one just before the look leaves them as they were: a file
//   changed within kRecentNanos of the look is read again.
// - A write() stamps the times once, as it begins: an overwrite in place that was already
//   under way at the look and lasts beyond kRecentNanos (one huge write to a slow disk) is
//   not seen, nor a write through a shared mapping onto pages made writable before the look.
//   Both need a program still writing into the folder as it is encrypted; `cp` would copy
//   such a file torn as well.
struct CopiedFile {
  std::string digest;  // BLAKE2b of the bytes read and written, holes as zeros
  off_t size = 0;
  struct timespec modified {
  }, changed{};
  bool recent = false;
  std::map<std::string, std::string> xattrs;
};

constexpr std::int64_t kRecentNanos = std::int64_t{2} * 1000 * 1000 * 1000;

std::int64_t Nanos(const struct timespec& t) {
  return std::int64_t{t.tv_sec} * 1000 * 1000 * 1000 + t.tv_nsec;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

struct CopyRecord::Files {
  std::map<std::string, CopiedFile> byPath;  // by the path under the root
};

CopyRecord::CopyRecord() : files_(std::make_unique<Files>()) {}
CopyRecord::~CopyRecord() = default;
CopyRecord::CopyRecord(CopyRecord&&) noexcept = default;
CopyRecord& CopyRecord::operator=(CopyRecord&&) noexcept = default;

namespace {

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

// The walk makes folders and symbolic links as it meets them and leaves the files' data to a
// batch copied on several threads at once; what must follow a file's data (its bits, times and
// flush, a second hard link to it, its folder's own bits and times) waits in the batch, in the
// order of the walk, and is done on the caller's thread once the data is in.
class Copier {
 public:
  Copier(dev_t fromDevice, int toRootFd, const CopyControl& control, std::uint64_t total,
         CopyRecord::Files* record)
      : fromDevice_(fromDevice),
        toRootFd_(toRootFd),
        control_(control),
        total_(total),
        record_(record),
        flushes_(toRootFd),
        pool_(kThreads),
        caller_(std::this_thread::get_id()) {}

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

  // The root folder's own attributes last, then everything flushed: what waits, the root
  // (whose entries are all made by then), and once more the whole file system for the root's
  // bits, as a flush of a folder its owner took the bits from may be refused (FUSE).
  Outcome FinishRoot(int from, const struct stat& st, const std::string& shown) {
    if (Outcome rest = RunBatch(); !rest) return rest;
    if (Outcome xattrs = CopyXattrs(from, toRootFd_, shown); !xattrs) return xattrs;
    if (Outcome flushed = flushes_.FlushAll(); !flushed) return flushed;
    if (::fsync(toRootFd_) != 0) return SystemFailure("flush", shown, errno);
    if (Outcome bits = CopyBitsAndTimes(toRootFd_, st, shown); !bits) return bits;
    if (::syncfs(toRootFd_) != 0) return SystemFailure("flush", shown, errno);
    return Outcome::Ok();
  }

  // After every file and every block, on the caller's thread only: cheap, and the caller
  // decides how often to show it.
  void Report() {
    if (control_.progress && std::this_thread::get_id() == caller_)
      control_.progress(done_.load(), total_);
  }

 private:
  // Threads copying at once: past a few the disk, not the hashing, sets the pace.
  static constexpr std::size_t kThreads = 8;
  // A batch holds a few descriptors for each of its entries, and a file copied in it shows
  // its progress only when the caller's thread copies it: a file this large is copied alone.
  static constexpr std::size_t kBatchEntries = 64;
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{64} << 20;
  static constexpr off_t kAlone = off_t{16} << 20;

  struct FileJob {
    int to;  // the copy's folder, open until the batch is done (its folder's entry comes later)
    std::string name, rel, shown;
    struct stat st;
    UniqueFd source, copy;
    CopiedFile seen;
    Outcome copied = Outcome::Ok();
  };
  struct FolderJob {
    UniqueFd source, copy;
    struct stat st;
    std::map<std::string, std::string> xattrs;  // read while its bits were lent
    std::string shown;
  };
  struct LinkJob {
    int to;
    std::string name, firstRel, shown;
  };
  struct Step {
    enum class Kind { kFile, kFolder, kLink } kind;
    std::size_t index;
  };

  bool StopAsked() const { return control_.stop && control_.stop->load(); }

  // Copies the files waiting on the pool's threads, then does in order what waits on them.
  // Answers for the first entry that failed, in the walk's order.
  Outcome RunBatch() {
    pool_.ForEach(files_.size(), [&](std::size_t i) {
      FileJob& job = files_[i];
      // No file is begun after a stop: the stopped ones leave no trace in the copy.
      job.copied = StopAsked() ? Outcome(Stopped()) : CopyFile(job);
    });
    Outcome answer = Outcome::Ok();
    for (const Step& step : steps_) {
      answer = step.kind == Step::Kind::kFile     ? SettleFile(files_[step.index])
               : step.kind == Step::Kind::kFolder ? SettleFolder(folders_[step.index])
                                                  : MakeLink(links_[step.index]);
      if (!answer) break;
    }
    steps_.clear();
    files_.clear();
    folders_.clear();
    links_.clear();
    batchBytes_ = 0;
    Report();
    return answer;
  }

  Outcome Queued() {
    if (steps_.size() < kBatchEntries && batchBytes_ < kBatchBytes) return Outcome::Ok();
    return RunBatch();
  }

  // Gives a copied file or folder its bits and times and has it flushed. One whose bits keep
  // its owner from reading or writing it is flushed first: FUSE may refuse its flush after.
  Outcome Settle(UniqueFd copy, const struct stat& st, const std::string& shown) {
    const mode_t ownerNeeds = S_ISDIR(st.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR;
    const bool ownerKeeps = (st.st_mode & ownerNeeds) == ownerNeeds;
    if (!ownerKeeps && ::fsync(copy.fd()) != 0) return SystemFailure("flush", shown, errno);
    if (Outcome bits = CopyBitsAndTimes(copy.fd(), st, shown); !bits) return bits;
    return ownerKeeps ? flushes_.Add(std::move(copy), shown) : Outcome::Ok();
  }

  Outcome SettleFile(FileJob& job) {
    if (!job.copied) return job.copied;
    if (record_) record_->byPath.insert_or_assign(job.rel, std::move(job.seen));
    return Settle(std::move(job.copy), job.st, job.shown);
  }

  // The folder's own attributes, after its contents so that a read-only folder still filled.
  Outcome SettleFolder(FolderJob& job) {
    for (const auto& [name, value] : job.xattrs) {
      if (::fsetxattr(job.copy.fd(), name.c_str(), value.data(), value.size(), 0) != 0)
        return SystemFailure("copy the extended attributes of", job.shown, errno);
    }
    return Settle(std::move(job.copy), job.st, job.shown);
  }

  Outcome MakeLink(const LinkJob& job) {
    if (::linkat(toRootFd_, job.firstRel.c_str(), job.to, job.name.c_str(), 0) != 0)
      return SystemFailure("link", job.shown, errno);
    return Outcome::Ok();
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
    auto xattrs = UserXattrs(source->fd(), shown);
    if (!xattrs) return xattrs.failure();
    // Both descriptors stay open until the batch is done: its files' jobs hold them by number.
    steps_.push_back({Step::Kind::kFolder, folders_.size()});
    folders_.push_back(
        FolderJob{std::move(*source), std::move(copy), st, std::move(*xattrs), shown});
    return Queued();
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
        // Made once the batch holding its first name is copied.
        steps_.push_back({Step::Kind::kLink, links_.size()});
        links_.push_back(LinkJob{to, name, earlier->second, shown});
        return Queued();
      }
    }
    auto source = OpenToRead(from, name, st, shown);
    if (!source) return source.failure();
    FileJob job{to, name, rel, shown, {}, std::move(*source), UniqueFd(), {}, Outcome::Ok()};
    // The look that the check compares with: after the open, as lending the bits to open it
    // moved its change time.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (::fstat(job.source.fd(), &job.st) != 0) return SystemFailure("look at", shown, errno);
    if ((job.st.st_mode & S_IFMT) != S_IFREG) return Failure{shown + " changed while copying"};
    job.seen.size = job.st.st_size;
    job.seen.modified = job.st.st_mtim;
    job.seen.changed = job.st.st_ctim;
    job.seen.recent = Nanos(job.st.st_ctim) > Nanos(now) - kRecentNanos ||
                      Nanos(job.st.st_mtim) > Nanos(now) - kRecentNanos;
    if (linked) firstLinks_.emplace(FileId{st.st_dev, st.st_ino}, rel);
    const bool alone = job.st.st_size >= kAlone;
    if (alone) {
      if (Outcome before = RunBatch(); !before) return before;
    }
    batchBytes_ += static_cast<std::uint64_t>(job.st.st_size);
    steps_.push_back({Step::Kind::kFile, files_.size()});
    files_.push_back(std::move(job));
    // Alone in its batch, the caller's thread copies it and shows its progress block by block.
    return alone ? RunBatch() : Queued();
  }

  // On one of the pool's threads: the file's data, hashed as it is read, and its attributes.
  Outcome CopyFile(FileJob& job) {
    job.copy.reset(::openat(job.to, job.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!job.copy) return SystemFailure("make the copy of", job.shown, errno);
    ::posix_fadvise(job.source.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    crypto_generichash_state hash;
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES);
    if (Outcome data = CopyData(job, hash); !data) return data;
    job.seen.digest.assign(crypto_generichash_BYTES, '\0');
    crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(job.seen.digest.data()),
                             job.seen.digest.size());
    auto xattrs = UserXattrs(job.source.fd(), job.shown);
    if (!xattrs) return xattrs.failure();
    for (const auto& [name, value] : *xattrs) {
      if (::fsetxattr(job.copy.fd(), name.c_str(), value.data(), value.size(), 0) != 0)
        return SystemFailure("copy the extended attributes of", job.shown, errno);
    }
    job.seen.xattrs = std::move(*xattrs);
    // Start writing it out now, so that the disk works while the rest is copied and the flush
    // at the end has less to wait for.
    ::sync_file_range(job.copy.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    Report();
    return Outcome::Ok();
  }

  // Copies a file's data. A sparse one (fewer blocks than its size) is copied extent by
  // extent, its holes left unwritten and its size set by ftruncate, so that a hole at the end
  // stays a hole too. The hash takes the holes as the zeros they read as.
  Outcome CopyData(FileJob& job, crypto_generichash_state& hash) {
    const int from = job.source.fd(), to = job.copy.fd();
    const off_t size = job.st.st_size;
    off_t hashed = 0;
    std::uint64_t counted = 0;
    if (job.st.st_blocks * 512 >= size) {
      if (Outcome all = CopyExtent(job, 0, size, false, hash, hashed, counted); !all) return all;
    } else {
      for (off_t at = 0; at < size;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;
        off_t hole = data < 0 ? size : ::lseek(from, data, SEEK_HOLE);
        if (data < 0) data = at;  // no SEEK_DATA here: all of it is data
        if (hole < 0) hole = size;
        // A file system that reports no holes (FUSE may not) still gets the zeros left out.
        if (Outcome extent = CopyExtent(job, std::min(data, size), std::min(hole, size), true, hash,
                                        hashed, counted);
            !extent)
          return extent;
        at = hole;
      }
      if (::ftruncate(to, size) != 0) return SystemFailure("write the copy of", job.shown, errno);
    }
    HashZeros(hash, hashed, size);
    done_ += static_cast<std::uint64_t>(size) - counted;  // the holes count as done too
    return Outcome::Ok();
  }

  static void HashZeros(crypto_generichash_state& hash, off_t& hashed, off_t upTo) {
    static const std::vector<unsigned char> zeros(kBlock, 0);
    while (hashed < upTo) {
      const std::size_t n = static_cast<std::size_t>(std::min<off_t>(upTo - hashed, kBlock));
      crypto_generichash_update(&hash, zeros.data(), n);
      hashed += static_cast<off_t>(n);
    }
  }

  Outcome CopyExtent(FileJob& job, off_t begin, off_t end, bool sparse,
                     crypto_generichash_state& hash, off_t& hashed, std::uint64_t& counted) {
    // One buffer per thread, small enough to stay in the processor's cache from the read
    // through the hash to the write.
    thread_local std::vector<char> buffer(kBlock);
    HashZeros(hash, hashed, begin);
    for (off_t at = begin; at < end;) {
      if (StopAsked()) return Stopped();
      const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, kBlock));
      ssize_t got;
      do got = ::pread(job.source.fd(), buffer.data(), want, at);
      while (got < 0 && errno == EINTR);
      if (got < 0) return SystemFailure("read", job.shown, errno);
      if (got == 0) return Failure{job.shown + " changed while copying (it became shorter)"};
      const std::size_t n = static_cast<std::size_t>(got);
      crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(buffer.data()), n);
      if (!(sparse && AllZero(buffer.data(), n))) {
        for (std::size_t written = 0; written < n;) {
          const ssize_t w = ::pwrite(job.copy.fd(), buffer.data() + written, n - written,
                                     at + static_cast<off_t>(written));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return SystemFailure("write the copy of", job.shown, errno);
          if (w == 0) return Failure{kNoRoom, false, ENOSPC};
          written += static_cast<std::size_t>(w);
        }
      }
      at += got;
      hashed = at;
      counted += n;
      done_ += n;
      Report();
    }
    return Outcome::Ok();
  }

  dev_t fromDevice_;
  int toRootFd_;
  const CopyControl& control_;
  std::uint64_t total_;
  CopyRecord::Files* record_;
  PendingFlushes flushes_;
  WorkerPool pool_;
  std::thread::id caller_;
  std::atomic<std::uint64_t> done_{0};
  std::map<FileId, std::string> firstLinks_;
  std::vector<Step> steps_;
  std::vector<FileJob> files_;
  std::vector<FolderJob> folders_;
  std::vector<LinkJob> links_;
  std::uint64_t batchBytes_ = 0;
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
  Verifier(const CopyControl& control, WorkerPool& pool, std::uint64_t total,
           const CopyRecord::Files* record)
      : control_(control), pool_(pool), total_(total), record_(record) {}

  Outcome Folder(int from, int to, const std::string& relative, const std::string& shown) {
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
      const std::string rel = relative.empty() ? name : relative + "/" + name;
      if (Outcome same = Entry(from, to, name, rel, Below(shown, name)); !same) return same;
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
  Outcome Entry(int from, int to, const std::string& name, const std::string& rel,
                const std::string& shown) {
    auto original = StatAt(from, name, shown);
    if (!original) return original.failure();
    // A file that changed since the copy opened it is the reason for any other difference.
    const CopiedFile* seen = Seen(rel);
    if (seen && (!S_ISREG(original->st_mode) || original->st_size != seen->size ||
                 !SameTime(original->st_mtim, seen->modified) ||
                 !SameTime(original->st_ctim, seen->changed)))
      return Failure{shown + " changed while it was copied"};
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
    if (S_ISDIR(original->st_mode)) return SubFolder(from, to, name, rel, *original, copy, shown);
    if (S_ISREG(original->st_mode)) return SameFile(from, to, name, rel, *original, copy, shown);
    return Outcome::Ok();
  }

  // What the copy saw of the file at `rel`, where it was given a record and copied it there.
  const CopiedFile* Seen(const std::string& rel) const {
    if (!record_) return nullptr;
    const auto found = record_->byPath.find(rel);
    return found == record_->byPath.end() ? nullptr : &found->second;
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

  Outcome SubFolder(int from, int to, const std::string& name, const std::string& rel,
                    const struct stat& original, const struct stat& copy,
                    const std::string& shown) {
    LentFolderBits lentOriginal(from, name, original);
    LentFolderBits lentCopy(to, name, copy);
    auto a = OpenToRead(from, name, original, shown);
    if (!a) return a.failure();
    auto b = OpenToRead(to, name, copy, shown);
    if (!b) return b.failure();
    if (Outcome inner = Folder(a->fd(), b->fd(), rel, shown); !inner) return inner;
    return SameXattrs(a->fd(), b->fd(), shown);
  }

  Outcome SameFile(int from, int to, const std::string& name, const std::string& rel,
                   const struct stat& original, const struct stat& copy, const std::string& shown) {
    const CopiedFile* seen = Seen(rel);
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
    // Unchanged since the copy read it, the file need not be read again: the copy is held
    // to the hash and attributes taken then. Changed just before that, it is read again.
    if (seen && !seen->recent) {
      auto b = OpenToRead(to, name, copy, shown);
      if (!b) return b.failure();
      auto xattrs = UserXattrs(b->fd(), shown);
      if (!xattrs) return xattrs.failure();
      if (*xattrs != seen->xattrs)
        return Failure{shown + " has other extended attributes in the copy"};
      batch_.push_back(HashJob{shown, UniqueFd(), std::move(*b),
                               static_cast<std::uint64_t>(original.st_size), seen->digest});
    } else {
      auto a = OpenToRead(from, name, original, shown);
      if (!a) return a.failure();
      auto b = OpenToRead(to, name, copy, shown);
      if (!b) return b.failure();
      if (Outcome xattrs = SameXattrs(a->fd(), b->fd(), shown); !xattrs) return xattrs;
      batch_.push_back(HashJob{
          shown, std::move(*a), std::move(*b), static_cast<std::uint64_t>(original.st_size), {}});
    }
    batchBytes_ += batch_.back().size;
    if (batch_.size() < kBatchFiles && batchBytes_ < kBatchBytes) return Outcome::Ok();
    return HashBatch();
  }

 public:
  // Hashes the files waiting, both sides of each at once on the pool's threads (only the copy
  // of one whose hash the copy took), and answers for the first of them that differs. The walk
  // calls it before any failure of its own, as the files waiting came before.
  Outcome HashBatch() {
    std::vector<Result<std::string>> digests(batch_.size() * 2, Failure{});
    std::vector<std::size_t> items;
    for (std::size_t j = 0; j < batch_.size(); ++j) {
      if (batch_[j].original)
        items.push_back(2 * j);
      else
        digests[2 * j] = batch_[j].expected;
      items.push_back(2 * j + 1);
    }
    // The copies are flushed already: their cached pages are dropped, so that the hashes are
    // of what the disk gives back, and the disk is asked for a few files ahead of the ones
    // being hashed, so that it reads while the processors hash. Each copy once, by whichever
    // thread comes first.
    std::vector<std::atomic<bool>> fetched(batch_.size());
    auto fetch = [&](std::size_t j) {
      if (fetched[j].exchange(true)) return;
      const int fd = batch_[j].copy.fd();
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::posix_fadvise(fd, 0, static_cast<off_t>(std::min(batch_[j].size, kAheadBytes)),
                      POSIX_FADV_WILLNEED);
    };
    pool_.ForEach(items.size(), [&](std::size_t k) {
      const std::size_t i = items[k];
      HashJob& job = batch_[i / 2];
      const bool copy = i % 2 == 1;
      if (copy) fetch(i / 2);
      for (std::size_t next = k + 1; next <= k + kAheadFiles && next < items.size(); ++next)
        fetch(items[next] / 2);
      digests[i] = Hash(copy ? job.copy.fd() : job.original.fd(), job.shown);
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
    UniqueFd original, copy;  // no original where the copy's hash is held to `expected`
    std::uint64_t size;
    std::string expected;
  };
  static constexpr std::size_t kAheadFiles = 4;
  static constexpr std::uint64_t kAheadBytes = std::uint64_t{16}
                                               << 20;  // the rest read ahead as read
  static constexpr std::size_t kBatchFiles = 128;      // two descriptors each stay open meanwhile
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 20;

  Result<std::string> Hash(int fd, const std::string& shown) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    thread_local std::vector<unsigned char> buffer(kHashBlock);  // one per thread, kept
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

  static constexpr std::size_t kHashBlock = std::size_t{1} << 20;

  const CopyControl& control_;
  WorkerPool& pool_;
  std::uint64_t total_;
  const CopyRecord::Files* record_;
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

Outcome CopyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control,
                 CopyRecord* record) {
  if (record) record->files().byPath.clear();
  auto size = MeasureTree(fromFd, shownPath);
  if (!size) return size.failure();
  struct stat root {};
  if (::fstat(fromFd, &root) != 0) return SystemFailure("look at", shownPath, errno);
  Copier copier(root.st_dev, toFd, control, size->bytes, record ? &record->files() : nullptr);
  copier.Report();
  if (Outcome copied = copier.CopyFolder(fromFd, toFd, {}, shownPath); !copied) return copied;
  if (Outcome finished = copier.FinishRoot(fromFd, root, shownPath); !finished) return finished;
  copier.Report();
  return Outcome::Ok();
}

Outcome VerifyTree(int fromFd, int toFd, const std::string& shownPath, const CopyControl& control,
                   const CopyRecord* record) {
  auto size = MeasureTree(fromFd, shownPath);
  if (!size) return size.failure();
  struct stat original {
  }, copy{};
  if (::fstat(fromFd, &original) != 0) return SystemFailure("look at", shownPath, errno);
  if (::fstat(toFd, &copy) != 0) return SystemFailure("look at the copy of", shownPath, errno);
  if ((original.st_mode & 07777) != (copy.st_mode & 07777))
    return Failure{shownPath + " has other permission bits in the copy"};
  WorkerPool pool;
  Verifier verifier(control, pool, size->bytes, record ? &record->files() : nullptr);
  const Outcome walked = verifier.Folder(fromFd, toFd, {}, shownPath);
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
