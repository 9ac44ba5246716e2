#include "BusyFolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "FileUri.h"
#include "UniqueFd.h"
#include "WorkerPool.h"

namespace quillmere {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Threads that inspect processes at once (never more than the processors: see WorkerPool), and
// the fewest processes that are worth one each. The kernel answers for different processes side
// by side; past six threads a scan of a few hundred processes gets no shorter.
constexpr std::size_t kInspectors = 6;
constexpr std::size_t kProcessesPerInspector = 32;

// The largest entry a listing can hold: a name of up to 255 bytes and its header, aligned.
constexpr std::size_t kLargestEntry = (offsetof(dirent64, d_name) + 256 + 7) & ~std::size_t{7};

// Calls `visit` with each entry name of an open folder of /proc. Reads the entries straight into
// a buffer: a scan goes through hundreds of small folders, and a DIR stream for each costs more
// than the listing. A listing of /proc fills the buffer until the next entry would not fit, so
// one that left room for the largest entry was the whole folder: no call to find the end.
template <class Visit>
void ForEachName(int dirFd, char* buffer, std::size_t size, Visit&& visit) {
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dirFd, buffer, size);
    if (got <= 0) return;
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      if (visit(entry->d_name)) return;
    }
    if (size - static_cast<std::size_t>(got) >= kLargestEntry) return;
  }
}

// Accepts names made of digits without a leading zero: "1234" gives 1234, while "self" and "0" are
// refused. `pid` is left alone on failure.
bool ParsePid(const char* name, pid_t& pid) {
  if (*name < '1' || *name > '9') return false;
  long value = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9' || value > INT_MAX / 10) return false;
    value = value * 10 + (*p - '0');
  }
  pid = static_cast<pid_t>(value);
  return true;
}

// The folders looked for, found from any path inside them by looking its ancestors up.
class FolderSet {
 public:
  // Each path keeps a list of indexes, so a folder given twice is marked at both places. The root
  // is kept apart because the prefixes tried in ForEachHolder never come out as "/".
  explicit FolderSet(const std::vector<std::string>& folders) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (folders[i] == "/")
        root_.push_back(i);
      else
        byPath_[folders[i]].push_back(i);
    }
  }

  // Calls `mark(i)` for each folder i that is `path` or holds it.
  template <class Mark>
  void ForEachHolder(std::string_view path, Mark&& mark) const {
    if (path.empty() || path.front() != '/') return;
    for (const std::size_t i : root_) mark(i);
    // Tries each ancestor and then the path itself: "/home/ann/x" looks up "/home", "/home/ann"
    // and "/home/ann/x". The cost depends on the depth of the path, not on the number of folders,
    // and "/home/ann2" cannot match "/home/ann".
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
      const std::string_view prefix = path.substr(0, end);
      if (const auto found = byPath_.find(prefix); found != byPath_.end())
        for (const std::size_t i : found->second) mark(i);
      if (end == std::string_view::npos) return;
    }
  }

 private:
  // is_transparent, together with equal_to<>, lets the map be searched with a string_view, without
  // building a string for every prefix.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::vector<std::size_t>, Hash, std::equal_to<>> byPath_;
  std::vector<std::size_t> root_;
};

// What the kernel tells of a process without a listing, found once per scan.
struct ProcShortcuts {
  // The size of /proc/PID/fd is the number of open descriptors (Linux 6.2 and later; earlier
  // it is 0 for every process, our own included).
  bool fdCountKnown = false;
};

ProcShortcuts FindShortcuts() {
  struct stat st {};
  ProcShortcuts shortcuts;
  shortcuts.fdCountKnown = ::stat("/proc/self/fd", &st) == 0 && st.st_size > 0;
  return shortcuts;
}

class ProcessInspector {
 public:
  ProcessInspector(const std::vector<std::string>& folders, const FolderSet& set,
                   const ProcShortcuts& shortcuts)
      : folders_(folders), set_(set), used_(folders.size()), shortcuts_(shortcuts) {}

  // Which of the folders the process uses, as flags in the order of the folders. rootOwned: its
  // /proc entry is root's, as those of kernel threads are.
  const std::vector<char>& FoldersUsed(int pidFd, const char* pid, bool rootOwned) {
    std::fill(used_.begin(), used_.end(), 0);
    left_ = used_.size();
    const int cwd = LinkInside(pidFd, "cwd");
    // One permission, to inspect the process, guards its threads, descriptors and maps alike.
    if (cwd == EACCES) return used_;
    if (left_ > 0 && !(cwd == 0 && OnlyThread(pidFd))) AnyThreadCwdInside(pidFd, pid);
    // Kernel threads, and processes whose first thread has ended, have no memory: no map and,
    // when the kernel tells the count, often no descriptor either. Only root has kernel
    // threads, so only root's processes are asked.
    const bool noMemory = rootOwned && left_ > 0 && !HasMemory(pidFd);
    if (left_ > 0 && !(noMemory && NoDescriptors(pidFd))) AnyFdInside(pidFd);
    if (left_ > 0 && !noMemory) AnyMappingInside(pidFd);
    return used_;
  }

