// Screen-lock watching on a private session bus (the test runs under dbus-run-session):
// signals sent with dbus-send, the real watch loop in a separate process, the autostart entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "EncryptionActions.h"
#include "EngineFactory.h"
#include "ErrnoText.h"
#include "FolderActions.h"
#include "KeyFile.h"
#include "LockAutostart.h"
#include "RunWatchLock.h"
#include "ScopedEnv.h"
#include "ScreenLockWatcher.h"
#include "SecretBytes.h"
#include "SmallExt4.h"
#include "TestFiles.h"
#include "Unprivileged.h"
#include "WatchLockInstance.h"
#include "WideText.h"

namespace quillmere::test {
namespace {

// Sends a signal on the session bus as a locker would: `member` is interface.name, `args` in
// dbus-send's notation. No one owns the lockers' names here.
int SendSignal(const QString& path, const QString& member, const QStringList& args = {}) {
  return QProcess::execute("dbus-send",
                           QStringList{"--session", "--type=signal", path, member} + args);
}

// A screensaver's ActiveChanged(b) at the object path named after its interface.
void SendActiveChanged(const char* interface, bool active) {
  const QString path = QString("/") + QString(interface).replace('.', '/');
  ASSERT_EQ(SendSignal(path, QString(interface) + ".ActiveChanged",
                       {active ? "boolean:true" : "boolean:false"}),
            0)
      << interface;
}

// A desktop's notification service, in this process: records every Notify it is sent.
class NotificationReceiver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notice {
    QString appName;
    uint replacesId;
    QString appIcon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
  };

  explicit NotificationReceiver(QDBusConnection bus = QDBusConnection::sessionBus())
      : bus_(std::move(bus)) {
    registered_ = bus_.registerObject("/org/freedesktop/Notifications", this,
                                      QDBusConnection::ExportAllSlots) &&
                  bus_.registerService("org.freedesktop.Notifications");
  }
  ~NotificationReceiver() override {
    bus_.unregisterService("org.freedesktop.Notifications");
    bus_.unregisterObject("/org/freedesktop/Notifications");
  }
  bool registered() const { return registered_; }

  std::vector<Notice> notices;
  // What GetCapabilities answers; "body-markup" makes the body markup.
  QStringList capabilities{"body", "actions"};
  int capabilityQuestions = 0;

 public slots:
  QStringList GetCapabilities() {
    ++capabilityQuestions;
    return capabilities;
  }
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expireTimeout) {
    notices.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return static_cast<uint>(notices.size());
  }

 private:
  QDBusConnection bus_;
  bool registered_ = false;
};

// Points every XDG folder of this process and its children into a temporary tree.
class ScreenLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    environment.Set("XDG_RUNTIME_DIR", tree / "runtime");
    environment.Set("XDG_CONFIG_HOME", tree / "config");
    environment.Set("XDG_DATA_HOME", tree / "data");
    environment.Set("XDG_CACHE_HOME", tree / "cache");
    environment.Set("QUILLMERE_PROBE_MARKER", marker);
    environment.Unset("QUILLMERE_PROBE_BUSY_PASSES");
    environment.Unset("QUILLMERE_PROBE_FOLDERS");
    fs::create_directories(tree / "runtime");
    ::chmod((tree / "runtime").c_str(), 0700);
  }
  void TearDown() override { Instance().Stop(3000); }

  static WatchLockInstance Instance() {
    return WatchLockInstance(WatchLockInstance::DefaultLockFile(XdgFolders::FromEnvironment()));
  }
  // The passes of "hiding all" so far, one word each ("hidden", or "busy" when refused).
  std::string Passes() const { return ReadFile(marker); }
  int HiddenCount() const {
    const std::string text = Passes();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // Starts the probe's watch loop and waits until it is the user's watcher.
  void StartWatcher(QProcess& process, const QStringList& args = {},
                    const QString& program = QUILLMERE_WATCH_LOCK_PROBE) {
    process.start(program, args);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Instance().RunningPid() == process.processId(); }, 5000))
        << process.readAllStandardError().toStdString();
  }

  // Ends a watcher started by StartWatcher as the option would.
  static void StopWatcher(QProcess& process) {
    EXPECT_TRUE(Instance().Stop(3000));
    EXPECT_TRUE(process.waitForFinished(3000));
  }

  TempTree tree;
  const fs::path marker = tree / "hidden.txt";
  ScopedEnv environment;  // every variable a test sets, put back when it ends
};

