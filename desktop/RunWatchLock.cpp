#include "RunWatchLock.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

#include "ScreenLockWatcher.h"
#include "WatchLockInstance.h"
#include "XdgFolders.h"

namespace quillmere {
namespace {

constexpr const char* kName = "quillmere-engine watch-lock";
int signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int RunWatchLock(std::function<void()> hideAll) {
  std::unique_ptr<QCoreApplication> ownApplication;
  static int argc = 1;
  static char programName[] = "quillmere-engine";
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
    case WatchLockInstance::Claim::kMine:
      break;
    case WatchLockInstance::Claim::kTaken:
      return alreadyRunning();
    case WatchLockInstance::Claim::kFailed:
      std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
      return 1;
  }

  if (!watching) {
    std::fprintf(stderr, "%s: neither the session bus nor logind can be reached\n", kName);
    return 1;
  }
  QObject::connect(&watcher, &ScreenLockWatcher::locked, [&] {
    try {
      hideAll();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: hiding failed: %s\n", kName, error.what());
    }
  });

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

  // A session that ends takes its bus along; a watcher left behind would watch nothing.
  QTimer busCheck;
  QObject::connect(&busCheck, &QTimer::timeout, [&] {
    if (watcher.watchesSessionBus() && !QDBusConnection::sessionBus().isConnected())
      QCoreApplication::exit(0);
  });
  busCheck.start(5000);

  const int status = QCoreApplication::exec();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &fallback, nullptr);
  return status;
}

}  // namespace quillmere
