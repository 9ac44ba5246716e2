// quillmere-engine watch-lock on a private session bus (the test runs under dbus-run-session):
// the screensaver's lock signal, sent with dbus-send, hides every listed visible folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "BusyChild.h"
#include "DesktopTestSupport.h"
#include "ToolRunner.h"
#include "WatchLockInstance.h"

namespace quillmere::test {
namespace {

using Clock = std::chrono::steady_clock;

// As a screensaver announces that the screen locked; no one owns its bus name here.
void SendLock() {
  ASSERT_EQ(std::system("dbus-send --session --type=signal /org/freedesktop/ScreenSaver "
                        "org.freedesktop.ScreenSaver.ActiveChanged boolean:true"),
            0);
}

template <class Done>
bool WaitFor(Done&& done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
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
  const BusyChild child(busy, BusyChild::Use::kWorkingFolder);

  const pid_t watcher = tool.Start({"watch-lock"}, "watcher");
  ASSERT_TRUE(WaitFor([&] { return Instance().RunningPid() == watcher; }, 5000))
      << tool.Finish(watcher, 0).err;

  // Nobody is at the screen to close programs: the folder in use is hidden too.
  const auto sent = Clock::now();
  SendLock();
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(one) && !fs::exists(busy); }, 5000));
  EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1000));
  ASSERT_TRUE(WaitFor([&] { return Lines(tool.OutputSoFar("watcher")) == 1; }, 5000));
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
  SendLock();
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(one) && !fs::exists(added); }, 5000));
  ASSERT_TRUE(WaitFor([&] { return Lines(tool.OutputSoFar("watcher")) == 2; }, 5000));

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

}  // namespace
}  // namespace quillmere::test
