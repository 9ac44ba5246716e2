// The actions layer over real folders and a real store: every folder of a command ends done or
// untouched, with an outcome that says which, on disk and in the store alike.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BusyChild.h"
#include "EngineTestSupport.h"
#include "FolderActionCases.h"
#include "FolderActions.h"
#include "ScopedEnv.h"
#include "WideText.h"

namespace quillmere::test {
namespace {

// Each row of the case table is played in a folder tree and store of its own, which StartCase sets
// up before anything else touches the engine. The test brings the folders to the row's starting
// state, lets Seen collect what the command is given, and drives one FolderCommandRun through
// CheckList, ScanBusy, perhaps SkipBusy, and Apply. Outcomes are then held against the table, and
// against disk and store. The store is read back by a second engine, so a state known only to the
// first would not pass.
const std::u16string kListId = u"quillmere-test";

// Outcomes are compared as words, so that a failed check prints "Busy" and not a number.
const char* Name(FolderResult outcome) {
  switch (outcome) {
    case FolderResult::Done:
      return "Done";
    case FolderResult::ListChanged:
      return "ListChanged";
    case FolderResult::Refused:
      return "Refused";
    case FolderResult::Busy:
      return "Busy";
    case FolderResult::NotReached:
      return "NotReached";
  }
  return "?";
}

class FolderActionsTest : public testing::Test {
 protected:
  // Runs once for the whole table, so the cases share these four paths, all inside the temporary
  // tree.
  void SetUp() override {
    xdg_.home = (tree_ / "home").string();
    xdg_.cacheHome = (tree_ / "cache").string();
    xdg_.dataHome = (tree_ / "data").string();
    xdg_.configHome = (tree_ / "config").string();
  }

  // A new list and a new folder tree for each case.
  void StartCase(int number) {
    root_ = tree_ / ("case" + std::to_string(number));
    store_ = root_ / "store";
    engine_ = std::make_unique<LinuxHidingEngine>(store_);
    calls_ = std::make_unique<EngineCalls>(EngineCalls{*engine_});
    ASSERT_TRUE(calls_->Open(kListId));
  }

  fs::path Folder(const std::string& name) const { return root_ / "folders" / name; }

  // The result follows the order of the names, not that of the list, because the progress counts
  // and the comparison with the picked folders go by position. A folder to be added is on no list
  // yet, so its entry is built by hand.
  std::vector<SeenFolder> Seen(const std::vector<std::string>& names, FolderAction action) {
    if (action == FolderAction::Add) {
      std::vector<SeenFolder> seen;
      for (const std::string& name : names)
        seen.push_back({-1, Wide(Folder(name).string()), false});
      return seen;
    }
    const ListedFolders list = ReadListedFolders(*engine_);
    EXPECT_TRUE(list.problems.empty());
    std::vector<SeenFolder> seen;
    for (const std::string& name : names)
      for (const SeenFolder& folder : list.folders)
        if (folder.path == Wide(Folder(name).string())) seen.push_back(folder);
    // A name that is not listed makes the result shorter, and one listed twice makes it longer;
    // either shows here.
    EXPECT_EQ(seen.size(), names.size());
    return seen;
  }

  // The list as a new session reads it: path to state.
  std::map<std::string, int> Store() {
    LinuxHidingEngine fresh(store_);
    EngineCalls calls{fresh};
    std::map<std::string, int> states;
    // A store that cannot be opened gives an empty map, which fails every expectation of a listed
    // folder.
    if (!calls.Open(kListId)) return states;
    for (int i = 0, count = calls.Count(); i < count; ++i)
      states[*Utf16ToUtf8(calls.Path(i))] = calls.State(i);
    return states;
  }

