/*
 * Keeps an autostart entry on disk and a running watcher process in step with one option. TurnOn
 * writes the entry and then starts the watcher; TurnOff removes the entry and then stops it. The
 * entry is written to a temporary file and renamed into place, so a reader sees the old text or
 * the new one, never half of it. Nothing about the option is cached: IsOn looks at the disk at
 * each call.
 */
#include "LockAutostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

void SetWhy(std::string* why, const std::string& text) {
  // Callers may pass null when they do not need the reason.
  if (why) *why = text;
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

std::string LockAutostart::EntryText(const std::string& enginePath) {
  // TryExec holds a plain path, not a command line, so it gets the string escapes but neither
  // quotes nor doubled '%'.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Quillmere Screen-Lock Watcher\n"
         "Comment=Hides Quillmere's private folders when the screen locks\n"
         "Exec=" +
         ExecArgument(enginePath) +
         " watch-lock\n"
         "TryExec=" +
         Escaped(enginePath) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool LockAutostart::WriteEntry(std::string* why) const {
  const std::string folder = folders_.configHome + "/autostart";
  // Creates each missing parent in turn; starting at 1 skips the leading slash. Results are
  // ignored because the folders usually exist, and a real failure shows up when the temporary file
  // is created.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  const std::string path = EntryPath();
  // The temporary file is in the same folder, since rename is atomic only within one file system.
  // Its name does not end in ".desktop", so it is not taken for an entry.
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) {
    SetWhy(why, folder + ": " + std::strerror(errno));
    return false;
  }
  const std::string text = EntryText(enginePath_);
  // mkostemp creates the file with mode 0600, hence the fchmod. The fsync puts the text on disk
  // before the rename makes it visible under the final name.
  const bool written =
      ::fchmod(fd.fd(), 0644) == 0 &&
      ::write(fd.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
      ::fsync(fd.fd()) == 0;
  // Saved at once, because closing the descriptor may change errno.
  const int error = errno;
  fd.Reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    SetWhy(why, path + ": " + std::strerror(written ? errno : error));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool LockAutostart::RemoveEntry(std::string* why) const {
  // An entry that is already gone counts as removed, so the call can be repeated.
  if (::unlink(EntryPath().c_str()) == 0 || errno == ENOENT) return true;
  SetWhy(why, EntryPath() + ": " + std::strerror(errno));
  return false;
}

bool LockAutostart::StartWatcher() const {
  return QProcess::startDetached(QString::fromStdString(enginePath_),
                                 {QStringLiteral("watch-lock")});
}

bool LockAutostart::StopWatcher(int timeoutMs) const {
  return WatchLockInstance(WatchLockInstance::DefaultLockFile(folders_)).Stop(timeoutMs);
}

bool LockAutostart::TurnOn(std::string* why) const {
  // If the entry cannot be written, no watcher is started. If only the start fails, the entry
  // stays and IsOn() is true although this returns false.
  if (!WriteEntry(why)) return false;
  if (StartWatcher()) return true;
  SetWhy(why, "cannot start " + enginePath_);
  return false;
}

bool LockAutostart::TurnOff(std::string* why) const {
  const bool removed = RemoveEntry(why);
  // The watcher is stopped even when the entry could not be removed. If both fail, `why` ends up
  // with the watcher's message.
  if (StopWatcher()) return removed;
  SetWhy(why, "the screen-lock watcher did not end");
  return false;
}

}  // namespace quillmere
