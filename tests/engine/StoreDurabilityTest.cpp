// The store when its file cannot be written, and on a nearly full disk, through the real tool
// and the real engine on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EngineStore.h"
#include "EngineTestSupport.h"
#include "SmallExt4.h"
#include "StoreIntegrity.h"
#include "ToolRunner.h"
#include "Unprivileged.h"

namespace quillmere::test {
namespace {

// Where the tool keeps the desktop program's list under a ToolRunner root.
fs::path StoreFolderOf(const fs::path& root) {
  return root / "data" / "quillmere" / "engine";
}
fs::path StoreOf(const fs::path& root) {
  return StoreFolderOf(root) / "quillmere-desktop.sqlite";
}

// "absent" or the permission bits in octal.
std::string ModeText(const fs::path& path) {
  const mode_t mode = ModeOf(path);
  if (mode == static_cast<mode_t>(-1)) return "absent";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

std::string Companions(const fs::path& store) {
  return "-wal " + ModeText(store.string() + "-wal") + ", -shm " +
         ModeText(store.string() + "-shm");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How many of this process's descriptors are open on files in folder.
int DescriptorsInto(const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

// A store gives back every descriptor and mapping it holds when it goes, and so does one that
// fails half-way through opening: at its lock file, at its database file, or at its schema
// with the database open. A list that is refused is left as it is.
TEST(StoreDurabilityTest, AStoreLeavesNothingOpenWhenItClosesOrFailsToOpen) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> prepare;  // what the folder holds before
    bool opens;
  };
  const std::string id = "quillmere-test";
  const std::vector<Case> cases = {
      {"new list", [](const fs::path&) {}, true},
      {"list made before", [&](const fs::path& folder) { EngineStore made(folder, id); }, true},
      {"empty list file",
       [&](const fs::path& folder) { WriteFile(folder / (id + ".sqlite"), "", 0600); }, false},
      {"database of another program",
       [&](const fs::path& folder) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open((folder / (id + ".sqlite")).c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(7);", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       },
       false},
      {"lock file that is a folder",
       [&](const fs::path& folder) { fs::create_directories(folder / (id + ".lock")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const fs::path folder = tree / "store";
    fs::create_directories(folder);
    c.prepare(folder);
    const fs::path list = folder / (id + ".sqlite");
    const bool listThere = fs::exists(list);
    const std::string before = listThere ? ReadFile(list) : std::string();
    if (c.opens) {
      EngineStore store(folder, id);
      EXPECT_GT(DescriptorsInto(folder), 0);
      EXPECT_TRUE(store.LoadItems().empty());
    } else {
      EXPECT_THROW(EngineStore(folder, id), StoreError);
      EXPECT_EQ(fs::exists(list), listThere);
      if (listThere) {
        EXPECT_EQ(ReadFile(list), before);
      }
    }
    EXPECT_EQ(DescriptorsInto(folder), 0);
  }
}

// A store made read-only for its owner: the tool and the engine refuse it, naming the file and
// what to do, write nothing and leave the log files as they are. Once writable again, every
// command works and the log files have the list's own mode, even those an earlier opening
// made read-only.
TEST(StoreDurabilityTest, AReadOnlyStoreIsRefusedUntouchedAndWorksWhenWritableAgain) {
  const std::string problem = RunUnprivileged([]() -> std::string {
    TempTree tree;
    const ToolRunner tool(tree.root());
    const fs::path folder = tree.MakeFolder("home/private");
    const fs::path store = StoreOf(tree.root());
    for (const char* command : {"add", "hide", "unhide"}) {
      const ToolRun run = tool.Run({command, folder.string()});
      if (run.status != 0) return std::string(command) + " failed at the start: " + run.err;
    }
    const auto contentBefore = ReadFile(store);
    const auto folderBefore = Snapshot(folder);
    if (::chmod(store.c_str(), 0400) != 0) return "chmod failed";

    // What an older version left behind: SQLite's quiet read-only opening makes the log files
    // with the read-only mode of the moment.
    const auto leaveReadOnlyLog = [&]() -> std::string {
      sqlite3* db = nullptr;
      sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_exec(db, "SELECT count(*) FROM items", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      if (Companions(store) != "-wal 0400, -shm 0400")
        return "the setup did not leave read-only log files: " + Companions(store);
      return {};
    };

    std::string found;
    auto expect = [&](bool condition, const std::string& what) {
      if (!condition) found += what + "\n";
    };
    for (const bool withLeftovers : {false, true}) {
      const std::string state = withLeftovers ? " (read-only log files)" : " (no log files)";
      if (withLeftovers) {
        if (auto setupProblem = leaveReadOnlyLog(); !setupProblem.empty()) return setupProblem;
      }
      const std::string companionsBefore = Companions(store);

      const ToolRun forget = tool.Run({"forget", folder.string()});
      expect(forget.status == 1, "forget did not refuse" + state + ": " + forget.out);
      expect(!Contains(forget.out, "forgetting"), "forget printed before failing" + state);
      const ToolRun hide = tool.Run({"hide", folder.string()});
      expect(hide.status == 1, "hide did not refuse" + state);
      for (const ToolRun* run : {&forget, &hide}) {
        expect(Contains(run->err, store.string() + " for writing"),
               "the reason does not name the file" + state + ": " + run->err);
        expect(Contains(run->err, "chmod 600 " + store.string()),
               "the reason does not say what to do" + state + ": " + run->err);
      }

      LinuxHidingEngine engine(StoreFolderOf(tree.root()));
      VARIANT_BOOL ok = -1;
      engine.SetCurrentHidingEngine(u"quillmere-desktop", &ok);
      expect(ok == 0, "the engine opened a read-only list" + state);
      expect(
          Contains(engine.LastFailureReason(), store.string() + " for writing"),
          "the engine's reason does not name the file" + state + ": " + engine.LastFailureReason());

      expect(ReadFile(store) == contentBefore, "the list was written" + state);
      expect(Companions(store) == companionsBefore, "the log files changed" + state + ": " +
                                                        companionsBefore + " became " +
                                                        Companions(store));
      expect(Snapshot(folder) == folderBefore, "the folder changed" + state);
    }

    if (::chmod(store.c_str(), 0600) != 0) return "chmod back failed";
    {
      LinuxHidingEngine engine(StoreFolderOf(tree.root()));
      EngineCalls calls{engine};
      if (!calls.Open(u"quillmere-desktop"))
        return found + "the writable list did not open: " + engine.LastFailureReason();
      expect(Companions(store) == "-wal 0600, -shm 0600",
             "the log files kept their mode: " + Companions(store));
      expect(calls.SetState(0, 1), "hide failed: " + engine.LastFailureReason());
      expect(calls.SetState(0, 0), "unhide failed: " + engine.LastFailureReason());
    }
    const ToolRun forget = tool.Run({"forget", folder.string()});
    expect(forget.status == 0 && Contains(forget.out, "forgetting"),
           "forget failed on the writable list: " + forget.err);
    const ToolRun list = tool.Run({"list"});
    expect(list.status == 0 && list.out.empty(), "the list is not empty: " + list.out + list.err);
    expect(Snapshot(folder) == folderBefore, "the folder changed in the end");
    return found;
  });
  EXPECT_EQ(problem, "");
}

// A list that another user owns and lets this one read only: refused with who owns it and what
// to do, and left as it is.
TEST(StoreDurabilityTest, AListOfAnotherUserIsRefusedSayingWhoseItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the list to another user needs root";
  TempTree tree;
  const UnprivilegedUser user = TheUnprivilegedUser();
  ASSERT_EQ(::chown(tree.root().c_str(), user.uid, user.gid), 0);
  const ToolRunner tool(tree.root());
  const fs::path store = StoreOf(tree.root());
  const fs::path folder = tree.MakeFolder("home/private");
  ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(RunUnprivileged([&]() -> std::string {
              const ToolRun run = tool.Run({"add", folder.string()});
              return run.status == 0 ? "" : "add failed: " + run.err;
            }),
            "");
  ASSERT_EQ(::chown(store.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(store.c_str(), 0644), 0);
  const std::string before = ReadFile(store);

  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              const ToolRun run = tool.Run({"list"});
              if (run.status != 1) return "list did not refuse: " + run.out;
              if (!Contains(run.err, store.string() + " for writing") ||
                  !Contains(run.err, "belongs to another user (0)") ||
                  !Contains(run.err, "chown " + std::to_string(user.uid) + " " + store.string()))
                return "unclear reason: " + run.err;
              return {};
            }),
            "");
  EXPECT_EQ(ReadFile(store), before);
  EXPECT_EQ(ModeOf(store), 0644u);
}

// Dotfile managers often make ~/.local/share a link: the list behind it works as any other.
TEST(StoreDurabilityTest, AListInALinkedDataFolderWorks) {
  TempTree tree;
  const fs::path real = tree.MakeFolder("elsewhere/data");
  fs::create_symlink(real, tree.root() / "data");
  const ToolRunner tool(tree.root());
  const fs::path folder = tree.MakeFolder("home/private");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", folder.string()}, {"hide", "0"}, {"unhide", "0"}}) {
    const ToolRun run = tool.Run(args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_regular_file(real / "quillmere" / "engine" / "quillmere-desktop.sqlite"));
  EXPECT_TRUE(fs::is_symlink(tree.root() / "data"));
}

// On a nearly full disk, at every amount of space left from none to a little more than the
// list's shared index needs, each command ends by itself, either done or refused with a reason.
// Afterwards every folder is listed, in place or hidden, the list is sound, and every folder
// comes back whole.
TEST(StoreDurabilityTest, ANearlyFullDiskGivesRefusalsNeverASignalAndLosesNothing) {
  // The small disk holds the tool's data folder, so its list, and the folders; the tool's
  // output files stay off it, where they could not be written.
  TempTree tree;
  const SmallExt4 disk(tree / "disk.img", tree / "data", 4, "-m 0 -I 256");
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const ToolRunner tool(tree.root());
  const fs::path home = disk.root() / "folders";
  constexpr int kLevels = 40;
  std::vector<fs::path> folders;
  for (int i = 0; i <= kLevels; ++i) {
    folders.push_back(home / ("folder" + std::to_string(i)));
    fs::create_directories(folders.back());
    WriteFile(folders.back() / "notes.txt", "notes " + std::to_string(i) + "\n", 0640);
  }
  const fs::path first = folders[0];
  for (const char* command : {"add", "hide", "unhide"})
    ASSERT_EQ(tool.Run({command, first.string()}).status, 0) << command;

  int refusals = 0;
  std::vector<fs::path> listed{first};
  for (int spare = 0; spare < kLevels; ++spare) {
    disk.LeaveSpare(spare);
    const fs::path added = folders[static_cast<std::size_t>(spare) + 1];
    const std::vector<std::vector<std::string>> commands = {{"add", added.string()},
                                                            {"hide", first.string()},
                                                            {"unhide", first.string()},
                                                            {"hide", added.string()},
                                                            {"recover", home.string()}};
    for (const auto& command : commands) {
      const ToolRun run = tool.Run(command);
      const std::string what = command[0] + " with " + std::to_string(spare) + " KiB left";
      ASSERT_NE(run.status, -1) << what << " died by a signal or hung: " << run.err;
      EXPECT_TRUE(run.status == 0 || (run.status == 1 && !run.err.empty()))
          << what << ": status " << run.status << ", " << run.err;
      EXPECT_FALSE(Contains(run.err, "disk I/O error")) << what << ": an unclear reason";
      if (run.status != 0) ++refusals;
      if (run.status == 0 && command[0] == "add") listed.push_back(added);
    }
  }
  EXPECT_GT(refusals, 0) << "the disk was never full enough to refuse anything";

  disk.Free();
  EXPECT_EQ(IntegrityOf(StoreOf(tree.root())), "ok");
  const ToolRun list = tool.Run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  for (const fs::path& folder : listed)
    EXPECT_TRUE(Contains(list.out, "\t" + folder.string() + "\n")) << folder << " is not listed";
  const ToolRun found = tool.Run({"recover", home.string()});
  for (const fs::path& folder : folders) {
    EXPECT_TRUE(fs::exists(folder) || Contains(found.out, folder.string() + "\t"))
        << folder << " is neither in place nor found hidden";
  }
  ASSERT_EQ(tool.Run({"unhide-all"}).status, 0);
  const ToolRun restored = tool.Run({"recover", "--restore", home.string()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(ReadFile(folders[i] / "notes.txt"), "notes " + std::to_string(i) + "\n")
        << folders[i];
  }
  EXPECT_EQ(IntegrityOf(StoreOf(tree.root())), "ok");
}

}  // namespace
}  // namespace quillmere::test
