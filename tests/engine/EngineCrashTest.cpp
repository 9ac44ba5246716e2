// A process killed after any step of hide, unhide or remove loses nothing: the next session
// finishes or rolls back the step. Also several processes changing one store at once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "EngineStepHook.h"
#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"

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

}  // namespace
}  // namespace quillmere::test