TEST_F(ScreenLockTest, EveryLockerIsHeardOncePerLockAndNothingElseCounts) {
  ScreenLockWatcher watcher;
  int locks = 0;
  QObject::connect(&watcher, &ScreenLockWatcher::locked, [&] { ++locks; });
  ASSERT_TRUE(watcher.Start());
  EXPECT_TRUE(watcher.watchesSessionBus());

  const QString freedesktop = "org.freedesktop.ScreenSaver.ActiveChanged";
  const struct {
    QString path, member;
    QStringList args;
    int locksAfter;
    int pauseBeforeMs = 0;
  } steps[] = {
      {"/org/freedesktop/ScreenSaver", freedesktop, {"boolean:false"}, 0},  // unlocking
      {"/org/freedesktop/ScreenSaver", freedesktop, {"boolean:true"}, 1},
      // KDE announces each lock on a second object path too: the same lock.
      {"/ScreenSaver", freedesktop, {"boolean:true"}, 1},
      {"/ScreenSaver", freedesktop, {"boolean:false"}, 1},
      {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged", {"boolean:true"}, 2},
      {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged", {"boolean:false"}, 2},
      {"/org/mate/ScreenSaver", "org.mate.ScreenSaver.ActiveChanged", {"boolean:true"}, 3},
      {"/org/mate/ScreenSaver", "org.mate.ScreenSaver.ActiveChanged", {"boolean:false"}, 3},
      {"/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver.ActiveChanged", {"boolean:true"}, 4},
      {"/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver.ActiveChanged", {"boolean:false"}, 4},
      {"/", "org.ukui.ScreenSaver.lock", {}, 5},
      {"/", "org.ukui.ScreenSaver.unlock", {}, 5},
      // Not a locker, or not a locker's message: ignored, and the watcher lives on.
      {"/org/example", "org.example.NotAScreenSaver.ActiveChanged", {"boolean:true"}, 5},
      {"/x", freedesktop, {"array:boolean:true"}, 5},
      {"/x", freedesktop, {"string:true"}, 5},
      {"/x", freedesktop, {}, 5},
      {"/x", freedesktop, {"boolean:true", "string:x"}, 5},
      {"/x", "org.gnome.ScreenSaver.ActiveChanged", {"int32:1"}, 5},
      {"/", "org.ukui.ScreenSaver.lock", {"boolean:true"}, 5},
      // Logind's session interface counts only from logind, on the system bus.
      {"/org/freedesktop/login1/session/self", "org.freedesktop.login1.Session.Lock", {}, 5},
      {"/org/freedesktop/ScreenSaver", freedesktop, {"boolean:true"}, 6},
      // A locker that never says it unlocked is still heard at its next lock.
      {"/org/freedesktop/ScreenSaver",
       freedesktop,
       {"boolean:true"},
       7,
       ScreenLockWatcher::kRepeatWindowMs + 200},
  };
  for (const auto& step : steps) {
    const std::string what =
        (step.member + " " + step.args.join(' ') + " at " + step.path).toStdString();
    QTest::qWait(step.pauseBeforeMs);
    ASSERT_EQ(SendSignal(step.path, step.member, step.args), 0) << what;
    // A lock arrives within a second; then give a wrong one a moment to arrive too.
    (void)QTest::qWaitFor([&] { return locks >= step.locksAfter; }, 1000);
    (void)QTest::qWaitFor([&] { return locks > step.locksAfter; }, 150);
    EXPECT_EQ(locks, step.locksAfter) << what;
  }
}

TEST_F(ScreenLockTest, XscreensaverLinesAreReadAsLocksAndUnlocks) {
  using Event = ScreenLockWatcher::XscreensaverEvent;
  const struct {
    const char* line;
    Event event;
  } cases[] = {
      {"LOCK Tue Dec 15 16:00:00 2026\n", Event::Lock},
      {"LOCK\n", Event::Lock},
      {"  LOCK\tTue Dec 15\n", Event::Lock},
      {"UNBLANK Tue Dec 15 16:05:00 2026\n", Event::Unlock},
      {"BLANK Tue Dec 15 16:00:00 2026\n", Event::None},  // blanked, not yet locked
      {"RUN 12\n", Event::None},
      {"LOCKED\n", Event::None},
      {"lock\n", Event::None},
      {"\n", Event::None},
      {"", Event::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScreenLockWatcher::ParseXscreensaverLine(c.line), c.event) << c.line;
}

TEST_F(ScreenLockTest, XscreensaverIsWatchedWhereItAnswers) {
  // A stand-in for xscreensaver-command first on PATH: `-version` answers as asked, `-watch`
  // prints what xscreensaver prints for a blank, a lock (twice), an unlock and a lock.
  const fs::path bin = tree / "bin";
  const std::string path = std::getenv("PATH");
  environment.Set("PATH", bin.string() + ":" + path);

  // The daemon as the watcher finds it: a process of this user named xscreensaver.
  fs::create_directories(bin);
  fs::copy_file("/bin/sleep", bin / "xscreensaver");

  const struct {
    int versionStatus;
    bool daemonRuns;
    bool watched;
    int locks;
  } cases[] = {{0, false, true, 2}, {1, true, true, 2}, {1, false, false, 0}};
  for (const auto& c : cases) {
    QProcess daemon;
    if (c.daemonRuns) {
      daemon.start(QString::fromStdString(bin / "xscreensaver"), {"30"});
      ASSERT_TRUE(daemon.waitForStarted());
    }
    WriteFile(bin / "xscreensaver-command",
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "  -version) echo 'XScreenSaver 6.06'; exit " +
                  std::to_string(c.versionStatus) +
                  ";;\n"
                  "  -watch) printf 'BLANK Tue Dec 15 16:00:00 2026\\nLOCK Tue Dec 15 16:00:10 "
                  "2026\\nLOCK Tue Dec 15 16:00:11 2026\\nUNBLANK Tue Dec 15 16:05:00 2026\\n'\n"
                  "          printf 'LOCK Tue Dec 15 16:06:00 2026\\n'; exec sleep 30;;\n"
                  "esac\nexit 1\n",
              0755);
    ScreenLockWatcher watcher;
    int locks = 0;
    QObject::connect(&watcher, &ScreenLockWatcher::locked, [&] { ++locks; });
    ASSERT_TRUE(watcher.Start());
    (void)QTest::qWaitFor(
        [&] { return locks >= c.locks && watcher.watchesXscreensaver() == c.watched; }, 5000);
    (void)QTest::qWaitFor([&] { return locks > c.locks; }, 300);
    EXPECT_EQ(watcher.watchesXscreensaver(), c.watched)
        << "-version exits " << c.versionStatus << ", daemon runs " << c.daemonRuns;
    EXPECT_EQ(locks, c.locks) << "-version exits " << c.versionStatus << ", daemon runs "
                              << c.daemonRuns;
    daemon.kill();
    daemon.waitForFinished();
  }
}

TEST_F(ScreenLockTest, OneWatcherPerUserHidesOnLockAndEndsWhenStopped) {
  QProcess first;
  StartWatcher(first);

  QElapsedTimer clock;
  clock.start();
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == 1; }, 5000));
  EXPECT_LT(clock.elapsed(), 1000);

  QProcess second;
  second.start(QUILLMERE_WATCH_LOCK_PROBE, QStringList{});
  ASSERT_TRUE(second.waitForFinished(2000)) << "a second watcher must end at once";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput().toStdString(),
            "quillmere-engine watch-lock: already running (pid " +
                std::to_string(first.processId()) + ")\n");

  SendActiveChanged("org.freedesktop.ScreenSaver", false);
  SendActiveChanged("org.gnome.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == 2; }, 5000))
      << "only the first one hides";

  EXPECT_TRUE(Instance().Stop(3000));
  ASSERT_TRUE(first.waitForFinished(3000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);
  EXPECT_EQ(HiddenCount(), 2);
}

// KDE announces each lock on two object paths: each announcement gets a pass (the second finds
// nothing left to hide), and the lock one notice.
TEST_F(ScreenLockTest, KdesDoubleSignalIsOneLockWithAPassForEachAnnouncement) {
  NotificationReceiver receiver;
  ASSERT_TRUE(receiver.registered());
  const fs::path folder = tree / "private/a";
  fs::create_directories(folder);
  environment.Set("QUILLMERE_PROBE_FOLDERS", folder);
  QProcess watcher;
  StartWatcher(watcher);
  for (std::size_t lock = 1; lock <= 2; ++lock) {
    for (const char* path : {"/ScreenSaver", "/org/freedesktop/ScreenSaver"})
      ASSERT_EQ(SendSignal(path, "org.freedesktop.ScreenSaver.ActiveChanged", {"boolean:true"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == static_cast<int>(2 * lock); }, 5000))
        << Passes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.notices.size() == lock; }, 5000));
    (void)QTest::qWaitFor([&] { return receiver.notices.size() > lock; }, 500);
    EXPECT_EQ(receiver.notices.size(), lock) << "one notice for the lock";
    EXPECT_EQ(receiver.notices.back().body.toStdString(),
              "Quillmere hid 1 folder when the screen locked.");
    EXPECT_FALSE(fs::exists(folder));
    // Unlocked, shown again, and locked again: a new lock.
    for (const char* path : {"/ScreenSaver", "/org/freedesktop/ScreenSaver"})
      ASSERT_EQ(SendSignal(path, "org.freedesktop.ScreenSaver.ActiveChanged", {"boolean:false"}),
                0);
    fs::rename(tree / "private/.a", folder);
  }
  EXPECT_EQ(Passes(), "hidden\nhidden\nhidden\nhidden\n");
  EXPECT_EQ(watcher.state(), QProcess::Running);
  StopWatcher(watcher);
}

