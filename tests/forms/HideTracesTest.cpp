// The main window over the real engine: busy folders are named before they are hidden, a hidden
// folder's thumbnails go in the background, Hide All / UnHide All, and the screen-lock option.
#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "LockAutostart.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "StatusMessageLabel.h"
#include "Unit1.h"
#include "WindowFixture.h"

namespace quillmere {
namespace {

// A thumbnail as the freedesktop.org standard names it, in the normal size folder.
QString WriteThumbnail(const QString& cacheHome, const QString& file) {
  const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
  const QString path = cacheHome + "/thumbnails/normal/" +
                       QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
  EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(0x336699);
  image.setText("Thumb::URI", QString::fromUtf8(uri));
  image.setText("Thumb::MTime", "1700000000");
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

class HideTracesTest : public WindowFixture {
 protected:
  void SetUp() override {
    SortColumn = 1;
    SortAscending = true;
    ASSERT_TRUE(tree_.isValid());
    // The window reads the XDG folders when it acts: each test gets its own.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      environment_.Set(name, tree_.filePath(name).toStdString());
  }
  void TearDown() override {
    window_.reset();
    for (QProcess* process : children_) {
      process->kill();
      process->waitForFinished();
      delete process;
    }
  }

  void OpenWith(const QStringList& folders, const QString& store = {}) {
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>(
        (store.isEmpty() ? tree_.filePath("store") : store).toStdString()));
    window_->Unlock();  // as the password gate does when it lets the user in
    for (const QString& folder : folders) {
      dialogs_.nextFolder = folder;
      window_->menuadd->trigger();
    }
    ASSERT_EQ(Column(1), folders);
  }

  // A program whose working folder is `folder`, until the test ends.
  qint64 StartProgramIn(const QString& folder) {
    auto* process = new QProcess;
    children_.push_back(process);
    process->setWorkingDirectory(folder);
    process->start("sleep", {"60"});
    EXPECT_TRUE(process->waitForStarted());
    return process->processId();
  }

  test::ScopedEnv environment_;
  std::vector<QProcess*> children_;
};

TEST_F(HideTracesTest, ABusyFolderIsNamedAndHiddenOnlyOnYes) {
  const struct {
    const char* name;
    bool all;  // Hide All rather than Hide of the selected row
    bool yes;
  } cases[] = {
      {"Hide, No", false, false},
      {"Hide, Yes", false, true},
      {"Hide All, No", true, false},
      {"Hide All, Yes", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir caseTree;
    const QString idle = caseTree.filePath("Idle"), busy = caseTree.filePath("Busy");
    ASSERT_TRUE(QDir().mkpath(idle) && QDir().mkpath(busy + "/deeper"));
    const qint64 pid = StartProgramIn(busy + "/deeper");
    dialogs_.questions.clear();
    dialogs_.questionAnswers = {c.yes};
    OpenWith({busy, idle}, caseTree.filePath("store"));
    if (!c.all) Select(busy);

    (c.all ? window_->menuhideall : window_->menuhide)->trigger();

    ASSERT_EQ(dialogs_.questions.size(), 1);
    const QString named = QString("%1: sleep (%2)").arg(busy).arg(pid);
    EXPECT_TRUE(dialogs_.questions[0].contains(named)) << dialogs_.questions[0].toStdString();
    EXPECT_FALSE(dialogs_.questions[0].contains(idle)) << "only busy folders are named";
    if (!c.all) {
      EXPECT_EQ(
          dialogs_.questions[0],
          QString("These programs are using %1: sleep (%2). Hide it anyway?").arg(busy).arg(pid));
    }
    const QString busyState = c.yes ? "Hidden" : "Visible";
    const QString idleState = c.all && c.yes ? "Hidden" : "Visible";
    EXPECT_EQ(Column(0), (QStringList{busyState, idleState}));
    EXPECT_EQ(QFileInfo::exists(busy), !c.yes);
    EXPECT_EQ(QFileInfo::exists(idle), idleState == "Visible");
    EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
    window_.reset();
  }
}

TEST_F(HideTracesTest, HideRemovesTheThumbnailsOfTheFolderInTheBackground) {
  const QString privateFolder = MakeFolder("Private");
  const QString sibling = MakeFolder("Private2");  // starts with the same text: stays
  const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  const QString inside = WriteThumbnail(cache, privateFolder + "/note.txt");
  const QString outside = WriteThumbnail(cache, sibling + "/note.txt");
  OpenWith({privateFolder, sibling});
  Select(privateFolder);

  window_->menuhide->trigger();

  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible"}));
  // QTRY_ would only return from the test on a time-out, not fail it.
  const QString cleaned = "Removed 1 thumbnail and 0 recent-file entries of " + privateFolder;
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window_->StatusMessagePanel->Message() == cleaned; }, 5000));
  EXPECT_EQ(window_->StatusMessagePanel->Message(), cleaned);
  EXPECT_FALSE(QFileInfo::exists(inside));
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_TRUE(dialogs_.questions.isEmpty()) << "nothing uses the folder";
}

