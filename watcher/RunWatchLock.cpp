#include "RunWatchLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ErrnoText.h"
#include "FileIo.h"
#include "ScreenLockWatcher.h"
#include "UniqueFd.h"
#include "WatchLockInstance.h"
#include "XdgFolders.h"

extern char** environ;

namespace quillmere {
namespace {

using Clock = std::chrono::steady_clock;

// The watcher's lines keep the name it had as a command of the tool: logs and scripts look for it.
constexpr const char* kName = "quillmere-engine watch-lock";
// The kernel adds this to the name /proc/self/exe gives for a deleted file.
constexpr std::string_view kDeletedSuffix = " (deleted)";
int signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

// A path may hold a newline; the line saying why the watcher ended stays one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

void PrintLines(std::FILE* stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stream, "%s: %s\n", kName, line.c_str());
  std::fflush(stream);
}

constexpr const char* kLockPending = "QUILLMERE_WATCH_LOCK_PENDING";
// Running a descriptor names the process after the descriptor's number on older kernels; the
// restarted watcher takes its former name back from here.
constexpr const char* kProcessName = "QUILLMERE_WATCH_LOCK_NAME";

// Runs the program open at `program` in this process with this process's arguments; returns
// (with errno set) only when it cannot.
void RestartAs(int program, const std::string& path, bool lockPending) {
  std::string text;
  if (const UniqueFd fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC)); fd)
    static_cast<void>(ReadAll(fd.fd(), text));
  std::vector<std::string> args;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) {
    errno = ENOENT;
    return;
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char name[17] = {};
  ::prctl(PR_GET_NAME, name);
  std::printf("%s: restarting, its program %s was replaced\n", kName, OneLine(path).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  if (lockPending) ::setenv(kLockPending, "1", 1);
  ::setenv(kProcessName, name, 1);
  ::fexecve(program, argv.data(), environ);
  const int error = errno;
  ::unsetenv(kLockPending);
  ::unsetenv(kProcessName);
  errno = error;
}

std::string Folders(int count) {
  return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

std::string EncryptedFolders(int count) {
  return std::to_string(count) + (count == 1 ? " encrypted folder" : " encrypted folders");
}

void SendNotify(const std::string& body) {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  message.setAutoStartService(false);
  const QVariantMap hints{
      {QStringLiteral("desktop-entry"), QStringLiteral("org.example.Quillmere")},
      {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
  };
  message << QStringLiteral("Quillmere") << 0u << QStringLiteral("org.example.Quillmere")
          << QStringLiteral("Quillmere") << QString::fromStdString(body) << QStringList{} << hints
          << -1;
  QDBusConnection::sessionBus().send(message);
}

// Tells the desktop what a lock hid. The server is asked first whether it reads the body as
// markup, so the body reads as written either way. Nothing waits for the answers and no
// notification service is started: a session without one loses only the notice.
void Notify(const std::string& text) {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
  ask.setAutoStartService(false);
  auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, 5000));
  QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer,
                   [answer, text](QDBusPendingCallWatcher*) {
                     const QDBusPendingReply<QStringList> reply = *answer;
                     answer->deleteLater();
                     const bool markup =
                         reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
                     SendNotify(markup ? EscapedForNotificationMarkup(text) : text);
                   });
}

// Which version of a file: a new write or a new file gives another.
struct FileVersion {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified, changed;  // changed: also its owner or mode
  bool operator==(const FileVersion& other) const {
    const auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
  }
};

