// A process killed after any step of hide, unhide or remove, or while recover lends a folder a
// permission bit, loses nothing: the next session finishes or rolls back the step, and gives
// the bit back. Also several processes changing one store at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "EngineStepHook.h"
#include "EngineTestSupport.h"
#include "HiddenMark.h"
#include "LinuxHidingEngine.h"
#include "Recovery.h"
#include "ToolRunner.h"
#include "UniqueFd.h"
#include "Unprivileged.h"

namespace quillmere::test {
namespace {

// Exit status that proves the child died at the chosen step. It differs from 0, from the 1 used
// when the step never came, and from the 2 to 5 that the shared-store workers return.
constexpr int kDiedAtStep = 42;
// DieAtStep is handed only the current step's name, so the wanted one reaches it through this
// global. It is set after fork, in the child's own memory, and the parent's copy stays as it was.
const char* g_deathStep = "";

void DieAtStep(const char* step) {
  // _exit runs no destructors, exit handlers or stdio flushes, so the engine gets no chance to
  // finish or tidy up, much as if the process had been killed.
  if (std::strcmp(step, g_deathStep) == 0) ::_exit(kDiedAtStep);
}

int WaitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS has meaning only after a normal exit. A child ended by a signal gives -1, which no
  // real exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct CrashPoint {
  const char* operation;  // hide, unhide or remove
  const char* step;
  int countAfter;  // what the repairing session shows
  // 1 is hidden and 0 is visible. It is not read when countAfter is 0, because no record is left
  // to ask.
  int stateAfter;
};

class CrashTest : public ::testing::TestWithParam<CrashPoint> {
 protected:
  TempTree tree;
  fs::path store = tree / "store";
};

TEST_P(CrashTest, AFreshSessionRepairsAndNothingIsLost) {
  const CrashPoint point = GetParam();
  const fs::path vault = tree.root() / "vault";
  // An uncommon mode, so a repair that put back a usual default such as 0755 would not pass the
  // snapshot comparison.
  const fs::path folder = tree.MakeFolder("vault/private", 0751);
  const auto before = Snapshot(folder);
  {
    // This session must end before the fork: an open SQLite connection may not be carried into a
    // child process.
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    // The item starts in the state opposite to the operation's goal: visible (0) for hide, hidden
    // (1) for unhide and remove.
    ASSERT_TRUE(calls.Add(folder.string(), std::strcmp(point.operation, "hide") != 0));
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_deathStep = point.step;
    SetEngineStepHook(DieAtStep);
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    // Results are ignored in the child. If a call fails before the wanted step, control reaches
    // _exit(1) and the parent's status check fails.
    calls.Open();
    if (std::strcmp(point.operation, "hide") == 0) calls.SetState(0, 1);
    if (std::strcmp(point.operation, "unhide") == 0) calls.SetState(0, 0);
    if (std::strcmp(point.operation, "remove") == 0) calls.Remove(0);
    ::_exit(1);  // the step never came
  }
  ASSERT_EQ(WaitFor(child), kDiedAtStep);

  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  // No repair call follows; the count and state read next must already reflect the finished or
  // rolled back step.
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  ASSERT_EQ(calls.Count(), point.countAfter);
  if (point.countAfter == 1) {
    ASSERT_EQ(calls.State(0), point.stateAfter);
    const auto hidden = DotEntries(vault);
    if (point.stateAfter == 1) {
      EXPECT_FALSE(fs::exists(folder));
      ASSERT_EQ(hidden.size(), 1u);
      // After a death at hide:renamed the child never reached hide:locked, so mode 0 here shows
      // that the repair did the remaining work too.
      EXPECT_EQ(ModeOf(vault / hidden[0]), 0u);
      // Unhiding brings this branch to the same end state as the others, so the snapshot check
      // below serves every crash point.
      ASSERT_TRUE(calls.SetState(0, 0)) << engine.LastFailureReason();
    } else {
      EXPECT_TRUE(hidden.empty());
    }
  }
  EXPECT_EQ(Snapshot(folder), before) << "every file, byte and permission bit is back";
  EXPECT_TRUE(DotEntries(vault).empty());
}

// The rename is the turning point for all three operations. A death at the journaled step expects
// the old state back (hide 0, unhide 1, remove still listed as 1); a death at any later step
// expects the completed one.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, CrashTest,
    ::testing::Values(
        CrashPoint{"hide", "hide:journaled", 1, 0}, CrashPoint{"hide", "hide:renamed", 1, 1},
        CrashPoint{"hide", "hide:synced", 1, 1}, CrashPoint{"hide", "hide:locked", 1, 1},
        CrashPoint{"hide", "hide:done", 1, 1}, CrashPoint{"unhide", "unhide:journaled", 1, 1},
        // Shown by name first, then the bits: once renamed, the repair finishes the step.
        CrashPoint{"unhide", "unhide:renamed", 1, 0}, CrashPoint{"unhide", "unhide:unlocked", 1, 0},
        CrashPoint{"unhide", "unhide:synced", 1, 0}, CrashPoint{"unhide", "unhide:done", 1, 0},
        CrashPoint{"remove", "remove:journaled", 1, 1},
        CrashPoint{"remove", "remove:renamed", 0, 0}, CrashPoint{"remove", "remove:unlocked", 0, 0},
        CrashPoint{"remove", "remove:synced", 0, 0}, CrashPoint{"remove", "remove:done", 0, 0}),
    [](const auto& info) {
      std::string name = info.param.step;
      // GoogleTest allows only letters, digits and underscores in these names, so "hide:renamed"
      // becomes "hide_renamed". Each step must contain a colon, or find returns npos and the index
      // is out of range.
      name[name.find(':')] = '_';
      return name;
    });

