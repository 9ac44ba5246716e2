// The main window over the real engine while a second engine session (another Quillmere or
// quillmere-engine) changes the same store, and the engine's refusals as the user sees them.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Application.h"
#include "ApplicationId.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "StatusMessageLabel.h"
#include "Unit1.h"
#include "WindowFixture.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The test of stale selections compares against this text exactly, to tell a command that declined
// to act from one that acted.
const QString kSelectAgain =
    "The list of folders was changed by another program. Select the folder again.";

// A second session on the window's store, as another program would open it.
class OtherSession {
 public:
  // Failures are reported with EXPECT because gtest's ASSERT macros cannot be used in a
  // constructor. An engine call counts as done when the return code is a success and ok is set as
  // well, here and in the methods below.
  explicit OtherSession(const fs::path& store) : engine_(store) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_TRUE(SUCCEEDED(engine_.SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok)
        << engine_.LastFailureReason();
  }

  // Each reads the list afresh first, as a program that acts on what it has just seen.
  bool Add(const QString& path) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    return SUCCEEDED(engine_.AddItem(path.toStdU16String(), VARIANT_FALSE, &ok)) && ok;
  }
  bool Remove(const QString& path) {
    // The engine works by index, and an index holds only until the list changes, so it is looked
    // up just before use. A path that is not listed gives false without a call to the engine.
    const auto index = IndexOf(path);
    VARIANT_BOOL ok = VARIANT_FALSE;
    return index && SUCCEEDED(engine_.RemoveAt(*index, &ok)) && ok;
  }
  bool SetHidden(const QString& path, bool hidden) {
    const auto index = IndexOf(path);
    VARIANT_BOOL ok = VARIANT_FALSE;
    return index && SUCCEEDED(engine_.SetItemState(*index, hidden ? 1 : 0, &ok)) && ok;
  }
  // Path -> "Hidden" / "Visible", as the store holds it now.
  std::map<QString, QString> Listed() {
    std::map<QString, QString> listed;
    std::int32_t count = 0;
    // A count that cannot be read gives an empty map, and an entry that cannot be read is left out
    // of it.
    if (FAILED(engine_.get_ItemCount(&count))) return listed;
    for (std::int32_t i = 0; i < count; ++i) {
      WideString path;
      VARIANT_BOOL ok = VARIANT_FALSE, state = VARIANT_FALSE;
      if (FAILED(engine_.GetItemFile(i, &path, &ok)) || !ok) continue;
      if (FAILED(engine_.GetItemState(i, &state, &ok)) || !ok) continue;
      listed[QString::fromStdU16String(path)] = state != 0 ? "Hidden" : "Visible";
    }
    return listed;
  }

 private:
  std::optional<std::int32_t> IndexOf(const QString& path) {
    std::int32_t count = 0;
    if (FAILED(engine_.get_ItemCount(&count))) return std::nullopt;
    for (std::int32_t i = 0; i < count; ++i) {
      WideString listed;
      VARIANT_BOOL ok = VARIANT_FALSE;
      // The path must match exactly, with case and without any tidying up of separators.
      if (SUCCEEDED(engine_.GetItemFile(i, &listed, &ok)) && ok && listed == path.toStdU16String())
        return i;
    }
    return std::nullopt;
  }

  LinuxHidingEngine engine_;
};

class SharedStoreTest : public WindowFixture {
 protected:
  void SetUp() override {
    // The sort settings outlive a window. Left over from another test, they could put the rows in
    // an order other than the one in which folders were added, which OpenWith checks.
    SortColumn = 0;
    SortAscending = false;
    ASSERT_TRUE(tree_.isValid());
    store_ = fs::path(tree_.path().toStdString()) / "store";
  }

  // The window over the store, listing the given folders in this order.
  void OpenWith(const QStringList& folders) {
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>(store_));
    window_->Unlock();  // as the password gate does when it lets the user in
    for (const QString& folder : folders) {
      dialogs_.nextFolder = folder;
      window_->menuadd->trigger();
    }
    // The paths must match in order as well, which shows that each folder was accepted and that
    // the list keeps the order of adding.
    ASSERT_EQ(Column(1), folders);
    ASSERT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
  }

  fs::path store_;
};