FileVersion VersionOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// Hides at every lock announcement and tries again while something stays visible; tells the
// desktop once per lock.
class LockHider {
 public:
  LockHider(LockPass pass, const WatchLockTiming& timing, OwnProgram program)
      : pass_(std::move(pass)), timing_(timing), program_(std::move(program)) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&retry_, &QTimer::timeout, [this] { Pass(); });
    notice_.setSingleShot(true);
    QObject::connect(&notice_, &QTimer::timeout, [this] { SendNotice(); });
    QObject::connect(&finishLocks_, &QTimer::timeout, [this] { FinishPendingLocks(); });
  }

  // The encrypted folders still readable because their files were open when they were hidden,
  // said in the log: the watcher ends with them still waiting.
  void LogLocksLeftPending() const {
    for (const PendingLocks& pending : pendingLocks_)
      for (const std::string& path : pending.paths)
        std::fprintf(stderr, "%s: still readable until its files are closed: %s\n", kName,
                     OneLine(path).c_str());
    std::fflush(stderr);
  }

  // Every announcement gets a pass (one that finds everything hidden does nothing): a folder
  // may have been shown since the last one, however close the two are. Announcements of one
  // lock (`sameLock`) share the lock's notice.
  void OnAnnounced(bool sameLock) {
    if (ended_) return;
    if (!sameLock) {
      SendNotice();  // the last lock's, if still waiting
      hidden_ = 0;
      hiddenPaths_.clear();
      lockedPaths_.clear();
      lockPendingPaths_.clear();
      told_ = false;
      firstPass_ = true;
      until_ = Clock::now() + std::chrono::milliseconds(timing_.retryForMs);
    } else {
      // The notice waits for this pass too; a retry already going on keeps its deadline.
      notice_.stop();
      pendingNotice_.clear();
      if (!retry_.isActive()) until_ = Clock::now() + std::chrono::milliseconds(timing_.retryForMs);
    }
    retry_.stop();
    Pass();
    if (!sameLock) {
      // The lock's other announcements come within this time; its notice counts their passes.
      firstPass_ = false;
      windowEnds_ = Clock::now() + std::chrono::milliseconds(ScreenLockWatcher::kRepeatWindowMs);
      ScheduleNotice();
    }
  }

  // Ends the loop when the watcher's program has been removed: whoever removed it wants no
  // more hiding, and the tool that could show the folders again may be gone with it. A new
  // program in its place is run instead when it can be trusted.
  bool EndIfProgramRemoved(bool atLock = false) {
    struct stat found {};
    const char* how = nullptr;
    switch (program_.Look(&found)) {
      case OwnProgram::Change::None:
        return false;
      case OwnProgram::Change::Replaced:
        RestartIfTrusted(found, atLock);
        return false;
      case OwnProgram::Change::Removed:
        how = "was removed";
        break;
      case OwnProgram::Change::MovedOrRemoved:
        how = "was moved or removed";
        break;
    }
    retry_.stop();
    std::printf("%s: ending, its program %s %s\n", kName, OneLine(program_.path()).c_str(), how);
    std::fflush(stdout);
    QCoreApplication::exit(0);
    ended_ = true;
    return true;
  }

 private:
  // An update put a new program in its place: the new one watches on, from this lock. One
  // that is not certainly this user's is never run, and each version of the file is tried
  // once: this process goes on watching with the code it has.
  void RestartIfTrusted(const struct stat& found, bool atLock) {
    const FileVersion version = VersionOf(found);
    if (declined_ == version) return;
    declined_ = version;
    ProgramToRun program = OpenProgramToRun(program_.path());
    std::string why = program.refused;
    if (program.fd) {
      RestartAs(program.fd.fd(), program_.path(), atLock);
      why = "it could not be started: " + ErrnoText(errno);
    }
    std::fprintf(stderr, "%s: not restarting as the new program at %s: %s; watching on as before\n",
                 kName, OneLine(program_.path()).c_str(), why.c_str());
    std::fflush(stderr);
  }

  void Pass() {
    if (ended_ || EndIfProgramRemoved(/*atLock=*/true)) return;
    LockPassResult pass;
    try {
      pass = pass_();
    } catch (const std::exception& error) {
      pass.hiding = {0, {std::string("hiding failed: ") + error.what()}, LeftReason::Unknown, {}};
    }
    const HideResult& result = pass.hiding;
    if (result.hiddenPaths.size() == static_cast<std::size_t>(result.hidden))
      hiddenPaths_.insert(result.hiddenPaths.begin(), result.hiddenPaths.end());
    else
      hidden_ += result.hidden;
    lockedPaths_.insert(pass.locked.begin(), pass.locked.end());
    lockPendingPaths_.insert(pass.lockPending.begin(), pass.lockPending.end());
    KeepPendingLocks(std::move(pass.finishPendingLocks), pass.lockPending);
    std::fflush(stdout);
    if (!result.left.empty() && Clock::now() < until_) {
      retry_.start(timing_.retryEveryMs);
      return;
    }
    PrintLines(stderr, result.left);
    if (told_) return;  // this lock's notice is out; the log has the rest
    pendingNotice_ = LockNotificationText(LockCount{hidden_ + static_cast<int>(hiddenPaths_.size()),
                                                    static_cast<int>(lockedPaths_.size()),
                                                    static_cast<int>(lockPendingPaths_.size())},
                                          result);
    ScheduleNotice();
  }

  // The notice goes out once the lock's announcements are over, so it counts all their passes.
  void ScheduleNotice() {
    if (firstPass_ || pendingNotice_.empty()) return;
    const auto now = Clock::now();
    if (now >= windowEnds_) {
      SendNotice();
      return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(windowEnds_ - now);
    notice_.start(static_cast<int>(wait.count()));
  }

  // A pass that hid encrypted folders with files open hands over the way to finish their
  // locks; it is tried every few seconds until their files are closed.
  void KeepPendingLocks(std::function<std::vector<std::string>()> finish,
                        const std::vector<std::string>& paths) {
    if (!finish) return;
    // A folder followed already (found waiting by an earlier pass) is said locked once.
    std::set<std::string> fresh(paths.begin(), paths.end());
    for (const PendingLocks& pending : pendingLocks_)
      for (const std::string& path : pending.paths) fresh.erase(path);
    if (fresh.empty()) return;
    pendingLocks_.push_back({std::move(finish), std::move(fresh), {}});
    if (!finishLocks_.isActive()) finishLocks_.start(timing_.finishLocksEveryMs);
  }

  void FinishPendingLocks() {
    for (auto pending = pendingLocks_.begin(); pending != pendingLocks_.end();) {
      std::vector<std::string> waiting;
      try {
        waiting = pending->finish();
      } catch (const std::exception& error) {
        // Said once, not every few seconds; the next tries go on.
        const std::string why = error.what();
        if (why != pending->lastError)
          std::fprintf(stderr, "%s: could not finish locking encrypted folders: %s\n", kName,
                       OneLine(why).c_str());
        std::fflush(stderr);
        pending->lastError = why;
        ++pending;
        continue;
      }
      pending->lastError.clear();
      const std::set<std::string> still(waiting.begin(), waiting.end());
      for (const std::string& path : pending->paths)
        if (!still.contains(path))
          std::printf("%s: locked, its files are closed: %s\n", kName, OneLine(path).c_str());
      std::fflush(stdout);
      // Only the folders this pass left waiting are followed; others are another pass's.
      std::set<std::string> left;
      std::set_intersection(pending->paths.begin(), pending->paths.end(), still.begin(),
                            still.end(), std::inserter(left, left.end()));
      pending->paths = std::move(left);
      pending = pending->paths.empty() ? pendingLocks_.erase(pending) : std::next(pending);
    }
    if (pendingLocks_.empty()) finishLocks_.stop();
  }

  void SendNotice() {
    notice_.stop();
    if (pendingNotice_.empty()) return;
    Notify(pendingNotice_);
    pendingNotice_.clear();
    told_ = true;
  }

  // The locks one pass left waiting for files to close, and how to finish them.
  struct PendingLocks {
    std::function<std::vector<std::string>()> finish;
    std::set<std::string> paths;
    std::string lastError;  // the last try's failure, said once
  };

  LockPass pass_;
  WatchLockTiming timing_;
  OwnProgram program_;
  QTimer retry_;
  QTimer notice_;
  Clock::time_point until_{};
  Clock::time_point windowEnds_{};
  // Hidden by this lock's passes so far: a folder shown and hidden again within one lock counts
  // once.
  std::set<std::string> hiddenPaths_;
  int hidden_ = 0;  // by passes that named none
  // Of those, the encrypted ones: locked, or still readable until their files are closed.
  std::set<std::string> lockedPaths_, lockPendingPaths_;
  std::vector<PendingLocks> pendingLocks_;
  QTimer finishLocks_;
  std::string pendingNotice_;  // this lock's notice, waiting for the lock's announcements
  bool told_ = false;          // this lock's notice is out
  bool firstPass_ = false;     // the pass of a new lock's first announcement is running
  bool ended_ = false;
  std::optional<FileVersion> declined_;  // the program file last found replaced
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// What a lock left visible, in general words (`count` folders; 0 when not known).
std::string LeftText(LeftReason why, int count) {
  switch (why) {
    case LeftReason::ListBusy:
      return "the folder list is in use by another Quillmere program";
    case LeftReason::ListUnreadable:
      return "the folder list could not be read";
    case LeftReason::Refused:
      return count == 1 ? "the system refused to change it" : "the system refused to change them";
    case LeftReason::Unknown:
      break;
  }
  return {};
}

}  // namespace

