// Tells when the user's session locks, from every locker that announces it:
// - ActiveChanged(b) of the freedesktop, GNOME, MATE and Cinnamon screensaver interfaces and
//   UKUI's lock() on the session bus, from any sender, since no screensaver need own the name;
// - logind's Lock signal for this session on the system bus where logind runs;
// - xscreensaver's LOCK announcements (`xscreensaver-command -watch`) where it runs.
// Anyone on the session bus can send these signals, so a message of any other shape is ignored
// and nothing that arrives can end the process.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QDBusMessage;
class QProcess;

namespace quillmere {

class ScreenLockWatcher : public QObject {
  Q_OBJECT

 public:
  explicit ScreenLockWatcher(QObject* parent = nullptr);
  ~ScreenLockWatcher() override;

  // Subscribes to the signals. False when neither bus can be reached; a missing system bus or
  // logind is no error and only leaves `watchesLogind()` false. xscreensaver is watched when
  // it runs for this user (or `xscreensaver-command` answers), found a moment after Start.
  bool Start();
  bool watchesSessionBus() const { return watchesSessionBus_; }
  bool watchesLogind() const { return watchesLogind_; }
  bool watchesXscreensaver() const { return xscreensaverWatch_ != nullptr; }

  // Lockers can announce one lock several times (KDE's on two object paths, a desktop's own
  // locker and logind together): a lock heard within this time after the last one, with no
  // unlock in between, is taken for the same lock.
  static constexpr int kRepeatWindowMs = 2000;

  // One line of `xscreensaver-command -watch`: a lock, an unlock, or neither.
  enum class XscreensaverEvent { None, Lock, Unlock };
  static XscreensaverEvent ParseXscreensaverLine(const QByteArray& line);

 signals:
  // At every announcement of a lock, the same lock's repeats too (`sameLock`); before locked().
  void lockAnnounced(bool sameLock);
  // Once per lock, whichever lockers announce it.
  void locked();

 private slots:
  void OnActiveChanged(bool active, const QDBusMessage& message);
  void OnUkuiLock(const QDBusMessage& message);
  void OnUkuiUnlock(const QDBusMessage& message);
  void OnLogindLock();
  void OnLogindUnlock();

 private:
  QString LogindSessionPath() const;
  void StartXscreensaverWatch();
  void ReadXscreensaverLines();
  void HeardLock();
  void HeardUnlock();

  bool watchesSessionBus_ = false;
  bool watchesLogind_ = false;
  QProcess* xscreensaverWatch_ = nullptr;
  QElapsedTimer lastLock_;  // restarted when the handlers of a lock have returned
  bool unlockedSinceLock_ = true;
  bool reporting_ = false;  // inside the emission of locked()
};

}  // namespace quillmere
