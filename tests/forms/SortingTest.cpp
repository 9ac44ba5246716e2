// Sorting the folder list by a header click, and the commands on a sorted list, with the real
// engine on a temporary folder tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <memory>
#include <string>

#include "Application.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RecordingDialogs.h"
#include "ScriptedEngine.h"
#include "Unit1.h"

namespace quillmere {
namespace {

int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(SortKeyComparison, FoldsOnlyAsciiLettersAndComparesBytes) {
  const struct {
    std::string first;
    std::string second;
    int sign;
  } cases[] = {
      {"C:\\ab", "C:\\abc", -1},       // a prefix comes first
      {"C:\\abc", "C:\\ab\\x", -1},    // '\' ranks above every letter, compared as capitals
      {"/home/Zoe", "/home/adam", 1},  // z folds to Z, above A
      {"ABC", "abc", 0},               // ASCII case is ignored
      {"a_b", "aZb", 1},               // '_' (0x5F) ranks above 'Z' (0x5A)
      {"\xc3\xa9", "\xc3\x89", 1},     // é and É: bytes above 0x7F keep their case
      {"Hidden", "Visible", -1},
      {"", "", 0},
      {"", "x", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareSortKeys(c.first, c.second)), c.sign) << c.first << " vs " << c.second;
    EXPECT_EQ(Sign(CompareSortKeys(c.second, c.first)), -c.sign) << c.second << " vs " << c.first;
  }
  EXPECT_EQ(CompareSortKeys("ab", "abcd"), -2) << "a difference, not just -1";
}

class SortingTest : public testing::Test {
 protected:
  void SetUp() override {
    SortColumn = 0;
    SortAscending = false;
  }

  void OpenScripted(std::vector<ScriptedItem> items) {
    script_.items = std::move(items);
    window_ = std::make_unique<TForm1>(std::make_unique<ScriptedEngine>(script_));
    window_->Unlock();  // as the password gate does when it lets the user in
  }

  QStringList Column(int column) const {
    QStringList texts;
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      texts.append(window_->hidelist->topLevelItem(i)->text(column));
    }
    return texts;
  }

  RecordingDialogs dialogs_;
  EngineScript script_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(SortingTest, ClicksSetColumnAndDirection) {
  OpenScripted({{u"/b", 0}, {u"/a", 1}, {u"/c", 0}});
  window_->hidelistColumnClick(0);  // first click on the status column: ascending
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible", "Visible"}));
  window_->hidelistColumnClick(0);
  EXPECT_FALSE(SortAscending);
  EXPECT_EQ(Column(0).first(), "Visible");
  window_->hidelistColumnClick(1);  // another column always starts ascending
  EXPECT_EQ(SortColumn, 1);
  EXPECT_TRUE(SortAscending);
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b", "/c"}));
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/c", "/b", "/a"}));
  EXPECT_TRUE(script_.calls.back() == "GetItemState 2") << "sorting never calls the engine";
}

TEST_F(SortingTest, FirstClickOnThePathColumnIsAscending) {
  OpenScripted({{u"/b", 0}, {u"/a", 0}});
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b"}));
}

TEST_F(SortingTest, EmptyOrOneRowListStillUpdatesTheDirection) {
  for (int rows : {0, 1}) {
    SortColumn = 0;
    SortAscending = false;
    OpenScripted(rows == 0 ? std::vector<ScriptedItem>{} : std::vector<ScriptedItem>{{u"/a", 0}});
    window_->hidelistColumnClick(0);
    EXPECT_TRUE(SortAscending) << rows;
    window_->hidelistColumnClick(0);
    EXPECT_FALSE(SortAscending) << rows;
    EXPECT_EQ(window_->hidelist->topLevelItemCount(), rows);
  }
}

TEST_F(SortingTest, EqualRowsStayEqualInBothDirections) {
  OpenScripted({{u"/Data", 0}, {u"/data", 0}});
  SortColumn = 1;
  for (bool ascending : {true, false}) {
    SortAscending = ascending;
    QTreeWidgetItem* first = window_->hidelist->topLevelItem(0);
    QTreeWidgetItem* second = window_->hidelist->topLevelItem(1);
    EXPECT_EQ(CompareFolderRows(first, second, 0), 0);
  }
}

TEST_F(SortingTest, SelectionFollowsItsRowThroughASort) {
  OpenScripted({{u"/b", 0}, {u"/a", 1}});
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(0));  // "/b", Visible
  window_->hidelistColumnClick(1);
  QTreeWidgetItem* selected = window_->hidelist->SelectedRow();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->text(1), "/b");
  EXPECT_EQ(window_->hidelist->indexOfTopLevelItem(selected), 1);
  EXPECT_TRUE(window_->SpeedButton5->isEnabled()) << "the enabling is untouched";
}

