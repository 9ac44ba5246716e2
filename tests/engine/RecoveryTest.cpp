// Finding and putting back hidden folders from their marks alone, with the store gone. Each
// scenario runs in a forked child on a tree of its own: once as the caller, and once as
// `nobody`, since root reads a folder's attributes whatever its permission bits say.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "ApplicationId.h"
#include "EngineTestSupport.h"
#include "FolderOps.h"
#include "HiddenMark.h"
#include "LinuxHidingEngine.h"
#include "Recovery.h"
#include "SmallExt4.h"

namespace quillmere::test {
namespace {

// Failures collected in the child, reported by the parent.
struct Checks {
  std::string failures;
  std::string skipped;  // why the scenario could not run at all

  bool Expect(bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
    return ok;
  }
};

using Scenario = std::function<void(const TempTree&, Checks&)>;

enum class As { Caller, Nobody };

// Runs scenario in a child process on a fresh tree; "" when every check held.
void RunScenario(As as, const Scenario& scenario) {
  if (as == As::Nobody && ::geteuid() != 0)
    GTEST_SKIP() << "not root, so this process cannot switch to nobody; the run as the caller "
                    "is already unprivileged";
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    if (as == As::Nobody) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::setgroups(0, nullptr) != 0 ||
          ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
          ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
        result = "could not switch to nobody\n";
    }
    if (result.empty()) {
      TempTree tree;
      Checks checks;
      scenario(tree, checks);
      result = checks.skipped.empty() ? checks.failures : "SKIP " + checks.skipped;
    }
    const char* at = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t n = ::write(channel[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario's process died";
  if (result.rfind("SKIP ", 0) == 0) GTEST_SKIP() << result.substr(5);
  EXPECT_EQ(result, "") << (as == As::Nobody ? "as nobody" : "as the caller");
}

struct Stamp {
  mode_t mode = 0;
  std::int64_t ctimeSec = -1;
  std::uint32_t ctimeNsec = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const fs::path& path) {
  struct statx sx {};
  Stamp stamp;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MODE | STATX_CTIME, &sx) == 0)
    stamp =
        Stamp{static_cast<mode_t>(sx.stx_mode & 07777), sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  return stamp;
}

// -1: cannot tell; 0 / 1: whether the folder at path carries a mark.
int Marked(const fs::path& path) {
  const FolderHandle folder(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  bool present = false;
  if (!folder.valid() || HasHiddenMark(folder.fd(), present) != 0) return -1;
  return present ? 1 : 0;
}

bool HasHiddenShape(const std::string& name) {
  return name.size() == 21 && name[0] == '.' &&
         std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The hidden folder in parent; empty when there is none or more than one.
fs::path HiddenIn(const fs::path& parent) {
  std::vector<std::string> names = DotEntries(parent);
  std::erase_if(names, [](const std::string& name) { return !HasHiddenShape(name); });
  return names.size() == 1 ? parent / names[0] : fs::path();
}

// Whether the file system under folder keeps user extended attributes (where it does not,
// hiding works but leaves no mark, and recovery needs the store).
bool KeepsMarks(const fs::path& folder) {
  const fs::path probe = folder / "mark-probe";
  fs::create_directory(probe);
  const FolderHandle handle(::open(probe.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int error = WriteHiddenMark(
      handle.fd(), HiddenMark{.originalPath = "/probe", .storeId = "probe", .mode = 0700});
  fs::remove(probe);
  return error != ENOTSUP && error != EOPNOTSUPP;
}

// Why a folder the engine hid carries no mark: a skip where the file system keeps none.
void NoMark(const TempTree& tree, const fs::path& hidden, Checks& checks) {
  if (KeepsMarks(tree.root()))
    checks.Expect(false, "the engine left " + hidden.string() + " without a mark");
  else
    checks.skipped = "the file system of " + tree.root().string() + " keeps no extended attributes";
}

// Hides folders through the real engine on its own store, then deletes the store. False when
// the engine left a folder without a mark.
bool HideAndLoseTheStore(const TempTree& tree, const std::vector<fs::path>& folders,
                         Checks& checks) {
  {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    if (!checks.Expect(calls.Open(kQuillmereApplicationId), "the engine opens")) return false;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (!checks.Expect(calls.Add(folders[i].string()) && calls.SetState(static_cast<int>(i), 1),
                         "the engine hides " + folders[i].string()))
        return false;
    }
  }
  for (const fs::path& folder : folders) {
    const fs::path hidden = HiddenIn(folder.parent_path());
    if (!checks.Expect(!hidden.empty() && ModeOf(hidden) == 0, "hidden: " + folder.string()))
      return false;
    if (Marked(hidden) != 1) {
      NoMark(tree, hidden, checks);
      return false;
    }
  }
  fs::remove_all(tree / "store");
  return true;
}

std::vector<std::string> OriginalPaths(const RecoveryScan& scan) {
  std::vector<std::string> paths;
  for (const FoundFolder& found : scan.found) paths.push_back(found.mark.originalPath);
  std::sort(paths.begin(), paths.end());
  return paths;
}

void RestoresEveryFolderWithoutTheStore(const TempTree& tree, Checks& checks) {
  const std::vector<fs::path> folders = {tree.MakeFolder("a/one", 0750),
                                         tree.MakeFolder("b/two", 0700),
                                         tree.MakeFolder("three", 0551)};
  std::vector<std::map<std::string, std::string>> before;
  for (const fs::path& folder : folders) before.push_back(Snapshot(folder));
  if (!HideAndLoseTheStore(tree, folders, checks)) return;
  // A folder of the same shape without the mark: not Quillmere's, never to be touched.
  const fs::path decoy = tree / ".0123456789abcdef0123";
  fs::create_directory(decoy);
  ::chmod(decoy.c_str(), 0);
  const Stamp decoyStamp = StampOf(decoy);

  const RecoveryScan scan = FindHiddenFolders({tree.root().string()});
  std::vector<std::string> expected;
  for (const fs::path& folder : folders) expected.push_back(folder.string());
  std::sort(expected.begin(), expected.end());
  checks.Expect(OriginalPaths(scan) == expected, "the search finds the three folders");
  checks.Expect(scan.problems.empty(), "the search meets no problem");
  for (const FoundFolder& found : scan.found) {
    checks.Expect(
        fs::path(found.hiddenPath).parent_path() == fs::path(found.mark.originalPath).parent_path(),
        "found in its own parent: " + found.hiddenPath);
    checks.Expect(ModeOf(found.hiddenPath) == 0, "reading the mark keeps the folder locked");
  }
  checks.Expect(StampOf(decoy) == decoyStamp, "the search leaves the unmarked folder as it was");

  LinuxHidingEngine fresh(tree / "store2");
  EngineCalls calls{fresh};
  checks.Expect(calls.Open(kQuillmereApplicationId), "a fresh store opens");
  for (const FoundFolder& found : scan.found) {
    const RestoreOutcome outcome = RestoreHiddenFolder(found, &fresh);
    checks.Expect(outcome.restore.ok() && outcome.listed && outcome.note.empty(),
                  "restored and listed: " + found.mark.originalPath + " " +
                      outcome.restore.reason() + outcome.note);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    checks.Expect(Snapshot(folders[i]) == before[i],
                  "content and modes back: " + folders[i].string());
    checks.Expect(Marked(folders[i]) == 0, "the mark is gone: " + folders[i].string());
  }
  std::set<std::u16string> listed;
  for (int i = 0; i < calls.Count(); ++i) {
    listed.insert(calls.Path(i));
    checks.Expect(calls.State(i) == 0, "listed Visible");
  }
  std::set<std::u16string> wanted;
  for (const fs::path& folder : folders) wanted.insert(Wide(folder.string()));
  checks.Expect(listed == wanted, "the fresh store lists the three folders");
  checks.Expect(StampOf(decoy) == decoyStamp, "restoring leaves the unmarked folder as it was");
  checks.Expect(FindHiddenFolders({tree.root().string()}).found.empty(), "nothing is left to find");
}

// Each way a restore must be refused, leaving the hidden folder, its mark and the list as they
// were.
struct RefusalCase {
  const char* name;
  std::function<void(const TempTree&)> breakIt;  // after the store is lost
  const char* reasonPart;
};

const RefusalCase kRefusals[] = {
    {"original name taken", [](const TempTree& t) { t.MakeFolder("p/x", 0755); }, "is taken"},
    {"original name taken by a link",
     [](const TempTree& t) { fs::create_directory_symlink(t / "elsewhere", t / "p/x"); },
     "is taken"},
};

void RefusesAndChangesNothing(const TempTree&, Checks& checks) {
  for (const RefusalCase& c : kRefusals) {
    const std::string prefix = std::string(c.name) + ": ";
    const TempTree tree;
    const fs::path folder = tree.MakeFolder("p/x", 0750);
    if (!HideAndLoseTheStore(tree, {folder}, checks)) return;
    c.breakIt(tree);
    const RecoveryScan scan = FindHiddenFolders({tree.root().string()});
    if (!checks.Expect(scan.found.size() == 1, prefix + "found")) continue;
    const fs::path hidden = scan.found[0].hiddenPath;
    const auto taken = fs::exists(folder) ? Snapshot(folder) : decltype(Snapshot(folder)){};
    const Stamp hiddenStamp = StampOf(hidden);

    LinuxHidingEngine fresh(tree / "store2");
    EngineCalls calls{fresh};
    calls.Open(kQuillmereApplicationId);
    const RestoreOutcome outcome = RestoreHiddenFolder(scan.found[0], &fresh);
    checks.Expect(!outcome.restore.ok(), prefix + "refused");
    checks.Expect(outcome.restore.reason().find(c.reasonPart) != std::string::npos,
                  prefix + "reason: " + outcome.restore.reason());
    checks.Expect(StampOf(hidden) == hiddenStamp && Marked(hidden) == 1,
                  prefix + "the hidden folder is as it was, mark and all");
    if (!taken.empty())
      checks.Expect(Snapshot(folder) == taken, prefix + "the folder in the way is untouched");
    checks.Expect(calls.Count() == 0, prefix + "nothing listed");
  }
}

// A store that still lists the folder as hidden keeps it: the engine's unhide is the way.
void RefusesAFolderTheListHasAsHidden(const TempTree& tree, Checks& checks) {
  const fs::path folder = tree.MakeFolder("p/x", 0750);
  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  calls.Open(kQuillmereApplicationId);
  checks.Expect(calls.Add(folder.string()) && calls.SetState(0, 1), "hidden");
  const fs::path hidden = HiddenIn(folder.parent_path());
  if (Marked(hidden) != 1) {
    NoMark(tree, hidden, checks);
    return;
  }
  const RecoveryScan scan = FindHiddenFolders({tree.root().string()});
  if (!checks.Expect(scan.found.size() == 1, "found")) return;
  const RestoreOutcome outcome = RestoreHiddenFolder(scan.found[0], &engine);
  checks.Expect(
      !outcome.restore.ok() && outcome.restore.reason().find("unhide") != std::string::npos,
      "refused, pointing at unhide: " + outcome.restore.reason());
  checks.Expect(ModeOf(hidden) == 0 && calls.State(0) == 1, "still hidden and listed so");
  checks.Expect(calls.SetState(0, 0) && Snapshot(folder).size() > 1, "unhide still works");
}

// The mark's calls on folders whose own bits deny them: the owner lends himself the bit and
// gives the bits back exactly; an unmarked locked folder is not changed at all.
void MarkCallsOnLockedFolders(const TempTree& tree, Checks& checks) {
  const fs::path folder = tree / "f";
  fs::create_directory(folder);
  const HiddenMark mark{.originalPath = "/home/ann/Private\nnotes\t\\x",
                        .storeId = "store-1",
                        .mode = 0750,
                        .originalName = "Private\nnotes\t\\x",
                        .parent = {7, 11},
                        .self = {7, 12}};
  const auto open = [&] {
    return FolderHandle(::open(folder.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  };
  ::chmod(folder.c_str(), 0);
  HiddenMark read;
  const Stamp unmarked = StampOf(folder);
  checks.Expect(ReadHiddenMark(open().fd(), read) == ENODATA, "no mark yet");
  checks.Expect(StampOf(folder) == unmarked, "looking at an unmarked folder changes nothing");

  ::chmod(folder.c_str(), 0500);  // readable, not writable
  checks.Expect(WriteHiddenMark(open().fd(), mark) == 0, "written without write permission");
  checks.Expect(ModeOf(folder) == 0500, "bits back after writing");
  ::chmod(folder.c_str(), 0);
  checks.Expect(ReadHiddenMark(open().fd(), read) == 0, "read without read permission");
  checks.Expect(read.originalPath == mark.originalPath && read.storeId == mark.storeId &&
                    read.mode == mark.mode && read.originalName == mark.originalName &&
                    read.parent == mark.parent && read.self == mark.self,
                "read back as written");
  checks.Expect(ModeOf(folder) == 0, "bits back after reading");
  checks.Expect(RemoveHiddenMark(open().fd()) == 0 && Marked(folder) == 0, "removed");
  checks.Expect(ModeOf(folder) == 0, "bits back after removing");
  checks.Expect(RemoveHiddenMark(open().fd()) == 0, "removing it again is no error");
}

// A folder whose parent was renamed (or renamed and replaced) while hidden comes back in the
// folder it sits in now, under its own name; the folder now at the old parent's path is left.
void RestoresInThePresentParent(const TempTree&, Checks& checks) {
  for (const bool replaced : {false, true}) {
    const std::string prefix = replaced ? "replaced parent: " : "renamed parent: ";
    const TempTree tree;
    const fs::path folder = tree.MakeFolder("p/x", 0750);
    const auto before = Snapshot(folder);
    if (!HideAndLoseTheStore(tree, {folder}, checks)) return;
    fs::rename(tree / "p", tree / "q");
    if (replaced) fs::create_directory(tree / "p");
    const RecoveryScan scan = FindHiddenFolders({tree.root().string()});
    if (!checks.Expect(scan.found.size() == 1, prefix + "found")) continue;
    checks.Expect(scan.found[0].restorePath == (tree / "q/x").string(),
                  prefix + "to be restored at " + scan.found[0].restorePath);
    LinuxHidingEngine fresh(tree / "store2");
    EngineCalls calls{fresh};
    calls.Open(kQuillmereApplicationId);
    const RestoreOutcome outcome = RestoreHiddenFolder(scan.found[0], &fresh);
    checks.Expect(outcome.restore.ok() && outcome.listed && outcome.note.empty(),
                  prefix + "restored: " + outcome.restore.reason() + outcome.note);
    checks.Expect(Snapshot(tree / "q/x") == before, prefix + "content and bits back");
    checks.Expect(
        calls.Count() == 1 && calls.Path(0) == Wide((tree / "q/x").string()) && calls.State(0) == 0,
        prefix + "listed Visible where it is");
    if (replaced) checks.Expect(fs::is_empty(tree / "p"), prefix + "the new folder is left");
  }
}

// A restore cut short between the rename and the giving back of the bits leaves the folder
// under its own name, locked and marked: the next search finds it there and finishes it.
void FinishesARestoreCutShort(const TempTree& tree, Checks& checks) {
  const fs::path folder = tree.MakeFolder("p/x", 0750);
  const auto before = Snapshot(folder);
  if (!HideAndLoseTheStore(tree, {folder}, checks)) return;
  fs::rename(HiddenIn(tree / "p"), folder);
  const RecoveryScan scan = FindHiddenFolders({tree.root().string()});
  if (!checks.Expect(scan.found.size() == 1, "found under its own name")) return;
  checks.Expect(
      scan.found[0].hiddenPath == folder.string() && scan.found[0].restorePath == folder.string(),
      "found at " + scan.found[0].hiddenPath);
  const RestoreOutcome outcome = RestoreHiddenFolder(scan.found[0], nullptr);
  checks.Expect(outcome.restore.ok() && outcome.note.empty(),
                "finished: " + outcome.restore.reason() + outcome.note);
  checks.Expect(Snapshot(folder) == before && Marked(folder) == 0, "bits back, mark gone");
}

// A folder hidden by the version before, whose mark holds only its path, mode and list: found
// and restored after the upgrade.
void RestoresAFolderMarkedByTheFormerVersion(const TempTree& tree, Checks& checks) {
  const fs::path hidden = tree / "p/.0123456789abcdef4567";
  fs::create_directories(hidden);
  WriteFile(hidden / "notes.txt", "private notes\n", 0640);
  const std::string original = (tree / "p/x").string();
  const std::string mark = "quillmere-hidden-mark 1\nmode 750\nstore 4:old1\npath " +
                           std::to_string(original.size()) + ":" + original + "\n";
  if (::setxattr(hidden.c_str(), "user.quillmere.hidden", mark.data(), mark.size(), 0) != 0) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
      checks.skipped =
          "the file system of " + tree.root().string() + " keeps no extended attributes";
    else
      checks.Expect(false, std::string("could not write the old mark: ") + std::strerror(errno));
    return;
  }
  ::chmod(hidden.c_str(), 0);
  const RecoveryScan scan = FindHiddenFolders({tree.root().string()});
  if (!checks.Expect(scan.found.size() == 1 && !scan.found[0].copy, "found, not as a copy")) return;
  checks.Expect(scan.found[0].restorePath == original, "to " + scan.found[0].restorePath);
  const RestoreOutcome outcome = RestoreHiddenFolder(scan.found[0], nullptr);
  checks.Expect(outcome.restore.ok() && outcome.note.empty(),
                "restored: " + outcome.restore.reason() + outcome.note);
  checks.Expect(ModeOf(original) == 0750 && Marked(original) == 0 &&
                    ReadFile(tree / "p/x/notes.txt") == "private notes\n",
                "back with its bits and content, without the mark");
}

// recover lends a locked folder's owner a permission bit to read its mark. It does so only
// under the list's lock, so that an unhide of the same folder at that moment neither has its
// bits taken back afterwards nor records the lent bits as the folder's own.
void RecoverAndUnhideAtOnce(const TempTree& tree, Checks& checks) {
  const fs::path folder = tree.MakeFolder("p/x", 0750);
  const auto before = Snapshot(folder);
  {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    if (!checks.Expect(calls.Open(kQuillmereApplicationId) && calls.Add(folder.string()) &&
                           calls.SetState(0, 1),
                       "hidden"))
      return;
    if (Marked(HiddenIn(tree / "p")) != 1) return NoMark(tree, HiddenIn(tree / "p"), checks);
  }
  auto* stop = static_cast<volatile int*>(
      ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *stop = 0;
  const pid_t scanner = ::fork();
  if (scanner == 0) {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    calls.Open(kQuillmereApplicationId);
    const LendGuard guard = engine.Lender();
    while (*stop == 0) FindHiddenFolders({(tree / "p").string()}, guard);
    ::_exit(0);
  }
  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  calls.Open(kQuillmereApplicationId);
  int wrong = 0;
  for (int round = 0; round < 150; ++round) {
    if (!calls.SetState(0, 0)) {
      checks.Expect(false, "unhide: " + engine.LastFailureReason());
      break;
    }
    // Checked at once: a bit lent and taken back after the unhide would show here.
    wrong += ModeOf(folder) != 0750;
    if (!calls.SetState(0, 1)) {
      checks.Expect(false, "hide: " + engine.LastFailureReason());
      break;
    }
  }
  *stop = 1;
  int status = 0;
  ::waitpid(scanner, &status, 0);
  ::munmap(const_cast<int*>(stop), sizeof(int));
  checks.Expect(wrong == 0, std::to_string(wrong) + " unhides left other bits than 0750");
  checks.Expect(calls.SetState(0, 0) && Snapshot(folder) == before,
                "the bits recorded at the last hide are the folder's own");
}

class RecoveryTest : public ::testing::TestWithParam<As> {};

TEST_P(RecoveryTest, RestoresAFolderMarkedByTheFormerVersion) {
  RunScenario(GetParam(), RestoresAFolderMarkedByTheFormerVersion);
}

TEST_P(RecoveryTest, FinishesARestoreCutShort) {
  RunScenario(GetParam(), FinishesARestoreCutShort);
}

TEST_P(RecoveryTest, RestoresInThePresentParent) {
  RunScenario(GetParam(), RestoresInThePresentParent);
}

// Only an unprivileged owner is lent bits: root reads marks whatever the bits say.
TEST(RecoveryLockTest, RecoverAndUnhideAtOnce) {
  RunScenario(::geteuid() == 0 ? As::Nobody : As::Caller, RecoverAndUnhideAtOnce);
}

TEST_P(RecoveryTest, RestoresEveryFolderWithoutTheStore) {
  RunScenario(GetParam(), RestoresEveryFolderWithoutTheStore);
}

TEST_P(RecoveryTest, RefusesAndChangesNothing) {
  RunScenario(GetParam(), RefusesAndChangesNothing);
}

TEST_P(RecoveryTest, RefusesAFolderTheListHasAsHidden) {
  RunScenario(GetParam(), RefusesAFolderTheListHasAsHidden);
}

TEST_P(RecoveryTest, MarkCallsOnLockedFolders) {
  RunScenario(GetParam(), MarkCallsOnLockedFolders);
}

INSTANTIATE_TEST_SUITE_P(Users, RecoveryTest, ::testing::Values(As::Caller, As::Nobody),
                         [](const auto& info) {
                           return info.param == As::Caller ? "AsCaller" : "AsNobody";
                         });

// A folder 4,000 bytes deep on ext4 with 1 KiB blocks: its whole path does not fit in a mark, so
// the mark keeps what recovery needs without it, and recover brings it back.
TEST(LongPathTest, AFolderWithA4000BytePathIsHiddenAndRecovered) {
  TempTree tree;
  SmallExt4 ext4(tree / "ext4.img", tree / "ext4", 8);
  if (!ext4.why().empty()) GTEST_SKIP() << ext4.why();
  fs::path parent = ext4.root();
  while (parent.string().size() < 4000 - 250 - 8) parent /= std::string(250, 'd');
  parent /= std::string(4000 - 8 - 1 - parent.string().size(), 'e');
  fs::create_directories(parent);
  ::chmod(parent.c_str(), 0755);
  const fs::path folder = parent / "Private";
  ASSERT_EQ(folder.string().size(), 4000u);
  fs::create_directory(folder);
  WriteFile(folder / "notes.txt", "private notes\n", 0640);
  ::chmod(folder.c_str(), 0750);
  const auto before = Snapshot(folder);
  {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open(kQuillmereApplicationId));
    ASSERT_TRUE(calls.Add(folder.string())) << engine.LastFailureReason();
    ASSERT_TRUE(calls.SetState(0, 1)) << engine.LastFailureReason();
  }
  const fs::path hidden = HiddenIn(parent);
  ASSERT_FALSE(hidden.empty());
  const FolderHandle handle(::open(hidden.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  HiddenMark mark;
  ASSERT_EQ(ReadHiddenMark(handle.fd(), mark), 0);
  EXPECT_EQ(mark.originalPath, "") << "the whole path does not fit in one block";
  EXPECT_EQ(mark.originalName, "Private");
  EXPECT_EQ(mark.mode, 0750u);
  struct stat st {};
  ASSERT_EQ(::lstat(hidden.c_str(), &st), 0);
  EXPECT_EQ(mark.self, IdentityOf(st));
  fs::remove_all(tree / "store");

  const RecoveryScan scan = FindHiddenFolders({ext4.root().string()});
  ASSERT_EQ(scan.found.size(), 1u);
  EXPECT_EQ(scan.found[0].restorePath, folder.string());
  LinuxHidingEngine fresh(tree / "store2");
  EngineCalls calls{fresh};
  ASSERT_TRUE(calls.Open(kQuillmereApplicationId));
  const RestoreOutcome outcome = RestoreHiddenFolder(scan.found[0], &fresh);
  EXPECT_TRUE(outcome.restore.ok() && outcome.listed) << outcome.restore.reason() << outcome.note;
  EXPECT_EQ(Snapshot(folder), before);
  ASSERT_EQ(calls.Count(), 1);
  EXPECT_EQ(calls.Path(0), Wide(folder.string()));
}

// A folder whose attributes leave no room for even the short mark is refused with a reason
// that says so, and left as it was.
TEST(LongPathTest, AFolderWithNoRoomForItsMarkIsRefusedSayingWhy) {
  TempTree tree;
  SmallExt4 ext4(tree / "ext4.img", tree / "ext4", 8);
  if (!ext4.why().empty()) GTEST_SKIP() << ext4.why();
  const fs::path folder = ext4.root() / "Private";
  fs::create_directory(folder);
  // Fill the attribute space with the largest attribute of another program that fits.
  bool filled = false;
  for (std::size_t size = 1024; size > 0 && !filled; size -= 8) {
    const std::string value(size, 'f');
    filled = ::setxattr(folder.c_str(), "user.other.program", value.data(), value.size(), 0) == 0;
  }
  ASSERT_TRUE(filled);
  ::chmod(folder.c_str(), 0750);
  const auto before = Snapshot(folder);
  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open(kQuillmereApplicationId));
  ASSERT_TRUE(calls.Add(folder.string())) << engine.LastFailureReason();
  EXPECT_FALSE(calls.SetState(0, 1));
  const std::string reason = engine.LastFailureReason();
  EXPECT_NE(reason.find("no room for its mark"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("no space left on device"), std::string::npos) << reason;
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_TRUE(DotEntries(ext4.root()).empty());
  EXPECT_EQ(calls.State(0), 0);
}

HiddenMark FullMark(const std::string& path) {
  return HiddenMark{.originalPath = path,
                    .storeId = "id:with\nnewline",
                    .mode = 02750,
                    .originalName = "own name",
                    .parent = {2049, 77},
                    .self = {2049, 1234567890123}};
}

TEST(HiddenMarkText, RoundTripsAnyPathBytes) {
  const std::string paths[] = {"/a",
                               "/home/ann/Private",
                               "/x/line\nbreak",
                               "/x/tab\there",
                               "/x/back\\slash",
                               std::string("/x/\xff\xfe\x01 bytes"),
                               "/x/path 12:34\nmode 777\n"};
  for (const std::string& path : paths) {
    for (const bool withPath : {true, false}) {
      const HiddenMark mark = FullMark(path);
      HiddenMark back;
      ASSERT_TRUE(DecodeHiddenMark(EncodeHiddenMark(mark, withPath), back)) << path;
      EXPECT_EQ(back.originalPath, withPath ? path : "");
      EXPECT_EQ(back.originalName, "own name");
      EXPECT_EQ(back.storeId, mark.storeId);
      EXPECT_EQ(back.mode, 02750u);
      EXPECT_EQ(back.parent, mark.parent);
      EXPECT_EQ(back.self, mark.self);
    }
  }
  // Without a name of its own, the mark takes the last name of the path.
  HiddenMark back;
  ASSERT_TRUE(DecodeHiddenMark(
      EncodeHiddenMark(HiddenMark{.originalPath = "/a/b/", .storeId = "s", .mode = 0700}), back));
  EXPECT_EQ(back.originalName, "b");
}

// An encrypted folder's mark keeps no name and no path: the kernel leaves extended attributes
// readable while the folder is locked.
TEST(HiddenMarkText, AnEncryptedFolderMarkNamesNothing) {
  HiddenMark mark{.originalPath = "/home/ann/Private",
                  .storeId = "s",
                  .mode = 0750,
                  .parent = {1, 2},
                  .self = {1, 3}};
  mark.encrypted = true;
  const std::string text = EncodeHiddenMark(mark);
  EXPECT_EQ(text, "quillmere-hidden-mark 3\nmode 750\nstore 1:s\nparent 1:2\nfolder 1:3\n");
  HiddenMark back;
  ASSERT_TRUE(DecodeHiddenMark(text, back));
  EXPECT_TRUE(back.encrypted);
  EXPECT_EQ(back.mode, 0750u);
  EXPECT_EQ(back.self, mark.self);
  EXPECT_TRUE(back.originalPath.empty() && back.originalName.empty());
}

// Marks written by the first version, on folders hidden before an upgrade, are still read.
TEST(HiddenMarkText, ReadsMarksOfTheFirstVersion) {
  HiddenMark mark;
  ASSERT_TRUE(
      DecodeHiddenMark("quillmere-hidden-mark 1\nmode 750\nstore 2:s1\npath 9:/a/b/Priv\n", mark));
  EXPECT_EQ(mark.originalPath, "/a/b/Priv");
  EXPECT_EQ(mark.originalName, "Priv");
  EXPECT_EQ(mark.storeId, "s1");
  EXPECT_EQ(mark.mode, 0750u);
  EXPECT_FALSE(mark.self.known()) << "the first version kept no identity";
}

TEST(HiddenMarkText, RefusesAnythingButAWholeMark) {
  const std::string good = EncodeHiddenMark(HiddenMark{
      .originalPath = "/a/b", .storeId = "s", .mode = 0700, .parent = {1, 2}, .self = {1, 3}});
  ASSERT_EQ(good,
            "quillmere-hidden-mark 2\nmode 700\nstore 1:s\nname 1:b\nparent 1:2\nfolder 1:3\n"
            "path 4:/a/b\n");
  const std::string head = "quillmere-hidden-mark 2\nmode 700\nstore 1:s\n";
  const std::string bad[] = {
      "",
      good.substr(0, good.size() - 1),                                // cut short
      good + "x",                                                     // trailing bytes
      "quillmere-hidden-mark 3\nmode 700\nstore 1:s\npath 4:/a/b\n",  // encrypted, with a path
      "quillmere-hidden-mark 3\nmode 700\nstore 1:s\nname 1:b\nparent 1:2\nfolder 1:3\n",
      "quillmere-hidden-mark 4\nmode 700\nstore 1:s\nparent 1:2\nfolder 1:3\n",  // a later one
      "quillmere-hidden-mark 1\nmode 800\nstore 1:s\npath 4:/a/b\n",             // not octal
      "quillmere-hidden-mark 1\nmode 17777\nstore 1:s\npath 4:/a/b\n",
      "quillmere-hidden-mark 1\nmode 700\nstore 1:s\npath 9:/a/b\n",  // length past the end
      "quillmere-hidden-mark 1\nmode 700\nstore 1:s\npath 3:a/b\n",   // not absolute
      "quillmere-hidden-mark 1\nmode 700\npath 4:/a/b\nstore 1:s\n",  // out of order
      "quillmere-hidden-mark 1\nmode 700\nstore 1:s\npath 2:/.\n",    // no folder name
      head + "name 0:\nparent 1:2\nfolder 1:3\n",                     // empty name
      head + "name 3:a/b\nparent 1:2\nfolder 1:3\n",                  // a path for a name
      head + "name 2:..\nparent 1:2\nfolder 1:3\n",
      head + "name 1:b\nparent 1:2\nfolder 1:\n",  // no inode
      head + "name 1:b\nparent 1:2\nfolder 13\n",  // no colon
      head + "name 1:b\nparent 1:2\nfolder 1:3x\n",
      head + "name 1:b\nparent 1:2\nfolder 1:3\npath 3:a/b\n",  // a relative path
      head + "name 1:b\nfolder 1:3\nparent 1:2\n",              // out of order
  };
  for (const std::string& text : bad) {
    HiddenMark mark;
    EXPECT_FALSE(DecodeHiddenMark(text, mark)) << text;
  }
}

// Each mark cut at every length, placed so that its last byte is the last readable byte before
// a page the process may not read: the reader refuses each one and never reads past its input
// (it would die of SIGSEGV here).
TEST(HiddenMarkText, ReadsNoByteBeyondATruncatedMark) {
  const long page = ::sysconf(_SC_PAGESIZE);
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const guard = static_cast<char*>(mapped) + page;
  ASSERT_EQ(::mprotect(guard, static_cast<std::size_t>(page), PROT_NONE), 0);
  const std::string marks[] = {
      EncodeHiddenMark(FullMark("/home/ann/Private")),
      EncodeHiddenMark(FullMark("/home/ann/Private"), false),
      "quillmere-hidden-mark 1\nmode 750\nstore 12:0123456789ab\npath 17:/home/ann/Private\n",
  };
  for (const std::string& whole : marks) {
    HiddenMark mark;
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      char* const at = guard - length;
      std::memcpy(at, whole.data(), length);
      // A mark without its path is itself whole: the path is kept only where it fits.
      const bool complete =
          std::find(std::begin(marks), std::end(marks), whole.substr(0, length)) != std::end(marks);
      EXPECT_EQ(DecodeHiddenMark(std::string_view(at, length), mark), complete)
          << whole.substr(0, length);
    }
  }
  ::munmap(mapped, static_cast<std::size_t>(2 * page));
}

}  // namespace
}  // namespace quillmere::test
