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
#include <QTimer>
#include <QTreeWidgetItem>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Application.h"
#include "ApplicationId.h"
#include "BusyChild.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "ProgressWindow.h"
#include "RecordingDialogs.h"
#include "ToolRunner.h"
#include "Unit1.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::BusyChild;
using test::ToolRunner;

class FolderCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.isValid());
    for (const char* name : kVariables) saved_.append(qgetenv(name));
    UseRoot(Root("window"));
  }
  void TearDown() override {
    window_.reset();
    int i = 0;
    for (const char* name : kVariables) qputenv(name, saved_[i++]);
  }

  fs::path Root(const std::string& name) const {
    return fs::path(tree_.path().toStdString()) / name;
  }

  // The window's process sees the same folders under `root` as the tool run there does.
  static void UseRoot(const fs::path& root) {
    for (const char* sub : {"home", "data", "cache", "config", "runtime"})
      fs::create_directories(root / sub);
    qputenv("HOME", (root / "home").c_str());
    qputenv("XDG_DATA_HOME", (root / "data").c_str());
    qputenv("XDG_CACHE_HOME", (root / "cache").c_str());
    qputenv("XDG_CONFIG_HOME", (root / "config").c_str());
    qputenv("XDG_RUNTIME_DIR", (root / "runtime").c_str());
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

  QStringList Column(int column) const {
    QStringList texts;
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i)
      texts.append(window_->hidelist->topLevelItem(i)->text(column));
    return texts;
  }

  static TProgressWindow* OpenProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TProgressWindow*>(widget);
      if (progress != nullptr && progress->isVisible()) return progress;
    }
    return nullptr;
  }

  static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                               "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
  QTemporaryDir tree_;
  QList<QByteArray> saved_;
  RecordingDialogs dialogs_;
  std::unique_ptr<TForm1> window_;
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

  // Hide All again picks up where it stopped.
  window_->menuhideall->trigger();
  EXPECT_EQ(Column(0), QStringList(kFolders, "Hidden"));
}

TEST_F(FolderCommandsTest, SkipBusyFoldersHidesTheOthers) {
  const fs::path a = MakeFolder(Root("window"), "a"), busy = MakeFolder(Root("window"), "busy"),
                 c = MakeFolder(Root("window"), "c");
  List(Root("window"), {a, busy, c});
  OpenWindow();
  const BusyChild child(busy, BusyChild::Use::kWorkingFolder);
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
    const BusyChild child(root / "home/busy", BusyChild::Use::kWorkingFolder);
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

}  // namespace
}  // namespace quillmere
