// The real engine on temporary folder trees: hiding, showing, the list and its refusals.
#include "LinuxHidingEngine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "EngineFixture.h"
#include "EngineTestSupport.h"

namespace quillmere::test {
namespace {

class EngineTest : public EngineFixture {};

TEST_F(EngineTest, HideAndShowKeepEveryFileByteAndPermission) {
  // An uncommon mode, so a folder brought back with some default permission would differ from the
  // snapshot.
  const fs::path folder = tree.MakeFolder("private", 0751);
  const auto before = Snapshot(folder);
  ASSERT_TRUE(calls().Add(folder.string()));

  ASSERT_TRUE(calls().SetState(0, 1)) << engine->LastFailureReason();
  // symlink_status doesn't follow links, so even a dangling link left at the old path would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  // The hidden folder stays in the same parent under a name that starts with a dot, and exactly
  // one such entry may appear.
  const auto hidden = DotEntries(tree.root());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(ModeOf(tree / hidden[0]), 0u) << "a hidden folder keeps no permission bit";
  EXPECT_EQ(calls().State(0), 1);
  EXPECT_EQ(calls().Path(0), Wide(folder.string())) << "the list shows the folder's own path";

  ASSERT_TRUE(calls().SetState(0, 0)) << engine->LastFailureReason();
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_TRUE(DotEntries(tree.root()).empty());
  EXPECT_EQ(calls().State(0), 0);
}

TEST_F(EngineTest, SettingTheSameStateAgainAnswersTrueAndChangesNothing) {
  const fs::path folder = tree.MakeFolder("private");
  ASSERT_TRUE(calls().Add(folder.string()));
  EXPECT_TRUE(calls().SetState(0, 0));
  EXPECT_TRUE(fs::is_directory(folder));

  ASSERT_TRUE(calls().SetState(0, 1));
  const auto hiddenName = DotEntries(tree.root());
  // The item is already hidden with state 1, so -1 has to be read as the same state and not as a
  // change.
  EXPECT_TRUE(calls().SetState(0, -1)) << "any non-zero state means hidden";
  // A second hide that renamed the folder again would show up here as a different name.
  EXPECT_EQ(DotEntries(tree.root()), hiddenName) << "no second rename";
}

TEST_F(EngineTest, ListKeepsInsertionOrderAndRemoveClosesTheGap) {
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(calls().Add(tree.MakeFolder(name)));
  // Takes out b, so c moves from index 2 to index 1.
  ASSERT_TRUE(calls().Remove(1));
  // Read through a second session, so the order must come from the store and not from the first
  // engine's memory.
  auto reopened = Reopen();
  EngineCalls again{*reopened};
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.Path(0), Wide((tree / "a").string()));
  EXPECT_EQ(again.Path(1), Wide((tree / "c").string()));
  // Index 2 was valid before the removal. With two items left, the valid indexes are 0 and 1, and
  // the calls below try one step beyond either end.
  EXPECT_EQ(again.State(2), -1) << "no item past the end";
  EXPECT_FALSE(again.SetState(-1, 1));
  EXPECT_FALSE(again.Remove(2));
  EXPECT_FALSE(reopened->LastFailureReason().empty());
}

TEST_F(EngineTest, PathIsStoredExactlyAsGiven) {
  tree.MakeFolder("box/spaced name");
  // A doubled slash and a trailing one: the system finds the same folder, but the text differs
  // from the plain path.
  const std::string spelled = (tree / "box").string() + "//spaced name/";
  ASSERT_TRUE(calls().Add(spelled)) << engine->LastFailureReason();
  // The list gives back the caller's spelling, while hiding and showing below still act on the
  // folder it leads to.
  EXPECT_EQ(calls().Path(0), Wide(spelled));
  ASSERT_TRUE(calls().SetState(0, 1));
  EXPECT_FALSE(fs::exists(tree / "box/spaced name"));
  ASSERT_TRUE(calls().SetState(0, 0));
  EXPECT_TRUE(fs::is_directory(tree / "box/spaced name"));
}

TEST_F(EngineTest, WideTextPathsRoundTripThroughUtf8OnDisk) {
  // The last character lies outside the basic plane: two UTF-16 units here, four bytes in the name
  // on disk below. Converting unit by unit would produce a wrong name.
  const std::u16string name = u"caf\u00e9-\U0001F512";
  const std::u16string path = Wide(tree.root().string()) + u"/" + name;
  fs::create_directory(fs::path(tree.root().string() + "/caf\xc3\xa9-\xf0\x9f\x94\x92"));
  VARIANT_BOOL ok = 0;
  // Calls the engine directly, as the path is already UTF-16. State 1 makes it hide the folder at
  // once, so the converted name must match the one on disk.
  ASSERT_TRUE(SUCCEEDED(engine->AddItem(path, 1, &ok)) && ok) << engine->LastFailureReason();
  EXPECT_EQ(calls().Path(0), path);
  EXPECT_EQ(calls().State(0), 1);
}

struct Refusal {
  const char* name;
  std::u16string path;  // "@" stands for the tree's root
  const char* reasonPart;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class AddItemRefusalTest : public EngineTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AddItemRefusalTest, AnswersFalseAndChangesNothing) {
  tree.MakeFolder("box/listed");
  tree.MakeFolder("box/listed/inner");
  tree.MakeFolder("box/other");
  WriteFile(tree / "file.txt", "text");
  fs::create_directory_symlink(tree / "box/other", tree / "link");
  ASSERT_TRUE(calls().Add((tree / "box/listed").string()));
  // Taken after box/listed was added, so any difference later comes from the refused call alone.
  const auto listedBefore = Snapshot(tree / "box");

  std::u16string path = GetParam().path;
  // Paths without "@", such as "/proc", the relative one and the empty one, go to the engine as
  // they stand.
  if (const auto at = path.find(u'@'); at != std::u16string::npos)
    path.replace(at, 1, Wide(tree.root().string()));
  // Starts at -1, so the 0 expected below shows that the engine wrote an answer.
  VARIANT_BOOL ok = -1;
  // A refusal is an answer and not a failed call: the HRESULT reports success while ok is 0.
  ASSERT_TRUE(SUCCEEDED(engine->AddItem(path, 1, &ok)));
  EXPECT_EQ(ok, 0);
  // Has to come before the calls to Count and State, since a successful call clears the reason.
  EXPECT_NE(engine->LastFailureReason().find(GetParam().reasonPart), std::string::npos)
      << engine->LastFailureReason();
  EXPECT_EQ(calls().Count(), 1);
  EXPECT_EQ(calls().State(0), 0);
  EXPECT_EQ(Snapshot(tree / "box"), listedBefore) << "no folder was touched";
  EXPECT_TRUE(DotEntries(tree.root()).empty());
}

// Several cases reach one folder by different text: "box/other/../listed/" and "./box/listed" both
// lead to the listed folder, so comparing strings would not be enough. A slash after a link makes
// the system follow it, so that link would pass for a plain folder. A path ending in "." has no
// last name to rename, and 0xD800 alone has no UTF-8 form.
INSTANTIATE_TEST_SUITE_P(
    Table, AddItemRefusalTest,
    ::testing::Values(Refusal{"Empty", u"", "could not add a folder: no path was given"},
                      Refusal{"Relative", u"box/other", "not an absolute"},
                      Refusal{"Missing", u"@/box/missing", "does not exist"},
                      Refusal{"RegularFile", u"@/file.txt", "not a folder"},
                      Refusal{"SymbolicLink", u"@/link", "symbolic link"},
                      Refusal{"SymbolicLinkWithSlash", u"@/link/", "symbolic link"},
                      Refusal{"SamePath", u"@/box/listed", "already listed"},
                      Refusal{"OtherSpelling", u"@/box/other/../listed/", "already listed"},
                      Refusal{"DotSpelling", u"@/./box/listed", "already listed"},
                      Refusal{"Inside", u"@/box/listed/inner", "inside"},
                      Refusal{"Containing", u"@/box", "holds"},
                      Refusal{"EndsInDot", u"@/box/other/.", "own name"},
                      Refusal{"Root", u"/", "cannot be hidden"},
                      Refusal{"Home", u"@/home/u", "home folder"},
                      Refusal{"AboveHome", u"@/home", "home folder"},
                      Refusal{"StoreFolder", u"@/store/engine", "store"},
                      Refusal{"AboveStore", u"@/store", "store"},
                      Refusal{"MountPoint", u"/proc", "mount point"},
                      Refusal{"LoneSurrogate", u"@/box/other\xD800", "not valid text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, UnhideOntoATakenPathFailsAndKeepsTheFolderHidden) {
  const fs::path folder = tree.MakeFolder("private");
  const auto before = Snapshot(folder);
  ASSERT_TRUE(calls().Add(folder.string()));
  ASSERT_TRUE(calls().SetState(0, 1));
  // A new folder now stands where the hidden one belongs. Showing must neither replace it nor
  // merge with it.
  fs::create_directory(folder);
  WriteFile(folder / "newcomer.txt", "someone else's");

  EXPECT_FALSE(calls().SetState(0, 0));
  EXPECT_NE(engine->LastFailureReason().find("taken"), std::string::npos);
  EXPECT_EQ(calls().State(0), 1);
  EXPECT_EQ(ReadFile(folder / "newcomer.txt"), "someone else's");
  const auto hidden = DotEntries(tree.root());
  ASSERT_EQ(hidden.size(), 1u);
  // The mode is still 0, so the failed attempt leaves no permission restored on the hidden folder.
  EXPECT_EQ(ModeOf(tree / hidden[0]), 0u);

  EXPECT_FALSE(calls().Remove(0)) << "removing would need the taken path too";
  EXPECT_EQ(calls().Count(), 1);

  // With the path free again the same call succeeds, so the failure above cost neither the record
  // nor the stored permissions.
  fs::remove_all(folder);
  ASSERT_TRUE(calls().SetState(0, 0));
  EXPECT_EQ(Snapshot(folder), before);
}

TEST_F(EngineTest, RemoveOfAHiddenItemBringsTheFolderBackFirst) {
  const fs::path folder = tree.MakeFolder("private", 0700);
  const auto before = Snapshot(folder);
  // The second argument is the initial state: 1 hides the folder as part of adding it.
  ASSERT_TRUE(calls().Add(folder.string(), 1));
  ASSERT_FALSE(fs::exists(folder));
  ASSERT_TRUE(calls().Remove(0)) << engine->LastFailureReason();
  EXPECT_EQ(calls().Count(), 0);
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_TRUE(DotEntries(tree.root()).empty());
}

TEST_F(EngineTest, AHiddenFolderDeletedMeanwhileCanOnlyBeRemoved) {
  ASSERT_TRUE(calls().Add(tree.MakeFolder("private").string(), 1));
  // A hidden folder has mode 0, so an ordinary user can't list or empty it. The chmod makes the
  // deletion possible.
  for (const auto& name : DotEntries(tree.root())) {
    ::chmod((tree / name).c_str(), 0700);
    fs::remove_all(tree / name);
  }
  EXPECT_FALSE(calls().SetState(0, 0));
  EXPECT_NE(engine->LastFailureReason().find("no longer exists"), std::string::npos);
  // The failed show leaves the record as hidden, and Remove is then the way to get rid of it.
  EXPECT_EQ(calls().State(0), 1);
  EXPECT_TRUE(calls().Remove(0)) << "nothing is left to bring back, so the record goes";
  EXPECT_EQ(calls().Count(), 0);
}

TEST_F(EngineTest, ARenameTheSystemRefusesLeavesTheStateAsItWas) {
  const fs::path folder = tree.MakeFolder("private");
  ASSERT_TRUE(calls().Add(folder.string()));
  // The folder vanishes while it is listed as visible, so the hide finds nothing to rename.
  fs::remove_all(folder);
  EXPECT_FALSE(calls().SetState(0, 1));
  EXPECT_NE(engine->LastFailureReason().find("does not exist"), std::string::npos)
      << engine->LastFailureReason();
  // This call succeeds and so clears the reason that the check above has just read; the next line
  // relies on that.
  EXPECT_EQ(calls().State(0), 0);
  EXPECT_TRUE(engine->LastFailureReason().empty()) << "a successful call clears the reason";
}

TEST_F(EngineTest, DisabledHidingShowsFoldersButKeepsTheirStates) {
  const fs::path a = tree.MakeFolder("a", 0705);
  const fs::path b = tree.MakeFolder("b");
  const auto aBefore = Snapshot(a);
  ASSERT_TRUE(calls().Add(a.string(), 1));
  ASSERT_TRUE(calls().Add(b.string()));

  // Disabling brings a back with its mode, but its recorded state stays 1 so that enabling can
  // hide it again.
  ASSERT_TRUE(calls().Disable());
  EXPECT_EQ(Snapshot(a), aBefore);
  EXPECT_EQ(calls().State(0), 1);
  // Only the record changes: b stays in its place until hiding is enabled.
  ASSERT_TRUE(calls().SetState(1, 1)) << "state is kept while disabled";
  EXPECT_TRUE(fs::is_directory(b));

  // The switch lives in the store: a new session is still disabled.
  auto reopened = Reopen();
  EngineCalls again{*reopened};
  EXPECT_EQ(again.State(1), 1);
  EXPECT_TRUE(fs::is_directory(b));

  // Enabling acts on the recorded states, so it hides both a, which was hidden before, and b,
  // marked while hiding was off.
  ASSERT_TRUE(again.Enable());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(DotEntries(tree.root()).size(), 2u);

  // The first session last saw hiding disabled and both folders in place. It has to read the store
  // again to find what there is to show.
  ASSERT_TRUE(calls().UnhideAll()) << "the first session sees the other's changes";
  EXPECT_EQ(calls().State(0), 0);
  EXPECT_EQ(calls().State(1), 0);
  EXPECT_EQ(Snapshot(a), aBefore);
}

TEST_F(EngineTest, AddingHiddenWhileDisabledLeavesTheFolderInPlace) {
  ASSERT_TRUE(calls().Disable());
  const fs::path folder = tree.MakeFolder("private");
  ASSERT_TRUE(calls().Add(folder.string(), 1));
  EXPECT_EQ(calls().State(0), 1);
  EXPECT_TRUE(fs::is_directory(folder));
  // Enabling carries out the state that was only recorded when the folder was added.
  ASSERT_TRUE(calls().Enable());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(EngineTest, AnotherSessionSeesChangesOnItsNextCall) {
  auto other = Reopen();
  EngineCalls second{*other};
  // The second session is open before anything is added, so the count of 1 below can't come from
  // what it read on opening.
  EXPECT_EQ(second.Count(), 0);
  ASSERT_TRUE(calls().Add(tree.MakeFolder("a").string()));
  EXPECT_EQ(second.Count(), 1);
  // Now the change goes the other way, from the second session to the first.
  ASSERT_TRUE(second.SetState(0, 1));
  EXPECT_EQ(calls().State(0), 1);
  EXPECT_FALSE(calls().Add((tree / "a").string()))
      << "the folder is known as listed even though this session did not hide it";
}

TEST_F(EngineTest, TrustedProgramIsRecordedAndChangesNothingElse) {
  const fs::path folder = tree.MakeFolder("private");
  ASSERT_TRUE(calls().Add(folder.string()));
  VARIANT_BOOL ok = 0;
  ASSERT_TRUE(SUCCEEDED(engine->AddCurProcessToWhiteAppList(&ok)) && ok);
  ASSERT_TRUE(SUCCEEDED(engine->AddCurProcessToWhiteAppList(&ok)) && ok) << "twice is fine";
  EXPECT_EQ(calls().Count(), 1);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(EngineTest, StoreFilesAreForTheOwnerOnly) {
  // Compared for equality, so a single bit for group or others would fail the test.
  EXPECT_EQ(ModeOf(storeFolder), 0700u);
  EXPECT_EQ(ModeOf(storeFolder / "quillmere-test.sqlite"), 0600u);
}

// Identifiers name the store file, so nothing but plain characters gets through.
TEST(EngineSessionTest, IdentifiersAreCheckedBeforeAnyFileIsMade) {
  TempTree tree;
  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  // The length limit is 64, so 65 characters are one too many. The string with a null character
  // needs its explicit length of 3, or it would end after "a" and be a valid identifier.
  const std::u16string bad[] = {
      u"",          std::u16string(65, u'a'),   u"a/b", u"../evil", u"/abs", u"a b",
      u"caf\u00e9", std::u16string(u"a\0b", 3), u"a\\b"};
  for (const auto& id : bad) {
    EXPECT_FALSE(calls.Open(id)) << std::string(id.begin(), id.end());
    EXPECT_FALSE(engine.LastFailureReason().empty());
  }
  // Not even the store folder may exist yet: the check comes before anything is created.
  EXPECT_FALSE(fs::exists(tree / "store"));
  // The same engine accepts a valid identifier after all those refusals.
  EXPECT_TRUE(calls.Open(u"Quill.mere_2-x"));
  EXPECT_TRUE(calls.Open(std::u16string(64, u'z')));
  EXPECT_TRUE(fs::exists(tree / "store" / (std::string(64, 'z') + ".sqlite")));
  EXPECT_TRUE(calls.Open(u"..")) << "only plain characters: the file stays in the store folder";
  // The identifier ".." plus ".sqlite" gives "...sqlite", an ordinary file name that doesn't lead
  // to the parent folder.
  EXPECT_TRUE(fs::exists(tree / "store" / "...sqlite"));
}

TEST(EngineSessionTest, CallsBeforeASessionFailAsCalls) {
  TempTree tree;
  LinuxHidingEngine engine(tree / "store");
  // The values start at what a failing call would not leave in ok, so the final 0 shows that it
  // was cleared.
  VARIANT_BOOL ok = -1, state = 0;
  std::int32_t count = -1;
  std::u16string path;
  // Without a session the HRESULT itself fails, unlike a refused folder, where the call succeeds
  // and only ok is 0.
  EXPECT_TRUE(FAILED(engine.get_ItemCount(&count)));
  EXPECT_TRUE(FAILED(engine.GetItemFile(0, &path, &ok)));
  EXPECT_TRUE(FAILED(engine.GetItemState(0, &state, &ok)));
  EXPECT_TRUE(FAILED(engine.AddItem(u"/tmp", 0, &ok)));
  EXPECT_TRUE(FAILED(engine.SetItemState(0, 1, &ok)));
  EXPECT_TRUE(FAILED(engine.RemoveAt(0, &ok)));
  EXPECT_TRUE(FAILED(engine.EnableHiding(&ok)));
  EXPECT_TRUE(FAILED(engine.DisableHiding(&ok)));
  EXPECT_TRUE(FAILED(engine.UnhideAllFiles(&ok)));
  EXPECT_TRUE(FAILED(engine.AddCurProcessToWhiteAppList(&ok)));
  EXPECT_EQ(ok, 0);
  EXPECT_FALSE(engine.LastFailureReason().empty());
}

struct BadStore {
  const char* name;
  std::string bytes;  // empty: a folder stands where the store file belongs
  const char* errorPart;
};

class BadStoreTest : public ::testing::TestWithParam<BadStore> {};

TEST_P(BadStoreTest, FailsTheCallAndLeavesTheFileUntouched) {
  TempTree tree;
  // The file name is the identifier used below plus ".sqlite", so the engine meets this entry when
  // it opens the session.
  const fs::path store = tree / "store/quillmere-test.sqlite";
  fs::create_directories(tree / "store");
  if (GetParam().bytes.empty())
    fs::create_directory(store);
  else
    WriteFile(store, GetParam().bytes, 0600);

  LinuxHidingEngine engine(tree / "store");
  VARIANT_BOOL ok = -1;
  const HRESULT hr = engine.SetCurrentHidingEngine(u"quillmere-test", &ok);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(ok, 0);
  // The cause has to show in the text of the HRESULT too, not only in the engine's own reason.
  EXPECT_NE(HResultText(hr).find(GetParam().errorPart), std::string::npos) << HResultText(hr);
  EXPECT_FALSE(engine.LastFailureReason().empty());
  // In the folder case there is no file content to compare.
  if (!GetParam().bytes.empty()) {
    EXPECT_EQ(ReadFile(store), GetParam().bytes);
  }
  std::int32_t count = 0;
  EXPECT_TRUE(FAILED(engine.get_ItemCount(&count))) << "no session after a failed open";
}

// Returns the bytes rather than the path, because the tree and the file in it are gone once the
// function ends. The database is closed before it is read, so the table is completely in the file.
std::string ForeignDatabase() {
  // A valid SQLite file of some other program: header, one table, no Quillmere marks.
  TempTree tree;
  const std::string path = (tree / "x.db").string();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadFile(path);
}

// The garbage is longer than SQLite's 100-byte header, so it is refused for its content and not
// for being short. SQLite itself can open the foreign database, so that refusal depends on the
// engine looking for its own marks.
INSTANTIATE_TEST_SUITE_P(
    Table, BadStoreTest,
    ::testing::Values(BadStore{"Garbage", std::string(3000, 'x'), "not a database"},
                      BadStore{"ForeignDatabase", ForeignDatabase(), "not a database"},
                      BadStore{"FolderInItsPlace", "", "directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::test
