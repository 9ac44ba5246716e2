// The window's folder commands over the real engine: Hide All of many folders shows its
// progress and stops on Cancel, the busy question can leave the busy folders out, and the
// window and quillmere-engine end with the same folders hidden for the same list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "Application.h"
#include "ApplicationId.h"
#include "BusyChild.h"
#include "EngineTestSupport.h"
#include "FolderActionCases.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "ProgressWindow.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "StatusMessageLabel.h"
#include "ToolRunner.h"
#include "Unit1.h"
#include "WindowFixture.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::BusyChild;
using test::ToolRunner;

class FolderCommandsTest : public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.isValid());
    UseRoot(Root("window"));
  }

  fs::path Root(const std::string& name) const {
    return fs::path(tree_.path().toStdString()) / name;
  }

  // The window's process sees the same folders under `root` as the tool run there does.
  void UseRoot(const fs::path& root) {
    for (const char* sub : {"home", "data", "cache", "config", "runtime"})
      fs::create_directories(root / sub);
    environment_.Set("HOME", root / "home");
    environment_.Set("XDG_DATA_HOME", root / "data");
    environment_.Set("XDG_CACHE_HOME", root / "cache");
    environment_.Set("XDG_CONFIG_HOME", root / "config");
    environment_.Set("XDG_RUNTIME_DIR", root / "runtime");
  }

  static fs::path MakeFolder(const fs::path& root, const std::string& name) {
    const fs::path folder = root / "home" / name;
    fs::create_directories(folder);
    QFile note(QString::fromStdString((folder / "note.txt").string()));
    EXPECT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(name.c_str());
    return folder;
  }

  // Lists the folders in the store under `root`, as the tool's `add` would.
  static void List(const fs::path& root, const std::vector<fs::path>& folders) {
    LinuxHidingEngine engine(root / "data/quillmere/engine");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(engine.SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok);
    for (const fs::path& folder : folders) {
      const std::string path = folder.string();
      ASSERT_TRUE(SUCCEEDED(engine.AddItem(std::u16string(path.begin(), path.end()), 0, &ok)) &&
                  ok);
    }
  }

  void OpenWindow() {
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>());
    window_->Unlock();  // as the password gate does when it lets the user in
  }

  static TProgressWindow* OpenProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TProgressWindow*>(widget);
      if (progress != nullptr && progress->isVisible()) return progress;
    }
    return nullptr;
  }

  test::ScopedEnv environment_;
};

TEST_F(FolderCommandsTest, HideAllOfManyFoldersShowsItsProgressAndCancelStopsIt) {
  constexpr int kFolders = 300;
  std::vector<fs::path> folders;
  for (int i = 0; i < kFolders; ++i)
    folders.push_back(MakeFolder(Root("window"), "f" + std::to_string(1000 + i)));
  List(Root("window"), folders);
  OpenWindow();
  ASSERT_EQ(window_->hidelist->topLevelItemCount(), kFolders);

  // The user watches the progress window and presses Cancel once some folders are hidden.
  QStringList texts;
  QString title;
  bool cancelled = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    TProgressWindow* progress = OpenProgressWindow();
    if (progress == nullptr || cancelled) return;
    title = progress->windowTitle();
    if (texts.isEmpty() || texts.back() != progress->Text->text())
      texts.append(progress->Text->text());
    static const QRegularExpression started("^Hiding ([1-9][0-9]*) of 300 folders$");
    if (started.match(progress->Text->text()).hasMatch()) {
      progress->CancelButton->click();
      cancelled = true;
    }
  });
  watch.start(0);
  window_->menuhideall->trigger();
  watch.stop();

  ASSERT_TRUE(cancelled) << texts.join(" | ").toStdString();
  EXPECT_EQ(title, TApplication::Instance().Title());
  EXPECT_EQ(texts.front(), "Hiding 0 of 300 folders");
  EXPECT_EQ(OpenProgressWindow(), nullptr) << "the progress window goes with the command";
  // Each folder is hidden or untouched, and the rebuilt list says which.
  const QStringList states = Column(0), paths = Column(1);
  int hidden = 0;
  for (int i = 0; i < kFolders; ++i) {
    const fs::path folder = paths[i].toStdString();
    if (states[i] == "Hidden") {
      ++hidden;
      EXPECT_FALSE(fs::exists(folder)) << folder;
    } else {
      EXPECT_EQ(states[i], "Visible");
      EXPECT_TRUE(fs::exists(folder / "note.txt")) << folder;
    }
  }
  EXPECT_GE(hidden, 1);
  EXPECT_LT(hidden, kFolders) << "Cancel did not stop it";
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << "a stop is no refusal";
  const QString stopped = QString("Hid %1 of 300 folders; stopped.").arg(hidden);
  EXPECT_EQ(window_->StatusMessagePanel->Message(), stopped);
  // The clean of the hidden folders' traces ends later; the stop stays in front of what it says.
  const QString subject =
      hidden == 1 ? paths[states.indexOf("Hidden")] : QString("%1 hidden folders").arg(hidden);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window_->StatusMessagePanel->Message() != stopped; }, 10000))
      << "the clean never reported";
  EXPECT_EQ(
      window_->StatusMessagePanel->Message().toStdString(),
      (stopped + " Removed 0 thumbnails and 0 recent-file entries of " + subject).toStdString());

  // Hide All again picks up where it stopped.
  window_->menuhideall->trigger();
  EXPECT_EQ(Column(0), QStringList(kFolders, "Hidden"));
}

