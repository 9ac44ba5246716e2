// The folder list's rows over the real engine: the context menu of a row and the ways to open it,
// opening a visible row's folder (never a hidden one's), and the text of an empty list.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <filesystem>
#include <functional>
#include <memory>

#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "StatusMessageLabel.h"
#include "Unit1.h"

namespace quillmere {
namespace {

// A row keeps its texts in fields of its own: whatever is set on it reads back as it was set,
// of its type, and the list hears of every change, as of a plain QTreeWidgetItem.
TEST(FolderListRowTest, WhatIsSetReadsBackAsItWasSet) {
  const QString loneSurrogate = QStringLiteral("/home/ann/") + QChar(0xD800) + QStringLiteral("x");
  const struct {
    const char* name;
    int column;
    QVariant value;
  } cases[] = {
      {"a path", 1, QStringLiteral("/home/ann/Privé 日記")},
      {"an empty path", 1, QString("")},
      {"a path with a lone surrogate: no UTF-8 form", 1, loneSurrogate},
      {"a number as the path", 1, 42},
      {"a translated status", 0, QStringLiteral("Versteckt")},
      {"a number as the status", 0, 7.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderListView list;
    auto* row = new FolderListView::Row;
    row->setText(0, FolderListView::StatusText(false));
    row->setText(1, QStringLiteral("/first"));
    list.addTopLevelItem(row);
    int heard = 0;
    QObject::connect(&list, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
      EXPECT_EQ(item, row);
      EXPECT_EQ(column, c.column);
      ++heard;
    });
    EXPECT_FALSE(row->data(c.column, Qt::ToolTipRole).isValid());

    row->setData(c.column, Qt::DisplayRole, c.value);
    EXPECT_EQ(row->data(c.column, Qt::DisplayRole), c.value);
    EXPECT_EQ(row->data(c.column, Qt::DisplayRole).metaType(), c.value.metaType());
    EXPECT_EQ(row->data(c.column, Qt::EditRole), c.value) << "one value, as in QTreeWidgetItem";
    EXPECT_EQ(list.model()->data(list.model()->index(0, c.column)), c.value);
    EXPECT_EQ(heard, 1);
    row->setData(c.column, Qt::DisplayRole, c.value);
    EXPECT_EQ(heard, 1) << "the same value again is no change";
    // The other column is as it was; a plain string set afterwards replaces any other kind.
    EXPECT_EQ(row->text(1 - c.column),
              c.column == 0 ? QStringLiteral("/first") : FolderListView::StatusText(false));
    row->setText(c.column, QStringLiteral("/plain"));
    EXPECT_EQ(row->data(c.column, Qt::DisplayRole), QVariant(QStringLiteral("/plain")));
    EXPECT_EQ(heard, 2);
    row->setData(c.column, Qt::DisplayRole, QVariant());
    EXPECT_FALSE(row->data(c.column, Qt::DisplayRole).isValid());
  }
}

class FolderRowsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.isValid());
    ASSERT_TRUE(QDir().mkpath(tree_.filePath("home")));
    environment_.Set("HOME", tree_.filePath("home").toStdString());
    environment_.Unset("XDG_CONFIG_HOME");
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>(
        std::filesystem::path(tree_.filePath("store").toStdString())));
    window_->resize(560, 420);
    window_->layout()->activate();
  }

  // The window on the screen, for the mouse, with the user in. Showing it runs the password
  // gate, which lets the user in with no password set; a test of the window before that keeps
  // it off the screen.
  void ShowAndLetIn() {
    window_->show();
    window_->Unlock();
    ASSERT_TRUE(window_->Unlocked());
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    window_.reset();
  }

  // A folder of the tree on the list, hidden when asked.
  QString Listed(const QString& name, bool hidden) {
    const QString folder = tree_.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    dialogs_.nextFolder = folder;
    window_->menuadd->trigger();
    if (hidden) {
      Select(folder);
      window_->menuhide->trigger();
      EXPECT_FALSE(QFileInfo::exists(folder)) << "the engine did not hide " << folder.toStdString();
    }
    return folder;
  }

  QTreeWidgetItem* Row(const QString& path) const {
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      if (window_->hidelist->topLevelItem(i)->text(1) == path)
        return window_->hidelist->topLevelItem(i);
    }
    ADD_FAILURE() << "no row for " << path.toStdString();
    return nullptr;
  }

  void Select(const QString& path) { window_->hidelist->setCurrentItem(Row(path)); }

  QPoint MiddleOf(const QString& path) const {
    return window_->hidelist->visualItemRect(Row(path)).center();
  }

  // The ways a user opens a row's menu; each leaves the row of `path` selected.
  enum class MenuWay { RightButton, MenuKey, ShiftF10 };
  QMenu* OpenMenu(const QString& path, MenuWay way) {
    FolderListView& list = *window_->hidelist;
    list.setFocus();
    switch (way) {
      case MenuWay::RightButton: {
        // The press selects the row; the context-menu event comes after it, as on X11.
        const QPoint at = MiddleOf(path);
        QTest::mousePress(list.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &event);
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, at);
        break;
      }
      case MenuWay::MenuKey:
        Select(path);
        QTest::keyClick(&list, Qt::Key_Menu);
        break;
      case MenuWay::ShiftF10:
        Select(path);
        QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
        break;
    }
    EXPECT_EQ(list.SelectedRow(), Row(path));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

  // The menu's commands as "Text" or "(Text)" when disabled, separators left out.
  static QStringList Commands(const QMenu& menu) {
    QStringList commands;
    for (const QAction* action : menu.actions()) {
      if (action->isSeparator()) continue;
      const QString text = action->text().remove(u'&');
      commands.append(action->isEnabled() ? text : "(" + text + ")");
    }
    return commands;
  }

  static QAction* Command(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
      if (action->text().remove(u'&') == text) return action;
    }
    ADD_FAILURE() << "no command " << text.toStdString();
    return nullptr;
  }

  // How many pixels of the list's middle band differ from its background.
  int InkInTheMiddle() const {
    QWidget* viewport = window_->hidelist->viewport();
    const QImage image = viewport->grab().toImage();
    const QRgb background = viewport->palette().color(QPalette::Base).rgb();
    int ink = 0;
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != background) ++ink;
      }
    }
    return ink;
  }

  QTemporaryDir tree_;
  test::ScopedEnv environment_;
  RecordingDialogs dialogs_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(FolderRowsTest, EachWayOpensTheMenuOfTheCommandsThatFitTheRow) {
  ShowAndLetIn();
  const QString plain = Listed("plain", false);
  const QString hidden = Listed("hidden", true);
  struct Case {
    const char* row;
    bool isHidden;
    QStringList commands;
  };
  const Case cases[] = {
      {"visible",
       false,
       {"Hide", "Open in File Manager", "Encrypt Folder...", "Copy Path", "Remove"}},
      // Nothing of a hidden folder is shown or copied from the menu: it stays as it is.
      {"hidden", true, {"UnHide", "(Encrypt Folder...)", "Copy Path", "Remove"}},
  };
  for (const Case& c : cases) {
    for (MenuWay way : {MenuWay::RightButton, MenuWay::MenuKey, MenuWay::ShiftF10}) {
      SCOPED_TRACE(testing::Message() << c.row << " row, way " << static_cast<int>(way));
      QMenu* menu = OpenMenu(c.isHidden ? hidden : plain, way);
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(Commands(*menu), c.commands);
      menu->close();
    }
  }
}