TEST_F(HideTracesTest, AWindowClosedWhileACleanRunsWaitsForIt) {
  const QString privateFolder = MakeFolder("Private");
  const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  for (int i = 0; i < 200; ++i) {
    WriteThumbnail(cache, privateFolder + QString("/file%1.txt").arg(i));
  }
  OpenWith({privateFolder});
  Select(privateFolder);
  window_->menuhide->trigger();
  window_.reset();  // without waiting for the clean: must neither crash nor leave it half done
  EXPECT_TRUE(QDir(cache + "/thumbnails/normal").isEmpty());
}

TEST_F(HideTracesTest, HideAllAndUnHideAllActOnEveryFolderAndReportRefusalsInOneBox) {
  const QString a = MakeFolder("A"), b = MakeFolder("B"), c = MakeFolder("C");
  const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  const QString thumbnailA = WriteThumbnail(cache, a + "/note.txt");
  const QString thumbnailC = WriteThumbnail(cache, c + "/note.txt");
  OpenWith({a, b, c});
  Select(b);
  window_->menuunhide->trigger();  // nothing hidden yet: nothing to refuse
  dialogs_.messages.clear();

  window_->menuhideall->trigger();
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Hidden", "Hidden"}));
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
  const QString cleaned = "Removed 2 thumbnails and 0 recent-file entries of 3 hidden folders";
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window_->StatusMessagePanel->Message() == cleaned; }, 5000));
  EXPECT_EQ(window_->StatusMessagePanel->Message(), cleaned);
  EXPECT_FALSE(QFileInfo::exists(thumbnailA) || QFileInfo::exists(thumbnailC));

  // Hide All again has nothing to do and says nothing.
  window_->menuhideall->trigger();
  EXPECT_TRUE(dialogs_.warnings.isEmpty());

  // C's path is taken while it is hidden: the engine refuses to show it over the new folder.
  ASSERT_TRUE(QDir().mkpath(c));
  window_->menuunhideall->trigger();
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Hidden"}));
  ASSERT_EQ(dialogs_.warnings.size(), 1);
  const QString& box = dialogs_.warnings[0];
  EXPECT_TRUE(box.startsWith("These folders could not be made visible:\n" + c + ": "))
      << box.toStdString();
  EXPECT_EQ(box.count('\n'), 1) << "one line per refused folder: " << box.toStdString();
  EXPECT_TRUE(QFileInfo::exists(a + "/note.txt") && QFileInfo::exists(b + "/note.txt"));
  EXPECT_TRUE(dialogs_.questions.isEmpty());
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("\n").toStdString();
}

TEST_F(HideTracesTest, TheScreenLockOptionWritesAndRemovesTheAutostartEntry) {
  const LockAutostart autostart(XdgFolders::FromEnvironment(), "/bin/true");
  const QString entry = QString::fromStdString(autostart.EntryPath());
  OpenWith({});
  EXPECT_FALSE(window_->HideOnLock1->isChecked());
  // A harmless program in the engine's place: the watcher it "starts" ends at once.
  window_->SetWatcherEngine("/bin/true");

  window_->HideOnLock1->trigger();
  EXPECT_TRUE(window_->HideOnLock1->isChecked());
  EXPECT_TRUE(QFileInfo::exists(entry));
  window_.reset();

  OpenWith({});  // a new window shows the option as the entry says
  EXPECT_TRUE(window_->HideOnLock1->isChecked());
  window_->SetWatcherEngine("/bin/true");
  window_->HideOnLock1->trigger();
  EXPECT_FALSE(window_->HideOnLock1->isChecked());
  EXPECT_FALSE(QFileInfo::exists(entry));
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();

  // An engine that cannot be started: a warning with the reason, the check and the entry as
  // they were.
  window_->SetWatcherEngine(tree_.filePath("missing/quillmere-engine").toStdString());
  window_->HideOnLock1->trigger();
  EXPECT_FALSE(window_->HideOnLock1->isChecked());
  EXPECT_FALSE(QFileInfo::exists(entry));
  ASSERT_EQ(dialogs_.warnings.size(), 1);
  EXPECT_TRUE(dialogs_.warnings[0].startsWith(
      "Hiding when the screen locks could not be turned on: cannot start "))
      << dialogs_.warnings[0].toStdString();
}

}  // namespace
}  // namespace quillmere
