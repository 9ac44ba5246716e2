/*
 * Turns lock announcements from two D-Bus buses into one Qt signal, locked(). Start subscribes on
 * the session bus and, when logind names a session for this process, on the system bus too. Later
 * signals reach the two slots through the Qt event loop, and both slots emit locked(). The sources
 * are independent, so one lock can emit it more than once.
 */
#include "ScreenLockWatcher.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

namespace quillmere {
namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
// Bounds each blocking logind call; the path lookup makes up to two, so a silent logind can hold
// Start for about 4 seconds.
constexpr int kLogindTimeoutMs = 2000;

}  // namespace

ScreenLockWatcher::ScreenLockWatcher(QObject* parent) : QObject(parent) {}

bool ScreenLockWatcher::Start() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
      // An empty service and path match the signal from any sender and object.
      if (session.connect(QString(), QString(), QString::fromLatin1(interface),
                          QStringLiteral("ActiveChanged"), this, SLOT(OnActiveChanged(bool))))
        watchesSessionBus_ = true;
    }
  }
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    const QString path = LogindSessionPath();
    // An empty path would match any object, and so the Lock signal of other users' sessions too.
    if (!path.isEmpty() &&
        system.connect(kLogindService, path, QStringLiteral("org.freedesktop.login1.Session"),
                       QStringLiteral("Lock"), this, SLOT(OnLogindLock())))
      watchesLogind_ = true;
  }
  return watchesSessionBus_ || watchesLogind_;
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
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
    return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
  };
  // GetSessionByPID takes an unsigned 32-bit argument and D-Bus matches types exactly, so the
  // signed pid is cast.
  QString path =
      ask(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<uint>(::getpid())));
  const QString id = qEnvironmentVariable("XDG_SESSION_ID");
  if (path.isEmpty() && !id.isEmpty()) path = ask(QStringLiteral("GetSession"), id);
  return path;
}

void ScreenLockWatcher::OnActiveChanged(bool active) {
  // ActiveChanged(false) announces the unlock and is ignored.
  if (active) emit locked();
}

void ScreenLockWatcher::OnLogindLock() {
  emit locked();
}

}  // namespace quillmere