TEST_F(SharedStoreTest, ACommandActsOnTheSelectedFolderOrOnNothing) {
  enum class Command { Hide, Remove };
  const struct {
    const char* name;
    Command command;
    const char* selected;
    // Runs after the row is selected and before the command. No event loop runs in between, so the
    // window still shows the old list when the command arrives.
    std::function<void(OtherSession&, const QString& root)> change;
  } cases[] = {
      {"a folder before it removed", Command::Hide, "B",
       [](OtherSession& other, const QString& root) { other.Remove(root + "/A"); }},
      {"the selected folder removed", Command::Hide, "B",
       [](OtherSession& other, const QString& root) { other.Remove(root + "/B"); }},
      {"a folder added", Command::Hide, "C",
       [](OtherSession& other, const QString& root) { other.Add(root + "/D"); }},
      {"a folder before it hidden", Command::Remove, "B",
       [](OtherSession& other, const QString& root) { other.SetHidden(root + "/A", true); }},
      {"one removed and one added", Command::Remove, "C",
       [](OtherSession& other, const QString& root) {
         // The list still has three entries, but they are now B, C, D, so index 2 means D where
         // the window shows C. A check of the count alone would miss this.
         other.Remove(root + "/A");
         other.Add(root + "/D");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir caseTree;
    ASSERT_TRUE(caseTree.isValid());
    const QString root = caseTree.path();
    // A store and a tree for each case, so that what one case hides or removes does not show up in
    // the next.
    store_ = fs::path(root.toStdString()) / "store";
    QStringList folders;
    for (const char* name : {"A", "B", "C", "D"}) {
      ASSERT_TRUE(QDir().mkpath(root + "/" + name));
      // D exists on disk from the start but is not listed, ready for the cases in which the other
      // session adds it.
      if (std::string(name) != "D") folders.append(root + "/" + name);
    }
    dialogs_.messages.clear();
    dialogs_.warnings.clear();
    OpenWith(folders);
    const QString selected = root + "/" + c.selected;
    Select(selected);

    OtherSession other(store_);
    c.change(other, root);
    auto expected = other.Listed();  // what the store holds before the window acts

    (c.command == Command::Hide ? window_->menuhide : window_->menuremove)->trigger();
    const auto after = other.Listed();
    // Asking the user to select again is accepted in any of the cases. The expected state then
    // stays exactly as the other session left it.
    const bool nothingDone = dialogs_.messages == QStringList{kSelectAgain};
    if (!nothingDone) {
      EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("\n").toStdString();
      // Having acted is right only if the selected folder was still listed after the other
      // session's change.
      ASSERT_TRUE(expected.count(selected)) << "acted on a folder no longer listed";
      if (c.command == Command::Hide) {
        expected[selected] = "Hidden";
      } else {
        expected.erase(selected);
      }
    }
    // Comparing the whole map also catches a command that changed a second folder besides the
    // right one.
    EXPECT_EQ(after, expected) << "only the selected folder may change";
    for (const char* name : {"A", "B", "C", "D"}) {
      const QString folder = root + "/" + name;
      // A folder is missing from the disk only while it is listed as hidden. One that is visible,
      // removed or not yet listed must be there.
      const bool shouldBeThere = !expected.count(folder) || expected.at(folder) == "Visible";
      EXPECT_EQ(QFileInfo::exists(folder), shouldBeThere) << folder.toStdString();
    }
    EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
    // Whatever happened, the window now shows the store as it is, in its order.
    QStringList shown = Column(1);
    // The map gives its paths sorted, so the shown ones are sorted before the two are compared.
    // This checks which folders are shown.
    shown.sort();
    QStringList listed;
    for (const auto& [path, state] : after) listed.append(path);
    EXPECT_EQ(shown, listed);
    // The window must be gone before caseTree deletes the store at the end of the pass.
    window_.reset();
  }
}

TEST_F(SharedStoreTest, AStatusMessageAboutAFolderGoesWhenAnotherProgramChangesIt) {
  const QString a = MakeFolder("A"), b = MakeFolder("B");
  OpenWith({a, b});
  OtherSession other(store_);
  dialogs_.shellOpenWorks = false;
  const QString& shown = window_->StatusMessagePanel->Message();
  const QString told = "No file manager could open " + b + ".";
  window_->OpenRowFolder(window_->hidelist->topLevelItem(1));
  ASSERT_EQ(shown, told);

  ASSERT_TRUE(other.SetHidden(a, true));
  window_->WatchList();
  ASSERT_EQ(Column(0), (QStringList{"Hidden", "Visible"}));
  EXPECT_EQ(shown, told) << "another folder's change took it away";

  ASSERT_TRUE(other.SetHidden(b, true));
  window_->WatchList();
  ASSERT_EQ(Column(0), (QStringList{"Hidden", "Hidden"}));
  EXPECT_TRUE(shown.isEmpty()) << "it still names a folder that is now hidden";
}

TEST_F(SharedStoreTest, TheListRebuildsByItselfWithinASecond) {
  const QString a = MakeFolder("A"), b = MakeFolder("B"), c = MakeFolder("C");
  OpenWith({a, b});
  // The first click on the path column sorts ascending and the second reverses it.
  window_->hidelistColumnClick(1);
  window_->hidelistColumnClick(1);  // descending: the sort settings must survive
  OtherSession other(store_);

  ASSERT_TRUE(other.Add(c));
  // qWaitFor runs the event loop for up to 1000 ms, which gives the window the chance to notice
  // the change. No command is given, so the rows can change only through the window's own
  // checking.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Column(1) == QStringList{c, b, a};  // still descending
      },
      1000))
      << Column(1).join(", ").toStdString();

  ASSERT_TRUE(other.SetHidden(b, true));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // In descending order the rows are C, B, A, so the hidden B is the middle one.
        return Column(0) == QStringList{"Visible", "Hidden", "Visible"};
      },
      1000));

  ASSERT_TRUE(other.Remove(a));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Column(1) == QStringList{c, b}; }, 1000));

  EXPECT_EQ(SortColumn, 1);
  EXPECT_FALSE(SortAscending);
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

