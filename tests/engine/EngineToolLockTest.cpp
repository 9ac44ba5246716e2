// quillmere-engine watch-lock on a private session bus (the test runs under dbus-run-session):
// the screensaver's lock signal, sent with dbus-send, hides every listed visible folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <QtCore/qtestsupport_core.h>

#include "BusyChild.h"
#include "DesktopTestSupport.h"
#include "ToolRunner.h"
#include "WatchLockInstance.h"

namespace quillmere::test {
namespace {

using Clock = std::chrono::steady_clock;

// As a screensaver announces that the screen locked or unlocked; no one owns its bus name here.
void SendActiveChanged(const std::string& argument) {
  ASSERT_EQ(std::system(("dbus-send --session --type=signal /org/freedesktop/ScreenSaver "
                         "org.freedesktop.ScreenSaver.ActiveChanged " +
                         argument)
                            .c_str()),
            0)
      << argument;
}
void SendLock() {
  SendActiveChanged("boolean:true");
}
void SendUnlock() {
  SendActiveChanged("boolean:false");
}

bool Running(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, WNOHANG) == 0;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class EngineToolLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    fs::create_directories(tree / "runtime");
    ::chmod((tree / "runtime").c_str(), 0700);
  }
  void TearDown() override { Instance().Stop(3000); }

  // The watcher's lock file, as the tool finds it in its environment.
  WatchLockInstance Instance() const {
    XdgFolders folders;
    folders.home = (tree / "home").string();
    folders.dataHome = (tree / "data").string();
    folders.runtimeDir = (tree / "runtime").string();
    return WatchLockInstance(WatchLockInstance::DefaultLockFile(folders));
  }
  fs::path MakeFolder(const std::string& name) const {
    const fs::path folder = tree / "home" / name;
    WriteFile(folder / "notes.txt", "private notes\n");
    EXPECT_EQ(tool.Run({"add", folder.string()}).status, 0) << folder;
    return folder;
  }

  TempTree tree;
  ToolRunner tool{tree.root()};
};

TEST_F(EngineToolLockTest, ALockHidesEveryVisibleListedFolderEvenInUse) {
  const fs::path one = MakeFolder("one"), busy = MakeFolder("busy"), hidden = MakeFolder("hidden");
  ASSERT_EQ(tool.Run({"hide", hidden.string()}).status, 0);
  const BusyChild child(busy, BusyChild::Use::WorkingFolder);

  const pid_t watcher = tool.Start({"watch-lock"}, "watcher");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Instance().RunningPid() == watcher; }, 5000))
      << tool.Finish(watcher, 0).err;

  // Nobody is at the screen to close programs: the folder in use is hidden too.
  const auto sent = Clock::now();
  SendLock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(one) && !fs::exists(busy); }, 5000));
  EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(tool.OutputSoFar("watcher")) == 1; }, 5000));
  EXPECT_EQ(tool.OutputSoFar("watcher"),
            "Removed 0 thumbnails and 0 recent-file entries of 2 folders\n");

  // A second watcher ends at once and names the running one.
  const ToolRun second = tool.Finish(tool.Start({"watch-lock"}, "second"), 2000);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "quillmere-engine watch-lock: already running (pid " + std::to_string(watcher) + ")\n");

  // Each lock reads the list afresh: a folder added and one shown since are hidden.
  const fs::path added = MakeFolder("added");
  ASSERT_EQ(tool.Run({"unhide", one.string()}).status, 0);
  SendUnlock();
  SendLock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(one) && !fs::exists(added); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(tool.OutputSoFar("watcher")) == 2; }, 5000));

  EXPECT_TRUE(Instance().Stop(3000));
  const ToolRun ended = tool.Finish(watcher, 3000);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(ended.out,
            "Removed 0 thumbnails and 0 recent-file entries of 2 folders\n"
            "Removed 0 thumbnails and 0 recent-file entries of 2 folders\n");
  EXPECT_EQ(tool.Run({"list"}).out, "0\tHidden\t" + one.string() + "\n1\tHidden\t" + busy.string() +
                                        "\n2\tHidden\t" + hidden.string() + "\n3\tHidden\t" +
                                        added.string() + "\n");
}

