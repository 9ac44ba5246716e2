// The walk over /proc against real child processes: what they hold open and how, where they
// work, their arguments; one that ends while it is visited; and another user's, which an
// unprivileged walker must not see into.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BusyChild.h"
#include "ProcessFiles.h"
#include "TestFiles.h"
#include "UniqueFd.h"
#include "Unprivileged.h"
#include "WaitUntil.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::BusyChild;
using test::TempTree;
using test::WaitUntil;
using namespace std::chrono_literals;

// What the walk showed of one process.
struct Seen {
  bool visited = false;
  std::string folder;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::optional<unsigned long>>> files;  // target, flags
};

Seen Look(pid_t pid) {
  Seen seen;
  const bool walked = ForEachProcess([&](const ProcessEntry& process) {
    if (process.pid() != pid) return true;
    seen.visited = true;
    seen.folder = process.CurrentFolder();
    seen.arguments = process.CommandLine();
    process.ForEachOpenFile([&](const OpenFile& file) {
      seen.files.emplace_back(file.target(), file.Flags());
      return true;
    });
    return false;
  });
  EXPECT_TRUE(walked) << "/proc could not be read";
  return seen;
}

std::optional<unsigned long> FlagsOf(const Seen& seen, const std::string& target) {
  for (const auto& [file, flags] : seen.files)
    if (file == target) return flags;
  return std::nullopt;
}

bool Holds(const Seen& seen, const std::string& target) {
  for (const auto& file : seen.files)
    if (file.first == target) return true;
  return false;
}

TEST(ProcessFiles, ShowsWhatAChildHoldsOpenAndHowAndWhereItWorks) {
  const TempTree tree;
  const fs::path folder = tree.MakeFolder("busy");
  const std::string notes = folder / "notes.txt";
  const struct {
    BusyChild::Use use;
    const char* what;
    bool holdsNotes;
    unsigned long access;  // of notes.txt, when held
    bool worksInFolder;
  } cases[] = {
      {BusyChild::Use::OpenFile, "open for reading", true, O_RDONLY, false},
      {BusyChild::Use::WritingFile, "open for writing", true, O_WRONLY, false},
      {BusyChild::Use::WorkingFolder, "working in the folder", false, 0, true},
      {BusyChild::Use::Nothing, "using nothing there", false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BusyChild child(folder, c.use);
    const Seen seen = Look(child.pid());
    ASSERT_TRUE(seen.visited);
    EXPECT_EQ(seen.folder == folder.string(), c.worksInFolder) << seen.folder;
    EXPECT_FALSE(seen.folder.empty());
    ASSERT_EQ(Holds(seen, notes), c.holdsNotes);
    if (c.holdsNotes) {
      const std::optional<unsigned long> flags = FlagsOf(seen, notes);
      ASSERT_TRUE(flags.has_value());
      EXPECT_EQ(*flags & O_ACCMODE, c.access);
      EXPECT_EQ((*flags & O_APPEND) != 0, c.use == BusyChild::Use::WritingFile);
    }
  }
}

// A shell that waits on a pipe, with arguments that have a space and an empty one among them.
TEST(ProcessFiles, GivesTheArgumentsOfAProgramAsItGotThem) {
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  UniqueFd reading(input[0]);
  UniqueFd writing(input[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, reading.fd(), 0);
  std::vector<std::string> arguments = {"sh", "-c", "read line", "name", "two words", "", "end"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t shell = 0;
  ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  reading.reset();

  // Until the spawned child has become the shell.
  Seen seen;
  WaitUntil([&] { return (seen = Look(shell)).arguments == arguments; }, 5s);
  writing.reset();  // the shell's read ends, and so does the shell
  ::waitpid(shell, nullptr, 0);
  ASSERT_TRUE(seen.visited);
  EXPECT_EQ(seen.arguments, arguments);
}

TEST(ProcessFiles, AProcessThatEndsWhileVisitedYieldsNothingMoreAndTheWalkGoesOn) {
  const TempTree tree;
  const fs::path folder = tree.MakeFolder("busy");
  const std::string notes = folder / "notes.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0 || ::open(notes.c_str(), O_WRONLY) < 0) ::_exit(1);
    for (;;) ::pause();
  }
  WaitUntil([&] { return Holds(Look(child), notes); }, 5s);

  bool sawChild = false;
  bool sawSelf = false;
  bool ended = false;
  std::optional<unsigned long> flagsAfterEnd;
  std::string folderAfterEnd = "unset";
  std::size_t argumentsAfterEnd = 1;
  std::size_t filesAfterEnd = 0;
  const bool walked = ForEachProcess([&](const ProcessEntry& process) {
    sawSelf = sawSelf || process.pid() == ::getpid();
    if (process.pid() != child) return true;
    sawChild = true;
    process.ForEachOpenFile([&](const OpenFile& file) {
      if (file.target() != notes) return true;
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      ended = true;
      flagsAfterEnd = file.Flags();
      return false;
    });
    folderAfterEnd = process.CurrentFolder();
    argumentsAfterEnd = process.CommandLine().size();
    process.ForEachOpenFile([&](const OpenFile&) {
      ++filesAfterEnd;
      return true;
    });
    return true;
  });
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_TRUE(walked);
  ASSERT_TRUE(sawChild);
  ASSERT_TRUE(ended) << "the child's open file was not seen";
  EXPECT_TRUE(sawSelf);
  EXPECT_EQ(flagsAfterEnd, std::nullopt);
  EXPECT_EQ(folderAfterEnd, "");
  EXPECT_EQ(argumentsAfterEnd, 0u);
  EXPECT_EQ(filesAfterEnd, 0u);
}

// Root's child holds a file open and works in a folder; a walker running as another user sees
// neither, yet sees what it holds open itself.
TEST(ProcessFiles, AnUnprivilegedWalkerDoesNotSeeIntoAnotherUsersProcess) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: the other user's process is made by switching users";
  const TempTree tree;
  ::chmod(tree.root().c_str(), 0755);
  const fs::path secret = tree.MakeFolder("secret", 0755);
  const fs::path mine = tree.MakeFolder("mine", 0755);
  ::chmod((mine / "notes.txt").c_str(), 0644);
  const std::string secretNotes = secret / "notes.txt";
  const std::string myNotes = mine / "notes.txt";
  const BusyChild holder(secret, BusyChild::Use::OpenFile);
  const BusyChild worker(secret, BusyChild::Use::WorkingFolder);
  ASSERT_TRUE(Holds(Look(holder.pid()), secretNotes)) << "root itself should see the open file";

  const std::string found = RunUnprivileged([&]() -> std::string {
    const UniqueFd own(::open(myNotes.c_str(), O_RDONLY | O_CLOEXEC));
    if (!own) return "could not open a file of its own";
    std::string wrong;
    bool sawOwn = false;
    ForEachProcess([&](const ProcessEntry& process) {
      const std::string folder = process.CurrentFolder();
      if (folder.rfind(secret.string(), 0) == 0)
        wrong += "saw where process " + std::to_string(process.pid()) + " works; ";
      process.ForEachOpenFile([&](const OpenFile& file) {
        if (file.target() == secretNotes)
          wrong += "saw what process " + std::to_string(process.pid()) + " holds open; ";
        if (file.target() == myNotes && process.pid() == ::getpid())
          sawOwn = file.Flags().has_value();
        return true;
      });
      return true;
    });
    if (!sawOwn) wrong += "did not see its own open file and its flags";
    return wrong;
  });
  EXPECT_EQ(found, "");
}

}  // namespace
}  // namespace quillmere