TEST(CrashRepairTest, AFolderFoundUnderNeitherNameIsLeftAloneAndReported) {
  TempTree tree;
  const fs::path store = tree / "store";
  const fs::path folder = tree.MakeFolder("vault/private");
  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    ASSERT_TRUE(calls.Add(folder.string()));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_deathStep = "hide:renamed";
    SetEngineStepHook(DieAtStep);
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    calls.Open();
    calls.SetState(0, 1);
    ::_exit(1);
  }
  ASSERT_EQ(WaitFor(child), kDiedAtStep);
  // Someone moves the half-hidden folder away before the next session.
  const auto hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);
  // The vault directory itself stays in place, so the engine can look inside it and establish that
  // both names are gone.
  fs::rename(tree / "vault" / hidden[0], tree / "elsewhere");

  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open()) << "the session opens; only that item is in doubt";
  EXPECT_FALSE(calls.SetState(0, 1));
  EXPECT_NE(engine.LastFailureReason().find("neither"), std::string::npos)
      << engine.LastFailureReason();
  EXPECT_FALSE(calls.SetState(0, 0));
  EXPECT_TRUE(fs::is_directory(tree / "elsewhere")) << "nothing was guessed or touched";
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(calls.Remove(0)) << "no folder is left to bring back, so the record may go";
  EXPECT_EQ(calls.Count(), 0);
}