TEST_F(FolderRowsTest, TheMenusCommandsDoWhatTheWindowsDo) {
  ShowAndLetIn();
  const QString folder = Listed("plain", false);

  QMenu* menu = OpenMenu(folder, MenuWay::MenuKey);
  ASSERT_NE(menu, nullptr);
  Command(*menu, "Copy Path")->trigger();
  menu->close();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), folder);

  menu = OpenMenu(folder, MenuWay::MenuKey);
  ASSERT_NE(menu, nullptr);
  Command(*menu, "Open in File Manager")->trigger();
  menu->close();
  EXPECT_EQ(dialogs_.opened, QStringList{folder});

  menu = OpenMenu(folder, MenuWay::RightButton);
  ASSERT_NE(menu, nullptr);
  Command(*menu, "Hide")->trigger();
  menu->close();
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(Row(folder)->text(0), FolderListView::StatusText(true));

  // The row's menu now offers the opposite command, and it shows the folder again.
  menu = OpenMenu(folder, MenuWay::ShiftF10);
  ASSERT_NE(menu, nullptr);
  Command(*menu, "UnHide")->trigger();
  menu->close();
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(Row(folder)->text(0), FolderListView::StatusText(false));
}

TEST_F(FolderRowsTest, BelowTheRowsTheMenuOffersAddAndTakesTheSelectionAway) {
  ShowAndLetIn();
  const QString folder = Listed("plain", false);
  Select(folder);
  FolderListView& list = *window_->hidelist;
  const QPoint below(20, list.viewport()->height() - 10);
  ASSERT_EQ(list.itemAt(below), nullptr);
  QContextMenuEvent event(QContextMenuEvent::Mouse, below, list.viewport()->mapToGlobal(below));
  QApplication::sendEvent(list.viewport(), &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Commands(*menu), QStringList{"Add..."});
  EXPECT_EQ(list.SelectedRow(), nullptr);
  EXPECT_FALSE(window_->menuremove->isEnabled());
}