 private:
  void Mark(std::string_view path) {
    set_.ForEachHolder(path, [this](std::size_t i) {
      // Counting a folder once keeps left_ equal to the number of unmarked folders, the value that
      // ends the searches early.
      if (used_[i]) return;
      used_[i] = 1;
      --left_;
    });
  }

  // 0, or the errno of reading the link.
  int LinkInside(int dirFd, const char* name) {
    const ssize_t length = ::readlinkat(dirFd, name, link_, sizeof link_);
    if (length < 0) return errno;
    if (length > 0 && link_[0] == '/')
      Mark(std::string_view(link_, static_cast<std::size_t>(length)));
    return 0;
  }

  // The link count of /proc/PID/task is two more than the process's running threads. With the
  // first thread alive and no other, the process's cwd was all there was to read.
  static bool OnlyThread(int pidFd) {
    struct stat st {};
    return ::fstatat(pidFd, "task", &st, 0) == 0 && st.st_nlink == 3;
  }

  // A process without memory has no executable either; one with memory always has one.
  bool HasMemory(int pidFd) {
    return ::readlinkat(pidFd, "exe", link_, sizeof link_) >= 0 || errno != ENOENT;
  }

  bool NoDescriptors(int pidFd) const {
    struct stat st {};
    return shortcuts_.fdCountKnown && ::fstatat(pidFd, "fd", &st, 0) == 0 && st.st_size == 0;
  }

  // A thread may have a working folder of its own (after unshare(CLONE_FS)); the process's
  // cwd is that of its first thread only.
  void AnyThreadCwdInside(int pidFd, const char* pid) {
    UniqueFd tasks(::openat(pidFd, "task", kDirFlags));
    if (!tasks) return;
    // entries_ is shared with AnyFdInside; that works because the two listings run one after the
    // other.
    ForEachName(tasks.fd(), entries_, sizeof entries_, [&](const char* tid) {
      if (std::strcmp(tid, pid) == 0) return false;  // the first thread: cwd, read already
      const std::string link = std::string(tid) + "/cwd";
      LinkInside(tasks.fd(), link.c_str());
      return left_ == 0;
    });
  }

  void AnyFdInside(int pidFd) {
    UniqueFd fds(::openat(pidFd, "fd", kDirFlags));
    if (!fds) return;
    ForEachName(fds.fd(), entries_, sizeof entries_, [&](const char* name) {
      LinkInside(fds.fd(), name);
      return left_ == 0;
    });
  }

  // Each line of maps ends with the mapped file's path, the first '/' of the line. The lines
  // are looked at as they are read, and the reading stops once every folder is found.
  void AnyMappingInside(int pidFd) {
    UniqueFd maps(::openat(pidFd, "maps", O_RDONLY | O_CLOEXEC));
    if (!maps) return;
    text_.clear();
    for (;;) {
      const ssize_t got = ::read(maps.fd(), chunk_, sizeof chunk_);
      if (got <= 0) break;
      text_.append(chunk_, static_cast<std::size_t>(got));
      const std::size_t lastLine = text_.rfind('\n');
      if (lastLine == std::string::npos) continue;
      LookAtLines(std::string_view(text_).substr(0, lastLine + 1));
      if (left_ == 0) return;
      text_.erase(0, lastLine + 1);
    }
    LookAtLines(text_);
  }

  // Whole lines of maps (the last one may lack its newline).
  void LookAtLines(std::string_view all) {
    const auto markLineAt = [&](std::size_t at) {
      const std::size_t lineStart = all.rfind('\n', at) + 1;  // npos + 1 == 0
      const std::size_t lineEnd = std::min(all.find('\n', at), all.size());
      const std::string_view line = all.substr(lineStart, lineEnd - lineStart);
      const std::size_t path = line.find('/');
      if (path != std::string_view::npos) Mark(line.substr(path));
      return lineEnd;
    };
    if (folders_.size() == 1) {
      // Most processes map nothing of the folder: one search settles it.
      const std::string& folder = folders_.front();
      for (std::size_t at = all.find(folder); at != std::string_view::npos && left_ > 0;
           at = all.find(folder, at + 1))
        markLineAt(at);
      return;
    }
    for (std::size_t at = 0; at < all.size() && left_ > 0;) at = markLineAt(at) + 1;
  }

  const std::vector<std::string>& folders_;
  const FolderSet& set_;
  std::vector<char> used_;
  std::size_t left_ = 0;
  ProcShortcuts shortcuts_;
  char link_[PATH_MAX];
  alignas(dirent64) char entries_[16384];
  char chunk_[65536];
  std::string text_;  // the lines of maps not yet looked at
};