// A refresh reads again only what changed since the rows last showed the whole list: after
// each change, by this window or another program, in a sorted list, every row shows the store
// as it is, its index names its own folder, and the selected folder stays selected.
TEST_F(SharedStoreTest, EveryRefreshShowsTheStoreAsItIsWhoeverChangedIt) {
  const QString a = MakeFolder("A"), b = MakeFolder("B"), c = MakeFolder("C"), d = MakeFolder("D");
  OpenWith({c, a, b});
  window_->hidelistColumnClick(1);  // by path: the rows stand in another order than the engine's
  OtherSession other(store_);
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"nothing", [] {}},
      {"hidden elsewhere", [&] { ASSERT_TRUE(other.SetHidden(b, true)); }},
      {"hidden here",
       [&] {
         Select(c);
         window_->menuhide->trigger();
       }},
      {"shown elsewhere", [&] { ASSERT_TRUE(other.SetHidden(b, false)); }},
      {"added elsewhere", [&] { ASSERT_TRUE(other.Add(d)); }},
      {"the added one hidden elsewhere", [&] { ASSERT_TRUE(other.SetHidden(d, true)); }},
      {"two at once elsewhere",
       [&] {
         ASSERT_TRUE(other.SetHidden(b, true));
         ASSERT_TRUE(other.SetHidden(c, false));
       }},
      {"removed elsewhere", [&] { ASSERT_TRUE(other.Remove(a)); }},
      {"shown here",
       [&] {
         Select(d);
         window_->menuunhide->trigger();
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    Select(b);
    window_->RefreshList();
    std::map<QString, QString> shown;
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = window_->hidelist->topLevelItem(i);
      const FolderListView::RowFolder folder = FolderListView::FolderOf(*row);
      shown[folder.path] = row->text(0);
      EXPECT_EQ(folder.hidden, row->text(0) == "Hidden") << folder.path.toStdString();
      WideString named;
      ASSERT_TRUE(window_->hf->GetItemFile(folder.engineIndex, named));
      EXPECT_EQ(QString::fromStdU16String(named), folder.path);
    }
    EXPECT_EQ(shown, other.Listed());
    const QStringList paths = Column(1);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << paths.join(", ").toStdString();
    ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
    EXPECT_EQ(window_->hidelist->SelectedRow()->text(1), b);
  }
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(SharedStoreTest, EachRefusalReachesAWarningWithTheEnginesReason) {
  const QString listed = MakeFolder("Listed");
  MakeFolder("Listed/Inner");
  const QString home = MakeFolder("home");
  test::ScopedEnv homeEnv("HOME", home.toStdString());
  const struct {
    const char* name;
    QString folder;
  } cases[] = {
      {"the home folder", home},
      {"a folder listed already", listed},
      {"a folder inside a listed one", listed + "/Inner"},
      {"a folder that does not exist", tree_.filePath("Missing")},
  };
  OpenWith({listed});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.warnings.clear();
    dialogs_.nextFolder = c.folder;
    window_->menuadd->trigger();
    ASSERT_EQ(dialogs_.warnings.size(), 1);
    const QString reason = QString::fromStdString(window_->hf->Engine().LastFailureReason());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(reason.contains(c.folder)) << reason.toStdString();
    EXPECT_EQ(dialogs_.warnings[0], "Quillmere " + reason + ".");
    EXPECT_EQ(Column(1), QStringList{listed}) << "nothing added";
  }
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