// The real watcher and engine: a folder shown with the tool between two announcements of one
// lock (a burst, or a second locker right after the first) is hidden by the second.
TEST_F(ScreenLockTest, AFolderShownBetweenTwoAnnouncementsOfALockIsHiddenByTheSecond) {
  const fs::path folder = tree / "private/a";
  fs::create_directories(folder);
  ASSERT_EQ(QProcess::execute(QUILLMERE_ENGINE, {"add", QString::fromStdString(folder)}), 0);
  NotificationReceiver receiver;
  ASSERT_TRUE(receiver.registered());
  QProcess watcher;
  StartWatcher(watcher, {}, QUILLMERE_WATCH_LOCK);
  const struct {
    const char* name;
    int burst;  // announcements before the folder is shown
    const char* second;
  } cases[] = {
      {"after a burst", 3, "org.freedesktop.ScreenSaver"},
      {"on another interface", 1, "org.gnome.ScreenSaver"},
  };
  std::size_t locks = 0;
  for (const auto& c : cases) {
    for (int i = 0; i < c.burst; ++i) SendActiveChanged("org.freedesktop.ScreenSaver", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(folder); }, 5000)) << c.name;
    ASSERT_EQ(QProcess::execute(QUILLMERE_ENGINE, {"unhide", QString::fromStdString(folder)}), 0);
    ASSERT_TRUE(fs::exists(folder));
    SendActiveChanged(c.second, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(folder); }, 5000))
        << c.name << ": the folder shown in between stays visible";
    ++locks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.notices.size() == locks; }, 5000)) << c.name;
    (void)QTest::qWaitFor([&] { return receiver.notices.size() > locks; }, 1000);
    EXPECT_EQ(receiver.notices.size(), locks) << c.name << ": one notice for the lock";
    EXPECT_EQ(receiver.notices.back().body.toStdString(),
              "Quillmere hid 1 folder when the screen locked.")
        << c.name << ": one folder, though hidden twice";
    SendActiveChanged("org.freedesktop.ScreenSaver", false);
    SendActiveChanged(c.second, false);
    ASSERT_EQ(QProcess::execute(QUILLMERE_ENGINE, {"unhide", QString::fromStdString(folder)}), 0);
  }
  StopWatcher(watcher);
  EXPECT_EQ(QProcess::execute(QUILLMERE_ENGINE, {"unhide-all"}), 0);
}

TEST_F(ScreenLockTest, ALockThatLeavesFoldersVisibleIsTriedAgainUntilTheyAreHidden) {
  environment.Set("QUILLMERE_PROBE_BUSY_PASSES", "3");
  QProcess watcher;
  StartWatcher(watcher);
  QElapsedTimer clock;
  clock.start();
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == 4; }, 5000)) << Passes();
  EXPECT_GE(clock.elapsed(), 3 * 240) << "about a quarter second between two tries";
  EXPECT_EQ(Passes(), "busy\nbusy\nbusy\nhidden\n");
  (void)QTest::qWaitFor([&] { return HiddenCount() > 4; }, 500);
  EXPECT_EQ(HiddenCount(), 4) << "no more tries once all is hidden";
  EXPECT_EQ(watcher.readAllStandardError().toStdString(), "") << "nothing to report";
  StopWatcher(watcher);
}

TEST_F(ScreenLockTest, ALockThatNeverSucceedsIsGivenUpAndLoggedAndTheNextLockTriesAgain) {
  environment.Set("QUILLMERE_PROBE_BUSY_PASSES", "1000");
  QProcess watcher;
  StartWatcher(watcher, {"1000"});  // tries for one second
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  const std::string logged =
      "quillmere-engine watch-lock: not hidden: the list is busy\n"
      "quillmere-engine watch-lock: left visible: /tmp/private\n";
  std::string err;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        err += watcher.readAllStandardError().toStdString();
        return err == logged;
      },
      5000))
      << err;
  const int tries = HiddenCount();
  EXPECT_GE(tries, 2) << Passes();
  EXPECT_LE(tries, 6) << Passes();
  QTest::qWait(600);
  EXPECT_EQ(HiddenCount(), tries) << "given up";
  EXPECT_EQ(watcher.state(), QProcess::Running);

  SendActiveChanged("org.freedesktop.ScreenSaver", false);
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() > tries; }, 5000))
      << "a new lock tries again";
  StopWatcher(watcher);
}

TEST_F(ScreenLockTest, AWatcherWhoseProgramWasRemovedEndsAndHidesNothing) {
  enum class Change { Remove, MoveFolder };
  const struct {
    Change change;
    bool lock;           // noticed at a lock, else by the slow check
    QString checkEvery;  // milliseconds
    std::string why;
  } cases[] = {
      {Change::Remove, true, "600000", "was removed"},
      {Change::Remove, false, "200", "was removed"},
      {Change::MoveFolder, false, "200", "was moved or removed"},
  };
  for (const auto& c : cases) {
    const fs::path folder = tree / "portable", copy = folder / "quillmere-watch-lock";
    fs::remove_all(folder);
    fs::remove_all(tree / "moved");
    fs::create_directories(folder);
    fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, copy);
    QProcess watcher;
    StartWatcher(watcher, {"60000", c.checkEvery}, QString::fromStdString(copy));
    switch (c.change) {
      case Change::Remove:
        ASSERT_TRUE(fs::remove(copy));
        break;
      case Change::MoveFolder:
        fs::rename(folder, tree / "moved");
        break;
    }
    if (c.lock) SendActiveChanged("org.freedesktop.ScreenSaver", true);
    ASSERT_TRUE(watcher.waitForFinished(3000)) << c.why;
    EXPECT_EQ(watcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher.exitCode(), 0);
    EXPECT_EQ(
        watcher.readAllStandardOutput().toStdString(),
        "quillmere-engine watch-lock: ending, its program " + copy.string() + " " + c.why + "\n");
    EXPECT_EQ(Passes(), "") << "nothing hidden after the change: " << c.why;
    EXPECT_EQ(Instance().RunningPid(), std::nullopt);
    SendActiveChanged("org.freedesktop.ScreenSaver", false);
  }
}

// A package update renames a new program over the old one: the watcher goes on as the new program,
// in the same process, and a lock that found it replaced is still hidden.
TEST_F(ScreenLockTest, AWatcherWhoseProgramWasReplacedGoesOnAsTheNewOne) {
  for (const bool atLock : {true, false}) {
    const fs::path folder = tree / "portable", copy = folder / "quillmere-watch-lock";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, copy);
    fs::remove(marker);
    QProcess watcher;
    StartWatcher(watcher, {"60000", atLock ? "600000" : "200"}, QString::fromStdString(copy));
    const auto pid = watcher.processId();
    fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, folder / "quillmere-watch-lock.new");
    fs::rename(folder / "quillmere-watch-lock.new", copy);
    const std::string restarted =
        "quillmere-engine watch-lock: restarting, its program " + copy.string() + " was replaced\n";
    if (atLock) {
      SendActiveChanged("org.freedesktop.ScreenSaver", true);
      // A whole new process starts first: slow on a loaded machine and under the sanitizers.
      ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == 1; }, 20000))
          << "the lock is hidden";
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return watcher.peek(4096).toStdString() == restarted && Instance().RunningPid() == pid;
        },
        20000))
        << watcher.readAllStandardOutput().toStdString();
    EXPECT_EQ(Passes(), atLock ? "hidden\n" : "") << "one pass per lock, by the new program";
    if (atLock) SendActiveChanged("org.freedesktop.ScreenSaver", false);
    // Still watching, as the new program. It listens only once it has started again, which
    // the "restarting" line does not wait for: a lock announced before that is not heard, so
    // the lock is announced again (beyond the two seconds that make one lock) until one is.
    const int passesWanted = atLock ? 2 : 1;
    QElapsedTimer clock;
    clock.start();
    while (HiddenCount() < passesWanted && clock.elapsed() < 20000) {
      SendActiveChanged("org.freedesktop.ScreenSaver", true);
      static_cast<void>(QTest::qWaitFor([&] { return HiddenCount() >= passesWanted; }, 2500));
      SendActiveChanged("org.freedesktop.ScreenSaver", false);
    }
    EXPECT_GE(HiddenCount(), passesWanted) << "the new program hides at a lock";
    EXPECT_EQ(watcher.state(), QProcess::Running);
    StopWatcher(watcher);
  }
}

// Who owns what in the program tests: the user running the watcher, root, or someone else.
enum class Owner { Me, Root, Other };

