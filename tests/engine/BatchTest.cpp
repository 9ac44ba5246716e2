// Several folders changed in one batch: every folder gets the answer and the outcome it would
// get one at a time, a stop leaves each folder done or untouched, and a process killed at any
// step of a batch loses no folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EngineStepHook.h"
#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"
#include "Recovery.h"
#include "ScopedEnv.h"
#include "Unprivileged.h"

namespace quillmere::test {
namespace {

std::vector<std::int32_t> Indexes(int count) {
  std::vector<std::int32_t> indexes(static_cast<std::size_t>(count));
  std::iota(indexes.begin(), indexes.end(), 0);
  return indexes;
}

// Runs a query on the store file with its own connection; one text column per row.
std::vector<std::string> QueryStore(const fs::path& database, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return {"<cannot open>"};
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Folders vault/f0 .. vault/f<count-1> on one store, with their contents as made.
class BatchFixture {
 public:
  explicit BatchFixture(int count, VARIANT_BOOL initialState = 0) {
    for (int i = 0; i < count; ++i) {
      folders.push_back(tree.MakeFolder("vault/f" + std::to_string(i), i % 2 ? 0751 : 0700));
      snapshots.push_back(Snapshot(folders.back()));
    }
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    EXPECT_TRUE(calls.Open());
    for (const fs::path& folder : folders) EXPECT_TRUE(calls.Add(folder.string(), initialState));
  }

  fs::path Database() const { return store / "quillmere-test.sqlite"; }

  // The state the store records for each folder, read by a fresh session.
  std::vector<int> States() const {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    EXPECT_TRUE(calls.Open());
    std::vector<int> states;
    for (int i = 0; i < calls.Count(); ++i) states.push_back(calls.State(i));
    return states;
  }

  // Folder i is where `hidden` says: gone from its path with one more locked dot entry, or at
  // its path with every file, byte and permission bit as made.
  void ExpectOnDisk(std::size_t i, bool hidden) const {
    if (hidden) {
      EXPECT_FALSE(fs::exists(folders[i])) << folders[i];
    } else {
      ASSERT_TRUE(fs::is_directory(folders[i])) << folders[i];
      EXPECT_EQ(Snapshot(folders[i]), snapshots[i]) << folders[i];
    }
  }

  TempTree tree;
  fs::path store = tree / "store";
  fs::path vault = tree / "vault";
  std::vector<fs::path> folders;
  std::vector<std::map<std::string, std::string>> snapshots;
};

std::size_t LockedDotEntries(const fs::path& folder) {
  const auto names = DotEntries(folder);
  return static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [&](const auto& n) { return ModeOf(folder / n) == 0; }));
}

// One folder and several, also more than one batch takes at the usual limit of 1024 open
// files (batches of 256 then; see BatchesAreSizedByTheLimitOfOpenFiles).
class BatchSizeTest : public ::testing::TestWithParam<int> {};

TEST_P(BatchSizeTest, HidesAndShowsEveryFolderOnDiskAndInTheStore) {
  const int count = GetParam();
  BatchFixture fixture(count);
  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), count);
  std::vector<std::size_t> asked;
  auto answers = engine.SetItemStates(Indexes(count), 1, [&](std::size_t done) {
    asked.push_back(done);
    return true;
  });
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(answers[i].reached && answers[i].done) << i << ": " << answers[i].reason;
    EXPECT_TRUE(answers[i].reason.empty()) << answers[i].reason;
    fixture.ExpectOnDisk(static_cast<std::size_t>(i), true);
  }
  std::vector<std::size_t> expectedAsks(static_cast<std::size_t>(count));
  std::iota(expectedAsks.begin(), expectedAsks.end(), 0u);
  EXPECT_EQ(asked, expectedAsks) << "asked once before each folder, with the count answered";
  EXPECT_EQ(LockedDotEntries(fixture.vault), static_cast<std::size_t>(count));
  EXPECT_EQ(fixture.States(), std::vector<int>(static_cast<std::size_t>(count), 1));
  EXPECT_EQ(QueryStore(fixture.Database(), "SELECT count(*) FROM items WHERE pending<>0"),
            std::vector<std::string>{"0"})
      << "every step closed";

  answers = engine.SetItemStates(Indexes(count), 0, nullptr);
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(answers[i].done) << i << ": " << answers[i].reason;
    fixture.ExpectOnDisk(static_cast<std::size_t>(i), false);
  }
  EXPECT_TRUE(DotEntries(fixture.vault).empty());
  EXPECT_EQ(fixture.States(), std::vector<int>(static_cast<std::size_t>(count), 0));
}