  // Another process takes `path` off the list.
  void RemoveElsewhere(const fs::path& path) {
    // A real second process with its own engine on the same store. It leaves through _exit, so
    // none of the destructors or exit handlers copied from the test run in it. Exit code 2 means
    // the list did not open, 3 that the removal failed, 4 that the path was not listed.
    const pid_t child = ::fork();
    if (child == 0) {
      LinuxHidingEngine other(store_);
      EngineCalls calls{other};
      if (!calls.Open(kListId)) ::_exit(2);
      for (int i = 0, count = calls.Count(); i < count; ++i)
        if (calls.Path(i) == Wide(path.string())) ::_exit(calls.Remove(i) ? 0 : 3);
      ::_exit(4);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // Declared first and so destroyed last, after the engine whose store lies inside it.
  TempTree tree_;
  XdgFolders xdg_;
  fs::path root_, store_;
  std::unique_ptr<LinuxHidingEngine> engine_;
  std::unique_ptr<EngineCalls> calls_;
};

TEST_F(FolderActionsTest, EachFolderEndsDoneOrUntouchedAsItsOutcomeSays) {
  using enum FolderResult;
  const std::vector<Case> cases = FolderActionCases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase(static_cast<int>(&c - cases.data()));
    for (const auto& [name, after] : c.after)
      tree_.MakeFolder(fs::relative(Folder(name), tree_.root()).string());
    for (const std::string& name : c.listed) ASSERT_TRUE(calls_->Add(Folder(name).string()));
    ASSERT_EQ(calls_->Count(), static_cast<int>(c.listed.size()));
    for (const std::string& name : c.hiddenBefore) {
      for (int i = 0; i < calls_->Count(); ++i) {
        if (calls_->Path(i) == Wide(Folder(name).string())) {
          ASSERT_TRUE(calls_->SetState(i, 1));
        }
      }
    }
    if (!c.shownByHand.empty()) {
      const std::vector<std::string> dots = DotEntries(root_ / "folders");
      ASSERT_EQ(dots.size(), 1u);
      const fs::path hidden = root_ / "folders" / dots.front();
      ::chmod(hidden.c_str(), 0750);
      fs::rename(hidden, Folder(c.shownByHand));
    }
    if (!c.goneBefore.empty()) fs::remove_all(Folder(c.goneBefore));
    if (!c.takenBefore.empty()) fs::create_directories(Folder(c.takenBefore));
    // The configuration's home is protected; the engine reads where it is at each command.
    std::optional<ScopedEnv> configHome;
    if (!c.holdsConfig.empty()) configHome.emplace("XDG_CONFIG_HOME", Folder(c.holdsConfig));
    std::optional<BusyChild> busy;
    if (!c.busy.empty()) busy.emplace(Folder(c.busy), BusyChild::Use::WorkingFolder);

    std::vector<SeenFolder> seen = Seen(c.acted, c.action);
    if (c.all) {
      const std::vector<SeenFolder> listed = ReadListedFolders(*engine_).folders;
      std::vector<SeenFolder> picked =
          c.action == FolderAction::Hide ? FoldersToHide(listed) : FoldersToShow(listed);
      ASSERT_EQ(picked.size(), seen.size());
      for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(picked[i].path, seen[i].path);
      seen = std::move(picked);
    }
    FolderCommandRun run(*engine_, c.action, std::move(seen), xdg_);
    run.CheckList();
    const std::size_t busyFound = run.ScanBusy();
    EXPECT_EQ(busyFound, c.busy.empty() ? 0u : 1u);
    if (c.skipBusy) run.SkipBusy();
    if (!c.removedElsewhere.empty()) RemoveElsewhere(Folder(c.removedElsewhere));
    std::atomic<bool> stop = false;
    std::vector<std::size_t> progress;
    run.Apply(
        [&](std::size_t done, std::size_t total) {
          EXPECT_EQ(total, c.acted.size() - (c.skipBusy ? 1 : 0)) << "busy ones left out";
          progress.push_back(done);
          if (static_cast<int>(done) == c.stopAt) stop = true;
        },
        &stop);

    std::map<std::string, FolderResult> outcomes;
    for (const FolderOutcome& folder : run.Outcomes()) {
      const std::string name = fs::path(folder.path).filename().string();
      outcomes[name] = folder.outcome;
      if (folder.outcome == Refused) {
        EXPECT_FALSE(folder.reason.empty()) << name;
      }
      // The scan names the busy folder's program, and only for it.
      EXPECT_EQ(BusyProcessList(folder.programs), name == c.busy ? busy->Listed() : "") << name;
    }
    busy.reset();
    configHome.reset();
    for (const auto& [name, outcome] : c.outcomes)
      EXPECT_EQ(Name(outcomes[name]), std::string(Name(outcome))) << name;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0u) << "progress starts at nothing done";
    if (c.stopAt >= 0) {
      EXPECT_EQ(progress.back(), static_cast<std::size_t>(c.stopAt));
    }

    const std::map<std::string, int> store = Store();
    for (const auto& [name, after] : c.after) {
      const std::string path = Folder(name).string();
      const auto listed = store.find(path);
      const bool onDisk = fs::exists(path);
      switch (after) {
        case After::Visible:
          EXPECT_TRUE(listed != store.end() && listed->second == 0 && onDisk) << name;
          if (onDisk) {
            EXPECT_EQ(ReadFile(Folder(name) / "notes.txt"), "private notes\n") << name;
          }
          break;
        case After::Hidden:
          EXPECT_TRUE(listed != store.end() && listed->second == 1 && !onDisk) << name;
          break;
        case After::Unlisted:
          EXPECT_TRUE(listed == store.end() && onDisk) << name;
          if (onDisk) {
            EXPECT_EQ(ReadFile(Folder(name) / "notes.txt"), "private notes\n") << name;
          }
          break;
        case After::Missing:
          EXPECT_TRUE(listed != store.end() && listed->second == 0 && !onDisk) << name;
          break;
        case After::Taken:
          EXPECT_TRUE(listed != store.end() && listed->second == 1 && onDisk) << name;
          EXPECT_FALSE(fs::exists(Folder(name) / "notes.txt")) << name << ": not shown over it";
          break;
      }
    }
    // The traces to clean are those of the folders this command hid, and of no others.
    std::vector<std::string> hidden;
    if (c.action == FolderAction::Hide)
      for (const FolderOutcome& folder : run.Outcomes())
        if (folder.outcome == Done) hidden.push_back(folder.path);
    EXPECT_EQ(run.Clean().Folders(), hidden);
    // Whatever was not done, is still in place to be done again.
    if (c.stopAt >= 0) {
      EXPECT_EQ(run.CountOf(NotReached), c.acted.size() - static_cast<std::size_t>(c.stopAt));
    }
  }
}

// What a report keeps of each outcome: the folders left against the caller's wish, in the order
// seen, the done ones' paths, and a count of every kind, stopped folders included.
TEST(FolderReportTest, KeepsTheFoldersLeftInOrderAndCountsEveryOutcome) {
  using enum FolderResult;
  struct ReportCase {
    const char* name;
    std::vector<std::pair<std::string, FolderResult>> outcomes;  // path, result
    std::vector<std::string> left;                               // paths, in order
    std::vector<std::string> done;
  };
  const ReportCase cases[] = {
      {"Nothing", {}, {}, {}},
      {"AllDone", {{"/a", Done}, {"/b", Done}}, {}, {"/a", "/b"}},
      {"EveryKind",
       {{"/a", Busy}, {"/b", Done}, {"/c", Refused}, {"/d", NotReached}, {"/e", ListChanged}},
       {"/a", "/c", "/e"},
       {"/b"}},
      {"StoppedBeforeAny", {{"/a", NotReached}, {"/b", NotReached}}, {}, {}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    FolderReport report;
    std::map<FolderResult, std::size_t> counted;
    for (const auto& [path, result] : c.outcomes) {
      FolderOutcome outcome;
      outcome.path = path;
      outcome.outcome = result;
      outcome.reason = result == Refused ? "no" : "";
      report.Note(outcome);
      ++counted[result];
    }
    std::vector<std::string> left;
    for (const FolderOutcome& folder : report.left) {
      left.push_back(folder.path);
      EXPECT_EQ(folder.reason, folder.outcome == Refused ? "no" : "") << "its reason kept";
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(report.done, c.done);
    for (const FolderResult result : {Done, ListChanged, Refused, Busy, NotReached})
      EXPECT_EQ(report.Count(result), counted[result]) << Name(result);
  }
}

// A real command's report: a folder hidden, one gone from disk (the engine's reason kept), one
// whose index names nothing any more.
TEST_F(FolderActionsTest, TheReportOfARealCommandNamesTheFoldersLeftWithTheirReasons) {
  StartCase(0);
  for (const char* name : {"kept", "gone"}) {
    tree_.MakeFolder(fs::relative(Folder(name), tree_.root()).string());
    ASSERT_TRUE(calls_->Add(Folder(name).string()));
  }
  std::vector<SeenFolder> seen = Seen({"kept", "gone"}, FolderAction::Hide);
  seen.push_back({7, Wide(Folder("stale").string()), false});
  fs::remove_all(Folder("gone"));

  FolderCommandRun run(*engine_, FolderAction::Hide, std::move(seen), xdg_);
  run.RunAll(/*skipBusy=*/true);
  const FolderReport report = run.Report();

  EXPECT_EQ(report.done, std::vector<std::string>{Folder("kept").string()});
  ASSERT_EQ(report.left.size(), 2u);
  EXPECT_EQ(report.left[0].path, Folder("gone").string());
  EXPECT_EQ(Name(report.left[0].outcome), std::string("Refused"));
  EXPECT_NE(report.left[0].reason.find(Folder("gone").string()), std::string::npos)
      << report.left[0].reason;
  EXPECT_EQ(report.left[1].path, Folder("stale").string());
  EXPECT_EQ(Name(report.left[1].outcome), std::string("ListChanged"));
  EXPECT_EQ(report.Count(FolderResult::Done), 1u);
  EXPECT_EQ(report.Count(FolderResult::Refused), 1u);
  EXPECT_EQ(report.Count(FolderResult::ListChanged), 1u);
}

}  // namespace
}  // namespace quillmere::test