uid_t UidOf(Owner owner, uid_t me, uid_t other) {
  switch (owner) {
    case Owner::Me:
      return me;
    case Owner::Root:
      return 0;
    case Owner::Other:
      break;
  }
  return other;
}

uid_t DaemonUid() {
  const struct passwd* daemon = ::getpwnam("daemon");
  return daemon ? daemon->pw_uid : 1;
}

// Whether a file put at the watcher's path is run in its place: decided by its descriptor, for
// root and for an ordinary user (owners set by root, so another user's files are real).
TEST_F(ScreenLockTest, OnlyAProgramOfThisUserInAFolderNoOtherUserCanWriteIsOpenedToRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  enum class Kind { File, Link, Folder, Missing };
  const struct {
    Owner folderOwner;
    mode_t folderMode;
    Owner fileOwner;
    mode_t fileMode;
    Kind kind;
    std::string refused;
  } cases[] = {
      {Owner::Me, 0755, Owner::Me, 0755, Kind::File, ""},
      {Owner::Root, 0755, Owner::Root, 0755, Kind::File, ""},
      {Owner::Me, 0700, Owner::Root, 0500, Kind::File, ""},
      // A shared sticky folder (/tmp) of root's: only the file's owner counts.
      {Owner::Root, 01777, Owner::Me, 0755, Kind::File, ""},
      {Owner::Root, 01777, Owner::Other, 0755, Kind::File, "it belongs to another user"},
      {Owner::Other, 01777, Owner::Me, 0755, Kind::File, "its folder belongs to another user"},
      {Owner::Other, 0755, Owner::Me, 0755, Kind::File, "its folder belongs to another user"},
      {Owner::Me, 0777, Owner::Me, 0755, Kind::File, "other users may write in its folder"},
      {Owner::Me, 0775, Owner::Me, 0755, Kind::File, "other users may write in its folder"},
      {Owner::Me, 0755, Owner::Me, 0775, Kind::File, "other users may write it"},
      {Owner::Me, 0755, Owner::Me, 0757, Kind::File, "other users may write it"},
      {Owner::Me, 0755, Owner::Other, 0755, Kind::File, "it belongs to another user"},
      {Owner::Me, 0755, Owner::Me, 0755, Kind::Link, "it is not a regular file"},
      {Owner::Me, 0755, Owner::Me, 0755, Kind::Folder, "it is not a regular file"},
      {Owner::Me, 0755, Owner::Me, 0755, Kind::Missing,
       "it cannot be opened: " + ErrnoText(ENOENT)},
  };
  ::chmod(tree.root().c_str(), 0755);  // the unprivileged user reaches its cases
  const uid_t nobody = TheUnprivilegedUser().uid;
  for (const bool asRoot : {true, false}) {
    const uid_t me = asRoot ? 0 : nobody, other = asRoot ? nobody : DaemonUid();
    const fs::path base = tree / (asRoot ? "as-root" : "as-user");
    std::vector<fs::path> programs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      const fs::path folder = base / std::to_string(i), program = folder / "quillmere-watch-lock";
      fs::create_directories(folder);
      switch (c.kind) {
        case Kind::File:
          WriteFile(program, "#!/bin/sh\n", c.fileMode);
          break;
        case Kind::Link:
          WriteFile(folder / "real", "#!/bin/sh\n", c.fileMode);
          ASSERT_EQ(::lchown((folder / "real").c_str(), UidOf(c.fileOwner, me, other), 0), 0);
          fs::create_symlink("real", program);
          break;
        case Kind::Folder:
          fs::create_directory(program);
          break;
        case Kind::Missing:
          break;
      }
      if (c.kind != Kind::Missing) {
        ASSERT_EQ(::lchown(program.c_str(), UidOf(c.fileOwner, me, other), 0), 0);
      }
      ASSERT_EQ(::chown(folder.c_str(), UidOf(c.folderOwner, me, other), 0), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
      programs.push_back(program);
    }
    const auto check = [&] {
      std::string wrong;
      for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ProgramToRun program = OpenProgramToRun(programs[i]);
        struct stat opened {
        }, atPath{};
        if (program.refused != cases[i].refused)
          wrong += "case " + std::to_string(i) + ": \"" + program.refused + "\"\n";
        else if (program.fd.valid() != cases[i].refused.empty())
          wrong += "case " + std::to_string(i) + ": a descriptor only when trusted\n";
        else if (program.fd &&
                 (::fstat(program.fd.fd(), &opened) != 0 ||
                  ::stat(programs[i].c_str(), &atPath) != 0 || opened.st_ino != atPath.st_ino))
          wrong += "case " + std::to_string(i) + ": not the file checked\n";
      }
      return wrong;
    };
    EXPECT_EQ(asRoot ? check() : RunUnprivileged(check), "") << (asRoot ? "root" : "a user");
  }
  EXPECT_EQ(OpenProgramToRun("quillmere-watch-lock").refused, "its path is not a file's full path");
  EXPECT_EQ(OpenProgramToRun("").refused, "its path is not a file's full path");
}

// A portable copy in a folder another user can change: what that user puts at the watcher's
// path never runs as the watcher's user; the watcher says so once and watches on.
TEST_F(ScreenLockTest, AProgramPutInItsPlaceByAnotherUserNeverRunsAndTheWatcherHidesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  const uid_t nobody = TheUnprivilegedUser().uid;
  enum class Put { RenamedOver, AfterDeletion, LinkedOver };
  const struct {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t fileOwner;
    mode_t fileMode;
    Put put;
    std::string why;
  } cases[] = {
      {"another user's file in a folder all may write", 0, 0777, nobody, 0755, Put::RenamedOver,
       "other users may write in its folder"},
      {"another user's file in a sticky shared folder, after deletion", 0, 01777, nobody, 0755,
       Put::AfterDeletion, "it belongs to another user"},
      {"root's file in a sticky folder of another user", nobody, 01777, 0, 0755, Put::AfterDeletion,
       "its folder belongs to another user"},
      {"a file others may write", 0, 0755, 0, 0775, Put::RenamedOver, "other users may write it"},
      {"a link to a program", 0, 0755, 0, 0755, Put::LinkedOver, "it is not a regular file"},
  };
  ::chmod(tree.root().c_str(), 0755);
  for (const auto& c : cases) {
    const fs::path folder = tree / "shared", program = folder / "quillmere-watch-lock",
                   ran = tree / "planted-program-ran";
    fs::remove_all(folder);
    fs::remove(marker);
    fs::create_directories(folder);
    fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, program);
    QProcess watcher;
    StartWatcher(watcher, {"60000", "200"}, QString::fromStdString(program));
    const auto pid = watcher.processId();
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    // The planted program would leave a mark and then pass for the watcher.
    const fs::path planted = tree / "planted";
    WriteFile(planted, "#!/bin/sh\necho ran > '" + ran.string() + "'\nexec sleep 30\n", c.fileMode);
    ASSERT_EQ(::chown(planted.c_str(), c.fileOwner, 0), 0);
    switch (c.put) {
      case Put::RenamedOver:
        fs::rename(planted, folder / "new");
        fs::rename(folder / "new", program);
        break;
      case Put::AfterDeletion:
        fs::remove(program);
        fs::rename(planted, program);
        break;
      case Put::LinkedOver:
        fs::create_symlink(planted, folder / "new");
        fs::rename(folder / "new", program);
        break;
    }
    const std::string refusal =
        "quillmere-engine watch-lock: not restarting as the new program at " + program.string() +
        ": " + c.why + "; watching on as before\n";
    std::string err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          err += watcher.readAllStandardError().toStdString();
          return err == refusal;
        },
        5000))
        << c.name << ": " << err;

    // Still the watcher, with the code it had: it hides at the next lock.
    SendActiveChanged("org.freedesktop.ScreenSaver", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == 1; }, 5000)) << c.name;
    SendActiveChanged("org.freedesktop.ScreenSaver", false);
    QTest::qWait(1000);  // five more looks at its program
    err += watcher.readAllStandardError().toStdString();
    EXPECT_EQ(err, refusal) << c.name << ": said once for one file";
    EXPECT_EQ(watcher.readAllStandardOutput().toStdString(), "") << c.name << ": no restart";
    EXPECT_FALSE(fs::exists(ran)) << c.name << ": the planted program ran";
    EXPECT_EQ(watcher.state(), QProcess::Running) << c.name;
    EXPECT_EQ(Instance().RunningPid(), pid) << c.name;
    EXPECT_EQ(Passes(), "hidden\n") << c.name;
    StopWatcher(watcher);
  }
}

