// Sorting the folder list by a header click, and the commands on a sorted list, with the real
// engine on a temporary folder tree; the sort, the selection and the row commands after every
// command and every change made elsewhere.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "Application.h"
#include "ApplicationId.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "ScriptedEngine.h"
#include "Unit1.h"
#include "WindowFixture.h"

namespace quillmere {
namespace {

// Comparisons may return any size of difference, so only the direction is kept: -2 becomes -1, 0
// stays 0 and 5 becomes 1.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(SortKeyComparison, FoldsOnlyAsciiLettersAndComparesBytes) {
  // The "a_b" row fixes the direction of the folding. Folded to capitals, '_' (0x5F) is above 'Z'
  // (0x5A) and the result is 1; folded to small letters, 'z' (0x7A) would be above '_' and the
  // sign would turn. In the row with é and É the first bytes are equal, and 0xA9 against 0x89
  // decides.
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
    // Swapping the two keys must turn the sign, as sorting needs a consistent order. Equal keys
    // give 0 both ways.
    EXPECT_EQ(Sign(CompareSortKeys(c.second, c.first)), -c.sign) << c.second << " vs " << c.first;
  }
  // When one key begins with the other, the result is the difference of the lengths, here 2 - 4 =
  // -2.
  EXPECT_EQ(CompareSortKeys("ab", "abcd"), -2) << "a difference, not just -1";
}

class SortingTest : public WindowFixture {
 protected:
  void SetUp() override {
    // Both settings outlive the window. Starting from column 0 and descending, a first click on
    // column 0 reverses to ascending, and a click on column 1 is a change of column.
    SortColumn = 0;
    SortAscending = false;
  }

  void OpenScripted(std::vector<ScriptedItem> items) {
    // The items must be in place before the window is made, since Unlock is the step that fills
    // the list from the engine.
    script_.items = std::move(items);
    window_ = std::make_unique<TForm1>(std::make_unique<ScriptedEngine>(script_));
    window_->Unlock();  // as the password gate does when it lets the user in
  }

  EngineScript script_;
};

TEST_F(SortingTest, ClicksSetColumnAndDirection) {
  // The number after each path is its state: 0 is shown as Visible and 1 as Hidden.
  OpenScripted({{u"/b", 0}, {u"/a", 1}, {u"/c", 0}});
  window_->hidelistColumnClick(0);  // first click on the status column: ascending
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible", "Visible"}));
  // Clicking the sorted column again reverses the direction and leaves the column as it is.
  window_->hidelistColumnClick(0);
  EXPECT_FALSE(SortAscending);
  EXPECT_EQ(Column(0).first(), "Visible");
  window_->hidelistColumnClick(1);  // another column always starts ascending
  EXPECT_EQ(SortColumn, 1);
  EXPECT_TRUE(SortAscending);
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b", "/c"}));
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/c", "/b", "/a"}));
  // Filling the list ended by asking for the state of the third item, index 2. That is still the
  // last call on record after four clicks, so the sorting worked on the rows alone.
  EXPECT_TRUE(script_.calls.back() == "GetItemState 2") << "sorting never calls the engine";
}

TEST_F(SortingTest, FirstClickOnThePathColumnIsAscending) {
  OpenScripted({{u"/b", 0}, {u"/a", 0}});
  // The sort column starts as 0, so this is a change of column, which sets ascending whatever the
  // direction was before.
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b"}));
}

TEST_F(SortingTest, EmptyOrOneRowListStillUpdatesTheDirection) {
  // With no row or a single one there is nothing to reorder, but the direction must still turn, or
  // the next click on a longer list would go the wrong way.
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
  // The two paths differ only in the case of an ASCII letter, so their sort keys are equal.
  OpenScripted({{u"/Data", 0}, {u"/data", 0}});
  SortColumn = 1;
  for (bool ascending : {true, false}) {
    // The comparison takes column and direction from these shared settings. Reversing must leave 0
    // as 0: a nonzero answer for equal rows would contradict itself when the rows are swapped.
    SortAscending = ascending;
    QTreeWidgetItem* first = window_->hidelist->topLevelItem(0);
    QTreeWidgetItem* second = window_->hidelist->topLevelItem(1);
    EXPECT_EQ(CompareFolderRows(first, second, 0), 0);
  }
}

TEST_F(SortingTest, SelectionFollowsItsRowThroughASort) {
  OpenScripted({{u"/b", 0}, {u"/a", 1}});
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(0));  // "/b", Visible
  // Ascending by path moves "/b" from row 0 to row 1. The selection has to go with the row and not
  // stay at the position.
  window_->hidelistColumnClick(1);
  QTreeWidgetItem* selected = window_->hidelist->SelectedRow();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->text(1), "/b");
  EXPECT_EQ(window_->hidelist->indexOfTopLevelItem(selected), 1);
  // This is the Hide button, which stays available because the selected folder is still visible.
  EXPECT_TRUE(window_->SpeedButton5->isEnabled()) << "the enabling is untouched";
}

