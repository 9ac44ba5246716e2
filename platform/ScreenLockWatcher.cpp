#include "ScreenLockWatcher.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <cstdlib>
#include <string>

namespace quillmere {
namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
constexpr int kLogindTimeoutMs = 2000;
const QString kUkuiInterface = QStringLiteral("org.ukui.ScreenSaver");
const QString kXscreensaverCommand = QStringLiteral("xscreensaver-command");
// Asking a running xscreensaver for its version takes a moment; one that does not answer
// within this time is taken as not running.
constexpr int kXscreensaverAskMs = 5000;

// An xscreensaver daemon of this user, found by its process name.
bool XscreensaverRuns() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    QFile comm(QString::fromStdString(folder + "/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "xscreensaver") {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace

ScreenLockWatcher::ScreenLockWatcher(QObject* parent) : QObject(parent) {}

// The helper processes end with the watcher.
ScreenLockWatcher::~ScreenLockWatcher() {
  for (QProcess* process : findChildren<QProcess*>()) {
    process->disconnect(this);
    process->kill();
    process->waitForFinished(1000);
  }
}

bool ScreenLockWatcher::Start() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    // Only ActiveChanged(b) is subscribed: a message of another shape is never unpacked as a
    // boolean (which would end the process). An empty service and path match the signal from
    // any sender and object.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                  "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver"}) {
      if (session.connect(QString(), QString(), QString::fromLatin1(interface),
                          QStringLiteral("ActiveChanged"), QStringLiteral("b"), this,
                          SLOT(OnActiveChanged(bool, QDBusMessage))))
        watchesSessionBus_ = true;
    }
    if (session.connect(QString(), QString(), kUkuiInterface, QStringLiteral("lock"), this,
                        SLOT(OnUkuiLock(QDBusMessage))) &&
        session.connect(QString(), QString(), kUkuiInterface, QStringLiteral("unlock"), this,
                        SLOT(OnUkuiUnlock(QDBusMessage))))
      watchesSessionBus_ = true;
  }
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    const QString path = LogindSessionPath();
    if (!path.isEmpty() && system.connect(kLogindService, path, kLogindSession,
                                          QStringLiteral("Lock"), this, SLOT(OnLogindLock()))) {
      watchesLogind_ = true;
      system.connect(kLogindService, path, kLogindSession, QStringLiteral("Unlock"), this,
                     SLOT(OnLogindUnlock()));
    }
  }
  StartXscreensaverWatch();
  return watchesSessionBus_ || watchesLogind_ || xscreensaverWatch_;
}

// The object of this process's session: by pid, else by $XDG_SESSION_ID. Empty where there
// is no logind or no session.
QString ScreenLockWatcher::LogindSessionPath() const {
  QDBusConnection system = QDBusConnection::systemBus();
  auto ask = [&](const QString& method, const QVariant& argument) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), method);
    call << argument;
    const QDBusMessage reply = system.call(call, QDBus::Block, kLogindTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("o"))
      return QString();
    return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
  };
  QString path =
      ask(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<uint>(::getpid())));
  const QString id = qEnvironmentVariable("XDG_SESSION_ID");
  if (path.isEmpty() && !id.isEmpty()) path = ask(QStringLiteral("GetSession"), id);
  return path;
}

// xscreensaver says nothing on the bus; `xscreensaver-command -watch` prints a line for each
// change. It is started only where xscreensaver is in use: its process runs for this user, or
// asking it for its version succeeds (a daemon under another name, or on another host).
void ScreenLockWatcher::StartXscreensaverWatch() {
  const QString program = QStandardPaths::findExecutable(kXscreensaverCommand);
  if (program.isEmpty()) return;
  const auto watch = [this, program] {
    xscreensaverWatch_ = new QProcess(this);
    xscreensaverWatch_->setStandardInputFile(QProcess::nullDevice());
    xscreensaverWatch_->setStandardErrorFile(QProcess::nullDevice());
    connect(xscreensaverWatch_, &QProcess::readyReadStandardOutput, this,
            &ScreenLockWatcher::ReadXscreensaverLines);
    xscreensaverWatch_->start(program, {QStringLiteral("-watch")});
  };
  if (XscreensaverRuns()) {
    watch();
    return;
  }
  auto* ask = new QProcess(this);
  ask->setStandardInputFile(QProcess::nullDevice());
  ask->setStandardOutputFile(QProcess::nullDevice());
  ask->setStandardErrorFile(QProcess::nullDevice());
  connect(ask, &QProcess::finished, this, [ask, watch](int status, QProcess::ExitStatus how) {
    ask->deleteLater();
    if (how == QProcess::NormalExit && status == 0) watch();
  });
  connect(ask, &QProcess::errorOccurred, ask, [ask](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) ask->deleteLater();
  });
  QTimer::singleShot(kXscreensaverAskMs, ask, [ask] { ask->kill(); });
  ask->start(program, {QStringLiteral("-version")});
}

ScreenLockWatcher::XscreensaverEvent ScreenLockWatcher::ParseXscreensaverLine(
    const QByteArray& line) {
  const QByteArray word = line.simplified().split(' ').constFirst();
  if (word == "LOCK") return XscreensaverEvent::Lock;
  if (word == "UNBLANK") return XscreensaverEvent::Unlock;
  return XscreensaverEvent::None;
}

void ScreenLockWatcher::ReadXscreensaverLines() {
  while (xscreensaverWatch_->canReadLine()) {
    switch (ParseXscreensaverLine(xscreensaverWatch_->readLine())) {
      case XscreensaverEvent::Lock:
        HeardLock();
        break;
      case XscreensaverEvent::Unlock:
        HeardUnlock();
        break;
      case XscreensaverEvent::None:
        break;
    }
  }
}

void ScreenLockWatcher::OnActiveChanged(bool active, const QDBusMessage& message) {
  // The bus matched only the first argument's type: ActiveChanged(b, ...) is no screensaver's.
  if (message.signature() != QLatin1String("b")) return;
  if (active)
    HeardLock();
  else
    HeardUnlock();
}

void ScreenLockWatcher::OnUkuiLock(const QDBusMessage& message) {
  if (message.signature().isEmpty()) HeardLock();
}

void ScreenLockWatcher::OnUkuiUnlock(const QDBusMessage& message) {
  if (message.signature().isEmpty()) HeardUnlock();
}

void ScreenLockWatcher::OnLogindLock() {
  HeardLock();
}

void ScreenLockWatcher::OnLogindUnlock() {
  HeardUnlock();
}

void ScreenLockWatcher::HeardLock() {
  // A repeat that arrives while the handlers still run (a nested event loop, or queued behind
  // a long hide) is measured from when they returned.
  const bool recent = reporting_ || (lastLock_.isValid() && lastLock_.elapsed() < kRepeatWindowMs);
  if (!unlockedSinceLock_ && recent) {
    emit lockAnnounced(/*sameLock=*/true);
    return;
  }
  unlockedSinceLock_ = false;
  const bool wasReporting = reporting_;
  reporting_ = true;
  emit lockAnnounced(/*sameLock=*/false);
  emit locked();
  reporting_ = wasReporting;
  lastLock_.start();
}

void ScreenLockWatcher::HeardUnlock() {
  unlockedSinceLock_ = true;
}

}  // namespace quillmere

// Its meta-object compiled here rather than in the library's shared moc file, so that a program
// using only this piece (quillmere-watch-lock) pulls no window code, and no Widgets, with it.
#include "moc_ScreenLockWatcher.cpp"
