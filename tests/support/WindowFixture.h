// A test of the main window: a temporary tree for its folders, the window, the boxes it would
// show (recorded instead), and what a user reads and does in its folder list.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <array>
#include <memory>

#include "FolderListView.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

namespace quillmere {

class WindowFixture : public testing::Test {
 protected:
  // The window goes before what a test made for it (its engine's script, store or folders).
  void TearDown() override { window_.reset(); }

  // A folder in the tree holding one file, note.txt, whose bytes are the folder's name.
  QString MakeFolder(const QString& name) {
    const QString folder = tree_.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    QFile note(folder + "/note.txt");
    EXPECT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(name.toUtf8());
    return folder;
  }

  // The texts of one column of the folder list, top row first.
  QStringList Column(int column) const {
    QStringList texts;
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      texts.append(window_->hidelist->topLevelItem(i)->text(column));
    }
    return texts;
  }

  // Makes the row of `path` the current one, as a click would.
  void Select(const QString& path) {
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = window_->hidelist->topLevelItem(i);
      if (row->text(1) == path) window_->hidelist->setCurrentItem(row);
    }
    ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
    ASSERT_EQ(window_->hidelist->SelectedRow()->text(1), path);
  }

  // Remove, Hide, UnHide; each after checking that button and menu item agree.
  std::array<bool, 3> Enabled() const {
    EXPECT_EQ(window_->SpeedButton3->isEnabled(), window_->menuremove->isEnabled());
    EXPECT_EQ(window_->SpeedButton5->isEnabled(), window_->menuhide->isEnabled());
    EXPECT_EQ(window_->SpeedButton4->isEnabled(), window_->menuunhide->isEnabled());
    return {window_->SpeedButton3->isEnabled(), window_->SpeedButton5->isEnabled(),
            window_->SpeedButton4->isEnabled()};
  }

  QTemporaryDir tree_;
  RecordingDialogs dialogs_;
  std::unique_ptr<TForm1> window_;
};

}  // namespace quillmere
