// Screen-lock watching on a private session bus (the test runs under dbus-run-session):
// signals sent with dbus-send, the real watch loop in a separate process, the autostart entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "DesktopTestSupport.h"
#include "LockAutostart.h"
#include "ScreenLockWatcher.h"
#include "WatchLockInstance.h"

namespace quillmere::test {
namespace {

// Sends a screensaver's ActiveChanged signal on the session bus, as a screensaver would.
void SendActiveChanged(const char* interface, bool active) {
  const QString path = QString("/") + QString(interface).replace('.', '/');
  const int status = QProcess::execute(
      "dbus-send", {"--session", "--type=signal", path, QString(interface) + ".ActiveChanged",
                    active ? "boolean:true" : "boolean:false"});
  ASSERT_EQ(status, 0) << interface;
}

// Runs the event loop until `done` holds or `ms` pass; gives `done`.
template <class Done>
bool WaitFor(Done&& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// Points every XDG folder of this process and its children into a temporary tree.
class ScreenLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    ::setenv("XDG_RUNTIME_DIR", (tree / "runtime").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tree / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tree / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tree / "cache").c_str(), 1);
    ::setenv("QUILLMERE_PROBE_MARKER", marker.c_str(), 1);
    fs::create_directories(tree / "runtime");
    ::chmod((tree / "runtime").c_str(), 0700);
  }
  void TearDown() override { Instance().Stop(3000); }

  static WatchLockInstance Instance() {
    return WatchLockInstance(WatchLockInstance::DefaultLockFile(XdgFolders::FromEnvironment()));
  }
  int HiddenCount() const {
    const std::string text = ReadFile(marker);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  TempTree tree;
  const fs::path marker = tree / "hidden.txt";
};

TEST_F(ScreenLockTest, WatcherReportsALockFromEitherScreensaverOnly) {
  ScreenLockWatcher watcher;
  int locks = 0;
  QObject::connect(&watcher, &ScreenLockWatcher::locked, [&] { ++locks; });
  ASSERT_TRUE(watcher.Start());
  EXPECT_TRUE(watcher.watchesSessionBus());

  const struct {
    const char* interface;
    bool active;
    int locksAfter;
  } steps[] = {
      {"org.freedesktop.ScreenSaver", false, 0},  // unlocking is no lock
      {"org.freedesktop.ScreenSaver", true, 1},  {"org.gnome.ScreenSaver", false, 1},
      {"org.gnome.ScreenSaver", true, 2},        {"org.example.NotAScreenSaver", true, 2},
      {"org.freedesktop.ScreenSaver", true, 3},  // again: every lock counts
  };
  for (const auto& step : steps) {
    SendActiveChanged(step.interface, step.active);
    // A lock arrives within a second; then give a wrong one a moment to arrive too.
    WaitFor([&] { return locks >= step.locksAfter; }, 1000);
    WaitFor([&] { return locks > step.locksAfter; }, 150);
    EXPECT_EQ(locks, step.locksAfter) << step.interface << " " << step.active;
  }
}

TEST_F(ScreenLockTest, OneWatcherPerUserHidesOnLockAndEndsWhenStopped) {
  QProcess first;
  first.start(QUILLMERE_WATCH_LOCK_PROBE, {"watch-lock"});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return Instance().RunningPid() == first.processId(); }, 5000));

  QElapsedTimer clock;
  clock.start();
  SendActiveChanged("org.freedesktop.ScreenSaver", true);
  ASSERT_TRUE(WaitFor([&] { return HiddenCount() == 1; }, 5000));
  EXPECT_LT(clock.elapsed(), 1000);

  QProcess second;
  second.start(QUILLMERE_WATCH_LOCK_PROBE, {"watch-lock"});
  ASSERT_TRUE(second.waitForFinished(2000)) << "a second watcher must end at once";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput().toStdString(),
            "quillmere-engine watch-lock: already running (pid " +
                std::to_string(first.processId()) + ")\n");

  SendActiveChanged("org.gnome.ScreenSaver", true);
  ASSERT_TRUE(WaitFor([&] { return HiddenCount() == 2; }, 5000)) << "only the first one hides";

  EXPECT_TRUE(Instance().Stop(3000));
  ASSERT_TRUE(first.waitForFinished(3000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);
  EXPECT_EQ(HiddenCount(), 2);
}

TEST_F(ScreenLockTest, WatchLockClaimIsExclusiveAndStoppingNoWatcherIsDone) {
  WatchLockInstance stopped = Instance();
  EXPECT_TRUE(stopped.Stop(100));
  EXPECT_EQ(stopped.RunningPid(), std::nullopt);

  // A pid file left behind by a watcher that died holds no lock.
  WriteFile(Instance().lockFile(), "999999\n", 0600);
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);

  WatchLockInstance mine = Instance(), other = Instance();
  ASSERT_EQ(mine.TryClaim(), WatchLockInstance::Claim::kMine);
  EXPECT_EQ(other.TryClaim(), WatchLockInstance::Claim::kTaken);
  EXPECT_EQ(other.RunningPid(), ::getpid());
}

TEST_F(ScreenLockTest, TheOptionWritesTheEntryAndStartsAndStopsTheWatcher) {
  // The engine's path as the entry must carry it: with a space and a '%'.
  const fs::path engine = tree / "my apps/100% quillmere-engine";
  fs::create_directories(engine.parent_path());
  fs::copy_file(QUILLMERE_WATCH_LOCK_PROBE, engine);
  const LockAutostart option(XdgFolders::FromEnvironment(), engine.string());
  EXPECT_EQ(option.EntryPath(),
            (tree / "config/autostart/org.example.Quillmere-watch-lock.desktop").string());
  EXPECT_FALSE(option.IsOn());

  std::string why;
  ASSERT_TRUE(option.TurnOn(&why)) << why;
  EXPECT_TRUE(option.IsOn());
  const std::string entry = ReadFile(option.EntryPath());
  EXPECT_NE(entry.find("\nExec=\"" + (tree / "my apps/100%% quillmere-engine").string() +
                       "\" watch-lock\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(ModeOf(option.EntryPath()), 0644u);
  // desktop-file-validate (desktop-file-utils) is the reference for the entry's syntax.
  EXPECT_EQ(
      QProcess::execute("desktop-file-validate", {QString::fromStdString(option.EntryPath())}), 0)
      << entry;
  ASSERT_TRUE(WaitFor([&] { return Instance().RunningPid().has_value(); }, 5000));
  const pid_t watcher = *Instance().RunningPid();

  // Turning it on again leaves the one watcher running.
  ASSERT_TRUE(option.TurnOn(&why)) << why;
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(Instance().RunningPid(), watcher);

  ASSERT_TRUE(option.TurnOff(&why)) << why;
  EXPECT_FALSE(option.IsOn());
  EXPECT_FALSE(fs::exists(option.EntryPath()));
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);
  EXPECT_TRUE(option.TurnOff(&why)) << "off twice is still off: " << why;
}

}  // namespace
}  // namespace quillmere::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