TEST_F(SortingTest, RebuildKeepsTheSortAndTheNextClickReverses) {
  OpenScripted({{u"/b", 0}, {u"/a", 0}, {u"/c", 0}});
  window_->hidelistColumnClick(1);  // ascending by path
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(0));
  // Row 0 shows "/a", which the engine holds at index 1. The command has to go by the row's
  // folder, since index 0 in the engine is "/b".
  window_->menuhide->trigger();
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b", "/c"})) << "still sorted after a command";
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible", "Visible"}));
  // The rebuild after the command must not have touched the stored direction, or this click would
  // sort ascending again.
  window_->hidelistColumnClick(1);
  EXPECT_EQ(Column(1), (QStringList{"/c", "/b", "/a"})) << "the last direction reversed";
}

TEST_F(SortingTest, TheIndicatorShowsTheSortedColumnOnlyOnceTheUserSorted) {
  OpenScripted({{u"/b", 0}, {u"/a", 1}, {u"/c", 0}});
  QHeaderView* header = window_->hidelist->header();
  EXPECT_FALSE(header->isSortIndicatorShown()) << "the engine's order, as no click asked";
  EXPECT_EQ(Column(1), (QStringList{"/b", "/a", "/c"}));

  window_->resize(600, 400);
  // The header needs to be laid out before its sections have the positions and sizes that clickOn
  // works with.
  window_->show();
  // Sends a real mouse click to the middle of a header section, so the path from the header to the
  // sorting is tested too, and not just the handler that other tests call directly.
  const auto clickOn = [header](int column) {
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  const struct {
    int column;
    bool ascending;
    // The paths follow from the click before. After the second click the order is /c, /b, /a.
    // Sorting by state then puts the hidden /a first and keeps /c before /b, as both are visible.
    // Descending puts the two visible rows first, again in their former order.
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
  // Reads the list from the engine again. The last click was on column 0, descending, and the
  // header must go on saying so.
  window_->RefreshList();
  EXPECT_EQ(header->sortIndicatorSection(), 0) << "a rebuild keeps the indicator";
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(SortingTest, RowsKeepTheirKeysUntilTheirTextChanges) {
  OpenScripted({{u"/b", 0}, {u"/a", 0}, {u"/c", 0}});
  window_->hidelistColumnClick(1);
  ASSERT_EQ(Column(1), (QStringList{"/a", "/b", "/c"}));
  // Changes the row that was "/a" without going through the engine.
  window_->hidelist->topLevelItem(0)->setText(1, "/z");  // a key made for the last sort is stale
  // The list is sorted ascending at this point, so it takes two clicks to come back to ascending.
  // With the old key the changed row would sort as "/a" and come first; with a fresh one "/z"
  // comes last.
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
  // Gamma has a capital so that folding matters. By plain bytes 'G' (0x47) is below the small
  // letters and would come last in a descending sort; with case ignored it comes first.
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
  // Before the first click the rows stand in the order in which the folders were added.
  ASSERT_EQ(Column(1), folders);
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Visible"}));

  window_->hidelistColumnClick(1);
  window_->hidelistColumnClick(1);  // descending: Gamma, beta, alpha
  ASSERT_EQ(Column(1), (QStringList{root + "/Gamma", root + "/beta", root + "/alpha"}));
  // The last row shows alpha, which was added second and so has index 1 in the engine. Taking the
  // row number 2 for an engine index would hide Gamma instead.
  QTreeWidgetItem* last = window_->hidelist->topLevelItem(2);
  window_->hidelist->setCurrentItem(last);
  window_->menuhide->trigger();

  EXPECT_FALSE(QFile::exists(root + "/alpha")) << "the folder shown in the row is hidden";
  EXPECT_TRUE(QFile::exists(root + "/beta/note.txt"));
  EXPECT_TRUE(QFile::exists(root + "/Gamma/note.txt"));
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Hidden"})) << "still descending";
  // The selection must survive the refresh after the command, because the UnHide below relies on
  // it and selects nothing itself.
  ASSERT_EQ(window_->hidelist->SelectedRow(), window_->hidelist->topLevelItem(2));

  window_->menuunhide->trigger();
  QFile back(root + "/alpha/note.txt");
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  // The folder comes back with its contents, not just as an empty folder of the same name.
  EXPECT_EQ(back.readAll(), "alpha");
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible", "Visible"}));
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

// The window over the real engine on a temporary folder tree, with another engine session on
// the same store standing for another program.
class ListStateTest : public WindowFixture {
 protected:
  void SetUp() override {
    SortColumn = 0;
    SortAscending = false;
    ASSERT_TRUE(tree_.isValid());
    // Hide leaves the desktop's traces to be cleaned: each test gets its own XDG folders.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      environment_.Set(name, tree_.filePath(name).toStdString());
    store_ = std::filesystem::path(tree_.filePath("store").toStdString());
    other_ = std::make_unique<LinuxHidingEngine>(store_);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(other_->SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok);
  }
  QString MakeFolder(const QString& name) {
    const QString folder = tree_.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
  }

  // Lists the folders through the other session, then opens the window on the same store.
  void OpenWith(const QStringList& folders) {
    // The window did not add these folders itself; it finds them in the store when Unlock fills
    // the list.
    for (const QString& folder : folders) {
      VARIANT_BOOL ok = VARIANT_FALSE;
      ASSERT_TRUE(SUCCEEDED(other_->AddItem(folder.toStdU16String(), VARIANT_FALSE, &ok)) && ok);
    }
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>(store_));
    window_->Unlock();
  }

  // What the other program does: finds the folder in the list afresh and acts on it.
  void ElsewhereSetHidden(const QString& folder, bool hidden) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The index is looked up at the moment of use, as earlier steps may have moved the folder
    // within the list.
    ASSERT_TRUE(SUCCEEDED(other_->SetItemState(OtherIndexOf(folder), hidden ? 1 : 0, &ok)) && ok);
  }
  void ElsewhereRemove(const QString& folder) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(other_->RemoveAt(OtherIndexOf(folder), &ok)) && ok);
  }
  void ElsewhereAdd(const QString& folder) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(other_->AddItem(folder.toStdU16String(), VARIANT_FALSE, &ok)) && ok);
  }
  std::int32_t OtherIndexOf(const QString& folder) {
    std::int32_t count = 0;
    EXPECT_TRUE(SUCCEEDED(other_->get_ItemCount(&count)));
    for (std::int32_t i = 0; i < count; ++i) {
      WideString path;
      VARIANT_BOOL ok = VARIANT_FALSE;
      if (SUCCEEDED(other_->GetItemFile(i, &path, &ok)) && ok && path == folder.toStdU16String()) {
        return i;
      }
    }
    // No index is -1, so the callers' assertions are left to report a folder that is not listed.
    return -1;
  }

  test::ScopedEnv environment_;
  std::filesystem::path store_;
  std::unique_ptr<LinuxHidingEngine> other_;
};

