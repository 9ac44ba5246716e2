// SQLite's own locks on the list's shared index, seen from outside through /proc/locks, and a
// long-lived store beside the real tool making thousands of changes in processes of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineStore.h"
#include "EngineTestSupport.h"
#include "StoreIntegrity.h"
#include "ToolRunner.h"

namespace quillmere::test {
namespace {

// Where the tool keeps the desktop program's list under a ToolRunner root.
const char* const kToolStoreId = "quillmere-desktop";
fs::path StoreFolderOf(const fs::path& root) {
  return root / "data" / "quillmere" / "engine";
}
fs::path IndexOf(const fs::path& root) {
  return StoreFolderOf(root) / (std::string(kToolStoreId) + ".sqlite-shm");
}

// The byte of the index that every process using it holds a shared lock on (SQLite's "dead
// man switch"): a process that can lock it exclusively takes itself for the only user and
// starts the index afresh.
constexpr long kInUseByte = 128;

// Whether /proc/locks shows a granted POSIX lock of process pid on file covering byte; empty
// when it does, else what it shows of the file.
std::string MissingLock(pid_t pid, const fs::path& file, long byte) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return file.string() + " is missing";
  char inode[64];
  std::snprintf(inode, sizeof inode, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line, seen;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, owner, where, start, end;
    fields >> number >> kind;
    if (kind == "->") continue;  // waiting, not granted
    fields >> advisory >> access >> owner >> where >> start >> end;
    if (where != inode) continue;
    seen += line + "\n";
    if (kind == "POSIX" && owner == std::to_string(pid) && std::stol(start) <= byte &&
        (end == "EOF" || std::stol(end) >= byte))
      return {};
  }
  return "no lock of process " + std::to_string(pid) + " on " + file.string() + " (" + inode +
         ") at byte " + std::to_string(byte) + "; its locks:\n" + seen;
}

bool ProcLocksReadable() {
  std::ifstream locks("/proc/locks");
  return locks.good();
}

// A store open in this process keeps SQLite's lock on the index while it is open: right after
// opening, and after a write large enough that SQLite maps more of the index.
TEST(StoreLocksTest, AnOpenStoreHoldsSqlitesLockOnItsIndex) {
  if (!ProcLocksReadable()) GTEST_SKIP() << "/proc/locks cannot be read here";
  TempTree tree;
  const ToolRunner tool(tree.root());
  const fs::path folder = tree.MakeFolder("folders/first");
  ASSERT_EQ(tool.Run({"add", folder.string()}).status, 0);

  EngineStore store(StoreFolderOf(tree.root()), kToolStoreId);
  const fs::path index = IndexOf(tree.root());
  EXPECT_EQ(MissingLock(::getpid(), index, kInUseByte), "") << "after opening";
  ASSERT_EQ(store.LoadItems().size(), 1u);
  EXPECT_EQ(MissingLock(::getpid(), index, kInUseByte), "") << "after reading";

  // One transaction of some 4,500 pages: more than the first 32 KiB of the index can count.
  const auto firstIndexSize = fs::file_size(index);
  StoredItem big;
  big.path = "/" + std::string(6 << 20, 'p');
  big.realPath = big.path;
  store.InsertItem(big);
  ASSERT_GT(fs::file_size(index), firstIndexSize) << "the index did not grow";
  EXPECT_EQ(MissingLock(::getpid(), index, kInUseByte), "") << "after the index grew";
  ASSERT_EQ(store.LoadItems().size(), 2u);
  EXPECT_EQ(MissingLock(::getpid(), index, kInUseByte), "") << "after reading again";
}

// What the reading process saw at the end: one line per item, "path\tstate\tplaced", then the
// count of readings and of failed ones.
struct ReaderResult {
  std::string items;
  long readings = 0, failures = 0;
};

// A process holding the store open and reading the list again after every change, as the
// window does, until told to stop; then it writes what it saw to a file and waits to be let go,
// so that its locks can be looked at while it still holds the store.
class ListReader {
 public:
  ListReader(const fs::path& storeFolder, const fs::path& resultFile) : result_(resultFile) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::_exit(Run(storeFolder, resultFile, toChild[0], fromChild[1]));
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
  }
  ~ListReader() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  pid_t pid() const { return pid_; }
  // True once the store is open and the list read.
  bool WaitReady() const { return Receive() == 'r'; }
  // Asks for the last reading; true once it is written.
  bool Stop() const { return Send('s') && Receive() == 'd'; }
  // How the process ended ("exit 0", "signal 7", ...); empty while it runs.
  std::string Ended() {
    int status = 0;
    if (!waited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      waited_ = true;
      ended_ = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit " + std::to_string(WEXITSTATUS(status));
    }
    return ended_;
  }
  // Lets the process go; how it ended.
  std::string Release() {
    Send('x');
    while (Ended().empty()) ::usleep(1000);
    return ended_;
  }
  ReaderResult Result() const {
    ReaderResult result;
    std::ifstream in(result_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("readings ", 0) == 0) {
        std::istringstream(line.substr(9)) >> result.readings >> result.failures;
      } else {
        result.items += line + "\n";
      }
    }
    return result;
  }

 private:
  bool Send(char c) const { return ::write(toChild_, &c, 1) == 1; }
  char Receive() const {
    char c = 0;
    return ::read(fromChild_, &c, 1) == 1 ? c : 0;
  }

  static int Run(const fs::path& storeFolder, const fs::path& resultFile, int in, int out) {
    try {
      EngineStore store(storeFolder, kToolStoreId);
      std::vector<StoredItem> items = store.LoadItems();
      long readings = 0, failures = 0;
      char c = 'r';
      if (::write(out, &c, 1) != 1) return 3;
      pollfd stop{in, POLLIN, 0};
      while (::poll(&stop, 1, 0) == 0) {
        try {
          if (store.ChangedElsewhere(true)) store.ReloadItems(items);
          ++readings;
        } catch (const StoreError&) {
          ++failures;
        }
      }
      if (::read(in, &c, 1) != 1) return 4;
      items = store.LoadItems();
      std::ofstream result(resultFile);
      for (const StoredItem& item : items)
        result << item.path << "\t" << item.state << "\t" << item.placed << "\n";
      result << "readings " << readings << " " << failures << "\n";
      result.close();
      c = 'd';
      if (::write(out, &c, 1) != 1) return 5;
      return ::read(in, &c, 1) == 1 ? 0 : 6;
    } catch (const std::exception&) {
      return 2;
    }
  }

  fs::path result_;
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  bool waited_ = false;
  std::string ended_;
  // A reader that died must fail the test, not end it by SIGPIPE.
  struct IgnoreSigpipe {
    IgnoreSigpipe() : before(::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoreSigpipe() { ::signal(SIGPIPE, before); }
    sighandler_t before;
  } ignoreSigpipe_;
};