INSTANTIATE_TEST_SUITE_P(Counts, BatchSizeTest, ::testing::Values(1, 5, 300));

// Counts the batches of a request by the journal transactions that announce them.
int g_batches = 0;
void CountBatch(const char* step) {
  if (std::strcmp(step, "batch:journaled") == 0) ++g_batches;
}

// The soft limit of open files set for a scope, and put back after it.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit changed = saved_;
    changed.rlim_cur = soft;
    allowed_ = soft <= saved_.rlim_max;
    set_ = allowed_ && ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
  }
  ~SoftFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool allowed() const { return allowed_; }
  bool set() const { return set_; }
  rlim_t hard() const { return saved_.rlim_max; }

 private:
  rlimit saved_{};
  bool allowed_ = false;
  bool set_ = false;
};

// The usual limit of 1024 open files gives batches of 256; a higher one larger batches, up to
// 1024 folders, so that more folders share a flush. Every folder is done either way, and a stop
// inside a later batch leaves the folders after it untouched.
TEST(BatchTest, BatchesAreSizedByTheLimitOfOpenFiles) {
  const struct {
    rlim_t limit;
    int folders;
    int stopAt;  // keepGoing says no once this many are answered; -1: never
    int batches;
  } cases[] = {{1024, 300, -1, 2},  {1024, 300, 280, 2}, {2048, 600, -1, 2},
               {8192, 1000, -1, 1}, {8192, 1100, -1, 2}, {16384, 2100, -1, 3}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.folders) + " folders with a limit of " +
                             std::to_string(c.limit) + " open files";
    const SoftFileLimit limit(c.limit);
    if (!limit.allowed()) {
      // No process may raise its soft limit above the hard one, not even root's.
      std::cerr << "skipped " << name << ": the hard limit here is " << limit.hard() << "\n";
      continue;
    }
    ASSERT_TRUE(limit.set()) << name << ": " << std::strerror(errno);
    BatchFixture fixture(c.folders);
    LinuxHidingEngine engine(fixture.store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open()) << name;
    ASSERT_EQ(calls.Count(), c.folders) << name;
    g_batches = 0;
    SetEngineStepHook(CountBatch);
    const auto answers = engine.SetItemStates(Indexes(c.folders), 1, [&](std::size_t done) {
      return c.stopAt < 0 || done < static_cast<std::size_t>(c.stopAt);
    });
    SetEngineStepHook(nullptr);
    EXPECT_EQ(g_batches, c.batches) << name;
    const int reached = c.stopAt < 0 ? c.folders : c.stopAt;
    for (int i = 0; i < c.folders; ++i) {
      EXPECT_EQ(answers[i].done, i < reached)
          << name << ", folder " << i << ": " << answers[i].reason;
      fixture.ExpectOnDisk(static_cast<std::size_t>(i), i < reached);
    }
    EXPECT_EQ(LockedDotEntries(fixture.vault), static_cast<std::size_t>(reached)) << name;
    EXPECT_EQ(QueryStore(fixture.Database(), "SELECT count(*) FROM items WHERE pending<>0"),
              std::vector<std::string>{"0"})
        << name << ": every step closed";
  }
}