TEST_F(EngineToolLockTest, MalformedSignalsLeaveTheWatcherAliveAndALaterLockStillHides) {
  const fs::path folder = MakeFolder("private");
  const pid_t watcher = tool.Start({"watch-lock"}, "watcher");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Instance().RunningPid() == watcher; }, 5000))
      << tool.Finish(watcher, 0).err;

  // Anyone on the session bus can send these; none is a lock, none may end the watcher.
  const char* malformed[] = {
      "dbus-send --session --type=signal /x org.freedesktop.ScreenSaver.ActiveChanged "
      "array:boolean:true",
      "dbus-send --session --type=signal /x org.freedesktop.ScreenSaver.ActiveChanged",
      "dbus-send --session --type=signal /x org.freedesktop.ScreenSaver.ActiveChanged "
      "string:true",
      "dbus-send --session --type=signal /x org.gnome.ScreenSaver.ActiveChanged int32:1",
      "dbus-send --session --type=signal /x org.mate.ScreenSaver.ActiveChanged "
      "variant:boolean:true",
      "dbus-send --session --type=signal /x org.cinnamon.ScreenSaver.ActiveChanged "
      "boolean:true string:x",
      "dbus-send --session --type=signal /x org.ukui.ScreenSaver.lock boolean:true",
  };
  for (const char* command : malformed) {
    ASSERT_EQ(std::system(command), 0) << command;
    QTest::qWait(100);
    ASSERT_TRUE(Running(watcher)) << command;
    EXPECT_TRUE(fs::exists(folder)) << "not a lock: " << command;
  }
  // Signals are taken in order: a watcher that hides now has lived through all of them.
  SendLock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(folder); }, 5000));
  EXPECT_TRUE(Running(watcher));
  EXPECT_EQ(tool.Run({"list"}).out, "0\tHidden\t" + folder.string() + "\n");
}

TEST_F(EngineToolLockTest, ALockWhileTheListIsBusyHidesOnceTheListIsFree) {
  const fs::path folder = MakeFolder("private");
  const pid_t watcher = tool.Start({"watch-lock"}, "watcher");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Instance().RunningPid() == watcher; }, 5000))
      << tool.Finish(watcher, 0).err;

  // Another Quillmere program holds the list for three seconds, longer than one attempt
  // waits. It exits 0 when the folder was still visible when it let go.
  const fs::path storeLock = tree / "data/quillmere/engine/quillmere-desktop.lock";
  ASSERT_TRUE(fs::exists(storeLock));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(storeLock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    (void)!::write(ready[1], "x", 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::_exit(fs::exists(folder) ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  SendLock();
  int held = -1;
  ASSERT_EQ(::waitpid(holder, &held, 0), holder);
  EXPECT_TRUE(WIFEXITED(held) && WEXITSTATUS(held) == 0) << "hidden while the list was held";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(folder); }, 5000)) << "tried again";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(tool.OutputSoFar("watcher")) == 1; }, 5000));

  EXPECT_TRUE(Instance().Stop(3000));
  const ToolRun ended = tool.Finish(watcher, 3000);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out,
            "Removed 0 thumbnails and 0 recent-file entries of " + folder.string() + "\n");
  EXPECT_EQ(ended.err, "") << "nothing was left visible";
  EXPECT_EQ(tool.Run({"list"}).out, "0\tHidden\t" + folder.string() + "\n");
}

TEST_F(EngineToolLockTest, AWatcherWhoseToolWasRemovedEndsAtTheNextLockAndHidesNothing) {
  const fs::path folder = MakeFolder("private");
  // A portable copy of the programs, started as an older version's autostart entry starts it:
  // the tool's command goes on as the watcher beside it.
  const fs::path toolCopy = tree / "portable/quillmere-engine";
  const fs::path copy = tree / "portable/quillmere-watch-lock";
  fs::create_directories(copy.parent_path());
  fs::copy_file(QUILLMERE_ENGINE_TOOL, toolCopy);
  fs::copy_file(QUILLMERE_WATCH_LOCK, copy);
  const fs::path out = tree / "copy.out";
  const pid_t watcher = ::fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    ::setenv("HOME", (tree / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tree / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tree / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tree / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tree / "runtime").c_str(), 1);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(outFd, 1);
    ::execl(toolCopy.c_str(), toolCopy.c_str(), "watch-lock", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return Instance().RunningPid() == watcher; }, 5000));

  ASSERT_TRUE(fs::remove(toolCopy));
  ASSERT_TRUE(fs::remove(copy));
  SendLock();
  int status = -1;
  bool ended = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ended = ended || ::waitpid(watcher, &status, WNOHANG) == watcher; }, 3000))
      << "still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(out),
            "quillmere-engine watch-lock: ending, its program " + copy.string() + " was removed\n");
  EXPECT_TRUE(fs::exists(folder)) << "nothing hidden once the program is gone";
  EXPECT_EQ(tool.Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n");
}

// A tool copied without the watcher beside it says so and watches nothing.
TEST_F(EngineToolLockTest, WatchLockWithoutTheWatcherProgramSaysWhyAndEnds) {
  const fs::path toolCopy = tree / "alone/quillmere-engine";
  fs::create_directories(toolCopy.parent_path());
  fs::copy_file(QUILLMERE_ENGINE_TOOL, toolCopy);
  const ToolRunner alone(tree.root(), toolCopy.string());
  const ToolRun run = alone.Run({"watch-lock"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quillmere-engine: cannot start " + (tree / "alone").string() +
                         "/quillmere-watch-lock: No such file or directory\n");
  EXPECT_EQ(Instance().RunningPid(), std::nullopt);
}

}  // namespace
}  // namespace quillmere::test