// The watcher's own file may end in the suffix the kernel gives deleted files, and an update
// put in a shared sticky folder by the user may be run: each change of the file restarts it once.
TEST_F(ScreenLockTest, AProgramOfTheUsersOwnIsRunOncePerChangeWhateverItsName) {
  const struct {
    const char* name;
    mode_t folderMode;
    bool replace;
  } cases[] = {
      {"quillmere-watch-lock (deleted)", 0755, false},
      {"quillmere-watch-lock (deleted)", 0755, true},
      {"quillmere-watch-lock", 01777, true},
  };
  for (const auto& c : cases) {
    const fs::path folder = tree / "portable", program = folder / c.name;
    fs::remove_all(folder);
    fs::remove(marker);
    fs::create_directories(folder);
    ::chmod(folder.c_str(), c.folderMode);
    fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, program);
    QProcess watcher;
    StartWatcher(watcher, {"60000", "200"}, QString::fromStdString(program));
    const auto pid = watcher.processId();
    if (c.replace) {
      fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, folder / "new");
      fs::rename(folder / "new", program);
    }
    const std::string restarted = c.replace
                                      ? "quillmere-engine watch-lock: restarting, its program " +
                                            program.string() + " was replaced\n"
                                      : "";
    // A whole new process starts after a restart: slow on a loaded machine and under the
    // sanitizers. Then several more looks at its program.
    if (c.replace) {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            return watcher.peek(4096).toStdString() == restarted && Instance().RunningPid() == pid;
          },
          20000))
          << c.name;
    }
    QTest::qWait(1000);
    EXPECT_EQ(watcher.readAllStandardOutput().toStdString(), restarted) << c.name;
    EXPECT_EQ(watcher.readAllStandardError().toStdString(), "") << c.name;
    EXPECT_EQ(watcher.state(), QProcess::Running) << c.name;
    EXPECT_EQ(Instance().RunningPid(), pid) << c.name;
    // It hides at a lock, as the program now at its path. A restarted one listens only once
    // it has started again: the lock is announced again until it is heard.
    QElapsedTimer clock;
    clock.start();
    while (HiddenCount() < 1 && clock.elapsed() < 20000) {
      SendActiveChanged("org.freedesktop.ScreenSaver", true);
      static_cast<void>(QTest::qWaitFor([&] { return HiddenCount() >= 1; }, 2500));
      SendActiveChanged("org.freedesktop.ScreenSaver", false);
    }
    EXPECT_GE(HiddenCount(), 1) << c.name << ": it hides at a lock";
    EXPECT_EQ(watcher.readAllStandardOutput().toStdString(), "") << c.name << ": no more restarts";
    StopWatcher(watcher);
  }
}

TEST_F(ScreenLockTest, ALockTellsTheDesktopOnceWhatItHidAndALockWithNothingToHideTellsNothing) {
  NotificationReceiver receiver;
  ASSERT_TRUE(receiver.registered());
  fs::create_directories(tree / "private/a");
  fs::create_directories(tree / "private/b");
  const std::string folders = (tree / "private/a").string() + ":" + (tree / "private/b").string();
  environment.Set("QUILLMERE_PROBE_FOLDERS", folders);
  QProcess watcher;
  StartWatcher(watcher);
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.notices.empty(); }, 5000))
      << watcher.readAllStandardError().toStdString();
  EXPECT_FALSE(fs::exists(tree / "private/a")) << "hidden before the notice";
  const NotificationReceiver::Notice& notice = receiver.notices.front();
  EXPECT_EQ(notice.appName, "Quillmere");
  EXPECT_EQ(notice.replacesId, 0u);
  EXPECT_EQ(notice.appIcon, "org.example.Quillmere");
  EXPECT_EQ(notice.summary, "Quillmere");
  EXPECT_EQ(notice.body.toStdString(), "Quillmere hid 2 folders when the screen locked.");
  EXPECT_EQ(notice.actions, QStringList{});
  EXPECT_EQ(notice.hints.value("desktop-entry"), QVariant("org.example.Quillmere"));
  EXPECT_EQ(notice.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
  EXPECT_EQ(notice.hints.value("urgency").value<uchar>(), 1);
  EXPECT_EQ(notice.expireTimeout, -1);

  // Locked again with everything still hidden: a pass, and no notice.
  SendActiveChanged("org.freedesktop.ScreenSaver", false);
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return HiddenCount() == 2; }, 5000));
  (void)QTest::qWaitFor([&] { return receiver.notices.size() > 1; }, 500);
  EXPECT_EQ(receiver.notices.size(), 1u);
  StopWatcher(watcher);
}

// The real watcher and engine on a real list: what the notice counts is what the engine hid.
TEST_F(ScreenLockTest, TheWatcherCountsTheFoldersTheEngineHid) {
  for (const char* name : {"a", "b"}) {
    fs::create_directories(tree / "private" / name);
    ASSERT_EQ(QProcess::execute(QUILLMERE_ENGINE,
                                {"add", QString::fromStdString(tree / "private" / name)}),
              0);
  }
  NotificationReceiver receiver;
  ASSERT_TRUE(receiver.registered());
  QProcess watcher;
  StartWatcher(watcher, {}, QUILLMERE_WATCH_LOCK);
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.notices.empty(); }, 10000))
      << watcher.readAllStandardError().toStdString();
  EXPECT_EQ(receiver.notices.front().body.toStdString(),
            "Quillmere hid 2 folders when the screen locked.");
  EXPECT_FALSE(fs::exists(tree / "private/a"));
  EXPECT_FALSE(fs::exists(tree / "private/b"));
  SendActiveChanged("org.freedesktop.ScreenSaver", false);
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  (void)QTest::qWaitFor([&] { return receiver.notices.size() > 1; }, 1500);
  EXPECT_EQ(receiver.notices.size(), 1u) << "nothing left to hide at the second lock";
  StopWatcher(watcher);
  EXPECT_EQ(QProcess::execute(QUILLMERE_ENGINE, {"unhide-all"}), 0);
}

// The engine on the list the watcher reads too, holding a master key.
class ListEngine {
 public:
  explicit ListEngine(const SecretBytes& master) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    opened_ = SUCCEEDED(engine_->SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok;
    SecretBytes key(master.size());
    std::memcpy(key.data(), master.data(), master.size());
    engine_->UseMasterKey(std::move(key));
  }
  bool opened() const { return opened_; }
  IHideMyFoldersAx& engine() { return *engine_; }