TEST(BatchTest, AFolderAskedForTwiceAndOneAlreadyHiddenAreDoneOnce) {
  BatchFixture fixture(3);
  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 3);
  ASSERT_TRUE(calls.SetState(2, 1));
  const auto answers = engine.SetItemStates({0, 1, 0, 2}, 1, nullptr);
  for (const ItemStateAnswer& answer : answers) EXPECT_TRUE(answer.done) << answer.reason;
  EXPECT_EQ(LockedDotEntries(fixture.vault), 3u);
  EXPECT_EQ(fixture.States(), (std::vector<int>{1, 1, 1}));
}

// As the folders' owner, not root: folders whose owner may not write them are lent access for
// their marks, and every folder comes back with its bits, its contents and no mark.
TEST(BatchTest, AnOwnerHidesAndShowsFoldersOfEveryModeWithoutRoot) {
  EXPECT_EQ(RunUnprivileged([]() -> std::string {
              TempTree tree;
              const std::vector<mode_t> modes{0700, 0500, 0750, 0555, 0711, 0300};
              std::vector<fs::path> folders;
              std::vector<std::map<std::string, std::string>> before;
              LinuxHidingEngine engine(tree / "store");
              EngineCalls calls{engine};
              if (!calls.Open()) return "open failed: " + engine.LastFailureReason();
              for (std::size_t i = 0; i < modes.size(); ++i) {
                folders.push_back(tree.MakeFolder("vault/f" + std::to_string(i), 0700));
                before.push_back(Snapshot(folders[i]));
                ::chmod(folders[i].c_str(), modes[i]);
                before.back()["."] = "dir " + std::to_string(modes[i]);
                if (!calls.Add(folders[i].string())) return "add failed";
              }
              std::string found;
              const auto indexes = Indexes(static_cast<int>(modes.size()));
              for (const auto& answer : engine.SetItemStates(indexes, 1, nullptr))
                if (!answer.done) found += "hide: " + answer.reason + "\n";
              for (const fs::path& folder : folders)
                if (fs::exists(folder)) found += folder.string() + " was not hidden\n";
              if (LockedDotEntries(tree / "vault") != modes.size()) found += "not all locked\n";
              for (const auto& answer : engine.SetItemStates(indexes, 0, nullptr))
                if (!answer.done) found += "show: " + answer.reason + "\n";
              for (std::size_t i = 0; i < folders.size(); ++i) {
                if (ModeOf(folders[i]) != modes[i])
                  found += folders[i].string() + " came back as " +
                           std::to_string(ModeOf(folders[i])) + "\n";
                ::chmod(folders[i].c_str(), modes[i] | 0700);  // to look inside
                auto after = Snapshot(folders[i]);
                after["."] = "dir " + std::to_string(modes[i]);
                if (after != before[i]) found += folders[i].string() + " changed\n";
                char names[256];
                const ssize_t length = ::listxattr(folders[i].c_str(), names, sizeof names);
                if (length > 0 &&
                    std::string(names, static_cast<std::size_t>(length)).find("quillmere") !=
                        std::string::npos)
                  found += folders[i].string() + " kept its mark\n";
              }
              return found;
            }),
            "");
}

// What the swap below acts on: set by the test, used by the step hook.
fs::path g_swapped, g_movedTo;

void SwapFolderAfterJournal(const char* step) {
  if (std::strcmp(step, "batch:journaled") != 0) return;
  fs::rename(g_swapped, g_movedTo);
  fs::create_directory(g_swapped);
  ::chmod(g_swapped.c_str(), 0755);
}

