// The busy-folder scan against real child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BusyFolderScan.h"
#include "DesktopTestSupport.h"
#include "Unprivileged.h"

namespace quillmere::test {
namespace {

// A child process that sets itself up, reports whether that worked, and waits to be killed.
class Child {
 public:
  Child(const char* name, const std::function<bool()>& setUp) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_NAME, name);
      const char ok = setUp() ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    ready_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class BusyFolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder / "deep/notes.txt", "notes");
    WriteFile(folder / "lib.bin", std::string(8192, 'x'));
    WriteFile(tree / "Private2/other.txt", "other");
    fs::create_directories(folder / "deep/er");
  }

  TempTree tree;
  const fs::path folder = tree / "Private";
};

TEST_F(BusyFolderScanTest, NamesTheProgramsThatUseTheFolderAndNoOthers) {
  const std::string deep = (folder / "deep/er").string(),
                    notes = (folder / "deep/notes.txt").string(),
                    lib = (folder / "lib.bin").string(), sibling = (tree / "Private2").string(),
                    siblingFile = (tree / "Private2/other.txt").string();
  Child inCwd("busy-cwd", [&] { return ::chdir(deep.c_str()) == 0; });
  Child holdsFile("busy-open", [&] { return ::open(notes.c_str(), O_RDONLY) >= 0; });
  Child mapsFile("busy-map", [&] {
    const int fd = ::open(lib.c_str(), O_RDONLY);
    const bool mapped =
        fd >= 0 && ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
    ::close(fd);
    return mapped && ::chdir("/") == 0;
  });
  Child neither("idle", [] { return ::chdir("/") == 0; });
  Child inSibling("sibling", [&] {
    return ::chdir(sibling.c_str()) == 0 && ::open(siblingFile.c_str(), O_RDONLY) >= 0;
  });
  for (const Child* child : {&inCwd, &holdsFile, &mapsFile, &neither, &inSibling})
    ASSERT_TRUE(child->ready());
  // The scanning process itself is never named.
  const int own = ::open(notes.c_str(), O_RDONLY);

  const std::vector<BusyProcess> busy = BusyFolderScan(folder.string() + "/").Run();
  ::close(own);

  const std::vector<BusyProcess> expected = {
      {inCwd.pid(), "busy-cwd"}, {holdsFile.pid(), "busy-open"}, {mapsFile.pid(), "busy-map"}};
  EXPECT_EQ(busy, expected);
}

// Several folders in one pass: each gets the programs that use it, a program that uses two is
// named for both, a folder nested in another counts for the outer one too, and a sibling whose
// name starts with the same text is not taken for the folder.
TEST_F(BusyFolderScanTest, OnePassForSeveralFoldersGivesEachItsOwnPrograms) {
  const fs::path other = tree / "Other", idle = tree / "Idle";
  WriteFile(other / "memo.txt", "memo");
  WriteFile(idle / "x.txt", "x");
  const std::string deep = (folder / "deep/er").string(), memo = (other / "memo.txt").string(),
                    sibling = (tree / "Private2").string(), lib = (folder / "lib.bin").string();
  Child inDeep("in-deep", [&] { return ::chdir(deep.c_str()) == 0; });
  Child both("both", [&] {
    return ::chdir(sibling.c_str()) == 0 && ::open(memo.c_str(), O_RDONLY) >= 0 &&
           ::open(lib.c_str(), O_RDONLY) >= 0;
  });
  Child mapsLib("maps-lib", [&] {
    const int fd = ::open(lib.c_str(), O_RDONLY);
    const bool mapped =
        fd >= 0 && ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
    ::close(fd);
    return mapped && ::chdir("/") == 0;
  });
  for (const Child* child : {&inDeep, &both, &mapsLib}) ASSERT_TRUE(child->ready());

  const BusyFolderScan scan(std::vector<std::string>{folder.string(), other.string() + "/",
                                                     idle.string(), (folder / "deep").string(),
                                                     (tree / "Missing").string()});
  const std::vector<std::vector<BusyProcess>> each = scan.RunEach();
  ASSERT_EQ(each.size(), 5u);
  EXPECT_EQ(each[0],
            (std::vector<BusyProcess>{
                {inDeep.pid(), "in-deep"}, {both.pid(), "both"}, {mapsLib.pid(), "maps-lib"}}));
  EXPECT_EQ(each[1], (std::vector<BusyProcess>{{both.pid(), "both"}}));
  EXPECT_TRUE(each[2].empty());
  EXPECT_EQ(each[3], (std::vector<BusyProcess>{{inDeep.pid(), "in-deep"}}));
  EXPECT_TRUE(each[4].empty()) << "a folder that is not there is used by nobody";
  // The same pass, taken together: every program once.
  EXPECT_EQ(scan.Run(),
            (std::vector<BusyProcess>{
                {inDeep.pid(), "in-deep"}, {both.pid(), "both"}, {mapsLib.pid(), "maps-lib"}}));
}

