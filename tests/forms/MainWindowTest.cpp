// The main window over a scripted engine: the folder list, command enabling, the folder
// commands and start-up, for the answers that the real engine cannot be made to give.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <memory>

#include "Application.h"
#include "ConfigLocation.h"
#include "FolderListView.h"
#include "RecordingDialogs.h"
#include "ScriptedEngine.h"
#include "Unit1.h"

namespace quillmere {
namespace {

constexpr HRESULT kAccessDenied = HResultFromErrno(13);

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    SortColumn = 0;
    SortAscending = false;
  }

  // Builds the window; FormCreate runs inside.
  void Open() { window_ = std::make_unique<TForm1>(std::make_unique<ScriptedEngine>(script_)); }

  QStringList Column(int column) const {
    QStringList texts;
    for (int i = 0; i < window_->hidelist->topLevelItemCount(); ++i) {
      texts.append(window_->hidelist->topLevelItem(i)->text(column));
    }
    return texts;
  }

  void SelectRow(int row) {
    QTreeWidget* list = window_->hidelist;
    list->setCurrentItem(list->topLevelItem(row));  // as a click would
  }

  // Remove, Hide, UnHide; each after checking that button and menu item agree.
  std::array<bool, 3> Enabled() const {
    EXPECT_EQ(window_->SpeedButton3->isEnabled(), window_->menuremove->isEnabled());
    EXPECT_EQ(window_->SpeedButton5->isEnabled(), window_->menuhide->isEnabled());
    EXPECT_EQ(window_->SpeedButton4->isEnabled(), window_->menuunhide->isEnabled());
    return {window_->SpeedButton3->isEnabled(), window_->SpeedButton5->isEnabled(),
            window_->SpeedButton4->isEnabled()};
  }

  RecordingDialogs dialogs_;
  EngineScript script_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(MainWindowTest, StartUpOpensTheSessionThenFillsTheList) {
  script_.items = {{u"/data/a", 0}, {u"/data/b", -1}};
  Open();
  EXPECT_EQ(script_.calls[0], "SetCurrentHidingEngine");
  EXPECT_EQ(script_.calls[1], "AddCurProcessToWhiteAppList");
  EXPECT_EQ(script_.calls[2], "EnableHiding");
  EXPECT_EQ(script_.calls[3], "ItemCount");
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden"}));
  EXPECT_EQ(Column(1), (QStringList{"/data/a", "/data/b"}));
  EXPECT_EQ(Enabled(), (std::array{false, false, false}));
  EXPECT_TRUE(window_->SpeedButton2->isEnabled());
  EXPECT_FALSE(TApplication::Instance().TerminateRequested());
}

TEST_F(MainWindowTest, RefusedIdentifierShowsTheMessageButStartUpGoesOn) {
  script_.acceptId = false;
  script_.items = {{u"/data/a", 0}};
  Open();
  EXPECT_EQ(dialogs_.messages, QStringList{"ERROR: ErrorCode=5. Please contact the author."});
  EXPECT_TRUE(TApplication::Instance().TerminateRequested());
  EXPECT_EQ(script_.CountOf("AddCurProcessToWhiteAppList"), 1);
  EXPECT_EQ(script_.CountOf("EnableHiding"), 1);
  EXPECT_EQ(Column(1), QStringList{"/data/a"}) << "the list is filled all the same";
}

TEST_F(MainWindowTest, ExceptionInFormCreateIsShownAndTheWindowIsBuilt) {
  script_.idResult = kAccessDenied;
  dialogs_.failedCallAnswers = {FailedCallPrompt::Answer::Yes};
  Open();
  ASSERT_EQ(dialogs_.failedCalls.size(), 1);
  EXPECT_TRUE(dialogs_.failedCalls[0].startsWith("HRCHECK: SetCurrentHidingEngine failed"));
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_TRUE(dialogs_.errors[0].contains("Permission denied"));
  EXPECT_EQ(script_.CountOf("EnableHiding"), 0) << "the rest of FormCreate is skipped";
  EXPECT_NE(window_->hidelist, nullptr);
}

TEST_F(MainWindowTest, UnreadableItemsGetNoRowAndCommandsStillReachTheRightItem) {
  script_.items = {{u"/data/zero", 0}, {u"/data/one", 0}, {u"/data/two", 0}};
  script_.items[1].fileReadable = false;
  Open();
  EXPECT_EQ(Column(1), (QStringList{"/data/zero", "/data/two"}));
  SelectRow(1);
  window_->menuhide->trigger();
  EXPECT_EQ(script_.CountOf("SetItemState 2 1"), 1);
  EXPECT_EQ(script_.CountOf("SetItemState 1"), 0);
}

TEST_F(MainWindowTest, UnreadableStateGetsNoRowAndOddStatesReadHidden) {
  script_.items = {{u"/a", 7}, {u"/b", 0}, {u"/c", 1}};
  script_.items[1].stateReadable = false;
  Open();
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Hidden"}));
  EXPECT_EQ(Column(1), (QStringList{"/a", "/c"}));
}

TEST_F(MainWindowTest, EmptyEngineGivesAnEmptyListAndKeepsTheEnabling) {
  script_.items = {{u"/a", 0}};
  Open();
  SelectRow(0);
  script_.items.clear();
  window_->RefreshList();
  EXPECT_EQ(window_->hidelist->topLevelItemCount(), 0);
  EXPECT_EQ(Enabled(), (std::array{true, true, false}));
}

TEST_F(MainWindowTest, EnablingFollowsTheSelectedRow) {
  script_.items = {{u"/visible", 0}, {u"/hidden", 1}};
  Open();
  SelectRow(0);
  EXPECT_EQ(Enabled(), (std::array{true, true, false}));
  SelectRow(1);
  EXPECT_EQ(Enabled(), (std::array{true, false, true}));

  // A click on the empty area below the rows takes the selection away.
  window_->resize(600, 400);
  window_->show();
  QWidget* viewport = window_->hidelist->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));
  EXPECT_EQ(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(Enabled(), (std::array{false, false, false}));
}