TEST_F(FolderCommandsTest, SkipBusyFoldersHidesTheOthers) {
  const fs::path a = MakeFolder(Root("window"), "a"), busy = MakeFolder(Root("window"), "busy"),
                 c = MakeFolder(Root("window"), "c");
  List(Root("window"), {a, busy, c});
  OpenWindow();
  const BusyChild child(busy, BusyChild::Use::WorkingFolder);
  dialogs_.busyAnswers = {Dialogs::BusyAnswer::SkipBusy};

  window_->menuhideall->trigger();

  ASSERT_EQ(dialogs_.questions.size(), 1);
  EXPECT_EQ(dialogs_.questions[0],
            QString::fromStdString("These programs are using folders of the list:\n" +
                                   busy.string() + ": " + child.Listed() + "\nHide them anyway?"));
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible", "Hidden"}));
  EXPECT_TRUE(fs::exists(busy / "note.txt"));
  EXPECT_FALSE(fs::exists(a) || fs::exists(c));
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << "leaving busy folders was the user's choice";
}

// The same list and the same folders in use or missing: Hide All in the window (leaving busy
// folders, as the tool does without --force) and the tool's hide-all end the same.
TEST_F(FolderCommandsTest, TheWindowAndTheToolHideTheSameFolders) {
  std::map<std::string, std::string> ends;  // by the front end: each folder's end
  for (const std::string frontEnd : {"window", "tool"}) {
    const fs::path root = Root(frontEnd);
    std::vector<fs::path> folders;
    for (const char* name : {"a", "busy", "gone", "d"}) folders.push_back(MakeFolder(root, name));
    List(root, folders);
    fs::remove_all(root / "home/gone");
    const BusyChild child(root / "home/busy", BusyChild::Use::WorkingFolder);
    if (frontEnd == "window") {
      OpenWindow();
      dialogs_.busyAnswers = {Dialogs::BusyAnswer::SkipBusy};
      window_->menuhideall->trigger();
      ASSERT_EQ(dialogs_.warnings.size(), 1);
      EXPECT_TRUE(dialogs_.warnings[0].startsWith(
          QString::fromStdString("These folders could not be hidden:\n" +
                                 (root / "home/gone").string() + ": could not hide ")))
          << dialogs_.warnings[0].toStdString();
      window_.reset();
    } else {
      const test::ToolRun run = ToolRunner(root).Run({"hide-all"});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("these programs are using " + (root / "home/busy").string()),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("could not hide " + (root / "home/gone").string()), std::string::npos)
          << run.err;
    }
    const std::string listed = ToolRunner(root).Run({"list"}).out;
    std::string end;
    for (const char* name : {"a", "busy", "gone", "d"}) {
      const fs::path folder = root / "home" / name;
      const bool hiddenOnList =
          listed.find("Hidden\t" + folder.string() + "\n") != std::string::npos;
      end += std::string(name) + (hiddenOnList ? " listed hidden" : " listed visible") +
             (fs::exists(folder) ? ", in place; " : ", not in place; ");
    }
    ends[frontEnd] = end;
  }
  EXPECT_EQ(ends["window"],
            "a listed hidden, not in place; busy listed visible, in place; gone listed visible, "
            "not in place; d listed hidden, not in place; ");
  EXPECT_EQ(ends["window"], ends["tool"]);
}

// The table the actions layer runs through, run through the window and through quillmere-engine:
// for each case both start from the same list and folders, and each folder must end as the
// table says, on disk and on the list, both ways. Several folders go through Hide All (UnHide
// All), as the window acts on one row at a time otherwise; a stop midway has no tool command
// and is left to the progress test above.
class SameTableTest : public FolderCommandsTest {
 protected:
  // The folders a front end's Hide All (UnHide All) picks for `c`.
  static std::set<std::string> PickedByAll(const test::Case& c) {
    std::set<std::string> picked;
    if (c.action == FolderAction::UnHide) return {c.hiddenBefore.begin(), c.hiddenBefore.end()};
    const std::set<std::string> hidden(c.hiddenBefore.begin(), c.hiddenBefore.end());
    for (const std::string& name : c.listed)
      if (!hidden.contains(name) || name == c.shownByHand) picked.insert(name);
    return picked;
  }