TEST_F(SortingTest, RebuildKeepsTheSortAndTheNextClickReverses) {
  OpenScripted({{u"/b", 0}, {u"/a", 0}, {u"/c", 0}});
  window_->hidelistColumnClick(1);  // ascending by path
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(0));
  window_->menuhide->trigger();
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b", "/c"})) << "still sorted after a command";
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible", "Visible"}));
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/c", "/b", "/a"})) << "the last direction reversed";
}

TEST_F(SortingTest, TheIndicatorShowsTheSortedColumnOnlyOnceTheUserSorted) {
  OpenScripted({{u"/b", 0}, {u"/a", 1}, {u"/c", 0}});
  QHeaderView* header = window_->hidelist->header();
  EXPECT_FALSE(header->isSortIndicatorShown()) << "the engine's order, as no click asked";
  EXPECT_EQ(Column(1), (QStringList{"/b", "/a", "/c"}));

  window_->resize(600, 400);
  window_->show();
  const auto clickOn = [header](int column) {
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  const struct {
    int column;
    bool ascending;
    QStringList paths;
  } clicks[] = {
      {1, true, {"/a", "/b", "/c"}},
      {1, false, {"/c", "/b", "/a"}},
      {0, true, {"/a", "/c", "/b"}},  // Hidden first; equal rows keep their order
      {0, false, {"/c", "/b", "/a"}},
  };
  for (const auto& click : clicks) {
    clickOn(click.column);
    EXPECT_EQ(SortColumn, click.column);
    EXPECT_EQ(SortAscending, click.ascending);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), click.column);
    EXPECT_EQ(header->sortIndicatorOrder(),
              click.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    EXPECT_EQ(Column(1), click.paths) << click.column << " " << click.ascending;
  }
  window_->RefreshList();
  EXPECT_EQ(header->sortIndicatorSection(), 0) << "a rebuild keeps the indicator";
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(SortingTest, RowsKeepTheirKeysUntilTheirTextChanges) {
  OpenScripted({{u"/b", 0}, {u"/a", 0}, {u"/c", 0}});
  window_->hidelistColumnClick(1);
  ASSERT_EQ(Column(1), (QStringList{"/a", "/b", "/c"}));
  window_->hidelist->topLevelItem(0)->setText(1, "/z");  // a key made for the last sort is stale
  window_->hidelistColumnClick(1);
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/b", "/c", "/z"}));
}

// With the real engine: a command acts on the folder its row shows, whatever the order.
TEST_F(SortingTest, HideOnTheLastRowOfADescendingSortHidesThatRowsFolder) {
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  const QString root = tree.path();
  QStringList folders;
  for (const char* name : {"beta", "alpha", "Gamma"}) {
    const QString folder = root + "/" + name;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/note.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(name);
    folders.append(folder);
  }
  window_ = std::make_unique<TForm1>(
      std::make_unique<LinuxHidingEngine>(std::filesystem::path(root.toStdString()) / "store"));
  window_->Unlock();
  for (const QString& folder : folders) {
    dialogs_.nextFolder = folder;
    window_->menuadd->trigger();
  }
  ASSERT_EQ(Column(1), folders);
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Visible"}));

  window_->hidelistColumnClick(1);
  window_->hidelistColumnClick(1);  // descending: Gamma, beta, alpha
  ASSERT_EQ(Column(1), (QStringList{root + "/Gamma", root + "/beta", root + "/alpha"}));
  QTreeWidgetItem* last = window_->hidelist->topLevelItem(2);
  window_->hidelist->setCurrentItem(last);
  window_->menuhide->trigger();

  EXPECT_FALSE(QFile::exists(root + "/alpha")) << "the folder shown in the row is hidden";
  EXPECT_TRUE(QFile::exists(root + "/beta/note.txt"));
  EXPECT_TRUE(QFile::exists(root + "/Gamma/note.txt"));
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Hidden"})) << "still descending";
  ASSERT_EQ(window_->hidelist->SelectedRow(), window_->hidelist->topLevelItem(2));

  window_->menuunhide->trigger();
  QFile back(root + "/alpha/note.txt");
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), "alpha");
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Visible"}));
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

}  // namespace
}  // namespace quillmere