TEST_F(MainWindowTest, HideRebuildsTheListWithoutSelectionAndKeepsTheEnabling) {
  script_.items = {{u"/a", 0}, {u"/b", 0}};
  Open();
  SelectRow(1);
  window_->SpeedButton5->click();
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden"}));
  EXPECT_EQ(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(Enabled(), (std::array{true, true, false}));

  // The still-enabled Hide now has no row to act on.
  const auto callsBefore = script_.calls.size();
  window_->SpeedButton5->click();
  EXPECT_EQ(dialogs_.messages, QStringList{"Please select an item from the folders list."});
  EXPECT_EQ(script_.calls.size(), callsBefore) << "no engine call, no rebuild";
}

TEST_F(MainWindowTest, CommandsWithoutSelectionLeaveASortedListAsItWas) {
  script_.items = {{u"/b", 0}, {u"/a", 0}};
  Open();
  window_->hidelistColumnClick(1);
  const QStringList sorted = Column(1);
  ASSERT_EQ(sorted, (QStringList{"/a", "/b"}));
  for (QAction* command : {window_->menuremove, window_->menuhide, window_->menuunhide}) {
    command->setEnabled(true);
    command->trigger();
  }
  EXPECT_EQ(dialogs_.messages.size(), 3);
  EXPECT_EQ(Column(1), sorted);
  EXPECT_EQ(script_.CountOf("RemoveAt") + script_.CountOf("SetItemState"), 0);
}

TEST_F(MainWindowTest, EachCommandCallsItsOperationAndRebuildsWhateverTheAnswer) {
  const struct {
    QAction* TForm1::*command;
    const char* call;
  } cases[] = {
      {&TForm1::menuremove, "RemoveAt 0"},
      {&TForm1::menuhide, "SetItemState 0 1"},
      {&TForm1::menuunhide, "SetItemState 0 0"},
  };
  for (const auto& c : cases) {
    script_ = EngineScript{};
    script_.items = {{u"/a", 0}};
    script_.acceptStateChange = false;
    Open();
    SelectRow(0);
    const int rebuildsBefore = script_.CountOf("ItemCount");
    (window_.get()->*c.command)->setEnabled(true);
    (window_.get()->*c.command)->trigger();
    EXPECT_EQ(script_.CountOf(c.call), 1) << c.call;
    EXPECT_EQ(script_.CountOf("ItemCount"), rebuildsBefore + 1) << c.call;
  }
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << "a false answer is not reported";
}

TEST_F(MainWindowTest, AddPassesThePathUnchangedAndRebuildsOnlyWhenAccepted) {
  script_.items = {{u"/b", 0}, {u"/a", 0}};
  Open();
  window_->hidelistColumnClick(1);
  SelectRow(1);
  const QStringList sorted = Column(1);

  dialogs_.nextFolder.reset();  // the user cancels the chooser
  window_->SpeedButton2->click();
  EXPECT_EQ(dialogs_.chooserTexts, QStringList{"Select folder to add"});
  EXPECT_EQ(script_.CountOf("AddItem"), 0);

  script_.acceptAdd = false;
  dialogs_.nextFolder = QStringLiteral("/data/Mixed Case/ünïcode/");
  window_->menuadd->trigger();
  EXPECT_EQ(script_.CountOf("AddItem"), 1);
  EXPECT_EQ(Column(1), sorted) << "no rebuild: still sorted";
  ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(window_->hidelist->SelectedRow()->text(1), "/b");

  script_.acceptAdd = true;
  window_->menuadd->trigger();
  ASSERT_EQ(script_.items.size(), 3u);
  EXPECT_EQ(script_.items[2].path, u"/data/Mixed Case/ünïcode/");
  EXPECT_EQ(script_.items[2].state, 0);
  EXPECT_EQ(Column(1), (QStringList{"/b", "/a", "/data/Mixed Case/ünïcode/"}));
  EXPECT_EQ(Column(0)[2], "Visible");
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(MainWindowTest, FailingItemCountKeepsTheRowsAndReachesTheErrorBox) {
  script_.items = {{u"/a", 0}, {u"/b", 0}};
  Open();
  SelectRow(0);
  script_.countResult = kAccessDenied;
  window_->menuhide->trigger();
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b"}));
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("ItemCount: Permission denied"));
}

TEST_F(MainWindowTest, FailedItemReadAsksThenNoSkipsTheItemAndYesStopsTheRebuild) {
  script_.items = {{u"/a", 0}, {u"/b", 0}, {u"/c", 0}};
  script_.items[1].fileCallResult = kAccessDenied;

  dialogs_.failedCallAnswers = {FailedCallPrompt::Answer::No};
  Open();
  ASSERT_EQ(dialogs_.failedCalls.size(), 1);
  EXPECT_TRUE(dialogs_.failedCalls[0].contains("GetItemFile failed"));
  EXPECT_TRUE(dialogs_.failedCalls[0].endsWith(
      "Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug"));
  EXPECT_EQ(Column(1), (QStringList{"/a", "/c"}));

  // Yes from a command: the rows read before the failure stay, later items get none.
  dialogs_.failedCallAnswers = {FailedCallPrompt::Answer::Yes};
  SelectRow(1);
  window_->menuhide->trigger();
  EXPECT_EQ(script_.CountOf("SetItemState 2 1"), 1);
  EXPECT_EQ(Column(1), QStringList{"/a"});
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_TRUE(dialogs_.errors[0].contains("Permission denied"));
}

TEST_F(MainWindowTest, StatusBarShowsTheMakersAddressThenTheCurrentHint) {
  Open();
  EXPECT_EQ(window_->StatusBar1Panel->text(), "quillmere.example.org");
  QStatusTipEvent enter(window_->SpeedButton5->statusTip());
  QCoreApplication::sendEvent(window_->SpeedButton5, &enter);
  EXPECT_EQ(window_->StatusBar1Panel->text(), "Hide the selected folder");
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(window_->SpeedButton5, &leave);
  EXPECT_EQ(window_->StatusBar1Panel->text(), "");
}

TEST_F(MainWindowTest, ClosingTheWindowRequestsTermination) {
  Open();
  window_->show();
  window_->close();
  EXPECT_TRUE(TApplication::Instance().TerminateRequested());
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << "no confirmation";
}

TEST_F(MainWindowTest, ExitRequestsTermination) {
  Open();
  window_->Exit1->trigger();
  EXPECT_TRUE(TApplication::Instance().TerminateRequested());
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << "no confirmation";
}

TEST_F(MainWindowTest, HelpMenuOpensTheHelpFileAndTheHomePageWithoutMessages) {
  Open();
  window_->helppath = "/nowhere/help/help.html";  // a missing file is the shell's business
  window_->homepageurl = "https://quillmere.example.org/";
  window_->Usermanual1->trigger();
  window_->Homepage1->trigger();
  EXPECT_EQ(dialogs_.opened,
            (QStringList{"/nowhere/help/help.html", "https://quillmere.example.org/"}));
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(MainWindowTest, FirstShowSetsThePathsFromTheirOneSource) {
  Open();
  window_->show();  // runs the first-show step; no dialog exists here, so no gate is shown
  EXPECT_EQ(window_->configpath, LocateConfig().path);
  EXPECT_EQ(window_->helppath, LocateHelp());
  EXPECT_EQ(window_->homepageurl.rfind("https://", 0), 0u);
  EXPECT_EQ(window_->mailtourl.rfind("mailto:", 0), 0u);
}

TEST_F(MainWindowTest, LayoutAndCaptions) {
  Open();
  EXPECT_EQ(window_->windowTitle(), "Quillmere 3.0");
  const struct {
    QToolButton* button;
    int left;
    const char* caption;
    const char* hint;
  } buttons[] = {
      {window_->SpeedButton2, 0, "Add", "Add a folder to hide list"},
      {window_->SpeedButton3, 88, "Remove", "Remove a folder from hide list"},
      {window_->SpeedButton5, 176, "Hide", "Hide the selected folder"},
      {window_->SpeedButton4, 264, "UnHide", "UnHide the selected folder"},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->geometry(), QRect(b.left, 0, 88, 90)) << b.caption;
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->toolTip(), b.hint);
    EXPECT_EQ(b.button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(b.button->icon().isNull()) << b.caption << ": picture missing";
  }
  EXPECT_EQ(window_->hidelist->headerItem()->text(0), "Folders Status");
  EXPECT_EQ(window_->hidelist->headerItem()->text(1), "Private Folders List");
  EXPECT_EQ(window_->File1->title(), "&File");
  EXPECT_EQ(window_->Option1->title(), "&Password");
  EXPECT_EQ(window_->Help1->title(), "&Help");
}

}  // namespace
}  // namespace quillmere
