#include "WatchLockInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ErrnoText.h"
#include "MakeDirs.h"
#include "Paths.h"

namespace quillmere {
namespace {

using Clock = std::chrono::steady_clock;

// Open-file-description locks: bound to the open file, released when the holder ends, and
// testable without taking them.
flock WholeFile(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

bool IsLocked(int fd) {
  flock lock = WholeFile(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

std::optional<pid_t> PidInFile(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0 || text[got - 1] != '\n') return std::nullopt;  // not written in full yet
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (pid <= 0 || *end != '\n') return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Through syscall(): Debian 12's <sys/pidfd.h> declares these without C linkage.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

std::string WatchLockInstance::DefaultLockFile(const XdgFolders& folders) {
  if (!folders.runtimeDir.empty()) return folders.runtimeDir + "/quillmere-watch-lock.pid";
  return folders.dataHome + "/quillmere/watch-lock.pid";
}

Result<WatchLockInstance::Claim> WatchLockInstance::TryClaim() {
  // A folder that cannot be made fails the open below, which says why.
  static_cast<void>(MakeDirs(ParentOf(lockFile_), 0700));
  UniqueFd fd(::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  flock lock = WholeFile(F_WRLCK);
  if (fd && ::fcntl(fd.fd(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return Claim::Taken;
    fd.reset();
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (!fd || ::ftruncate(fd.fd(), 0) != 0 ||
      ::pwrite(fd.fd(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    return Result<Claim>::Failed(lockFile_ + ": " + ErrnoText(errno, ErrnoCase::AsSystem));
  }
  held_ = std::move(fd);
  return Claim::Mine;
}

std::optional<pid_t> WatchLockInstance::RunningPid() const {
  UniqueFd fd(::open(lockFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // A watcher that has just taken the lock writes its pid at once.
  for (int attempt = 0; attempt < 50 && IsLocked(fd.fd()); ++attempt) {
    if (const auto pid = PidInFile(fd.fd())) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

bool WatchLockInstance::Stop(int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    UniqueFd fd(::open(lockFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || !IsLocked(fd.fd())) return true;
    const auto pid = PidInFile(fd.fd());
    UniqueFd process(pid ? PidfdOpen(*pid) : -1);
    // Still locked with the same pid after the pidfd was taken: the pidfd is the holder.
    if (process && IsLocked(fd.fd()) && PidInFile(fd.fd()) == pid &&
        PidfdSendSignal(process.fd(), SIGTERM) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd wait{process.fd(), POLLIN, 0};
      ::poll(&wait, 1, static_cast<int>(std::max<long>(0, left.count())));
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  UniqueFd fd(::open(lockFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return !fd || !IsLocked(fd.fd());
}

}  // namespace quillmere