TEST(SharedStoreTest, TwoProcessesChangingOneStoreLoseNothing) {
  TempTree tree;
  const fs::path store = tree / "store";
  constexpr int kPerProcess = 12;
  {
    LinuxHidingEngine engine(store);
    // Opened once before the forks, so the children compete over adding and changing items, not
    // over the store's first opening.
    ASSERT_TRUE(EngineCalls{engine}.Open());
  }
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kPerProcess; ++i)
      tree.MakeFolder("p" + std::to_string(p) + "/f" + std::to_string(i));
    // Each child must leave through _exit inside the loop body, or it would carry on with the
    // parent's loop, fork again and run the remaining checks.
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      LinuxHidingEngine engine(store);
      EngineCalls calls{engine};
      if (!calls.Open()) ::_exit(2);
      for (int i = 0; i < kPerProcess; ++i) {
        const fs::path folder = tree / ("p" + std::to_string(p) + "/f" + std::to_string(i));
        if (!calls.Add(folder.string(), 1)) ::_exit(3);
        // Find its index afresh: the other process keeps adding too.
        int index = -1;
        // The newest item may belong to the other process, so Count() - 1 cannot be assumed; the
        // path decides.
        for (int k = calls.Count() - 1; k >= 0 && index < 0; --k)
          if (calls.Path(k) == Wide(folder.string())) index = k;
        if (index < 0) ::_exit(4);
        // Even numbers are made visible and odd ones stay hidden, so each process leaves six of
        // each, and the parent can derive the expected state from the folder's number.
        if (i % 2 == 0 && !calls.SetState(index, 0)) ::_exit(5);
      }
      ::_exit(0);
    }
  }
  EXPECT_EQ(WaitFor(children[0]), 0);
  EXPECT_EQ(WaitFor(children[1]), 0);

  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 2 * kPerProcess);
  for (int k = 0; k < calls.Count(); ++k) {
    const std::u16string path = calls.Path(k);
    // The digits after the last 'f' are the folder's number: a path ending in "p1/f7" gives 7,
    // which is odd and so expected hidden.
    const int i = std::stoi(std::string(path.begin() + path.rfind(u'f') + 1, path.end()));
    EXPECT_EQ(calls.State(k), i % 2 == 0 ? 0 : 1);
    EXPECT_EQ(fs::exists(fs::path(std::string(path.begin(), path.end()))), i % 2 == 0);
  }
  ASSERT_TRUE(calls.UnhideAll());
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kPerProcess; ++i)
      EXPECT_EQ(ReadFile(tree / ("p" + std::to_string(p) + "/f" + std::to_string(i)) / "notes.txt"),
                "private notes\n");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((store / "quillmere-test.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
  // integrity_check returns a single row reading "ok" for a sound database and rows describing the
  // problems otherwise, so the first row is enough.
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

}  // namespace
}  // namespace quillmere::test

namespace quillmere::test {
namespace {

// Runs `operation` in a child process that dies right after `step`.
void DieDuring(const fs::path& store, const char* step,
               const std::function<void(EngineCalls&)>& operation) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_deathStep = step;
    SetEngineStepHook(DieAtStep);
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    calls.Open();
    operation(calls);
    ::_exit(1);
  }
  // A failed ASSERT returns from this helper only. The calling test is marked failed but still
  // runs on.
  ASSERT_EQ(WaitFor(child), kDiedAtStep);
}

// Adds the folder to the store, hidden, in a session that ends normally.
void ListHidden(const fs::path& store, const fs::path& folder) {
  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_TRUE(calls.Add(folder.string(), 1));
}

// Contrast with the folder found under neither name, where the parent was still there to search.
// Here the whole parent is missing, which says nothing about the folder, so Remove must refuse
// until the parent returns.
TEST(CrashRepairTest, AFolderWhoseParentCannotBeReachedKeepsItsRecordOnRemove) {
  TempTree tree;
  const fs::path store = tree / "store";
  const fs::path folder = tree.MakeFolder("vault/private");
  ListHidden(store, folder);
  // Dying here leaves an unhide recorded but not carried out, so the folder is still under its
  // hidden name when the vault is moved.
  DieDuring(store, "unhide:journaled", [](EngineCalls& calls) { calls.SetState(0, 0); });
  fs::rename(tree / "vault", tree / "away");  // as a drive that is not mounted right now

  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    EXPECT_FALSE(calls.Remove(0)) << "absence is not proven, so the record stays";
    EXPECT_EQ(calls.Count(), 1);
  }
  fs::rename(tree / "away", tree / "vault");
  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_TRUE(calls.Remove(0)) << engine.LastFailureReason();
  EXPECT_TRUE(fs::is_directory(folder)) << "the folder came back before its record went";
  EXPECT_EQ(calls.Count(), 0);
}