TEST_F(FolderRowsTest, NoMenuOpensWhileTheWindowIsLocked) {
  // Not let in yet: the list is empty and asks for nothing.
  FolderListView& list = *window_->hidelist;
  list.setFocus();
  QTest::keyClick(&list, Qt::Key_Menu);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(FolderRowsTest, DoubleClickAndEnterOpenAVisibleFolderAndOnlySelectAHiddenOne) {
  ShowAndLetIn();
  const QString plain = Listed("plain", false);
  const QString hidden = Listed("hidden", true);
  FolderListView& list = *window_->hidelist;
  const std::function<void(const QString&)> ways[] = {
      [&](const QString& path) {
        list.clearSelection();
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, MiddleOf(path));
      },
      [&](const QString& path) {
        Select(path);
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Return);
      },
  };
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "double click" : "Enter");
    dialogs_.opened.clear();
    ways[way](hidden);
    EXPECT_EQ(list.SelectedRow(), Row(hidden));
    EXPECT_TRUE(dialogs_.opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(hidden)) << "opening a hidden row showed its folder";

    ways[way](plain);
    EXPECT_EQ(list.SelectedRow(), Row(plain));
    EXPECT_EQ(dialogs_.opened, QStringList{plain});
  }
}

TEST_F(FolderRowsTest, AFolderThatCannotBeOpenedIsSaidInTheStatusLine) {
  ShowAndLetIn();
  const QString gone = Listed("gone", false);
  const QString plain = Listed("plain", false);
  ASSERT_TRUE(QDir(gone).removeRecursively());  // another program deleted it meanwhile

  window_->OpenRowFolder(Row(gone));
  EXPECT_TRUE(dialogs_.opened.isEmpty());
  EXPECT_EQ(window_->StatusMessagePanel->Message(),
            gone + " is not there any more: it was moved or deleted.");

  dialogs_.shellOpenWorks = false;
  window_->OpenRowFolder(Row(plain));
  EXPECT_EQ(dialogs_.opened, QStringList{plain});
  EXPECT_EQ(window_->StatusMessagePanel->Message(), "No file manager could open " + plain + ".");
  // Neither outcome changed the list.
  EXPECT_EQ(window_->hidelist->topLevelItemCount(), 2);
}

TEST_F(FolderRowsTest, AnEmptyListSaysWhatToDoUntilAFolderIsAdded) {
  EXPECT_EQ(InkInTheMiddle(), 0) << "a text shows before the user is in";
  window_->Unlock();
  EXPECT_GT(InkInTheMiddle(), 0) << "the empty list says nothing";

  // The text is painted, not a row: a screen reader finds no row and no cell holding it.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window_->hidelist);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->tableInterface()->rowCount(), 0);
  for (int i = 0; i < table->childCount(); ++i) {
    EXPECT_FALSE(table->child(i)->text(QAccessible::Name).contains("No private folders"));
  }

  Listed("plain", false);
  EXPECT_EQ(InkInTheMiddle(), 0) << "the text stays under the first row";
  EXPECT_EQ(table->tableInterface()->rowCount(), 1);
}

TEST_F(FolderRowsTest, AMessageAboutAFolderGoesWhenItsRowChanges) {
  ShowAndLetIn();
  const QString plain = Listed("plain", false);
  const QString other = Listed("other", false);
  dialogs_.shellOpenWorks = false;
  const QString told = "No file manager could open " + plain + ".";
  const QString& shown = window_->StatusMessagePanel->Message();

  window_->OpenRowFolder(Row(plain));
  ASSERT_EQ(shown, told);
  // Another folder's change leaves it: it still tells what the list shows.
  Select(other);
  window_->menuhide->trigger();
  EXPECT_EQ(shown, told);

  // Its own folder hidden: it no longer describes the row.
  Select(plain);
  window_->menuhide->trigger();
  EXPECT_NE(shown, told);

  // Its own folder taken off the list.
  window_->menuunhide->trigger();
  window_->OpenRowFolder(Row(plain));
  ASSERT_EQ(shown, told);
  dialogs_.questionAnswers = {true, true};  // whatever Remove asks, the user says Yes
  window_->menuremove->trigger();
  ASSERT_EQ(window_->hidelist->topLevelItemCount(), 1);
  EXPECT_TRUE(shown.isEmpty());
}

}  // namespace
}  // namespace quillmere
