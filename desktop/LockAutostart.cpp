#include "LockAutostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ErrnoText.h"
#include "FileIo.h"
#include "MakeDirs.h"
#include "UniqueFd.h"
#include "WatchLockInstance.h"

namespace quillmere {
namespace {

// Values of type string escape backslashes and control characters.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out.push_back(c);
  }
  return out;
}

// An Exec= argument: quoted when it holds a reserved character, with '"', '`', '$' and '\'
// escaped inside the quotes; '%' doubled so that it is no field code; then escaped as a string.
std::string ExecArgument(const std::string& argument) {
  // The two layers are undone in reverse by a reader, so quoting has to come before Escaped(). The
  // argument a$b is quoted as "a\$b" and written as "a\\$b"; 50% becomes 50%%.
  const bool quote =
      argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string quoted;
  for (const char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  if (quote) quoted = "\"" + quoted + "\"";
  return Escaped(quoted);
}

}  // namespace

std::string LockAutostart::EntryPath() const {
  return folders_.configHome + "/autostart/org.example.Quillmere-watch-lock.desktop";
}

bool LockAutostart::IsOn() const {
  struct stat st {};
  // lstat does not follow links, so an entry that is a dangling link counts as on, just as unlink
  // would remove the link itself.
  return ::lstat(EntryPath().c_str(), &st) == 0;
}

std::string LockAutostart::EntryText(const std::string& watcherPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Quillmere Screen-Lock Watcher\n"
         "Comment=Hides Quillmere's private folders when the screen locks\n"
         "Exec=" +
         ExecArgument(watcherPath) +
         "\n"
         "TryExec=" +
         Escaped(watcherPath) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Outcome LockAutostart::WriteEntry() const {
  const std::string folder = folders_.configHome + "/autostart";
  // A folder that cannot be made fails the next step, which says why.
  static_cast<void>(MakeDirs(folder, 0700));
  const std::string path = EntryPath();
  AtomicFile entry(path);
  if (entry.error() != 0)
    return Outcome::Failed(folder + ": " + ErrnoText(entry.error(), ErrnoCase::AsSystem));
  if (const int error = entry.Commit(EntryText(watcherPath_), 0644))
    return Outcome::Failed(path + ": " + ErrnoText(error, ErrnoCase::AsSystem));
  return Outcome::Ok();
}

Outcome LockAutostart::RemoveEntry() const {
  if (::unlink(EntryPath().c_str()) == 0 || errno == ENOENT) return Outcome::Ok();
  return Outcome::Failed(EntryPath() + ": " + ErrnoText(errno, ErrnoCase::AsSystem));
}

bool LockAutostart::StartWatcher() const {
  // Two forks: the watcher is the grandchild, adopted by init (or the session's subreaper) once
  // the child ends, so the caller never has a process left to reap. The watcher reports a failed
  // exec through a pipe that a successful one closes. Everything the children use is made before
  // the first fork: the caller may have threads, and after fork only async-signal-safe calls are
  // allowed.
  std::string program = watcherPath_;
  char* const argv[] = {program.data(), nullptr};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd reportRead(ends[0]);
  UniqueFd reportWrite(ends[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    const pid_t watcher = ::fork();
    if (watcher == 0) {
      ::setsid();
      ::execv(argv[0], argv);
      const int error = errno;
      [[maybe_unused]] const ssize_t ignored = ::write(reportWrite.fd(), &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(watcher < 0 ? 1 : 0);
  }
  reportWrite.reset();
  int status = -1;
  bool forked = false;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  int error = 0;
  ssize_t got = 0;
  if (forked) {
    while ((got = ::read(reportRead.fd(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
  }
  return forked && got == 0;
}

bool LockAutostart::StopWatcher(int timeoutMs) const {
  return WatchLockInstance(WatchLockInstance::DefaultLockFile(folders_)).Stop(timeoutMs);
}

Outcome LockAutostart::TurnOn() const {
  if (Outcome written = WriteEntry(); !written.ok()) return written;
  if (StartWatcher()) return Outcome::Ok();
  return Outcome::Failed("cannot start " + watcherPath_);
}

Outcome LockAutostart::TurnOff() const {
  Outcome removed = RemoveEntry();
  if (StopWatcher()) return removed;
  return Outcome::Failed("the screen-lock watcher did not end");
}

}  // namespace quillmere