// The listed state and the disk can disagree: Disable shows the folder while its item still counts
// as hidden. Hiding must therefore act on what is on disk and not stop because the state is
// already 1.
TEST(CrashRepairTest, AnItemListedHiddenWhoseFolderIsVisibleIsHiddenByHide) {
  TempTree tree;
  const fs::path store = tree / "store";
  const fs::path folder = tree.MakeFolder("vault/private");
  ListHidden(store, folder);
  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    ASSERT_TRUE(calls.Disable());
    ASSERT_TRUE(fs::is_directory(folder));
  }
  // Switching hiding back on dies before the folder is hidden again.
  DieDuring(store, "hide:journaled", [](EngineCalls& calls) { calls.Enable(); });

  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.State(0), 1);
  // Either outcome of the reopening is accepted. If the folder is still visible, an explicit hide
  // has to succeed although State(0) already reads 1.
  if (fs::exists(folder)) {
    ASSERT_TRUE(calls.SetState(0, 1)) << engine.LastFailureReason();
  }
  EXPECT_FALSE(fs::exists(folder)) << "Hidden in the list means hidden on disk";
  // Exactly one dot entry means the interrupted attempt left no second hidden name behind.
  EXPECT_EQ(DotEntries(tree / "vault").size(), 1u);
}

// What a power cut may leave of a hide: the rename lasted, but the log's tail with the hide's
// journal entry did not, so the list is as it was before the hide. Made here by putting back a
// copy of the list taken before the hide. The next hide finds the folder under its hidden name
// by our mark and lists it hidden there, and UnHide then brings it back whole, with its own
// bits; UnHide asked first brings it back too. Only our own marked folder under a name of ours
// is taken: anything else is left as it is, and the hide says the folder does not exist. As the
// folder's owner, without root.
TEST(CrashRepairTest, AHideWhoseJournalEntryAPowerCutTookIsFoundUnderItsHiddenNameByItsMark) {
  enum class Change { None, ShownFirst, OtherListsMark, NoMark, NameNotOurs };
  const std::vector<std::pair<Change, const char*>> cases = {
      {Change::None, "as the power cut left it"},
      {Change::ShownFirst, "asked to show it first"},
      {Change::OtherListsMark, "marked by another list"},
      {Change::NoMark, "without a mark"},
      {Change::NameNotOurs, "under a name the engine does not make"}};
  for (const auto& [change, what] : cases) {
    const std::string problem = RunUnprivileged([change = change]() -> std::string {
      TempTree tree;
      const fs::path store = tree / "store", copy = tree / "store-before-hide";
      const fs::path folder = tree.MakeFolder("vault/private", 0750);
      WriteFile(folder / "notes.txt", "kept\n", 0640);
      {
        LinuxHidingEngine engine(store);
        EngineCalls calls{engine};
        if (!calls.Open() || !calls.Add(folder.string(), 0)) return "could not list the folder";
      }
      fs::copy(store, copy, fs::copy_options::recursive);
      {
        LinuxHidingEngine engine(store);
        EngineCalls calls{engine};
        if (!calls.Open() || !calls.SetState(0, 1)) return "the hide failed";
      }
      fs::remove_all(store);
      fs::copy(copy, store, fs::copy_options::recursive);
      const std::vector<std::string> hidden = DotEntries(tree / "vault");
      if (hidden.size() != 1) return "the hide left no single hidden entry";
      fs::path entry = tree / "vault" / hidden[0];

      if (change != Change::None && change != Change::ShownFirst) {
        if (::chmod(entry.c_str(), 0700) != 0) return "chmod failed";
        const UniqueFd fd(::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        HiddenMark mark;
        if (!fd || ReadHiddenMark(fd.fd(), mark) != 0) return "the hidden folder has no mark";
        if (change == Change::OtherListsMark) {
          mark.storeId = "another list";
          if (WriteHiddenMark(fd.fd(), mark) != 0) return "could not write the mark";
        } else if (change == Change::NoMark && RemoveHiddenMark(fd.fd()) != 0) {
          return "could not remove the mark";
        }
        if (change == Change::NameNotOurs) {
          const fs::path renamed = tree / "vault" / ".private-backup";
          fs::rename(entry, renamed);
          entry = renamed;
        }
        if (::chmod(entry.c_str(), 0) != 0) return "chmod back failed";
      }

      LinuxHidingEngine engine(store);
      EngineCalls calls{engine};
      if (!calls.Open()) return "the list did not open";
      if (calls.State(0) != 0) return "the list did not go back to before the hide";
      if (change == Change::ShownFirst) {
        if (!calls.SetState(0, 0)) return "the unhide failed: " + engine.LastFailureReason();
        if (ModeOf(folder) != 0750 || ReadFile(folder / "notes.txt") != "kept\n")
          return "the unhide did not bring the folder back whole";
        if (!DotEntries(tree / "vault").empty()) return "the hidden entry stayed";
        return {};
      }
      const bool hid = calls.SetState(0, 1);
      const std::string reason = engine.LastFailureReason();
      if (change != Change::None) {
        if (hid) return std::string("the hide took a folder ") + "it should have left alone";
        if (reason.find("does not exist") == std::string::npos)
          return "an unclear reason: " + reason;
        if (ModeOf(entry) != 0 || calls.State(0) != 0) return "what was found was changed";
        return {};
      }
      if (!hid) return "the hide did not find the folder: " + reason;
      if (calls.State(0) != 1 || fs::exists(folder) || DotEntries(tree / "vault") != hidden)
        return "the folder is not listed hidden under its hidden name";
      if (!calls.SetState(0, 0)) return "the unhide failed: " + engine.LastFailureReason();
      if (ModeOf(folder) != 0750) return "the folder did not get its own bits back";
      if (ReadFile(folder / "notes.txt") != "kept\n") return "the folder's file changed";
      return {};
    });
    EXPECT_EQ(problem, "") << what;
  }
}

}  // namespace
}  // namespace quillmere::test

