#include "BusyFolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "FileUri.h"
#include "UniqueFd.h"

namespace quillmere {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Calls `visit` with each entry name of an open folder. Reads the entries straight into a
// buffer: a scan goes through hundreds of small folders, and a DIR stream for each costs more
// than the listing.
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
  }
}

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

class ProcessInspector {
 public:
  explicit ProcessInspector(const std::string& folder) : folder_(folder) {}

  bool UsesFolder(int pidFd, const char* pid) {
    return LinkInside(pidFd, "cwd") || AnyThreadCwdInside(pidFd, pid) || AnyFdInside(pidFd) ||
           AnyMappingInside(pidFd);
  }

 private:
  bool LinkInside(int dirFd, const char* name) {
    const ssize_t length = ::readlinkat(dirFd, name, link_, sizeof link_);
    if (length <= 0 || link_[0] != '/') return false;
    return PathIsUnder(std::string_view(link_, static_cast<std::size_t>(length)), folder_);
  }

  // A thread may have a working folder of its own (after unshare(CLONE_FS)); the process's
  // cwd is that of its first thread only.
  bool AnyThreadCwdInside(int pidFd, const char* pid) {
    UniqueFd tasks(::openat(pidFd, "task", kDirFlags));
    if (!tasks) return false;
    bool found = false;
    ForEachName(tasks.get(), entries_, sizeof entries_, [&](const char* tid) {
      if (std::strcmp(tid, pid) == 0) return false;  // the first thread: cwd, read already
      const std::string link = std::string(tid) + "/cwd";
      found = LinkInside(tasks.get(), link.c_str());
      return found;
    });
    return found;
  }

  bool AnyFdInside(int pidFd) {
    UniqueFd fds(::openat(pidFd, "fd", kDirFlags));
    if (!fds) return false;
    bool found = false;
    ForEachName(fds.get(), entries_, sizeof entries_, [&](const char* name) {
      found = LinkInside(fds.get(), name);
      return found;
    });
    return found;
  }

  // Each line of maps ends with the mapped file's path, the first '/' of the line.
  bool AnyMappingInside(int pidFd) {
    UniqueFd maps(::openat(pidFd, "maps", O_RDONLY | O_CLOEXEC));
    if (!maps) return false;
    text_.clear();
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(maps.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      text_.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string_view all = text_;
    // Most processes map nothing of the folder: one search settles it.
    for (std::size_t at = all.find(folder_); at != std::string_view::npos;
         at = all.find(folder_, at + 1)) {
      const std::size_t lineStart = all.rfind('\n', at) + 1;  // npos + 1 == 0
      const std::size_t lineEnd = std::min(all.find('\n', at), all.size());
      const std::string_view line = all.substr(lineStart, lineEnd - lineStart);
      const std::size_t path = line.find('/');
      if (path != std::string_view::npos && PathIsUnder(line.substr(path), folder_)) return true;
    }
    return false;
  }

  const std::string& folder_;
  char link_[PATH_MAX];
  alignas(dirent64) char entries_[16384];
  std::string text_;
};

std::string CommandName(int pidFd) {
  UniqueFd comm(::openat(pidFd, "comm", O_RDONLY | O_CLOEXEC));
  char name[64] = {};
  const ssize_t got = comm ? ::read(comm.get(), name, sizeof name - 1) : -1;
  if (got <= 0) return "?";
  std::string text(name, static_cast<std::size_t>(got));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

BusyFolderScan::BusyFolderScan(const std::string& folder) {
  char resolved[PATH_MAX];
  folder_ = ::realpath(folder.c_str(), resolved) ? resolved : WithoutTrailingSlash(folder);
}

std::vector<BusyProcess> BusyFolderScan::Run() const {
  return Run(::getuid());
}

std::vector<BusyProcess> BusyFolderScan::Run(uid_t uid) const {
  std::vector<BusyProcess> busy;
  UniqueFd proc(::open("/proc", kDirFlags));
  if (!proc) return busy;
  const pid_t self = ::getpid();
  ProcessInspector inspector(folder_);
  alignas(dirent64) char entries[32768];
  ForEachName(proc.get(), entries, sizeof entries, [&](const char* name) {
    pid_t pid = 0;
    if (!ParsePid(name, pid) || pid == self) return false;
    UniqueFd pidFd(::openat(proc.get(), name, kDirFlags));
    if (!pidFd) return false;
    // /proc/<pid> belongs to the process's user (root when it may not be inspected).
    struct stat st {};
    if (::fstat(pidFd.get(), &st) != 0 || st.st_uid != uid) return false;
    if (inspector.UsesFolder(pidFd.get(), name)) busy.push_back({pid, CommandName(pidFd.get())});
    return false;
  });
  std::sort(busy.begin(), busy.end(),
            [](const BusyProcess& a, const BusyProcess& b) { return a.pid < b.pid; });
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