  // The folder at `path` as the list has it now.
  SeenFolder Seen(const fs::path& path) {
    for (SeenFolder& folder : ReadListedFolders(*engine_).folders)
      if (Utf16ToUtf8(folder.path) == path.string()) return folder;
    return {};
  }
  // Empty when added, else why not.
  std::string Add(const fs::path& path) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = engine_->AddItem(*Utf8ToUtf16(path.string()), VARIANT_FALSE, &ok);
    return SUCCEEDED(hr) && ok ? "" : path.string() + ": " + FailureText(*engine_, hr);
  }
  // Hides or shows (locking or unlocking) the folders; empty when done, else why not.
  std::string Change(FolderAction action, const std::vector<fs::path>& paths) {
    std::vector<SeenFolder> folders;
    for (const fs::path& path : paths) folders.push_back(Seen(path));
    FolderCommandRun run(*engine_, action, folders);
    run.RunAll(/*skipBusy=*/false);
    const FolderReport report = run.Report();
    return report.left.empty()
               ? ""
               : report.left.front().path + ": " + ReasonOrRefused(report.left.front().reason);
  }

 private:
  std::unique_ptr<IHideMyFoldersAx> engine_ = MakeHidingEngine();
  bool opened_ = false;
};

// Unmounts what is still mounted under `root` when it goes (a gocryptfs folder a failed test
// left unlocked), so that the disk image under it can go too.
class MountsUnder {
 public:
  explicit MountsUnder(fs::path root) : root_(std::move(root)) {}
  ~MountsUnder() {
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, base, point;
      fields >> id >> parent >> device >> base >> point;
      if (point.starts_with(root_.string() + "/")) points.push_back(point);
    }
    for (auto point = points.rbegin(); point != points.rend(); ++point)
      ::umount2(point->c_str(), MNT_DETACH);
  }
  MountsUnder(const MountsUnder&) = delete;
  MountsUnder& operator=(const MountsUnder&) = delete;

 private:
  fs::path root_;
};

// For a child process about to run as `user`; ends it when the switch fails.
void BecomeUser(UnprivilegedUser user) {
  if (::geteuid() != 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0)
    ::_exit(127);
}

// A session bus run by `user` that any user may join: the watcher runs as that user, and this
// test, as root, is the desktop's notification service on it.
class UserBus {
 public:
  UserBus(const fs::path& folder, UnprivilegedUser user) {
    fs::create_directories(folder);
    ::chown(folder.c_str(), user.uid, user.gid);
    const fs::path config = folder / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" +
                  (folder / "bus").string() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n",
              0644);
    daemon_.setChildProcessModifier([user] { BecomeUser(user); });
    daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config), "--nofork",
                                  "--print-address=1"});
    if (!daemon_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    connection_ = QDBusConnection::connectToBus(address_, kName);
  }
  ~UserBus() {
    QDBusConnection::disconnectFromBus(kName);
    daemon_.kill();
    daemon_.waitForFinished();
  }
  bool connected() const { return connection_.isConnected(); }
  const QString& address() const { return address_; }
  QDBusConnection connection() const { return connection_; }

 private:
  static constexpr const char* kName = "user-bus";
  QProcess daemon_;
  QString address_;
  QDBusConnection connection_{QString()};
};

// The real watcher and engine on both backends, each on a loop-mounted ext4: made with
// "-O encrypt" the kernel's encryption serves it, without it gocryptfs. Both run as the
// unprivileged user, as users run them, with a session bus of that user's. The lock locks the
// encrypted folder with no secret at hand, and says so; one whose file is held open stays
// readable through that file until it is closed, and the watcher then finishes the lock by
// itself.
TEST_F(ScreenLockTest, TheScreenLockLocksEncryptedFoldersAndFinishesALockOnceItsFilesClose) {
  // Root's /dev/fuse alone, as in a container: gocryptfs then runs as root.
  const bool fuseForUsers = ::access("/dev/fuse", F_OK) == 0 && [] {
    struct stat st {};
    return ::stat("/dev/fuse", &st) == 0 && (st.st_mode & 0006) == 0006;
  }();
  const struct {
    std::string backend;
    const char* mkfsOptions;
    bool asUser;
  } backends[] = {{"kernel", "-O encrypt", true}, {"gocryptfs", "", fuseForUsers}};
  ::chmod(tree.root().c_str(), 0755);
  for (const auto& b : backends) {
    SCOPED_TRACE(b.backend);
    if (b.backend == "gocryptfs" && ::access("/dev/fuse", R_OK | W_OK) != 0) {
      std::cout << "gocryptfs case skipped: /dev/fuse cannot be opened here\n";
      continue;
    }
    if (!b.asUser) std::cout << b.backend << " case runs as root: /dev/fuse is root's alone\n";
    const UnprivilegedUser user = b.asUser ? TheUnprivilegedUser() : UnprivilegedUser{0, 0};
    const auto asUser = [&](const std::function<std::string()>& part) {
      return RunAsUser(user, part);
    };
    // The user's own folders, list and bus, in a folder of the user's, where the plain folder
    // can be renamed when it is hidden.
    const fs::path home = tree / (b.backend + "-home");
    for (const char* folder : {"", "runtime", "config", "data", "cache", "plain"}) {
      fs::create_directories(home / folder);
      ASSERT_EQ(::chown((home / folder).c_str(), user.uid, user.gid), 0);
    }
    ::chmod((home / "runtime").c_str(), 0700);
    environment.Set("XDG_RUNTIME_DIR", home / "runtime");
    environment.Set("XDG_CONFIG_HOME", home / "config");
    environment.Set("XDG_DATA_HOME", home / "data");
    environment.Set("XDG_CACHE_HOME", home / "cache");
    const UserBus bus(home / "bus", user);
    ASSERT_TRUE(bus.connected()) << "no session bus of the user's own";
    environment.Set("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());

    SmallExt4 disk(tree / (b.backend + ".img"), tree / b.backend, 32, b.mkfsOptions);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    const MountsUnder leftovers(disk.root());
    ASSERT_EQ(::chown(disk.root().c_str(), user.uid, user.gid), 0);
    const fs::path secret = disk.root() / "Private", plain = home / "plain";
    SecretBytes master(kMasterKeyBytes);
    randombytes_buf(master.data(), master.size());
    const std::string added = asUser([&]() -> std::string {
      WriteFile(secret / "notes.txt", "private notes\n");
      ListEngine list(master);
      if (!list.opened()) return "the list does not open";
      for (const fs::path& folder : {secret, plain})
        if (std::string why = list.Add(folder); !why.empty()) return why;
      const Outcome encrypted = EncryptSeenFolder(list.engine(), list.Seen(secret));
      if (!encrypted) return encrypted.reason();
      if (const std::string used = list.engine().EncryptionAt(list.Seen(secret).index);
          used != b.backend)
        return "encrypted by \"" + used + "\"";
      return ReadFile(secret / "notes.txt") == "private notes\n" ? "" : "the file changed";
    });
    ASSERT_EQ(added, "");
    // Locked, no name of the folder's files is left to read: the kernel's names are
    // ciphertext, gocryptfs's mount is gone. (Root sees past the hidden folder's bits.)
    const auto locked = [&] {
      for (const auto& entry : fs::recursive_directory_iterator(disk.root()))
        if (entry.path().filename() == "notes.txt") return false;
      return true;
    };

    NotificationReceiver receiver(bus.connection());
    ASSERT_TRUE(receiver.registered());
    QProcess watcher;
    watcher.setChildProcessModifier([user] { BecomeUser(user); });
    StartWatcher(watcher, {}, QUILLMERE_WATCH_LOCK);
    // What another Quillmere program hid before the lock.
    enum class Before { Nothing, Plain, EncryptedWithFileOpen };
    const struct {
      const char* name;
      bool fileOpen;
      Before before;
      std::string body;
    } cases[] = {
        {"nothing open", false, Before::Nothing,
         "Quillmere hid 2 folders and locked 1 encrypted folder when the screen locked."},
        {"a file held open", true, Before::Nothing,
         "Quillmere hid 2 folders when the screen locked.\n"
         "1 encrypted folder stays readable until programs close their files."},
        // One folder to hide: a command of its own, not a batch.
        {"the only folder to hide", false, Before::Plain,
         "Quillmere hid 1 folder and locked 1 encrypted folder when the screen locked."},
        // Hidden with its file open by a program that ended: the watcher finishes the lock.
        {"left waiting by another program", true, Before::EncryptedWithFileOpen,
         "Quillmere hid 1 folder when the screen locked.\n"
         "1 encrypted folder stays readable until programs close their files."},
    };
    std::size_t locks = 0;
    for (const auto& c : cases) {
      UniqueFd open;
      if (c.fileOpen) open = UniqueFd(::open((secret / "notes.txt").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(open.valid(), c.fileOpen) << c.name << ": " << ErrnoText(errno);
      if (c.before != Before::Nothing) {
        const fs::path first = c.before == Before::Plain ? plain : secret;
        ASSERT_EQ(asUser([&] { return ListEngine(master).Change(FolderAction::Hide, {first}); }),
                  "")
            << c.name;
      }
      SendActiveChanged("org.freedesktop.ScreenSaver", true);
      ++locks;
      ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.notices.size() == locks; }, 10000))
          << c.name << ": " << watcher.readAllStandardError().toStdString();
      EXPECT_EQ(receiver.notices.back().body.toStdString(), c.body) << c.name;
      EXPECT_FALSE(fs::exists(secret)) << c.name;
      EXPECT_FALSE(fs::exists(plain)) << c.name;
      std::string out = watcher.readAllStandardOutput().toStdString();
      if (c.fileOpen) {
        const std::string done =
            "quillmere-engine watch-lock: locked, its files are closed: " + secret.string() + "\n";
        // Tried again (every three seconds) while the file is open: not done yet.
        QTest::qWait(4000);
        out += watcher.readAllStandardOutput().toStdString();
        EXPECT_EQ(out.find(done), std::string::npos) << c.name << ": locked with its file open";
        char buffer[64] = {};
        EXPECT_EQ(::pread(open.fd(), buffer, sizeof buffer, 0), 14) << ErrnoText(errno);
        EXPECT_EQ(std::string(buffer), "private notes\n");
        open = UniqueFd();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
              out += watcher.readAllStandardOutput().toStdString();
              return out.find(done) != std::string::npos;
            },
            15000))
            << c.name << ": " << out;
      }
      EXPECT_TRUE(locked()) << c.name << ": a file's name is still readable";
      SendActiveChanged("org.freedesktop.ScreenSaver", false);
      // Shown and unlocked again with the master key, as the window would.
      EXPECT_EQ(
          asUser([&]() -> std::string {
            ListEngine list(master);
            if (std::string why = list.Change(FolderAction::UnHide, {secret, plain}); !why.empty())
              return why;
            return ReadFile(secret / "notes.txt");
          }),
          "private notes\n")
          << c.name;
    }
    StopWatcher(watcher);
    EXPECT_EQ(watcher.readAllStandardError().toStdString(), "") << "no lock left waiting";
    // Locked for good, so that the disk can go.
    EXPECT_EQ(asUser([&] { return ListEngine(master).Change(FolderAction::Hide, {secret}); }), "");
  }
}