namespace quillmere::test {
namespace {

// recover lends a folder's owner a permission bit for a moment, to read its mark while it has
// no bits and to take the mark off one whose own bits lack write permission. Killed in that
// moment, the process leaves a record that the next session gives the bit back by.
enum class Listing {
  Listed,     // the list has it as hidden: recover only reads its mark
  Forgotten,  // its record was dropped while it was hidden
  LostList,   // hidden with a list that is gone: recover makes a new one
};

// Stops at the occurrence-th announcement of step.
int g_deathOccurrence = 1;
int g_deathSeen = 0;
void DieAtOccurrence(const char* step) {
  if (std::strcmp(step, g_deathStep) == 0 && ++g_deathSeen == g_deathOccurrence)
    ::_exit(kDiedAtStep);
}

// What quillmere-engine recover does: search, then restore what was found, with the list.
void RecoverWithTheList(const fs::path& store, const fs::path& where,
                        const std::u16string& list = u"quillmere-test") {
  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  if (!calls.Open(list)) return;
  const RecoveryScan scan = FindHiddenFolders({where.string()}, engine.Lender());
  for (const FoundFolder& found : scan.found) RestoreHiddenFolder(found, &engine);
}

std::int64_t LentBitsOnRecord(const fs::path& store,
                              const std::string& file = "quillmere-test.sqlite") {
  sqlite3* db = nullptr;
  std::int64_t count = -1;
  if (sqlite3_open_v2((store / file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM lent_bits", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      count = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return count;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// One kill during recover of a folder of mode `mode`; "" when every check held, "done" when
// recover came to its end before that occurrence of the step.
std::string KillDuringRecover(Listing listing, mode_t mode, const char* step, int occurrence) {
  TempTree tree;
  const fs::path store = tree / "store";
  const fs::path vault = tree / "vault";
  const fs::path folder = tree.MakeFolder("vault/private", mode);
  const auto before = Snapshot(folder);
  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    if (!calls.Open() || !calls.Add(folder.string(), 1)) return "not hidden";
    if (listing == Listing::Forgotten && !engine.ForgetAt(0)) return "not forgotten";
  }
  if (listing == Listing::LostList) fs::remove_all(store);
  struct stat hiddenStat {};
  if (DotEntries(vault).size() != 1 ||
      ::lstat((vault / DotEntries(vault)[0]).c_str(), &hiddenStat) != 0)
    return "no hidden folder";

  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    g_deathStep = step;
    g_deathOccurrence = occurrence;
    SetEngineStepHook(DieAtOccurrence);
    RecoverWithTheList(store, vault);
    ::_exit(0);
  }
  const int died = WaitFor(child);
  if (died == 0) return "done";
  if (died != kDiedAtStep) return "recover ended with " + std::to_string(died);

  std::string failures;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) failures += what + "; ";
  };
  {
    // The next use of the list, whatever it is, repairs first.
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    expect(calls.Open(), "the list opens");
  }
  expect(LentBitsOnRecord(store) == 0, "records left: " + std::to_string(LentBitsOnRecord(store)));
  const auto hidden = DotEntries(vault);
  if (hidden.empty()) {
    expect(ModeOf(folder) == mode, "shown with " + Octal(ModeOf(folder)));
  } else {
    expect(hidden.size() == 1 && !fs::exists(folder), "hidden once");
    expect(ModeOf(vault / hidden[0]) == 0, "hidden with " + Octal(ModeOf(vault / hidden[0])));
  }

  // Nothing lost: the folder comes back exactly, listed, by the usual means.
  if (listing == Listing::Listed) {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    expect(calls.Open() && calls.SetState(0, 0), "unhidden: " + engine.LastFailureReason());
  } else if (!hidden.empty()) {
    RecoverWithTheList(store, vault);
  }
  expect(fs::is_directory(folder) && DotEntries(vault).empty(), "back under its own name");
  if (fs::is_directory(folder)) {
    expect(Snapshot(folder) == before, "every file, byte and permission bit is back");
    struct stat now {};
    expect(::lstat(folder.c_str(), &now) == 0 && now.st_ino == hiddenStat.st_ino,
           "the same folder");
  }
  expect(LentBitsOnRecord(store) == 0, "records left at the end");
  return failures;
}

class LentBitTest : public ::testing::TestWithParam<Listing> {};

TEST_P(LentBitTest, AKillWhileABitIsLentLeavesTheFolderItsOwnBits) {
  const Listing listing = GetParam();
  // Root reads and writes marks whatever the bits say, and is never lent one.
  const std::string failures = RunUnprivileged([listing] {
    std::string report;
    int killed = 0;
    for (const mode_t mode : {0555, 0500, 02555, 0750}) {
      for (const char* step : {"lend:recorded", "lend:lent", "lend:returned"}) {
        for (int occurrence = 1;; ++occurrence) {
          const std::string found = KillDuringRecover(listing, mode, step, occurrence);
          if (found == "done") break;
          ++killed;
          if (!found.empty())
            report += Octal(mode) + " killed at " + step + " #" + std::to_string(occurrence) +
                      ": " + found + "\n";
        }
      }
    }
    // Lent at all: to read the mark, and to take it off a folder without write permission.
    if (killed == 0) report += "recover never lent a bit\n";

    return report;
  });
  EXPECT_EQ(failures, "");
}

// The repair finds the folder of a record by its parent and its identity, never through a
// symbolic link, and gives back only the bits the lending left.
struct LentRecordCase {
  const char* what;
  std::function<void(const fs::path& tree)> after;  // what happened since the kill
  const char* check;                                // the folder looked at then
  mode_t modeAfter;
  bool recordKept;
};

// A record of 0555 lent 0200 for tree/vault/private, left at 0755 as the lending left it.
void LeaveALentBit(const fs::path& store, const fs::path& folder) {
  {
    LinuxHidingEngine engine(store);
    EngineCalls{engine}.Open();
  }
  struct stat self {
  }, parent{};
  ::lstat(folder.c_str(), &self);
  ::lstat(folder.parent_path().c_str(), &parent);
  sqlite3* db = nullptr;
  sqlite3_open((store / "quillmere-test.sqlite").c_str(), &db);
  const std::string insert =
      "INSERT INTO lent_bits(parent_path, parent_dev, parent_ino, name, dev, ino, mode, lent) "
      "VALUES('" +
      folder.parent_path().string() + "', " + std::to_string(parent.st_dev) + ", " +
      std::to_string(parent.st_ino) + ", 'private', " + std::to_string(self.st_dev) + ", " +
      std::to_string(self.st_ino) + ", " + std::to_string(0555) + ", " + std::to_string(0200) +
      ");";
  sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ::chmod(folder.c_str(), 0755);
}

TEST(LentBitRepairTest, ARecordGivesBackOnlyToItsOwnFolder) {
  const std::vector<LentRecordCase> cases = {
      {"as the lending left it", [](const fs::path&) {}, "vault/private", 0555, false},
      {"renamed within its folder",
       [](const fs::path& tree) { fs::rename(tree / "vault/private", tree / "vault/renamed"); },
       "vault/renamed", 0555, false},
      {"its bits changed by someone since",
       [](const fs::path& tree) { ::chmod((tree / "vault/private").c_str(), 0700); },
       "vault/private", 0700, false},
      {"its bits given back already",
       [](const fs::path& tree) { ::chmod((tree / "vault/private").c_str(), 0555); },
       "vault/private", 0555, false},
      {"its parent's path now a symbolic link",
       [](const fs::path& tree) {
         fs::rename(tree / "vault", tree / "real");
         fs::create_directory_symlink(tree / "real", tree / "vault");
       },
       "real/private", 0755, true},
      {"its parent away (a drive not mounted)",
       [](const fs::path& tree) { fs::rename(tree / "vault", tree / "away"); }, "away/private",
       0755, true},
      {"another folder under its name, itself moved out",
       [](const fs::path& tree) {
         fs::rename(tree / "vault/private", tree / "moved");
         fs::create_directory(tree / "vault/private");
         ::chmod((tree / "vault/private").c_str(), 0755);
       },
       "vault/private", 0755, false},
      {"removed", [](const fs::path& tree) { fs::remove_all(tree / "vault/private"); }, "", 0,
       false},
  };
  const std::string failures = RunUnprivileged([&cases] {
    std::string report;
    for (const LentRecordCase& c : cases) {
      TempTree tree;
      const fs::path store = tree / "store";
      const fs::path folder = tree.MakeFolder("vault/private", 0555);
      LeaveALentBit(store, folder);
      c.after(tree.root());
      {
        LinuxHidingEngine engine(store);
        if (!EngineCalls{engine}.Open()) report += std::string(c.what) + ": the list opens\n";
      }
      if (*c.check && ModeOf(tree / c.check) != c.modeAfter)
        report +=
            std::string(c.what) + ": " + c.check + " has " + Octal(ModeOf(tree / c.check)) + "\n";
      if (LentBitsOnRecord(store) != (c.recordKept ? 1 : 0))
        report += std::string(c.what) + ": " + std::to_string(LentBitsOnRecord(store)) +
                  " records left\n";
      if (std::string(c.what) == "another folder under its name, itself moved out" &&
          ModeOf(tree / "moved") != 0755)
        report += "the folder moved out was changed\n";
    }
    return report;
  });
  EXPECT_EQ(failures, "");
}

// The tool's own commands repair too: `list` gives the bit back, and `recover --restore` first
// gives it back and then finishes the restore.
TEST(LentBitRepairTest, TheToolGivesBackABitLeftByARecoverKilledWhileLending) {
  struct Case {
    const char* step;
    int occurrence;  // #1 and #2 read the mark; #3 takes it off the folder shown as 0555
    std::vector<std::string> next;
  };
  const std::vector<Case> cases = {
      {"lend:lent", 3, {"list"}},
      {"lend:lent", 2, {"list"}},
      {"lend:lent", 3, {"recover", "--restore", "home"}},
      {"lend:lent", 1, {"recover", "--restore", "home"}},
  };
  const std::string failures = RunUnprivileged([&cases] {
    std::string report;
    for (const Case& c : cases) {
      const std::string name = c.next[0] + " after " + c.step + " #" + std::to_string(c.occurrence);
      TempTree tree;
      const ToolRunner tool(tree.root());
      const fs::path store = tree / "data/quillmere/engine";
      const fs::path vault = tree / "home/vault";
      const fs::path folder = tree.MakeFolder("home/vault/private", 0555);
      const auto before = Snapshot(folder);
      {
        LinuxHidingEngine engine(store);
        EngineCalls calls{engine};
        if (!calls.Open(kQuillmereApplicationId) || !calls.Add(folder.string(), 1) ||
            !engine.ForgetAt(0))
          return name + ": not hidden and forgotten";
      }
      const pid_t child = ::fork();
      if (child == 0) {
        g_deathStep = c.step;
        g_deathOccurrence = c.occurrence;
        SetEngineStepHook(DieAtOccurrence);
        RecoverWithTheList(store, vault, kQuillmereApplicationId);
        ::_exit(0);
      }
      if (WaitFor(child) != kDiedAtStep) return name + ": recover did not stop there";
      const fs::path left = fs::exists(folder) ? folder : vault / DotEntries(vault).at(0);
      const mode_t lent = c.occurrence == 3 ? 0755 : 0400;
      if (ModeOf(left) != lent) report += name + ": the kill left " + Octal(ModeOf(left)) + "\n";

      const ToolRun run = tool.Run(c.next);
      if (run.status != 0) report += name + ": " + run.err + "\n";
      if (LentBitsOnRecord(store, "quillmere-desktop.sqlite") != 0)
        report += name + ": a record stays\n";
      if (c.next[0] == "list") {
        if (ModeOf(left) != (left == folder ? 0555 : 0))
          report += name + ": " + Octal(ModeOf(left)) + " after it\n";
        continue;
      }
      if (!fs::is_directory(folder) || Snapshot(folder) != before || !DotEntries(vault).empty())
        report += name + ": not back exactly\n";
      if (left != folder && run.out.rfind("restored " + folder.string(), 0) != 0)
        report += name + ": not restored: " + run.out + "\n";
    }
    return report;
  });
  EXPECT_EQ(failures, "");
}

// A hidden folder renamed back by hand has only its bits missing; giving them back lends its
// owner access for a moment. Killed then, the next session gives it its own bits, and a later
// hide records those, not the lent ones.
TEST(LentBitRepairTest, AnUnhideKilledWhileItLendsAccessLeavesTheFolderItsOwnBits) {
  const std::string failures = RunUnprivileged([] {
    std::string report;
    for (const mode_t mode : {0555, 0500, 02555, 0}) {
      TempTree tree;
      const fs::path store = tree / "store";
      const fs::path vault = tree / "vault";
      const fs::path folder = tree.MakeFolder("vault/private", mode);
      const std::string name = Octal(mode) + ": ";
      {
        LinuxHidingEngine engine(store);
        EngineCalls calls{engine};
        if (!calls.Open() || !calls.Add(folder.string(), 1) || DotEntries(vault).size() != 1)
          return name + "not hidden";
      }
      fs::rename(vault / DotEntries(vault)[0], folder);
      const pid_t child = ::fork();
      if (child == 0) {
        g_deathStep = "unlock:widened";
        g_deathOccurrence = 1;
        SetEngineStepHook(DieAtOccurrence);
        LinuxHidingEngine engine(store);
        EngineCalls calls{engine};
        calls.Open();
        calls.SetState(0, 0);
        ::_exit(0);
      }
      if (WaitFor(child) != kDiedAtStep) return name + "the unhide lent nothing";

      LinuxHidingEngine engine(store);
      EngineCalls calls{engine};
      if (!calls.Open()) return name + "the list does not open";
      if (ModeOf(folder) != mode) report += name + "shown with " + Octal(ModeOf(folder)) + "\n";
      if (calls.State(0) != 0) report += name + "not listed as shown\n";
      // Hidden and shown again: the bits recorded at the hide are the folder's own.
      if (!calls.SetState(0, 1) || !calls.SetState(0, 0) || ModeOf(folder) != mode)
        report += name + "after a hide and unhide " + Octal(ModeOf(folder)) + ": " +
                  engine.LastFailureReason() + "\n";
    }
    return report;
  });
  EXPECT_EQ(failures, "");
}

INSTANTIATE_TEST_SUITE_P(Listings, LentBitTest,
                         ::testing::Values(Listing::Listed, Listing::Forgotten, Listing::LostList),
                         [](const auto& info) {
                           switch (info.param) {
                             case Listing::Listed:
                               return "Listed";
                             case Listing::Forgotten:
                               return "Forgotten";
                             case Listing::LostList:
                               return "FromALostList";
                           }
                           return "";
                         });

}  // namespace
}  // namespace quillmere::test