// A thread may leave the process's shared working folder (unshare(CLONE_FS)) for one of its
// own: the scan looks at every thread's, also when the first thread works elsewhere.
TEST_F(BusyFolderScanTest, AThreadWorkingInTheFolderMakesItsProgramBusy) {
  const std::string deep = (folder / "deep/er").string(), sibling = (tree / "Private2").string();
  auto threadWorkingIn = [](const std::string& where) {
    return [where] {
      std::promise<bool> moved;
      std::thread([&moved, where] {
        const bool ok = ::unshare(CLONE_FS) == 0 && ::chdir(where.c_str()) == 0;
        moved.set_value(ok);
        for (;;) ::pause();
      }).detach();
      return moved.get_future().get() && ::chdir("/") == 0;
    };
  };
  Child inThread("busy-thread", threadWorkingIn(deep));
  Child elsewhere("thread-sibling", threadWorkingIn(sibling));
  ASSERT_TRUE(inThread.ready());
  ASSERT_TRUE(elsewhere.ready());
  const std::string cwd = fs::read_symlink("/proc/" + std::to_string(inThread.pid()) + "/cwd");
  ASSERT_EQ(cwd, "/") << "the process's own working folder is elsewhere";

  const std::vector<BusyProcess> expected = {{inThread.pid(), "busy-thread"}};
  EXPECT_EQ(BusyFolderScan(folder.string()).Run(), expected);
}

// As an ordinary user, whose view of /proc is narrower than root's: a thread's own working
// folder is still found, and a program that forbids being inspected (not dumpable) is not seen,
// which the help page names as a limit.
TEST_F(BusyFolderScanTest, AsAnOrdinaryUserThreadsAreFoundAndNonDumpableProgramsAreNot) {
  ::chmod(tree.root().c_str(), 0755);
  for (const fs::path& dir : {folder, folder / "deep", folder / "deep/er"})
    ::chmod(dir.c_str(), 0777);
  const std::string deep = (folder / "deep/er").string(), inside = folder.string();
  const std::string failure = RunUnprivileged([&]() -> std::string {
    // Switching users made this process not dumpable; a program started by the user is.
    if (::prctl(PR_SET_DUMPABLE, 1) != 0) return "cannot be dumpable again";
    Child inThread("busy-thread", [&] {
      std::promise<bool> moved;
      std::thread([&moved, &deep] {
        moved.set_value(::unshare(CLONE_FS) == 0 && ::chdir(deep.c_str()) == 0);
        for (;;) ::pause();
      }).detach();
      return moved.get_future().get() && ::chdir("/") == 0;
    });
    Child hidden("not-dumpable",
                 [&] { return ::prctl(PR_SET_DUMPABLE, 0) == 0 && ::chdir(deep.c_str()) == 0; });
    if (!inThread.ready() || !hidden.ready()) return "a child could not set itself up";
    const std::vector<BusyProcess> busy = BusyFolderScan(inside).Run();
    const std::vector<BusyProcess> expected = {{inThread.pid(), "busy-thread"}};
    if (busy != expected) return "named: " + BusyProcessList(busy);
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST_F(BusyFolderScanTest, ProgramsOfOtherUsersAreNotNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching a child to another user needs root";
  const std::string inside = folder.string();
  ::chmod(tree.root().c_str(), 0755);
  ::chmod(inside.c_str(), 0777);
  Child other("other-user", [&] {
    return ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 &&
           ::chdir(inside.c_str()) == 0;
  });
  Child mine("mine", [&] { return ::chdir(inside.c_str()) == 0; });
  ASSERT_TRUE(other.ready());
  ASSERT_TRUE(mine.ready());

  const std::vector<BusyProcess> expected = {{mine.pid(), "mine"}};
  EXPECT_EQ(BusyFolderScan(inside).Run(), expected);
  // Seen from the other user, only its own program is named.
  const std::vector<BusyProcess> theirs = {{other.pid(), "other-user"}};
  EXPECT_EQ(BusyFolderScan(inside).Run(65534), theirs);
}

TEST(BusyFolderQuestionTest, ListsNamesAndPids) {
  EXPECT_EQ(BusyFolderQuestion({{1234, "bash"}, {5678, "vim"}}, "/home/ann/Private"),
            "These programs are using /home/ann/Private: bash (1234), vim (5678). Hide it anyway?");
}

}  // namespace
}  // namespace quillmere::test