  static fs::path Folder(const fs::path& root, const std::string& name) {
    return root / "folders" / name;
  }

  // The list and the folders of `c` before its command, under `root`.
  static void Prepare(const fs::path& root, const test::Case& c) {
    for (const auto& [name, after] : c.after) {
      fs::create_directories(Folder(root, name));
      test::WriteFile(Folder(root, name) / "notes.txt", "private notes\n", 0640);
    }
    LinuxHidingEngine engine(root / "data/quillmere/engine");
    test::EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open(kQuillmereApplicationId));
    for (const std::string& name : c.listed) ASSERT_TRUE(calls.Add(Folder(root, name).string()));
    for (const std::string& name : c.hiddenBefore)
      for (int i = 0; i < calls.Count(); ++i)
        if (calls.Path(i) == test::Wide(Folder(root, name).string())) {
          ASSERT_TRUE(calls.SetState(i, 1));
        }
    if (!c.shownByHand.empty()) {
      const std::vector<std::string> dots = test::DotEntries(root / "folders");
      ASSERT_EQ(dots.size(), 1u);
      const fs::path hidden = root / "folders" / dots.front();
      ::chmod(hidden.c_str(), 0750);
      fs::rename(hidden, Folder(root, c.shownByHand));
    }
    if (!c.goneBefore.empty()) fs::remove_all(Folder(root, c.goneBefore));
    if (!c.takenBefore.empty()) fs::create_directories(Folder(root, c.takenBefore));
    if (!c.holdsConfig.empty()) {
      // Both front ends read the configuration's home from root/config.
      fs::remove_all(root / "config");
      fs::create_directory_symlink(Folder(root, c.holdsConfig), root / "config");
    }
  }

  // Each folder of `c` as it ended: on the list (by the tool's `list`) and on disk.
  static std::map<std::string, std::string> Ends(const fs::path& root, const test::Case& c) {
    const test::ToolRun listed = ToolRunner(root).Run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> states;  // path to Hidden or Visible
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
      if (tab == std::string::npos || second == std::string::npos) continue;
      states[line.substr(second + 1)] = line.substr(tab + 1, second - tab - 1);
    }
    std::map<std::string, std::string> ends;
    for (const auto& [name, after] : c.after) {
      const fs::path folder = Folder(root, name);
      const auto state = states.find(folder.string());
      std::string end = state == states.end()       ? "unlisted"
                        : state->second == "Hidden" ? "listed hidden"
                                                    : "listed visible";
      end += !fs::exists(folder) ? ", not in place"
             : fs::exists(folder / "notes.txt") &&
                     test::ReadFile(folder / "notes.txt") == "private notes\n"
                 ? ", in place"
                 : ", another folder in place";
      ends[name] = end;
    }
    return ends;
  }

  static std::string EndOf(test::After after) {
    switch (after) {
      case test::After::Visible:
        return "listed visible, in place";
      case test::After::Hidden:
        return "listed hidden, not in place";
      case test::After::Unlisted:
        return "unlisted, in place";
      case test::After::Missing:
        return "listed visible, not in place";
      case test::After::Taken:
        return "listed hidden, another folder in place";
    }
    return "?";
  }

  void SelectRow(const fs::path& folder) {
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = window_->hidelist->topLevelItem(i);
      if (row->text(1).toStdString() == folder.string()) window_->hidelist->setCurrentItem(row);
    }
    ASSERT_NE(window_->hidelist->SelectedRow(), nullptr) << folder;
  }

  // The command of `c` in the window, its boxes answered as the table chooses.
  void RunInWindow(const fs::path& root, const test::Case& c, bool several) {
    UseRoot(root);
    OpenWindow();
    dialogs_.warnings.clear();
    dialogs_.messages.clear();
    dialogs_.questions.clear();
    dialogs_.busyAnswers.clear();
    dialogs_.questionAnswers.clear();
    dialogs_.nextFolder.reset();
    const fs::path acted = Folder(root, c.acted.front());
    if (c.action != FolderAction::Add && !several) SelectRow(acted);
    if (!c.removedElsewhere.empty()) {
      // Another process changes the list after the window has shown it.
      const test::ToolRun run =
          ToolRunner(root).Run({"remove", Folder(root, c.removedElsewhere).string()});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    if (!c.busy.empty()) {
      dialogs_.busyAnswers = {c.skipBusy ? Dialogs::BusyAnswer::SkipBusy
                                         : Dialogs::BusyAnswer::HideAll};
      dialogs_.questionAnswers = {!c.skipBusy};
    }
    switch (c.action) {
      case FolderAction::Add:
        dialogs_.nextFolder = QString::fromStdString(acted.string());
        window_->menuadd->trigger();
        break;
      case FolderAction::Remove:
        window_->menuremove->trigger();
        break;
      case FolderAction::Hide:
        (several ? window_->menuhideall : window_->menuhide)->trigger();
        break;
      case FolderAction::UnHide:
        (several ? window_->menuunhideall : window_->menuunhide)->trigger();
        break;
    }
    window_.reset();
  }

  // The command of `c` by quillmere-engine; gives the tool's exit status.
  static int RunTool(const fs::path& root, const test::Case& c, bool several) {
    const ToolRunner tool(root);
    if (!c.removedElsewhere.empty()) {
      const test::ToolRun run = tool.Run({"remove", Folder(root, c.removedElsewhere).string()});
      EXPECT_EQ(run.status, 0) << run.err;
    }
    std::vector<std::string> args;
    switch (c.action) {
      case FolderAction::Add:
        args = {"add"};
        break;
      case FolderAction::Remove:
        args = {"remove"};
        break;
      case FolderAction::Hide:
        args = {several ? "hide-all" : "hide"};
        if (!c.busy.empty() && !c.skipBusy) args.push_back("--force");
        break;
      case FolderAction::UnHide:
        args = {several ? "unhide-all" : "unhide"};
        break;
    }
    if (!several) args.push_back(Folder(root, c.acted.front()).string());
    const test::ToolRun run = tool.Run(args);
    EXPECT_GE(run.status, 0) << run.err;
    EXPECT_LT(run.status, 126) << "the tool did not run: " << run.err;
    return run.status;
  }
};