// After every command and every change made elsewhere: the rows are still sorted as the user
// sorted them, the same folder is selected with the keyboard cursor on it, and the row commands
// are the ones its state allows, or none when no row is selected.
TEST_F(ListStateTest, TheListStaysWhereTheUserLeftItAfterEachCommandAndChangeElsewhere) {
  // All six folders exist from the start. Epsilon and zeta are not listed yet and are added later,
  // one by the window and one by the other program.
  const QString alpha = MakeFolder("alpha"), beta = MakeFolder("beta"), gamma = MakeFolder("Gamma"),
                delta = MakeFolder("delta"), epsilon = MakeFolder("epsilon"),
                zeta = MakeFolder("zeta");
  OpenWith({beta, alpha, gamma, delta});
  window_->hidelistColumnClick(1);
  window_->hidelistColumnClick(1);  // descending by path
  // The engine's order is beta, alpha, Gamma, delta. Descending by path it becomes Gamma, delta,
  // beta, alpha, which puts beta in row 2.
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(2));
  ASSERT_EQ(window_->hidelist->SelectedRow()->text(1), beta);

  enum Selected { None, Visible, Hidden };
  const struct {
    const char* name;
    // The steps build on one another: each starts from the list, the selection and the states that
    // the one before it left, so they cannot be reordered or dropped singly.
    std::function<void()> act;
    QStringList paths;  // descending by path, whatever the engine's order
    Selected selected;  // the state of "beta", selected throughout until it is removed
  } steps[] = {
      {"Hide", [&] { window_->menuhide->trigger(); }, {gamma, delta, beta, alpha}, Hidden},
      {"UnHide", [&] { window_->menuunhide->trigger(); }, {gamma, delta, beta, alpha}, Visible},
      {"Add",
       [&] {
         // The new folder takes its place in the sort, between Gamma and delta, and the selection
         // stays on beta and does not jump to the new row.
         dialogs_.nextFolder = epsilon;
         window_->menuadd->trigger();
       },
       {gamma, epsilon, delta, beta, alpha},
       Visible},
      {"Hide All",
       [&] { window_->menuhideall->trigger(); },
       {gamma, epsilon, delta, beta, alpha},
       Hidden},
      {"UnHide All",
       [&] { window_->menuunhideall->trigger(); },
       {gamma, epsilon, delta, beta, alpha},
       Visible},
      {"hidden elsewhere",
       [&] {
         ElsewhereSetHidden(beta, true);
         // Looks for changes at once, so the test need not wait for the window to do so by itself.
         window_->WatchList();
       },
       {gamma, epsilon, delta, beta, alpha},
       Hidden},
      {"another folder removed elsewhere",
       [&] {
         // Delta stands above beta, so beta moves up a row and must still be the selected one.
         ElsewhereRemove(delta);
         window_->WatchList();
       },
       {gamma, epsilon, beta, alpha},
       Hidden},
      {"Remove", [&] { window_->menuremove->trigger(); }, {gamma, epsilon, alpha}, None},
      {"added elsewhere",
       [&] {
         // Zeta sorts to the top. Nothing was selected after the removal of beta, and a new row
         // must not become selected by arriving.
         ElsewhereAdd(zeta);
         window_->WatchList();
       },
       {zeta, gamma, epsilon, alpha},
       None},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(Column(1), step.paths) << step.name;
    QHeaderView* header = window_->hidelist->header();
    EXPECT_TRUE(header->isSortIndicatorShown()) << step.name;
    EXPECT_EQ(header->sortIndicatorSection(), 1) << step.name;
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder) << step.name;
    QTreeWidgetItem* selected = window_->hidelist->SelectedRow();
    if (step.selected == None) {
      EXPECT_EQ(selected, nullptr) << step.name;
      // With no row selected there is nothing for Remove, Hide or UnHide to act on, so all three
      // are off.
      EXPECT_EQ(Enabled(), (std::array{false, false, false})) << step.name;
      continue;
    }
    ASSERT_NE(selected, nullptr) << step.name;
    EXPECT_EQ(selected->text(1), beta) << step.name;
    // The selected row and the current row are separate things in Qt. If the current one were
    // lost, the arrow keys would start from somewhere else.
    EXPECT_EQ(window_->hidelist->currentItem(), selected) << step.name;
    const bool hidden = step.selected == Hidden;
    EXPECT_EQ(selected->text(0), hidden ? "Hidden" : "Visible") << step.name;
    // Checks the disk as well as the list: a hidden folder cannot be found at its path.
    EXPECT_EQ(QFileInfo::exists(beta), !hidden) << step.name;
    // Remove is open to any selected row, and of the other two only the one that changes the
    // state. For a hidden folder this gives true, false, true.
    EXPECT_EQ(Enabled(), (std::array{true, !hidden, hidden})) << step.name;
  }
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << dialogs_.messages.join("\n").toStdString();
  EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
  // Beta was hidden when it was removed from the list, so the removal has to bring the folder back
  // to its path.
  EXPECT_TRUE(QFileInfo::exists(beta + "/.")) << "a removed folder is left visible";
}

