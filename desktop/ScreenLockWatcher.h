// Tells when the user's session locks: the screensaver's ActiveChanged(true) on the session
// bus (freedesktop and GNOME interfaces, from any sender, since no screensaver need own the
// name), and logind's Lock signal for this session on the system bus where logind runs.
#pragma once

#include <QObject>
#include <QString>

namespace quillmere {

class ScreenLockWatcher : public QObject {
  Q_OBJECT

 public:
  explicit ScreenLockWatcher(QObject* parent = nullptr);

  // Subscribes to the signals. False when neither bus can be reached; a missing system bus or
  // logind is no error and only leaves `watchesLogind()` false.
  bool Start();
  bool watchesSessionBus() const { return watchesSessionBus_; }
  bool watchesLogind() const { return watchesLogind_; }

 signals:
  void locked();

 private slots:
  void OnActiveChanged(bool active);
  void OnLogindLock();

 private:
  QString LogindSessionPath() const;

  bool watchesSessionBus_ = false;
  bool watchesLogind_ = false;
};

}  // namespace quillmere
