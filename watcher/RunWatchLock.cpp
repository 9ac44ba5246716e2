#include "RunWatchLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileIo.h"
#include "ScreenLockWatcher.h"
#include "UniqueFd.h"
#include "WatchLockInstance.h"
#include "XdgFolders.h"

namespace quillmere {
namespace {

using Clock = std::chrono::steady_clock;

// The watcher's lines keep the name it had as a command of the tool: logs and scripts look for it.
constexpr const char* kName = "quillmere-engine watch-lock";
constexpr const char* kDeletedSuffix = " (deleted)";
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

// Runs `path` in this process with this process's arguments; returns only when it cannot.
void RestartAs(const std::string& path, bool lockPending) {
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
  if (args.empty()) return;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::printf("%s: restarting, its program %s was replaced\n", kName, OneLine(path).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  if (lockPending) ::setenv(kLockPending, "1", 1);
  ::execv(path.c_str(), argv.data());
  ::unsetenv(kLockPending);
}

std::string Folders(int count) {
  return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

// Tells the desktop what a lock hid. Sent without waiting for an answer and without starting a
// notification service: a session without one loses only the notice.
void Notify(const std::string& text) {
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
          << QStringLiteral("Quillmere") << QString::fromStdString(text) << QStringList{} << hints
          << -1;
  QDBusConnection::sessionBus().send(message);
}

// Hides at each lock and tries again while something stays visible.
class LockHider {
 public:
  LockHider(HidePass hideAll, const WatchLockTiming& timing, std::string program)
      : hideAll_(std::move(hideAll)), timing_(timing), program_(std::move(program)) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&retry_, &QTimer::timeout, [this] { Pass(); });
  }

  void OnLock() {
    until_ = Clock::now() + std::chrono::milliseconds(timing_.retryForMs);
    retry_.stop();
    hidden_ = 0;
    Pass();
  }

  // Ends the loop when the watcher's program has been removed: whoever removed it wants no
  // more hiding, and the tool that could show the folders again may be gone with it.
  bool EndIfProgramRemoved(bool atLock = false) {
    const auto why = OwnProgramRemoved(program_);
    if (!why) return false;
    // An update put a new program in its place: the new one watches on, from this lock.
    if (OwnProgramReplaced(program_)) RestartAs(program_, atLock);
    retry_.stop();
    std::printf("%s: ending, %s\n", kName, OneLine(*why).c_str());
    std::fflush(stdout);
    QCoreApplication::exit(0);
    ended_ = true;
    return true;
  }

 private:
  void Pass() {
    if (ended_ || EndIfProgramRemoved(/*atLock=*/true)) return;
    std::vector<std::string> left;
    try {
      HideResult result = hideAll_();
      hidden_ += result.hidden;
      left = std::move(result.left);
    } catch (const std::exception& error) {
      left = {std::string("hiding failed: ") + error.what()};
    }
    std::fflush(stdout);
    if (!left.empty() && Clock::now() < until_) {
      retry_.start(timing_.retryEveryMs);
      return;
    }
    PrintLines(stderr, left);
    if (const std::string text = LockNotificationText(hidden_, left); !text.empty()) Notify(text);
  }

  HidePass hideAll_;
  WatchLockTiming timing_;
  std::string program_;
  QTimer retry_;
  Clock::time_point until_{};
  int hidden_ = 0;  // by this lock's passes so far
  bool ended_ = false;
};

}  // namespace

std::string LockNotificationText(int hidden, const std::vector<std::string>& left) {
  constexpr std::string_view kNotHidden = "not hidden: ", kLeftVisible = "left visible: ";
  int visible = 0;
  std::string reason;
  for (const std::string& line : left) {
    if (line.starts_with(kLeftVisible))
      ++visible;
    else if (reason.empty())
      reason = line.starts_with(kNotHidden) ? line.substr(kNotHidden.size()) : line;
  }
  std::string text;
  if (hidden > 0) text = "Quillmere hid " + Folders(hidden) + " when the screen locked.";
  if (!left.empty()) {
    if (!text.empty()) text += '\n';
    text += "Quillmere could not hide " + (visible > 0 ? Folders(visible) : "the folders");
    text += reason.empty() ? "." : ": " + reason;
  }
  return text;
}

bool OwnProgramReplaced(const std::string& path) {
  if (path.empty()) return false;
  const std::string now = OwnProgramPath();
  const std::size_t suffix = std::char_traits<char>::length(kDeletedSuffix);
  struct stat st {};
  return now.size() >= suffix && now.compare(now.size() - suffix, suffix, kDeletedSuffix) == 0 &&
         ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string OwnProgramPath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer)) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> OwnProgramRemoved(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::string now = OwnProgramPath();
  const std::size_t suffix = std::char_traits<char>::length(kDeletedSuffix);
  const bool deleted =
      now.size() >= suffix && now.compare(now.size() - suffix, suffix, kDeletedSuffix) == 0;
  struct stat st {};
  const bool gone = ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
  if (deleted && gone) return "its program " + path + " was removed";
  // An update puts a new file in its place: this process still runs the old one.
  if (deleted) return "its program " + path + " was replaced; start it again";
  if (gone) return "its program " + path + " was moved or removed";
  return std::nullopt;
}

int RunWatchLock(HidePass hideAll, WatchLockTiming timing) {
  // Read first: once this process is seen as the watcher, an update may replace the program at
  // any moment, and the path read after that would carry the kernel's " (deleted)".
  const std::string ownProgram = OwnProgramPath();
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

  std::string why;
  switch (instance.TryClaim(&why)) {
    case WatchLockInstance::Claim::Mine:
      break;
    case WatchLockInstance::Claim::Taken:
      return alreadyRunning();
    case WatchLockInstance::Claim::Failed:
      std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
      return 1;
  }

  if (!watching) {
    std::fprintf(stderr, "%s: neither the session bus nor logind can be reached\n", kName);
    return 1;
  }
  LockHider hider(std::move(hideAll), timing, ownProgram);
  QObject::connect(&watcher, &ScreenLockWatcher::locked, [&] { hider.OnLock(); });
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

  if (lockPending) QTimer::singleShot(0, [&] { hider.OnLock(); });
  const int status = hider.EndIfProgramRemoved() ? 0 : QCoreApplication::exec();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &fallback, nullptr);
  return status;
}

}  // namespace quillmere