// A change made elsewhere is read and shown in the row it concerns; the other rows, the row
// objects and their order stay as they were.
TEST_F(ListStateTest, AChangeElsewhereChangesOnlyItsRow) {
  const QString a = MakeFolder("a"), b = MakeFolder("b"), c = MakeFolder("c");
  OpenWith({a, b, c});
  QList<QTreeWidgetItem*> rows;
  // The pointers are kept to tell later whether the same row objects are still in use or were
  // replaced by new ones with the same text.
  for (int i = 0; i < 3; ++i) rows.append(window_->hidelist->topLevelItem(i));
  int changedRows = 0;
  QObject::connect(window_->hidelist->model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     // The signal names a first and a last row, both included, so a change from
                     // row 1 to row 1 counts as 1. The connections are made after the list was
                     // filled, which keeps that filling out of the counts.
                     changedRows += to.row() - from.row() + 1;
                   });
  int rowsInsertedOrRemoved = 0;
  // Both signals have the same signature, so one loop and one counter can serve them.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    QObject::connect(window_->hidelist->model(), signal, [&] { ++rowsInsertedOrRemoved; });
  }

  ElsewhereSetHidden(b, true);
  window_->WatchList();
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden", "Visible"}));
  for (int i = 0; i < 3; ++i) {
    // Had the list been rebuilt, the texts could be the same while the objects differed.
    EXPECT_EQ(window_->hidelist->topLevelItem(i), rows[i]) << "row " << i << " was made again";
  }
  // At least one and not exactly one, since a row may report its change in more than one signal.
  EXPECT_GE(changedRows, 1);
  EXPECT_EQ(rowsInsertedOrRemoved, 0);

  // A full refresh asked for directly must also leave an unchanged row in place, not only the
  // check for changes.
  window_->RefreshList();  // nothing changed since
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden", "Visible"}));
  EXPECT_EQ(window_->hidelist->topLevelItem(1), rows[1]);
}

}  // namespace
}  // namespace quillmere