// A long-lived store reads the list over and over while the real tool, in a process of its
// own for each command, makes 3,000 changes: every process that comes sees the index in use,
// so none starts it afresh under the reader. The reader never dies, every reading works, the
// list stays sound and ends as the tool left it, and the reader still holds its lock.
TEST(StoreLocksTest, ALongLivedStoreReadsBesideThousandsOfToolChanges) {
  TempTree tree;
  const ToolRunner tool(tree.root());
  std::vector<fs::path> folders;
  for (int i = 0; i < 4; ++i)
    folders.push_back(tree.MakeFolder("folders/folder" + std::to_string(i)));
  int changes = 0;
  const auto run = [&](const std::vector<std::string>& command, int made) {
    const ToolRun result = tool.Run(command);
    changes += made;
    return result.status == 0 ? std::string() : command[0] + ": " + result.err;
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run({"add", folders[i].string()}, 1), "");

  // Forked before this process uses SQLite on the list, so that it carries no state across.
  ListReader reader(StoreFolderOf(tree.root()), tree / "reader.txt");
  ASSERT_GT(reader.pid(), 0);
  ASSERT_TRUE(reader.WaitReady()) << "the reader could not open the list: " << reader.Release();

  constexpr int kRounds = 499;  // hide-all and unhide-all of three folders: six changes
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(reader.Ended(), "") << "the reader died at round " << round;
    ASSERT_EQ(run({"hide-all"}, 3), "") << "round " << round;
    ASSERT_EQ(run({"unhide-all"}, 3), "") << "round " << round;
  }
  ASSERT_EQ(run({"hide", folders[1].string()}, 1), "");
  ASSERT_EQ(run({"forget", folders[2].string()}, 1), "");
  ASSERT_EQ(run({"add", folders[3].string()}, 1), "");
  EXPECT_EQ(changes, 3000);

  ASSERT_TRUE(reader.Stop()) << "the reader died: " << reader.Release();
  EXPECT_EQ(MissingLock(reader.pid(), IndexOf(tree.root()), kInUseByte), "");
  EXPECT_EQ(reader.Release(), "exit 0");
  const ReaderResult seen = reader.Result();
  EXPECT_EQ(seen.items, folders[0].string() + "\t0\t0\n" + folders[1].string() + "\t1\t1\n" +
                            folders[3].string() + "\t0\t0\n");
  EXPECT_GT(seen.readings, 0);
  EXPECT_EQ(seen.failures, 0);

  const ToolRun list = tool.Run({"list"});
  EXPECT_EQ(list.out, "0\tVisible\t" + folders[0].string() + "\n1\tHidden\t" + folders[1].string() +
                          "\n2\tVisible\t" + folders[3].string() + "\n");
  EXPECT_EQ(IntegrityOf(StoreFolderOf(tree.root()) / (std::string(kToolStoreId) + ".sqlite")),
            "ok");
}

}  // namespace
}  // namespace quillmere::test