// Another program puts a different folder under one folder's name after the batch checked it:
// that folder's rename is found to have taken the other one, which is put back untouched, and
// the others of the batch go on.
TEST(BatchTest, AFolderSwappedAfterTheChecksIsLeftAndTheOthersAreDone) {
  BatchFixture fixture(3);
  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 3);
  g_swapped = fixture.folders[1];
  g_movedTo = fixture.vault / "moved";
  SetEngineStepHook(SwapFolderAfterJournal);
  const auto answers = engine.SetItemStates(Indexes(3), 1, nullptr);
  SetEngineStepHook(nullptr);
  EXPECT_TRUE(answers[0].done && answers[2].done) << answers[0].reason << answers[2].reason;
  EXPECT_FALSE(answers[1].done);
  EXPECT_NE(answers[1].reason.find("another program moved it"), std::string::npos)
      << answers[1].reason;
  EXPECT_TRUE(fs::is_directory(fixture.folders[1])) << "the other folder is back in its place";
  EXPECT_EQ(ModeOf(fixture.folders[1]), 0755u);
  EXPECT_EQ(Snapshot(g_movedTo), fixture.snapshots[1]) << "the listed folder is untouched";
  EXPECT_EQ(LockedDotEntries(fixture.vault), 2u);
  EXPECT_EQ(fixture.States(), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(QueryStore(fixture.Database(), "SELECT count(*) FROM items WHERE pending<>0"),
            std::vector<std::string>{"0"});
}

TEST(BatchTest, AFolderRefusedInTheMiddleKeepsItsPlaceAndTheOthersGoOn) {
  BatchFixture fixture(5);
  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 5);
  // Listed first; then the desktop came to keep its settings inside it.
  ScopedEnv config("XDG_CONFIG_HOME", fixture.folders[2] / "config");
  const auto answers = engine.SetItemStates(Indexes(5), 1, nullptr);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(answers[i].reached);
    EXPECT_EQ(answers[i].done, i != 2) << i << ": " << answers[i].reason;
    fixture.ExpectOnDisk(i, i != 2);
  }
  EXPECT_FALSE(answers[2].listChanged);
  EXPECT_EQ(answers[2].reason.rfind("could not hide " + fixture.folders[2].string() + ": ", 0), 0u)
      << answers[2].reason;
  EXPECT_FALSE(calls.SetState(2, 1));
  EXPECT_EQ(answers[2].reason, engine.LastFailureReason()) << "as one at a time would say";
  EXPECT_EQ(fixture.States(), (std::vector<int>{1, 1, 0, 1, 1}));
  EXPECT_EQ(LockedDotEntries(fixture.vault), 4u);
}

TEST(BatchTest, AnIndexTheListNoLongerNamesIsAnsweredAndTheOthersAreDone) {
  BatchFixture fixture(4);
  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 4);
  {
    // Another program removes f1 after this one read the list.
    LinuxHidingEngine other(fixture.store);
    EngineCalls otherCalls{other};
    ASSERT_TRUE(otherCalls.Open());
    ASSERT_EQ(otherCalls.Count(), 4);
    ASSERT_TRUE(otherCalls.Remove(1));
  }
  const auto answers = engine.SetItemStates({0, 1, 2, 3, 7}, 1, nullptr);
  EXPECT_TRUE(answers[0].done && answers[2].done && answers[3].done)
      << answers[0].reason << answers[2].reason << answers[3].reason;
  EXPECT_FALSE(answers[1].done);
  EXPECT_TRUE(answers[1].listChanged);
  EXPECT_EQ(answers[1].reason, "the list of folders was changed by another program");
  EXPECT_FALSE(answers[4].done);
  EXPECT_FALSE(answers[4].listChanged);
  EXPECT_EQ(answers[4].reason, "there is no item 7 (the list has 4)");
  // Index 2 and 3 still name f2 and f3, as when the count was read.
  fixture.ExpectOnDisk(0, true);
  fixture.ExpectOnDisk(1, false);
  fixture.ExpectOnDisk(2, true);
  fixture.ExpectOnDisk(3, true);
  EXPECT_EQ(fixture.States(), (std::vector<int>{1, 1, 1}));
}

struct StopCase {
  int count;
  int stopAt;  // keepGoing answers false when this many are answered
  VARIANT_BOOL newState;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << (c.newState ? "hide" : "show") << " stopped after " << c.stopAt << " of " << c.count;
}

class BatchStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(BatchStopTest, AStopLeavesEveryFolderDoneOrUntouched) {
  const StopCase c = GetParam();
  const VARIANT_BOOL initial = c.newState ? 0 : 1;
  BatchFixture fixture(c.count, initial);
  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), c.count);
  const auto hiddenBefore = DotEntries(fixture.vault);
  std::size_t asks = 0;
  const auto answers = engine.SetItemStates(Indexes(c.count), c.newState, [&](std::size_t done) {
    ++asks;
    return done < static_cast<std::size_t>(c.stopAt);
  });
  EXPECT_EQ(asks, static_cast<std::size_t>(c.stopAt) + 1) << "not asked again after a stop";
  std::vector<int> expected;
  for (int i = 0; i < c.count; ++i) {
    const bool reached = i < c.stopAt;
    EXPECT_EQ(answers[i].reached, reached) << i;
    EXPECT_EQ(answers[i].done, reached) << i << ": " << answers[i].reason;
    const int state = reached ? c.newState : initial;
    expected.push_back(state);
    if (state == 0) fixture.ExpectOnDisk(static_cast<std::size_t>(i), false);
    if (state == 1) {
      EXPECT_FALSE(fs::exists(fixture.folders[i])) << i;
    }
  }
  EXPECT_EQ(fixture.States(), expected);
  const std::size_t hiddenNow = c.newState ? c.stopAt : c.count - c.stopAt;
  EXPECT_EQ(LockedDotEntries(fixture.vault), hiddenNow);
  // The folders not reached keep the entries they had: no open step, the same hidden names.
  EXPECT_EQ(QueryStore(fixture.Database(), "SELECT count(*) FROM items WHERE pending<>0"),
            std::vector<std::string>{"0"});
  if (!c.newState) {
    for (const std::string& name : DotEntries(fixture.vault)) {
      EXPECT_NE(std::find(hiddenBefore.begin(), hiddenBefore.end(), name), hiddenBefore.end())
          << name;
    }
  }
  // The next session needs no repair and finds the folders where the answers say.
  LinuxHidingEngine next(fixture.store);
  EngineCalls nextCalls{next};
  ASSERT_TRUE(nextCalls.Open());
  ASSERT_EQ(nextCalls.Count(), c.count);
  for (int i = 0; i < c.count; ++i)
    EXPECT_TRUE(nextCalls.SetState(i, 0)) << next.LastFailureReason();
  for (int i = 0; i < c.count; ++i) fixture.ExpectOnDisk(static_cast<std::size_t>(i), false);
}

INSTANTIATE_TEST_SUITE_P(StopAfterK, BatchStopTest,
                         ::testing::Values(StopCase{6, 0, 1}, StopCase{6, 3, 1}, StopCase{6, 3, 0},
                                           StopCase{300, 280, 1}),  // in the second batch
                         [](const auto& info) {
                           return std::string(info.param.newState ? "hide_" : "show_") +
                                  std::to_string(info.param.stopAt) + "_of_" +
                                  std::to_string(info.param.count);
                         });

// ---- A process killed at any step of a batch ----

constexpr int kDiedAtStep = 42;
const char* g_deathStep = "";
int g_deathOccurrence = 1;

void DieAtStep(const char* step) {
  if (std::strcmp(step, g_deathStep) == 0 && --g_deathOccurrence == 0) ::_exit(kDiedAtStep);
}

int WaitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct BatchCrashPoint {
  VARIANT_BOOL newState;
  const char* step;
  int occurrence;  // dies at this occurrence of the step
  int changed;     // folders f0 .. f<changed-1> end with newState after the repair
};

void PrintTo(const BatchCrashPoint& p, std::ostream* os) {
  *os << (p.newState ? "hide" : "show") << " killed at " << p.step << " #" << p.occurrence;
}

class BatchCrashTest : public ::testing::TestWithParam<BatchCrashPoint> {};

constexpr int kCrashFolders = 3;