TEST_F(ScreenLockTest, ALockThatCannotHideEverythingSaysWhatItCouldNotHideOnceGivenUp) {
  // A folder whose dot name is taken by a folder with something in it cannot be renamed there.
  // The names are markup a notification server would read: none may reach the notice.
  const fs::path privateFolder = tree / "private";
  // No closing tags: a folder's name holds no '/'.
  const fs::path a = privateFolder / "a <b>bold", b = privateFolder / "b & co",
                 stuck = privateFolder / "stuck <a href=\"x.html\">x",
                 stuck2 = privateFolder / "stuck2 &amp; 'q'";
  const struct {
    std::vector<fs::path> folders;
    int busyPasses;
    bool markup;  // the server announces body-markup
    std::string body;
  } cases[] = {
      {{a, stuck},
       0,
       false,
       "Quillmere hid 1 folder when the screen locked.\n1 folder could not be hidden: the system "
       "refused to change it. Open Quillmere to see which."},
      {{a, stuck},
       0,
       true,
       "Quillmere hid 1 folder when the screen locked.\n1 folder could not be hidden: the system "
       "refused to change it. Open Quillmere to see which."},
      {{stuck, stuck2},
       0,
       true,
       "2 folders could not be hidden: the system refused to change them. Open Quillmere to see "
       "which."},
      // Hidden by a retry after busy passes: counted once, in one notice.
      {{a, b}, 2, false, "Quillmere hid 2 folders when the screen locked."},
      // Still busy when the tries are given up.
      {{a},
       1000,
       true,
       "1 folder could not be hidden: the folder list is in use by another Quillmere program. "
       "Open Quillmere to see which."},
  };
  for (const auto& c : cases) {
    fs::remove_all(privateFolder);
    fs::remove(marker);
    std::string folders;
    for (const fs::path& folder : c.folders) {
      fs::create_directories(folder);
      if (folder.filename().string().starts_with("stuck"))
        fs::create_directories(folder.parent_path() / ("." + folder.filename().string()) / "in");
      folders += (folders.empty() ? "" : ":") + folder.string();
    }
    environment.Set("QUILLMERE_PROBE_FOLDERS", folders);
    environment.Set("QUILLMERE_PROBE_BUSY_PASSES", std::to_string(c.busyPasses));
    NotificationReceiver receiver;
    ASSERT_TRUE(receiver.registered());
    if (c.markup) receiver.capabilities << "body-markup";
    QProcess watcher;
    StartWatcher(watcher, {"600"});  // gives up after 0.6 s
    SendActiveChanged("org.freedesktop.ScreenSaver", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.notices.empty(); }, 5000)) << c.body;
    EXPECT_GE(HiddenCount(), 2) << "notified once the tries are over: " << c.body;
    (void)QTest::qWaitFor([&] { return receiver.notices.size() > 1; }, 800);
    ASSERT_EQ(receiver.notices.size(), 1u) << c.body;
    const std::string body = receiver.notices.front().body.toStdString();
    EXPECT_EQ(body, c.markup ? EscapedForNotificationMarkup(c.body) : c.body);
    EXPECT_EQ(receiver.capabilityQuestions, 1);
    for (const fs::path& folder : c.folders)
      EXPECT_EQ(body.find(folder.filename().string()), std::string::npos) << body;
    EXPECT_EQ(body.find(privateFolder.string()), std::string::npos) << body;
    for (const char* markup : {"<", ">", "&", "\"", "href"})
      EXPECT_EQ(body.find(markup), std::string::npos) << markup << " in " << body;
    // The folders are named in the log instead.
    const std::string log = watcher.readAllStandardError().toStdString();
    if (c.busyPasses == 0 && c.body.find("could not") != std::string::npos) {
      EXPECT_NE(log.find(c.folders.back().string()), std::string::npos) << log;
    }
    SendActiveChanged("org.freedesktop.ScreenSaver", false);
    StopWatcher(watcher);
  }
}