std::string LockNotificationText(int hidden, const HideResult& last) {
  return LockNotificationText(LockCount{hidden, 0, 0}, last);
}

std::string LockNotificationText(const LockCount& count, const HideResult& last) {
  constexpr std::string_view kLeftVisible = "left visible: ";
  const int visible = static_cast<int>(
      std::count_if(last.left.begin(), last.left.end(),
                    [&](const std::string& line) { return line.starts_with(kLeftVisible); }));
  std::string text;
  if (count.hidden > 0 && count.locked > 0)
    text = "Quillmere hid " + Folders(count.hidden) + " and locked " +
           EncryptedFolders(count.locked) + " when the screen locked.";
  else if (count.hidden > 0)
    text = "Quillmere hid " + Folders(count.hidden) + " when the screen locked.";
  else if (count.locked > 0)
    text = "Quillmere locked " + EncryptedFolders(count.locked) + " when the screen locked.";
  if (count.lockPending > 0) {
    if (!text.empty()) text += '\n';
    text += EncryptedFolders(count.lockPending) + (count.lockPending == 1 ? " stays" : " stay") +
            " readable until programs close their files.";
  }
  if (!last.left.empty()) {
    if (!text.empty()) text += '\n';
    const std::string why = LeftText(last.why, visible);
    if (visible > 0) {
      text += Folders(visible) + " could not be hidden";
      text += why.empty() ? "." : ": " + why + ".";
      text += " Open Quillmere to see which.";
    } else {
      text += "Quillmere could not hide the folders";
      text += why.empty() ? "." : ": " + why + ".";
      text += " Open Quillmere to see why.";
    }
  }
  return text;
}