TEST_P(BatchCrashTest, EveryFolderStaysListedAndFindableAndIsRepaired) {
  const BatchCrashPoint point = GetParam();
  const VARIANT_BOOL initial = point.newState ? 0 : 1;
  BatchFixture fixture(kCrashFolders, initial);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_deathStep = point.step;
    g_deathOccurrence = point.occurrence;
    SetEngineStepHook(DieAtStep);
    LinuxHidingEngine engine(fixture.store);
    EngineCalls calls{engine};
    calls.Open();
    calls.Count();
    engine.SetItemStates(Indexes(kCrashFolders), point.newState, nullptr);
    ::_exit(1);  // the step never came
  }
  ASSERT_EQ(WaitFor(child), kDiedAtStep);

  // Before any repair: each folder is under its own name, or found by recover by its mark.
  const RecoveryScan scan = FindHiddenFolders({fixture.vault.string()});
  for (const fs::path& folder : fixture.folders) {
    if (fs::exists(folder)) continue;
    const bool found = std::any_of(scan.found.begin(), scan.found.end(), [&](const auto& f) {
      return OriginOf(f) == folder.string() && !f.copy;
    });
    EXPECT_TRUE(found) << folder << " is neither in place nor findable";
  }

  LinuxHidingEngine engine(fixture.store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  ASSERT_EQ(calls.Count(), kCrashFolders) << "every folder stays listed";
  std::vector<int> expected;
  for (int i = 0; i < kCrashFolders; ++i) {
    const int state = i < point.changed ? point.newState : initial;
    expected.push_back(state);
    EXPECT_EQ(calls.State(i), state) << i;
    EXPECT_EQ(fs::exists(fixture.folders[i]), state == 0) << i;
  }
  EXPECT_EQ(LockedDotEntries(fixture.vault),
            static_cast<std::size_t>(std::count(expected.begin(), expected.end(), 1)));
  EXPECT_EQ(QueryStore(fixture.Database(), "SELECT count(*) FROM items WHERE pending<>0"),
            std::vector<std::string>{"0"})
      << "the session open settled every open step";
  EXPECT_EQ(QueryStore(fixture.Database(), "PRAGMA integrity_check"),
            std::vector<std::string>{"ok"});

  // Nothing is lost: shown again, every folder is as it was made.
  const auto answers = engine.SetItemStates(Indexes(kCrashFolders), 0, nullptr);
  for (int i = 0; i < kCrashFolders; ++i) {
    EXPECT_TRUE(answers[i].done) << answers[i].reason;
    fixture.ExpectOnDisk(static_cast<std::size_t>(i), false);
  }
  EXPECT_TRUE(DotEntries(fixture.vault).empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, BatchCrashTest,
    ::testing::Values(
        BatchCrashPoint{1, "batch:journaled", 1, 0}, BatchCrashPoint{1, "hide:renamed", 1, 1},
        BatchCrashPoint{1, "hide:locked", 1, 1}, BatchCrashPoint{1, "hide:renamed", 2, 2},
        BatchCrashPoint{1, "hide:locked", 2, 2}, BatchCrashPoint{1, "hide:locked", 3, 3},
        BatchCrashPoint{1, "batch:synced", 1, 3}, BatchCrashPoint{1, "batch:done", 1, 3},
        BatchCrashPoint{0, "batch:journaled", 1, 0}, BatchCrashPoint{0, "unhide:renamed", 1, 1},
        BatchCrashPoint{0, "unhide:unlocked", 1, 1}, BatchCrashPoint{0, "unhide:renamed", 2, 2},
        BatchCrashPoint{0, "unhide:unlocked", 2, 2}, BatchCrashPoint{0, "unhide:unlocked", 3, 3},
        BatchCrashPoint{0, "batch:unmarked", 1, 3}, BatchCrashPoint{0, "batch:synced", 1, 3},
        BatchCrashPoint{0, "batch:done", 1, 3}),
    [](const auto& info) {
      std::string name = std::string(info.param.newState ? "hide_" : "show_") + info.param.step +
                         "_" + std::to_string(info.param.occurrence);
      std::replace(name.begin(), name.end(), ':', '_');
      return name;
    });

}  // namespace
}  // namespace quillmere::test