// Runs the window over the real engine as `nobody` (a separate program, started in a child that
// has switched user) to hide a folder whose parent only root may write. Gives its output lines.
std::optional<QStringList> HideAsNobody(const QString& root, std::string& skip) {
  // Without this user, or without the right to give folders away, the result is empty and skip
  // says why, so that the test is skipped and not failed.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    skip = "there is no user nobody to switch to";
    return std::nullopt;
  }
  const std::string base = root.toStdString();
  const std::string folder = base + "/locked/Private";
  const std::string store = base + "/nobody/store";
  const std::string home = base + "/nobody/home";
  // The tree is opened to 0755 below because QTemporaryDir makes it for its owner alone, and
  // nobody has to pass through it to reach the folder and the store.
  fs::create_directories(folder);
  fs::create_directories(store);
  fs::create_directories(home);
  ::chmod(base.c_str(), 0755);
  ::chmod((base + "/locked").c_str(), 0755);  // root's: nobody may not rename in it
  // The folder to hide belongs to nobody, but its parent "locked" is left out of this list.
  // Renaming an entry needs write permission on the parent, so owning the folder is not enough.
  // Changing the owner needs root, hence the skip.
  for (const std::string& mine : {folder, base + "/nobody", store, home}) {
    if (::chown(mine.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      skip = "cannot give the test folders to nobody (not running as root)";
      return std::nullopt;
    }
  }
  ::chmod(home.c_str(), 0700);
  // The child writes its standard output into output[1] and this process reads it from output[0].
  int output[2];
  if (::pipe(output) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    // The group is changed first, because once the user is no longer root the process may not
    // change its group. Setting the real, effective and saved ids together leaves no way back to
    // root.
    if (::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
      std::puts("setup: cannot switch to nobody");
      ::_exit(3);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    ::execl(HIDE_AND_REPORT, HIDE_AND_REPORT, store.c_str(), folder.c_str(),
            static_cast<char*>(nullptr));
    std::puts("setup: cannot start " HIDE_AND_REPORT);
    ::_exit(4);
  }
  ::close(output[1]);
  QByteArray text;
  char buffer[512];
  // Reads until the child's end of the pipe closes. That works because this process has closed its
  // own copy of the write end; with it open, the loop would wait without end. Reading comes before
  // waitpid so that a child with much to say cannot block on a full pipe.
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A status other than 0, such as the 3 and 4 used above for a failed set-up, fails the test and
  // shows whatever text arrived.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.toStdString();
  return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

TEST_F(SharedStoreTest, HidingWithoutWritePermissionOnTheParentIsShownWithTheReason) {
  std::string skip;
  const auto lines = HideAsNobody(tree_.path(), skip);
  if (!lines) GTEST_SKIP() << skip;
  const QString folder = tree_.filePath("locked/Private");
  // Exactly one line means one warning and no further message or error.
  ASSERT_EQ(lines->size(), 1) << lines->join("\n").toStdString();
  const QString& shown = lines->first();
  EXPECT_TRUE(shown.startsWith("warning: Quillmere ")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(".")) << shown.toStdString();
  // The warning has to name the folder and the cause, so that the user can tell what to change.
  EXPECT_TRUE(shown.contains(folder)) << shown.toStdString();
  EXPECT_TRUE(shown.contains("permission denied", Qt::CaseInsensitive)) << shown.toStdString();
  EXPECT_TRUE(QFileInfo(folder).isDir()) << "left in place";
}

}  // namespace
}  // namespace quillmere