std::string EscapedForNotificationMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

ProgramToRun OpenProgramToRun(const std::string& path) {
  ProgramToRun result;
  const auto refuse = [&](std::string why) {
    result.refused = std::move(why);
    return std::move(result);
  };
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash + 1 == path.size())
    return refuse("its path is not a file's full path");
  const uid_t me = ::geteuid();
  const auto ours = [me](uid_t owner) { return owner == 0 || owner == me; };
  constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

  // The folder is checked through the descriptor the file is then opened in, so a folder
  // renamed or swapped meanwhile is never the one that counts.
  const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  const UniqueFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!folder || ::fstat(folder.fd(), &st) != 0)
    return refuse("its folder cannot be opened: " + ErrnoText(errno));
  if (!ours(st.st_uid)) return refuse("its folder belongs to another user");
  if ((st.st_mode & kOthersWrite) != 0 && (st.st_mode & S_ISVTX) == 0)
    return refuse("other users may write in its folder");

  UniqueFd file(::openat(folder.fd(), path.c_str() + slash + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!file || ::fstat(file.fd(), &st) != 0)
    return refuse("it cannot be opened: " + ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  if (!ours(st.st_uid)) return refuse("it belongs to another user");
  if ((st.st_mode & kOthersWrite) != 0) return refuse("other users may write it");
  result.fd = std::move(file);
  return result;
}

OwnProgram OwnProgram::OfThisProcess() {
  struct stat running {};
  if (::stat("/proc/self/exe", &running) != 0) return OwnProgram({}, 0, 0);
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer)) return OwnProgram({}, 0, 0);
  std::string path(buffer, static_cast<std::size_t>(length));
  // The name is the program's own when that file is the one running. Otherwise the kernel's
  // suffix says the file was deleted before the name was read: its place is the name before.
  struct stat atPath {};
  const bool same = ::stat(path.c_str(), &atPath) == 0 && atPath.st_dev == running.st_dev &&
                    atPath.st_ino == running.st_ino;
  if (!same && EndsWith(path, kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
  return OwnProgram(std::move(path), running.st_dev, running.st_ino);
}

OwnProgram::Change OwnProgram::Look(struct stat* found) const {
  if (path_.empty()) return Change::None;
  struct stat atPath {};
  if (::stat(path_.c_str(), &atPath) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return Change::None;
    // No link left to the running file: it was removed, not moved elsewhere.
    struct stat running {};
    const bool unlinked = ::stat("/proc/self/exe", &running) == 0 && running.st_nlink == 0;
    return unlinked ? Change::Removed : Change::MovedOrRemoved;
  }
  if (atPath.st_dev == device_ && atPath.st_ino == inode_) return Change::None;
  if (found) *found = atPath;
  return Change::Replaced;
}

int RunWatchLock(HidePass hideAll, WatchLockTiming timing) {
  return RunWatchLock(
      [hideAll = std::move(hideAll)] {
        LockPassResult pass;
        pass.hiding = hideAll();
        return pass;
      },
      timing);
}

int RunWatchLock(LockPass pass, WatchLockTiming timing) {
  // Read first: once this process is seen as the watcher, an update may replace the program at
  // any moment.
  OwnProgram ownProgram = OwnProgram::OfThisProcess();
  if (const char* name = std::getenv(kProcessName)) {
    ::prctl(PR_SET_NAME, name);
    ::unsetenv(kProcessName);
  }
  std::unique_ptr<QCoreApplication> ownApplication;
  static int argc = 1;
  static char programName[] = "quillmere-watch-lock";
  static char* argv[] = {programName, nullptr};
  if (!QCoreApplication::instance())
    ownApplication = std::make_unique<QCoreApplication>(argc, argv);

  WatchLockInstance instance(WatchLockInstance::DefaultLockFile(XdgFolders::FromEnvironment()));
  const auto alreadyRunning = [&] {
    const auto pid = instance.RunningPid();
    std::printf("%s: already running%s\n", kName,
                pid ? (" (pid " + std::to_string(*pid) + ")").c_str() : "");
    std::fflush(stdout);
    return 0;
  };
  // A second watcher ends at once, without waiting for the buses.
  if (instance.RunningPid()) return alreadyRunning();

  // Subscribed before claiming: a lock that comes as soon as this process is seen as the
  // watcher must not be missed. The round trip makes sure the bus has taken the subscription.
  ScreenLockWatcher watcher;
  const bool watching = watcher.Start();
  if (watcher.watchesSessionBus())
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));

  const Result<WatchLockInstance::Claim> claim = instance.TryClaim();
  if (!claim.ok()) {
    std::fprintf(stderr, "%s: %s\n", kName, claim.reason().c_str());
    return 1;
  }
  if (*claim == WatchLockInstance::Claim::Taken) return alreadyRunning();

  if (!watching) {
    std::fprintf(stderr, "%s: neither the session bus nor logind can be reached\n", kName);
    return 1;
  }
  LockHider hider(std::move(pass), timing, std::move(ownProgram));
  QObject::connect(&watcher, &ScreenLockWatcher::lockAnnounced,
                   [&](bool sameLock) { hider.OnAnnounced(sameLock); });
  // Restarted by the former program at a lock after an update: that lock is ours to hide.
  const bool lockPending = std::getenv(kLockPending) != nullptr;
  ::unsetenv(kLockPending);

  // Signals end the loop between two hides, never in the middle of one.
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    std::fprintf(stderr, "%s: cannot watch signals\n", kName);
    return 1;
  }
  QSocketNotifier endRequest(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&endRequest, &QSocketNotifier::activated, [] {
    char byte;
    [[maybe_unused]] const ssize_t ignored = ::read(signalPipe[0], &byte, 1);
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);

  // A session that ends takes its bus along; a watcher left behind would watch nothing. A
  // program removed without a lock since is noticed here too.
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (watcher.watchesSessionBus() && !QDBusConnection::sessionBus().isConnected())
      QCoreApplication::exit(0);
    else
      hider.EndIfProgramRemoved();
  });
  check.start(timing.checkEveryMs);

  if (lockPending) QTimer::singleShot(0, [&] { hider.OnAnnounced(/*sameLock=*/false); });
  const int status = hider.EndIfProgramRemoved() ? 0 : QCoreApplication::exec();
  hider.LogLocksLeftPending();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &fallback, nullptr);
  return status;
}

}  // namespace quillmere