TEST_F(ScreenLockTest, TheNoticeCountsWhatWasHiddenAndWhatWasNotAndNamesNoFolder) {
  const struct {
    int hidden;
    HideResult last;
    std::string text;
  } cases[] = {
      {0, {}, ""},
      {1, {}, "Quillmere hid 1 folder when the screen locked."},
      {3, {}, "Quillmere hid 3 folders when the screen locked."},
      {0,
       {0, {"not hidden: the list is busy", "left visible: /home/u/a"}, LeftReason::ListBusy, {}},
       "1 folder could not be hidden: the folder list is in use by another Quillmere program. "
       "Open Quillmere to see which."},
      {2,
       {0,
        {"not hidden: /home/u/a: permission denied", "not hidden: other", "left visible: /home/u/a",
         "left visible: /home/u/b"},
        LeftReason::Refused,
        {}},
       "Quillmere hid 2 folders when the screen locked.\n"
       "2 folders could not be hidden: the system refused to change them. Open Quillmere to see "
       "which."},
      {0,
       {0, {"not hidden: x", "left visible: /home/u/<b>a</b>"}, LeftReason::Refused, {}},
       "1 folder could not be hidden: the system refused to change it. Open Quillmere to see "
       "which."},
      // The list could not be read: no folder is known to be visible.
      {0,
       {0,
        {"the folder list cannot be opened: /home/u/.local denied"},
        LeftReason::ListUnreadable,
        {}},
       "Quillmere could not hide the folders: the folder list could not be read. Open Quillmere "
       "to see why."},
      {0,
       {0, {"hiding failed: /home/u/a"}, LeftReason::Unknown, {}},
       "Quillmere could not hide the folders. Open Quillmere to see why."},
      {0,
       {0, {"left visible: /home/u/a"}, LeftReason::Unknown, {}},
       "1 folder could not be hidden. Open Quillmere to see which."},
  };
  for (const auto& c : cases) EXPECT_EQ(LockNotificationText(c.hidden, c.last), c.text);
}

TEST_F(ScreenLockTest, TheNoticeCountsTheEncryptedFoldersLockedAndThoseStillReadable) {
  const HideResult allHidden;
  const HideResult refused{
      0, {"not hidden: x", "left visible: /home/u/a"}, LeftReason::Refused, {}};
  const struct {
    LockCount count;
    const HideResult& last;
    std::string text;
  } cases[] = {
      // No encrypted folder among them: the words of hiding alone.
      {{2, 0, 0}, allHidden, "Quillmere hid 2 folders when the screen locked."},
      {{0, 0, 0}, allHidden, ""},
      {{3, 2, 0},
       allHidden,
       "Quillmere hid 3 folders and locked 2 encrypted folders when the screen locked."},
      {{1, 1, 0},
       allHidden,
       "Quillmere hid 1 folder and locked 1 encrypted folder when the screen locked."},
      // Hidden with files open: hidden, not yet locked.
      {{2, 0, 1},
       allHidden,
       "Quillmere hid 2 folders when the screen locked.\n"
       "1 encrypted folder stays readable until programs close their files."},
      {{4, 1, 2},
       allHidden,
       "Quillmere hid 4 folders and locked 1 encrypted folder when the screen locked.\n"
       "2 encrypted folders stay readable until programs close their files."},
      // Locked with nothing left to hide (shown by other means while still locked).
      {{0, 1, 0}, allHidden, "Quillmere locked 1 encrypted folder when the screen locked."},
      // What could not be hidden is said last.
      {{1, 1, 1},
       refused,
       "Quillmere hid 1 folder and locked 1 encrypted folder when the screen locked.\n"
       "1 encrypted folder stays readable until programs close their files.\n"
       "1 folder could not be hidden: the system refused to change it. Open Quillmere to see "
       "which."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LockNotificationText(c.count, c.last), c.text)
        << c.count.hidden << " hidden, " << c.count.locked << " locked, " << c.count.lockPending
        << " pending";
    if (c.count.locked == 0 && c.count.lockPending == 0) {
      EXPECT_EQ(LockNotificationText(c.count.hidden, c.last), c.text);
    }
  }
}

TEST_F(ScreenLockTest, MarkupIsEscapedSoTheServerShowsTheTextAsWritten) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain words. Open Quillmere.", "plain words. Open Quillmere."},
      {"<b>a</b> & <a href=\"x\">'y'</a>",
       "&lt;b&gt;a&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;&#39;y&#39;&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedForNotificationMarkup(c.text), c.escaped);
}

TEST_F(ScreenLockTest, WatchLockClaimIsExclusiveAndStoppingNoWatcherIsDone) {
  WatchLockInstance stopped = Instance();
  EXPECT_TRUE(stopped.Stop(100));
  EXPECT_EQ(stopped.RunningPid(), std::nullopt);

  // A pid file left behind by a watcher that died holds no lock.
  WriteFile(Instance().LockFile(), "999999\n", 0600);
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);

  WatchLockInstance mine = Instance(), other = Instance();
  ASSERT_EQ(mine.TryClaim().value(), WatchLockInstance::Claim::Mine);
  EXPECT_EQ(other.TryClaim().value(), WatchLockInstance::Claim::Taken);
  EXPECT_EQ(other.RunningPid(), ::getpid());
}

TEST_F(ScreenLockTest, TheOptionWritesTheEntryAndStartsAndStopsTheWatcher) {
  // The watcher's path as the entry must carry it: with a space and a '%'.
  const fs::path program = tree / "my apps/100% quillmere-watch-lock";
  fs::create_directories(program.parent_path());
  fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, program);
  const LockAutostart option(XdgFolders::FromEnvironment(), program.string());
  EXPECT_EQ(option.EntryPath(),
            (tree / "config/autostart/org.example.Quillmere-watch-lock.desktop").string());
  EXPECT_FALSE(option.IsOn());

  const Outcome on = option.TurnOn();
  ASSERT_TRUE(on.ok()) << on.reason();
  EXPECT_TRUE(option.IsOn());
  const std::string entry = ReadFile(option.EntryPath());
  EXPECT_NE(
      entry.find("\nExec=\"" + (tree / "my apps/100%% quillmere-watch-lock").string() + "\"\n"),
      std::string::npos)
      << entry;
  EXPECT_EQ(ModeOf(option.EntryPath()), 0644u);
  // desktop-file-validate (desktop-file-utils) is the reference for the entry's syntax.
  EXPECT_EQ(
      QProcess::execute("desktop-file-validate", {QString::fromStdString(option.EntryPath())}), 0)
      << entry;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Instance().RunningPid().has_value(); }, 5000));
  const pid_t watcher = *Instance().RunningPid();
  // Started detached: never a child of the program that turned the option on, so no process
  // is left for it to reap when the watcher ends.
  EXPECT_EQ(::waitpid(watcher, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Turning it on again leaves the one watcher running.
  const Outcome again = option.TurnOn();
  ASSERT_TRUE(again.ok()) << again.reason();
  QTest::qWait(300);
  EXPECT_EQ(Instance().RunningPid(), watcher);

  const Outcome off = option.TurnOff();
  ASSERT_TRUE(off.ok()) << off.reason();
  EXPECT_FALSE(option.IsOn());
  EXPECT_FALSE(fs::exists(option.EntryPath()));
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);
  const Outcome offAgain = option.TurnOff();
  EXPECT_TRUE(offAgain.ok()) << "off twice is still off: " << offAgain.reason();
}

}  // namespace
}  // namespace quillmere::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

#include "ScreenLockTest.moc"