TEST_F(SameTableTest, TheWindowAndTheToolEndEachFolderAsTheActionsLayerDoes) {
  const std::vector<test::Case> cases = test::FolderActionCases();
  int run = 0;
  for (const test::Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stopAt >= 0) continue;  // no stop to give the tool; the window's Cancel is tested above
    const bool several = c.acted.size() > 1 || c.all;
    if (several) {
      // The window acts on several folders only through Hide All and UnHide All.
      ASSERT_TRUE(c.action == FolderAction::Hide || c.action == FolderAction::UnHide);
      ASSERT_EQ(PickedByAll(c), std::set<std::string>(c.acted.begin(), c.acted.end()));
    }
    bool refused = false, listChanged = false;
    for (const auto& [name, outcome] : c.outcomes) {
      refused = refused || outcome == FolderResult::Refused;
      listChanged = listChanged || outcome == FolderResult::ListChanged;
    }
    const int number = static_cast<int>(&c - cases.data());
    std::map<std::string, std::map<std::string, std::string>> ends;  // by front end
    for (const std::string frontEnd : {"window", "tool"}) {
      SCOPED_TRACE(frontEnd);
      const fs::path root = Root(frontEnd + std::to_string(number));
      UseRoot(root);
      Prepare(root, c);
      if (HasFatalFailure()) return;
      std::optional<BusyChild> busy;
      if (!c.busy.empty()) busy.emplace(Folder(root, c.busy), BusyChild::Use::WorkingFolder);
      if (frontEnd == "window") {
        RunInWindow(root, c, several);
        // A folder left as it was is never left unexplained: a refusal is a warning, a row
        // that no longer names its folder a message.
        if (refused) {
          EXPECT_EQ(dialogs_.warnings.size(), 1) << dialogs_.warnings.join(" | ").toStdString();
        }
        if (listChanged && !several) {
          EXPECT_EQ(dialogs_.messages,
                    QStringList{"The list of folders was changed by another program. Select the "
                                "folder again."});
        }
        if (!refused && (!listChanged || several)) {
          EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join(" | ").toStdString();
        }
      } else {
        const int status = RunTool(root, c, several);
        EXPECT_EQ(status != 0, refused || (listChanged && !several) || (c.skipBusy && several))
            << "exit status " << status;
      }
      busy.reset();
      ends[frontEnd] = Ends(root, c);
    }
    for (const auto& [name, after] : c.after) {
      EXPECT_EQ(ends["window"][name], EndOf(after)) << name << " by the window";
      EXPECT_EQ(ends["tool"][name], EndOf(after)) << name << " by the tool";
    }
    ++run;
  }
  EXPECT_GE(run, 12) << "the window and the tool express most of the table";
}

}  // namespace
}  // namespace quillmere
