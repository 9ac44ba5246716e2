// The window over the real engine: adding or hiding a folder that Quillmere or the desktop
// needs is refused with a warning that says why, and such a folder can still be removed.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <filesystem>
#include <memory>

#include "ConfigLocation.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "Unit1.h"

namespace quillmere {
namespace {

class ProtectedFoldersWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.isValid());
    ASSERT_TRUE(QDir().mkpath(tree_.filePath("home")));
    environment_.Set("HOME", tree_.filePath("home").toStdString());
    environment_.Unset("XDG_CONFIG_HOME");
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>(
        std::filesystem::path(tree_.filePath("store").toStdString())));
    window_->Unlock();  // as the password gate does when it lets the user in
  }
  void TearDown() override { window_.reset(); }

  // The recorder hands nextFolder to the window as the folder chosen. The result is true when the
  // command raised no new warning; comparing counts leaves earlier warnings out of it.
  bool Add(const QString& folder) {
    dialogs_.nextFolder = folder;
    const qsizetype warnings = dialogs_.warnings.size();
    window_->menuadd->trigger();
    return dialogs_.warnings.size() == warnings;
  }

  // One text for each row, state first and then path, such as "Visible /tmp/x/box".
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = window_->hidelist->topLevelItem(i);
      rows.append(row->text(0) + " " + row->text(1));
    }
    return rows;
  }

  QTemporaryDir tree_;
  test::ScopedEnv environment_;
  RecordingDialogs dialogs_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(ProtectedFoldersWindowTest, AddingTheProgramsFolderIsRefusedInASentence) {
  QString folder = QString::fromStdString(ExecutableFolder());
  folder.chop(1);  // the chooser gives no final '/'
  EXPECT_FALSE(Add(folder));
  ASSERT_EQ(dialogs_.warnings.size(), 1);
  EXPECT_EQ(dialogs_.warnings[0],
            "Quillmere could not add " + folder + ": it holds Quillmere itself (the program).");
  EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(ProtectedFoldersWindowTest, HideAllLeavesOutAFolderThatCameToHoldTheConfiguration) {
  const QString box = tree_.filePath("box");
  const QString plain = tree_.filePath("plain");
  ASSERT_TRUE(QDir().mkpath(box) && QDir().mkpath(plain));
  ASSERT_TRUE(Add(box) && Add(plain));
  ASSERT_TRUE(QDir().mkpath(box + "/cfg/quillmere"));
  QFile config(box + "/cfg/quillmere/config.ini");
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.close();
  environment_.Set("XDG_CONFIG_HOME", (box + "/cfg").toStdString());

  window_->menuhideall->trigger();
  ASSERT_EQ(dialogs_.warnings.size(), 1);
  EXPECT_EQ(dialogs_.warnings[0], "These folders could not be hidden:\n" + box +
                                      ": could not hide " + box +
                                      ": it holds Quillmere itself (its configuration)");
  EXPECT_TRUE(QFile::exists(box + "/cfg/quillmere/config.ini"));
  EXPECT_FALSE(QFile::exists(plain));
  const QStringList rows = Rows();
  EXPECT_TRUE(rows.contains("Visible " + box)) << rows.join(", ").toStdString();
  EXPECT_TRUE(rows.contains("Hidden " + plain)) << rows.join(", ").toStdString();

  for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = window_->hidelist->topLevelItem(i);
    if (row->text(1) == box) window_->hidelist->setCurrentItem(row);
  }
  window_->menuremove->trigger();
  EXPECT_EQ(Rows(), QStringList{"Hidden " + plain});
  EXPECT_EQ(dialogs_.warnings.size(), 1);
  EXPECT_TRUE(QFile::exists(box + "/cfg/quillmere/config.ini"));
}

}  // namespace
}  // namespace quillmere