std::string CommandName(int pidFd) {
  UniqueFd comm(::openat(pidFd, "comm", O_RDONLY | O_CLOEXEC));
  char name[64] = {};
  // One byte fewer than the array is read. A name that cannot be read, as when the process has
  // just ended, becomes "?", so the process is still listed.
  const ssize_t got = comm ? ::read(comm.fd(), name, sizeof name - 1) : -1;
  if (got <= 0) return "?";
  std::string text(name, static_cast<std::size_t>(got));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

namespace {

// When realpath fails, for instance because the folder does not exist, the given path is used. Its
// trailing slash has to go, since the prefixes looked up in FolderSet have none.
std::string RealPathOf(const std::string& folder) {
  char resolved[PATH_MAX];
  return ::realpath(folder.c_str(), resolved) ? resolved : WithoutTrailingSlash(folder);
}

bool ByPid(const BusyProcess& a, const BusyProcess& b) {
  return a.pid < b.pid;
}

}  // namespace

BusyFolderScan::BusyFolderScan(const std::string& folder) : folders_{RealPathOf(folder)} {}

BusyFolderScan::BusyFolderScan(const std::vector<std::string>& folders) {
  folders_.reserve(folders.size());
  for (const std::string& folder : folders) folders_.push_back(RealPathOf(folder));
}

std::vector<BusyProcess> BusyFolderScan::Run() const {
  return Run(::getuid());
}

std::vector<BusyProcess> BusyFolderScan::Run(uid_t uid) const {
  std::vector<BusyProcess> busy;
  // A process using two folders is in two lists with the same pid and name. Sorting by pid brings
  // the copies together, which std::unique needs to drop them.
  for (const std::vector<BusyProcess>& each : RunEach(uid))
    busy.insert(busy.end(), each.begin(), each.end());
  std::sort(busy.begin(), busy.end(), ByPid);
  busy.erase(std::unique(busy.begin(), busy.end()), busy.end());
  return busy;
}

std::vector<std::vector<BusyProcess>> BusyFolderScan::RunEach() const {
  return RunEach(::getuid());
}

std::vector<std::vector<BusyProcess>> BusyFolderScan::RunEach(uid_t uid) const {
  std::vector<std::vector<BusyProcess>> busy(folders_.size());
  if (folders_.empty()) return busy;
  UniqueFd proc(::open("/proc", kDirFlags));
  if (!proc) return busy;
  const pid_t self = ::getpid();
  std::vector<std::pair<pid_t, std::string>> pids;
  {
    alignas(dirent64) char entries[32768];
    ForEachName(proc.fd(), entries, sizeof entries, [&](const char* name) {
      pid_t pid = 0;
      if (ParsePid(name, pid) && pid != self) pids.emplace_back(pid, name);
      return false;
    });
  }
  const FolderSet set(folders_);
  const ProcShortcuts shortcuts = FindShortcuts();
  // Most of a scan is the kernel writing out links and maps, which a few threads do side by
  // side; each takes the next process not yet taken.
  const std::size_t inspectors = pids.size() < kProcessesPerInspector
                                     ? 1
                                     : std::min(kInspectors, pids.size() / kProcessesPerInspector);
  std::vector<std::vector<std::vector<BusyProcess>>> found(inspectors);
  std::atomic<std::size_t> next{0};
  WorkerPool workers(inspectors);
  workers.ForEach(inspectors, [&](std::size_t slot) {
    const auto inspector = std::make_unique<ProcessInspector>(folders_, set, shortcuts);
    std::vector<std::vector<BusyProcess>>& mine = found[slot];
    mine.resize(folders_.size());
    for (std::size_t at; (at = next++) < pids.size();) {
      const auto& [pid, name] = pids[at];
      UniqueFd pidFd(::openat(proc.fd(), name.c_str(), kDirFlags));
      if (!pidFd) continue;
      // /proc/<pid> belongs to the process's user (root when it may not be inspected).
      struct stat st {};
      if (::fstat(pidFd.fd(), &st) != 0 || st.st_uid != uid) continue;
      const std::vector<char>& used =
          inspector->FoldersUsed(pidFd.fd(), name.c_str(), st.st_uid == 0);
      std::string command;
      for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) continue;
        if (command.empty()) command = CommandName(pidFd.fd());
        mine[i].push_back({pid, command});
      }
    }
  });
  for (std::vector<std::vector<BusyProcess>>& mine : found)
    for (std::size_t i = 0; i < mine.size(); ++i)
      busy[i].insert(busy[i].end(), mine[i].begin(), mine[i].end());
  for (std::vector<BusyProcess>& each : busy) std::sort(each.begin(), each.end(), ByPid);
  return busy;
}

std::string BusyProcessList(const std::vector<BusyProcess>& processes) {
  std::string text;
  for (const BusyProcess& process : processes) {
    if (!text.empty()) text += ", ";
    text += process.name + " (" + std::to_string(process.pid) + ")";
  }
  return text;
}

std::string BusyFolderQuestion(const std::vector<BusyProcess>& processes,
                               const std::string& folder) {
  return "These programs are using " + folder + ": " + BusyProcessList(processes) +
         ". Hide it anyway?";
}

}  // namespace quillmere
