// The main window over a scripted engine: the folder list, command enabling, the folder
// commands and start-up, for the answers that the real engine cannot be made to give.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSet>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidgetItem>

#include <memory>

#include "Application.h"
#include "ConfigLocation.h"
#include "FolderListView.h"
#include "HelpWindow.h"
#include "PasswordCode.h"
#include "RecordingDialogs.h"
#include "ScreenLockWatcher.h"
#include "ScriptedEngine.h"
#include "StatusMessageLabel.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowPlace.h"
#include "password.h"

namespace quillmere {
namespace {

// Error number 13 is EACCES on Linux, whose system text is "Permission denied". The tests look for
// that text in the error box, so another number here would need other expected texts.
constexpr HRESULT kAccessDenied = HResultFromErrno(13);

// Compared as a whole with the recorded message, so a change of wording in the window has to be
// made here too.
const QString kSelectAgain =
    "The list of folders was changed by another program. Select the folder again.";

class MainWindowTest : public WindowFixture {
 protected:
  // The sort settings are globals that outlive a window, so a test that sorts the list would hand
  // its order to the next one. From this state the first click on column 1 sorts ascending by path
  // and the second descending.
  void SetUp() override {
    SortColumn = 0;
    SortAscending = false;
  }

  // Builds the window (FormCreate runs inside) as the password gate leaves it before the user
  // is let in.
  void OpenLocked() {
    // On a second call in one test the new window is built before the assignment destroys the old
    // one, so for a moment both exist. Pointers taken from the old window, such as its actions,
    // are dead afterwards.
    window_ = std::make_unique<TForm1>(std::make_unique<ScriptedEngine>(script_));
  }
  // Builds the window and lets the user in, as the password gate does.
  void Open() {
    OpenLocked();
    window_->Unlock();
  }

  // The row is the position on the screen. It differs from the engine's index as soon as the list
  // is sorted or an item has no row.
  void SelectRow(int row) {
    QTreeWidget* list = window_->hidelist;
    list->setCurrentItem(list->topLevelItem(row));  // as a click would
  }

  EngineScript script_;
};

TEST_F(MainWindowTest, StartUpOpensTheSessionAndFillsTheListOnlyWhenTheUserIsIn) {
  script_.items = {{u"/data/a", 0}, {u"/data/b", -1}};
  OpenLocked();
  EXPECT_EQ(script_.calls,
            (std::vector<std::string>{"SetCurrentHidingEngine", "AddCurProcessToWhiteAppList",
                                      "EnableHiding"}));
  EXPECT_EQ(window_->hidelist->topLevelItemCount(), 0);
  EXPECT_FALSE(window_->SpeedButton2->isEnabled());
  EXPECT_FALSE(window_->Unlocked());

  window_->Unlock();
  EXPECT_EQ(script_.calls[3], "ItemCount");
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden"}));
  EXPECT_EQ(Column(1), (QStringList{"/data/a", "/data/b"}));
  EXPECT_EQ(Enabled(), (std::array{false, false, false}));
  EXPECT_TRUE(window_->SpeedButton2->isEnabled());
  EXPECT_FALSE(TApplication::Instance().TerminateRequested());
  EXPECT_FALSE(TApplication::Instance().StartFailed());
}

TEST_F(MainWindowTest, RefusedIdentifierShowsTheMessageButStartUpGoesOn) {
  script_.acceptId = false;
  script_.items = {{u"/data/a", 0}};
  OpenLocked();
  EXPECT_EQ(dialogs_.messages, QStringList{"ERROR: ErrorCode=5. Please contact the author."});
  EXPECT_TRUE(TApplication::Instance().TerminateRequested());
  EXPECT_TRUE(TApplication::Instance().StartFailed()) << "the program ends with a failed status";
  EXPECT_EQ(script_.CountOf("AddCurProcessToWhiteAppList"), 1);
  EXPECT_EQ(script_.CountOf("EnableHiding"), 1);
  EXPECT_EQ(script_.CountOf("ItemCount"), 0) << "the list waits for the password";
}

TEST_F(MainWindowTest, ExceptionInFormCreateIsShownAndTheWindowIsBuilt) {
  script_.idResult = kAccessDenied;
  // Yes to the failed-call question ends FormCreate with an exception, which arrives in the error
  // box. One failure therefore leaves two records: the question in failedCalls and the system's
  // text in errors.
  dialogs_.failedCallAnswers = {FailedCallPrompt::Answer::Yes};
  OpenLocked();
  // The size is asserted, not just expected, because the next line reads element 0 and would run
  // past the end of an empty list.
  ASSERT_EQ(dialogs_.failedCalls.size(), 1);
  EXPECT_TRUE(dialogs_.failedCalls[0].startsWith("HRCHECK: SetCurrentHidingEngine failed"));
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_TRUE(dialogs_.errors[0].contains("Permission denied"));
  EXPECT_EQ(script_.CountOf("EnableHiding"), 0) << "the rest of FormCreate is skipped";
  EXPECT_NE(window_->hidelist, nullptr);
}

TEST_F(MainWindowTest, UnreadableItemsGetNoRowAndCommandsStillReachTheRightItem) {
  script_.items = {{u"/data/zero", 0}, {u"/data/one", 0}, {u"/data/two", 0}};
  // Item 1 gets no row, so row 1 shows "/data/two", which is item 2 in the engine. A command that
  // used the row number as the index would hide "/data/one"; the expected call is "SetItemState 2
  // 1".
  script_.items[1].fileReadable = false;
  Open();
  EXPECT_EQ(Column(1), (QStringList{"/data/zero", "/data/two"}));
  SelectRow(1);
  window_->menuhide->trigger();
  EXPECT_EQ(script_.CountOf("SetItemState 2 1"), 1);
  // CountOf accepts the beginning of a call, as "AddItem" counts "AddItem /b 0" elsewhere. This
  // line therefore rules out a change of item 1 to either state.
  EXPECT_EQ(script_.CountOf("SetItemState 1"), 0);
}

TEST_F(MainWindowTest, UnreadableStateGetsNoRowAndOddStatesReadHidden) {
  // States 7 and 1 both read "Hidden": zero alone means visible. "/b" has a readable path but no
  // readable state, and it is left out because its status could not be shown truthfully.
  script_.items = {{u"/a", 7}, {u"/b", 0}, {u"/c", 1}};
  script_.items[1].stateReadable = false;
  Open();
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Hidden"}));
  EXPECT_EQ(Column(1), (QStringList{"/a", "/c"}));
}

TEST_F(MainWindowTest, EmptyEngineGivesAnEmptyListAndNoRowCommand) {
  script_.items = {{u"/a", 0}};
  Open();
  SelectRow(0);
  // The engine is emptied while a row is selected, so the refresh has to drop the selection and
  // switch the commands off as well as remove the row.
  script_.items.clear();
  window_->RefreshList();
  EXPECT_EQ(window_->hidelist->topLevelItemCount(), 0);
  EXPECT_EQ(Enabled(), (std::array{false, false, false})) << "no row, so no row command";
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
  // The click needs real geometry, which the viewport has after the window is laid out and shown.
  window_->show();
  QWidget* viewport = window_->hidelist->viewport();
  // Five pixels above the bottom edge of a 400 pixel high window lies well below two rows, so the
  // click meets no item.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));
  EXPECT_EQ(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(Enabled(), (std::array{false, false, false}));
}

TEST_F(MainWindowTest, HideKeepsTheRowSelectedAndTheCommandsFollowItsNewState) {
  script_.items = {{u"/a", 0}, {u"/b", 0}};
  Open();
  SelectRow(1);
  // The command rebuilds the list, which replaces the row items. The selection has to be found
  // again in the new rows, and the buttons have to follow the new state without a further click.
  window_->SpeedButton5->click();
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Hidden"}));
  ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(window_->hidelist->SelectedRow()->text(1), "/b");
  // Qt keeps the current item and the selected item apart. Restoring the selection alone would
  // look right but leave the arrow keys starting from some other row.
  EXPECT_EQ(window_->hidelist->currentItem(), window_->hidelist->SelectedRow())
      << "the keyboard cursor stays on the row";
  EXPECT_EQ(Enabled(), (std::array{true, false, true}));

  window_->SpeedButton4->click();  // and straight back
  EXPECT_EQ(Column(0), (QStringList{"Visible", "Visible"}));
  EXPECT_EQ(Enabled(), (std::array{true, true, false}));
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(MainWindowTest, CommandsWithoutSelectionLeaveASortedListAsItWas) {
  script_.items = {{u"/b", 0}, {u"/a", 0}};
  Open();
  // The engine's order is "/b", "/a", so the sorted list differs from it. A needless rebuild that
  // lost the sorting would show up in the comparison at the end.
  window_->hidelistColumnClick(1);
  const QStringList sorted = Column(1);
  ASSERT_EQ(sorted, (QStringList{"/a", "/b"}));
  for (QAction* command : {window_->menuremove, window_->menuhide, window_->menuunhide}) {
    // Without a selection these actions are disabled, and Qt ignores trigger() on a disabled
    // action. Enabling them by hand reaches the command's own check for a selected row, which
    // answers with one message per command, three in all.
    command->setEnabled(true);
    command->trigger();
  }
  EXPECT_EQ(dialogs_.messages.size(), 3);
  EXPECT_EQ(Column(1), sorted);
  EXPECT_EQ(script_.CountOf("RemoveAt") + script_.CountOf("SetItemState"), 0);
}

TEST_F(MainWindowTest, EachCommandCallsItsOperationAndRebuildsWhateverTheAnswer) {
  // Members are named by pointer because the loop builds a new window for every case; a stored
  // QAction pointer would belong to a window that is gone.
  const struct {
    QAction* TForm1::*command;
    const char* call;
  } cases[] = {
      {&TForm1::menuremove, "RemoveAt 0"},
      {&TForm1::menuhide, "SetItemState 0 1"},
      {&TForm1::menuunhide, "SetItemState 0 0"},
  };
  for (const auto& c : cases) {
    // A fresh script sets the call counts back to zero, so each case can expect exactly one call
    // of its operation.
    script_ = EngineScript{};
    script_.items = {{u"/a", 0}};
    script_.acceptStateChange = false;
    Open();
    SelectRow(0);
    // Filling the list at Open has already asked for the count, so the rebuild is measured as the
    // difference from here. The action is then enabled by hand because UnHide is off for a visible
    // row.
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
  // Sorted ascending, the rows are "/a" and "/b", so row 1 is "/b", which is item 0 in the engine.
  // The later checks of the selection rely on this.
  window_->hidelistColumnClick(1);
  SelectRow(1);
  const QStringList sorted = Column(1);

  dialogs_.nextFolder.reset();  // the user cancels the chooser
  window_->SpeedButton2->click();
  EXPECT_EQ(dialogs_.chooserTexts, QStringList{"Select folder to add"});
  EXPECT_EQ(script_.CountOf("AddItem"), 0);

  script_.acceptAdd = false;
  // Capitals, a blank, letters outside ASCII and a closing slash are all things that a helpful
  // clean-up of the path would alter. The engine has to receive the path exactly as chosen.
  dialogs_.nextFolder = QStringLiteral("/data/Mixed Case/ünïcode/");
  window_->menuadd->trigger();
  EXPECT_EQ(script_.CountOf("AddItem"), 1);
  EXPECT_EQ(Column(1), sorted) << "no rebuild: still sorted";
  // A refused Add leaves the rows alone, so the selection from before the chooser must still
  // stand.
  ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(window_->hidelist->SelectedRow()->text(1), "/b");

  script_.acceptAdd = true;
  window_->menuadd->trigger();
  // An assertion, because the lines below read item 2. The new folder is appended with state 0,
  // which means that adding does not hide it.
  ASSERT_EQ(script_.items.size(), 3u);
  EXPECT_EQ(script_.items[2].path, u"/data/Mixed Case/ünïcode/");
  EXPECT_EQ(script_.items[2].state, 0);
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b", "/data/Mixed Case/ünïcode/"}))
      << "still sorted by path";
  EXPECT_EQ(Column(0)[2], "Visible");
  // This time the list was rebuilt and its row items are new, so the selected folder has been
  // found again among them.
  ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(window_->hidelist->SelectedRow()->text(1), "/b") << "the same folder stays selected";
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(MainWindowTest, FailingItemCountKeepsTheRowsAndReachesTheErrorBox) {
  script_.items = {{u"/a", 0}, {u"/b", 0}};
  Open();
  SelectRow(0);
  // Set after Open, so that the first fill succeeds and there are rows to lose. The hide command
  // then rebuilds and fails at its first step. The rows survive only if the list is not cleared
  // before the count has arrived.
  script_.countResult = kAccessDenied;
  window_->menuhide->trigger();
  EXPECT_EQ(Column(1), (QStringList{"/a", "/b"}));
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("ItemCount: Permission denied"));
}

TEST_F(MainWindowTest, FailedItemReadAsksThenNoSkipsTheItemAndYesStopsTheRebuild) {
  script_.items = {{u"/a", 0}, {u"/b", 0}, {u"/c", 0}};
  script_.items[1].fileCallResult = kAccessDenied;

  // No leaves out the one item whose read failed and carries on, so the list becomes "/a" and
  // "/c".
  dialogs_.failedCallAnswers = {FailedCallPrompt::Answer::No};
  Open();
  ASSERT_EQ(dialogs_.failedCalls.size(), 1);
  EXPECT_TRUE(dialogs_.failedCalls[0].contains("GetItemFile failed"));
  EXPECT_TRUE(dialogs_.failedCalls[0].endsWith(
      "Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug"));
  EXPECT_EQ(Column(1), (QStringList{"/a", "/c"}));

  // Yes from a command: the rows read before the failure stay, later items get none.
  dialogs_.failedCallAnswers = {FailedCallPrompt::Answer::Yes};
  // Row 1 is now "/c", item 2 in the engine. The hide itself goes through, and the rebuild after
  // it meets the same failing item 1 again. With Yes the rebuild ends there: "/a" has been read,
  // "/c" has not.
  SelectRow(1);
  window_->menuhide->trigger();
  EXPECT_EQ(script_.CountOf("SetItemState 2 1"), 1);
  EXPECT_EQ(Column(1), QStringList{"/a"});
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_TRUE(dialogs_.errors[0].contains("Permission denied"));
}

// A command's engine call that fails as a call asks the failed-call question once its work
// beside the window is over: No goes on as a false answer would (Add stops, the others rebuild),
// Yes ends the command at the error box, before any rebuild.
TEST_F(MainWindowTest, ACommandsFailedCallAsksTheQuestionAndYesEndsTheCommand) {
  // The triggers take the window as an argument because each round makes its own. The last field
  // tells what follows a No: Add ends without a rebuild, while Remove and Hide rebuild.
  const struct {
    const char* call;
    std::function<void(TForm1&)> trigger;
    bool rebuildsAfterNo;
  } commands[] = {
      {"AddItem", [](TForm1& w) { w.menuadd->trigger(); }, false},
      {"RemoveAt", [](TForm1& w) { w.menuremove->trigger(); }, true},
      {"SetItemState", [](TForm1& w) { w.menuhide->trigger(); }, true},
  };
  for (const auto& command : commands) {
    for (const auto answer : {FailedCallPrompt::Answer::No, FailedCallPrompt::Answer::Yes}) {
      SCOPED_TRACE(std::string(command.call) +
                   (answer == FailedCallPrompt::Answer::Yes ? " Yes" : " No"));
      script_ = EngineScript();
      script_.items = {{u"/a", 0}, {u"/b", 0}};
      dialogs_.failedCalls.clear();
      dialogs_.errors.clear();
      dialogs_.nextFolder = QStringLiteral("/c");
      Open();
      SelectRow(1);
      // Set after Open, so that the failure meets the command and not the start-up.
      script_.commandCallResult = kAccessDenied;
      dialogs_.failedCallAnswers = {answer};
      const int countsBefore = script_.CountOf("ItemCount");
      command.trigger(*window_);
      ASSERT_EQ(dialogs_.failedCalls.size(), 1);
      EXPECT_TRUE(dialogs_.failedCalls[0].contains(QString(command.call) + " failed:"))
          << dialogs_.failedCalls[0].toStdString();
      const bool yes = answer == FailedCallPrompt::Answer::Yes;
      ASSERT_EQ(dialogs_.errors.size(), yes ? 1u : 0u);
      if (yes) {
        EXPECT_TRUE(dialogs_.errors[0].contains("Permission denied"));
      }
      // A rebuild is expected in two of the six rounds, Remove and Hide answered with No. After
      // Yes the exception leaves the command before it gets to the list.
      EXPECT_EQ(script_.CountOf("ItemCount") > countsBefore, !yes && command.rebuildsAfterNo);
      EXPECT_EQ(Column(1), (QStringList{"/a", "/b"})) << "nothing changed";
      // The window goes before the next round replaces the script and clears the records, so
      // nothing it still does can land in the new round's counts.
      window_.reset();
    }
  }
}

TEST_F(MainWindowTest, StatusBarShowsTheMakersAddressThenTheCurrentHint) {
  Open();
  EXPECT_EQ(window_->StatusBar1Panel->text(), "quillmere.example.org");
  // Qt sends such an event when the mouse enters a widget with a status tip. Sending it directly
  // checks the handling without needing a mouse pointer.
  QStatusTipEvent enter(window_->SpeedButton5->statusTip());
  QCoreApplication::sendEvent(window_->SpeedButton5, &enter);
  EXPECT_EQ(window_->StatusBar1Panel->text(), "Hide the selected folder");
  // Leaving is reported by an empty tip. The braces matter: with round ones the line would declare
  // a function. After the event the panel is empty and does not go back to the address.
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(window_->SpeedButton5, &leave);
  EXPECT_EQ(window_->StatusBar1Panel->text(), "");
}

// The program's own messages go into the second section, which takes the rest of the width: a
// message is seen whole unless the window is narrower than it, and then elided in the middle
// with the whole of it as tooltip and accessible description. Hints replace only the first panel.
TEST_F(MainWindowTest, OwnMessagesShowWholeInTheSecondSectionAndHintsStayInTheFirst) {
  Open();
  const QString message =
      "Removed 6 thumbnails and 2 recent-file entries of /home/someone/Private/Projects 2024";
  window_->resize(800, 400);
  window_->show();
  window_->ShowStatusMessage(message);
  // Showing and resizing leave layout work in the event queue. Without this step the widths below
  // could still be those from before the resize.
  QCoreApplication::processEvents();
  StatusMessageLabel* section = window_->StatusMessagePanel;
  EXPECT_EQ(window_->StatusBar1Panel->width(), 180);
  // The first panel takes 180 of the 800 pixels, which leaves about 620 for the message section
  // before margins. The bound of 500 leaves room for differences in style.
  EXPECT_GT(section->width(), 500) << "the rest of the width";
  EXPECT_EQ(section->text(), message);
  EXPECT_FALSE(section->Elided());
  EXPECT_EQ(section->accessibleDescription(), message);
  EXPECT_EQ(window_->StatusBar1Panel->text(), "quillmere.example.org");

  QStatusTipEvent enter(window_->SpeedButton5->statusTip());
  QCoreApplication::sendEvent(window_->SpeedButton5, &enter);
  EXPECT_EQ(window_->StatusBar1Panel->text(), "Hide the selected folder");
  EXPECT_EQ(section->text(), message) << "a hint leaves the message alone";

  // At 460 pixels about 280 are left beside the first panel, too few for a message of more than
  // eighty characters.
  window_->resize(460, 400);
  QCoreApplication::processEvents();
  ASSERT_TRUE(section->Elided()) << section->width();
  // U+2026 is the ellipsis character. Together with the next two checks it shows that the start
  // and the end both survive, so the folder's last part stays readable.
  EXPECT_TRUE(section->text().contains(QChar(0x2026))) << section->text().toStdString();
  EXPECT_TRUE(section->text().startsWith("Removed")) << "elided in the middle";
  EXPECT_TRUE(section->text().endsWith("2024")) << "elided in the middle";
  // The shortened text must truly fit the section; an ellipsis alone would not prove that nothing
  // is cut off at the edge.
  EXPECT_LE(section->fontMetrics().horizontalAdvance(section->text()),
            section->contentsRect().width());
  EXPECT_EQ(section->toolTip(), message);
  EXPECT_EQ(section->accessibleDescription(), message);
  // Message() keeps the full text while text() holds what is drawn. The section needs the full one
  // to show the message whole again when it grows.
  EXPECT_EQ(section->Message(), message);

  window_->resize(800, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(section->text(), message) << "whole again once there is room";
  EXPECT_TRUE(section->toolTip().isEmpty());
}

// A hint the 180-pixel panel cuts (German Hide, at the default font) is read whole in the
// message section while it lasts; the panel keeps its place and width, and the section's own
// message comes back when the hint ends.
TEST_F(MainWindowTest, AHintTooLongForItsPanelShowsWholeInTheMessageSection) {
  QTranslator german;
  ASSERT_TRUE(german.load(QUILLMERE_BUILT_TRANSLATIONS "/quillmere_de.qm"));
  QCoreApplication::installTranslator(&german);
  struct Uninstall {
    QTranslator* translator;
    ~Uninstall() { QCoreApplication::removeTranslator(translator); }
  } uninstall{&german};
  Open();
  window_->resize(800, 400);
  window_->show();
  const QString message = "Removed 1 thumbnail and 0 recent-file entries of /home/someone/Private";
  window_->ShowStatusMessage(message);
  QCoreApplication::processEvents();
  QLabel* panel = window_->StatusBar1Panel;
  StatusMessageLabel* section = window_->StatusMessagePanel;
  const QRect panelPlace = panel->geometry();
  const QString hint = window_->SpeedButton5->statusTip();
  ASSERT_EQ(hint, "Den ausgewählten Ordner verstecken");
  ASSERT_GT(panel->fontMetrics().horizontalAdvance(hint), panel->contentsRect().width())
      << "the panel no longer cuts this hint: pick a longer one";

  for (int round = 0; round < 2; ++round) {  // a second hover works the same
    SCOPED_TRACE(round);
    QStatusTipEvent enter(hint);
    QCoreApplication::sendEvent(window_->SpeedButton5, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->text(), hint);
    EXPECT_EQ(panel->geometry(), panelPlace) << "the panel keeps its place and width";
    EXPECT_EQ(section->text(), hint) << "readable whole while it is the hint";
    EXPECT_FALSE(section->Elided());
    EXPECT_EQ(section->Message(), message) << "the message is only covered";

    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(window_->SpeedButton5, &leave);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->text(), "");
    EXPECT_EQ(section->text(), message) << "the message comes back when the hint ends";
  }

  // A message that comes during the hint waits behind it.
  QStatusTipEvent enter(hint);
  QCoreApplication::sendEvent(window_->SpeedButton5, &enter);
  window_->ShowStatusMessage("Another message");
  EXPECT_EQ(section->text(), hint);
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(window_->SpeedButton5, &leave);
  EXPECT_EQ(section->text(), "Another message");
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
  // The window is not shown in this test, so the first-show step that sets these two paths does
  // not run and the values given here are the ones used.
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
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with the prefix.
  EXPECT_EQ(window_->homepageurl.rfind("https://", 0), 0u);
  EXPECT_EQ(window_->mailtourl.rfind("mailto:", 0), 0u);
}

TEST_F(MainWindowTest, LayoutAndCaptions) {
  Open();
  EXPECT_EQ(window_->windowTitle(), "Quillmere 3.0");
  // The buttons stand edge to edge, each 88 wide, at 0, 88, 176 and 264. The order on the screen
  // is not that of the names: SpeedButton5 stands to the left of SpeedButton4.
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
    // A button that took the focus on a click would take the keyboard away from the list.
    EXPECT_EQ(b.button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(b.button->icon().isNull()) << b.caption << ": picture missing";
  }
  EXPECT_EQ(window_->hidelist->headerItem()->text(0), "Folders Status");
  EXPECT_EQ(window_->hidelist->headerItem()->text(1), "Private Folders List");
  EXPECT_EQ(window_->File1->title(), "&File");
  EXPECT_EQ(window_->Option1->title(), "&Password");
  EXPECT_EQ(window_->Help1->title(), "&Help");
}

TEST_F(MainWindowTest, RefusalsWithAReasonReachAWarningBoxAndKeepTheFlow) {
  const struct {
    QAction* TForm1::*command;
    bool rebuilds;  // Add rebuilds only when accepted; the others whatever the answer
  } cases[] = {
      {&TForm1::menuadd, false},
      {&TForm1::menuremove, true},
      {&TForm1::menuhide, true},
      {&TForm1::menuunhide, true},
  };
  for (const auto& c : cases) {
    QAction* TForm1::*command = c.command;
    script_ = EngineScript{};
    script_.items = {{u"/home/ann/Private", 0}};
    script_.acceptAdd = script_.acceptRemove = script_.acceptStateChange = false;
    // The reason comes from the engine as a fragment without a full stop. The window puts its own
    // name before it and a full stop after it, which gives the sentence expected in the warning
    // box.
    script_.failureReason = "could not change /home/ann/Private: permission denied";
    dialogs_.warnings.clear();
    dialogs_.nextFolder = QStringLiteral("/home/ann/Private");
    Open();
    SelectRow(0);
    const int rebuildsBefore = script_.CountOf("ItemCount");
    QAction* action = window_.get()->*command;
    // UnHide is off for a visible row, so the action is enabled by hand to let all four cases run
    // through the same code.
    action->setEnabled(true);
    action->trigger();
    const std::string name = action->text().toStdString();
    EXPECT_EQ(dialogs_.warnings,
              QStringList{"Quillmere could not change /home/ann/Private: permission denied."})
        << name;
    // A refused Add has changed nothing and skips the rebuild. The other three rebuild after a
    // refusal, which adds exactly one count.
    EXPECT_EQ(script_.CountOf("ItemCount"), rebuildsBefore + (c.rebuilds ? 1 : 0)) << name;
    EXPECT_EQ(Column(1), QStringList{"/home/ann/Private"}) << name;
  }
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << "a refusal is a warning, not a plain message";
}

TEST_F(MainWindowTest, AFalseAnswerWithoutAReasonShowsNothing) {
  script_.items = {{u"/a", 0}};
  // No failureReason is set, and that is the whole difference from the warnings above: without a
  // reason there is nothing to tell, so neither kind of box appears.
  script_.acceptAdd = script_.acceptStateChange = false;
  Open();
  SelectRow(0);
  window_->menuhide->trigger();
  dialogs_.nextFolder = QStringLiteral("/b");
  window_->menuadd->trigger();
  EXPECT_EQ(script_.CountOf("SetItemState 0 1"), 1);
  EXPECT_EQ(script_.CountOf("AddItem"), 1);
  EXPECT_TRUE(dialogs_.warnings.isEmpty());
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(MainWindowTest, AnswerThatTheListChangedRebuildsAndAsksToSelectAgain) {
  script_.items = {{u"/a", 0}, {u"/b", 0}};
  script_.acceptStateChange = false;
  // This flag takes precedence over the reason: though a reason is given, the user sees the
  // request to select again and no warning.
  script_.failureWasListChange = true;
  script_.failureReason = "the list of folders was changed by another program";
  Open();
  SelectRow(1);
  const int rebuildsBefore = script_.CountOf("ItemCount");
  window_->menuhide->trigger();
  // The list the window holds still matched the engine's, so the call was really made and the
  // engine's answer reported the change. When the window notices the mismatch itself, no such call
  // is made.
  EXPECT_EQ(script_.CountOf("SetItemState 1 1"), 1);
  EXPECT_EQ(dialogs_.messages, QStringList{kSelectAgain});
  EXPECT_TRUE(dialogs_.warnings.isEmpty());
  EXPECT_EQ(script_.CountOf("ItemCount"), rebuildsBefore + 1);
}

TEST_F(MainWindowTest, ARowWhoseIndexNowNamesAnotherFolderIsNotActedOn) {
  // Another program changes the list after the window read it; the row of "/b" has index 1.
  const struct {
    const char* name;
    std::vector<ScriptedItem> before;
    std::vector<ScriptedItem> changed;
  } cases[] = {
      {"a folder before it removed",
       {{u"/a", 0}, {u"/b", 0}, {u"/c", 0}},
       {{u"/b", 0}, {u"/c", 0}}},
      {"the folder itself removed", {{u"/a", 0}, {u"/b", 0}, {u"/c", 0}}, {{u"/a", 0}, {u"/c", 0}}},
      {"the last folder itself removed", {{u"/a", 0}, {u"/b", 0}}, {{u"/a", 0}}},
  };
  for (const auto& c : cases) {
    script_ = EngineScript{};
    script_.items = c.before;
    dialogs_.messages.clear();
    Open();
    SelectRow(1);
    ASSERT_EQ(window_->hidelist->SelectedRow()->text(1), "/b");
    // The engine changes behind the window's back, and row "/b" keeps index 1. In the first two
    // cases index 1 now names "/c"; in the third it is past the end. Acting on the index alone
    // would hide the wrong folder or ask for an item that is not there.
    script_.items = c.changed;
    window_->menuhide->trigger();
    EXPECT_EQ(script_.CountOf("SetItemState"), 0) << c.name;
    EXPECT_EQ(dialogs_.messages, QStringList{kSelectAgain}) << c.name;
    QStringList now;
    // The expected rows are taken from the changed list, in the engine's order, since no column
    // was clicked in this test.
    for (const auto& item : c.changed) now.append(QString::fromStdU16String(item.path));
    EXPECT_EQ(Column(1), now) << c.name << ": the list shows what the engine holds now";
  }
}

TEST_F(MainWindowTest, TheCursorIsBusyWhileACommandWorks) {
  script_.items = {{u"/a", 0}};
  Open();
  SelectRow(0);
  std::vector<std::string> busyCalls;
  // The engine calls back for each request, which allows a look at the cursor in the middle of a
  // command, when the test itself has no control.
  script_.onCall = [&busyCalls](const std::string& call) {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor != nullptr && cursor->shape() == Qt::WaitCursor) busyCalls.push_back(call);
  };
  window_->menuhide->trigger();
  dialogs_.nextFolder = QStringLiteral("/b");
  window_->menuadd->trigger();
  // The hook refers to the local vector, while script_ lives on until the fixture is destroyed.
  // Clearing it keeps a late engine call from writing to a vector that is gone.
  script_.onCall = nullptr;
  EXPECT_NE(std::find(busyCalls.begin(), busyCalls.end(), "SetItemState 0 1"), busyCalls.end());
  EXPECT_NE(std::find(busyCalls.begin(), busyCalls.end(), "AddItem /b 0"), busyCalls.end());
  // The rebuild after the command belongs to the wait as well, so the busy cursor has to cover it
  // too.
  EXPECT_NE(std::find(busyCalls.begin(), busyCalls.end(), "ItemCount"), busyCalls.end());
  // Qt stacks override cursors, so a null result means that every one set was also taken off
  // again.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is given back";
}

TEST_F(MainWindowTest, TheListFollowsChangesMadeElsewhereAndKeepsTheSortSettings) {
  script_.items = {{u"/b", 0}, {u"/a", 0}};
  Open();
  window_->hidelistColumnClick(1);
  window_->hidelistColumnClick(1);  // descending by path
  // Descending by path, row 0 is "/b". It moves to row 1 when "/c" comes in above it, so a
  // selection kept by row number would jump to "/c".
  SelectRow(0);

  // Nothing changed: the watch asks, and does not rebuild.
  const int rebuildsBefore = script_.CountOf("ItemCount");
  // Two checks have to pass before the count is compared; otherwise the test could succeed simply
  // because the watch had not run yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return script_.elsewhereChecks >= 2; }, 1500));
  EXPECT_EQ(script_.CountOf("ItemCount"), rebuildsBefore);

  script_.items.push_back({u"/c", 1});
  script_.changedElsewhere = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Column(1).size() == 3; }, 1000))
      << "rebuilt within a second";
  EXPECT_EQ(Column(1), (QStringList{"/c", "/b", "/a"})) << "still descending by path";
  EXPECT_EQ(Column(0), (QStringList{"Hidden", "Visible", "Visible"}));
  // The rebuild must not act like a click on the header, which would turn the order round or
  // change the sorted column.
  EXPECT_EQ(SortColumn, 1);
  EXPECT_FALSE(SortAscending);
  ASSERT_NE(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(window_->hidelist->SelectedRow()->text(1), "/b");
  EXPECT_EQ(Enabled(), (std::array{true, true, false}));

  // Another program hides the selected folder: the commands follow its new state.
  script_.items[0].state = 1;
  script_.changedElsewhere = true;
  // The engine's item 0 is "/b", which stands at row 1 on the screen, hence the index 1 in the
  // wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Column(0)[1] == "Hidden"; }, 1000));
  EXPECT_EQ(Enabled(), (std::array{true, false, true}));
  // And removes it: no row is selected, so no row command is on.
  script_.items.erase(script_.items.begin());
  // The flag is raised again for each change, as a change of the items alone is not what the watch
  // asks about.
  script_.changedElsewhere = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Column(1).size() == 2; }, 1000));
  EXPECT_EQ(Column(1), (QStringList{"/c", "/a"}));
  EXPECT_EQ(window_->hidelist->SelectedRow(), nullptr);
  EXPECT_EQ(Enabled(), (std::array{false, false, false}));
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(MainWindowTest, NoRebuildFromTheWatchWhileACommandIsUnderWay) {
  script_.items = {{u"/a", 0}, {u"/b", 0}, {u"/c", 0}};
  Open();
  SelectRow(1);
  script_.items.erase(script_.items.begin());  // another program removes "/a"
  script_.changedElsewhere = true;
  // The start value -1 shows whether the message callback ran at all: the later check for 0 would
  // fail if no message had been shown.
  int rebuildsDuringTheMessage = -1;
  dialogs_.onMessage = [&](const QString&) {
    // While the command's message is open, yet another change comes in.
    script_.items.push_back({u"/d", 0});
    script_.changedElsewhere = true;
    const int before = script_.CountOf("ItemCount");
    // Waiting this way keeps the event loop running, as an open message box does, so the watch's
    // timer can fire. One and a half intervals are long enough for at least one tick to fall
    // inside the wait.
    QTest::qWait(3 * TForm1::ListWatchInterval / 2);
    rebuildsDuringTheMessage = script_.CountOf("ItemCount") - before;
  };
  window_->menuhide->trigger();
  dialogs_.onMessage = nullptr;
  EXPECT_EQ(dialogs_.messages, QStringList{kSelectAgain});
  EXPECT_EQ(script_.CountOf("SetItemState"), 0) << "\"/c\" now stands at the row's index";
  EXPECT_EQ(rebuildsDuringTheMessage, 0);
  // The tick during the message must be put off, not lost. The engine ends with "/b", "/c" and
  // "/d", and the window has to catch up without another command.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Column(1).size() == 3; }, 1000))
      << "the change made during the message shows once the command is over";
  EXPECT_EQ(Column(1), (QStringList{"/b", "/c", "/d"}));
}

TEST_F(MainWindowTest, EnablingReadsTheRowsStateNotItsCaption) {
  script_.items = {{u"/visible", 0}, {u"/hidden", 1}};
  Open();
  // A translated caption must not change what the row is.
  window_->hidelist->topLevelItem(0)->setText(0, "Sichtbar");
  // Both captions now contradict the states: the visible row has a foreign word and the hidden one
  // says "Visible". Only a state stored apart from the text gives the right commands for both.
  window_->hidelist->topLevelItem(1)->setText(0, "Visible");
  SelectRow(0);
  EXPECT_EQ(Enabled(), (std::array{true, true, false}));
  SelectRow(1);
  EXPECT_EQ(Enabled(), (std::array{true, false, true}));
}

// The window's place, kept in the configuration file that the first-show step finds (the test
// run's own configuration folder).
TEST_F(MainWindowTest, OpensWhereItWasKeptAndKeepsItsPlaceOnlyOnceOnTheScreen) {
  const ConfigLocation config = LocateConfig();
  const QString file = QString::fromStdString(config.path);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  struct Remove {
    QString file;
    ~Remove() {
      QFile::remove(file);
      PasswordAccepted = false;
    }
  } remove{file};
  const auto write = [&](const QByteArray& text) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  };
  const auto read = [&] {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  };
  const QByteArray kept =
      "[IniParas]\nmcode=B04FD23C98500190\n[Window]\nLeft=40\nTop=50\nWidth=600\nHeight=400\n"
      "Maximized=0\n";
  write(kept);
  PasswordAccepted = true;  // as the prompt leaves it after the right password

  OpenLocked();
  window_->show();
  ASSERT_TRUE(window_->Unlocked());
  EXPECT_EQ(window_->geometry(), QRect(40, 50, 600, 400));
  window_->setWindowState(Qt::WindowMaximized);
  window_->SaveWindowPlace();
  EXPECT_EQ(ReadWindowPlace(config.path), (WindowPlace{40, 50, 600, 400, true}));
  EXPECT_EQ(ReadPasswordCode(config.path), "B04FD23C98500190");

  // A window that never reached the screen (the program ended at the prompt) keeps nothing.
  write(kept);
  OpenLocked();
  window_->SetConfigLocation(config);
  window_->SaveWindowPlace();
  EXPECT_EQ(read(), kept);

  // A place off every screen there is now: the window opens centred, as the first time.
  write(QByteArray(kept).replace("Left=40", "Left=5000"));
  OpenLocked();
  window_->show();
  const QPoint offset =
      window_->frameGeometry().center() - window_->screen()->availableGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 2);
}

// Adds a shown, active window with the focus in the list, which key presses need. Every round
// offers one visible row at 0 and one hidden row at 1.
class MainWindowKeysTest : public MainWindowTest {
 protected:
  void OpenShown() {
    script_.items = {{u"/visible", 0}, {u"/hidden", 1}};
    Open();
    window_->helppath = "/nowhere/help.html";
    window_->show();
    QApplication::setActiveWindow(window_.get());  // keys reach only the active window
    // Stops the helper if the platform refuses activation; without it the key tests would fail
    // later with far less telling messages.
    ASSERT_EQ(QApplication::activeWindow(), window_.get());
    window_->hidelist->setFocus();
  }
};

TEST_F(MainWindowKeysTest, MenusShowTheShortcuts) {
  Open();
  // The lists are compared in order as well. Qt shows an action's first shortcut in the menu, so
  // for Add the menu reads Ctrl+O and Insert works beside it.
  const struct {
    QAction* action;
    QList<QKeySequence> keys;
  } cases[] = {
      {window_->menuadd, {QKeySequence("Ctrl+O"), QKeySequence("Ins")}},
      {window_->menuremove, {QKeySequence("Del")}},
      {window_->menuhide, {QKeySequence("Ctrl+H")}},
      {window_->menuunhide, {QKeySequence("Ctrl+U")}},
      {window_->menuhideall, {QKeySequence("Ctrl+Shift+H")}},
      {window_->menuunhideall, {QKeySequence("Ctrl+Shift+U")}},
      {window_->Lock1, {QKeySequence("Ctrl+L")}},
      {window_->Exit1, {QKeySequence("Ctrl+Q")}},
      {window_->Usermanual1, {QKeySequence("F1")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.action->shortcuts(), c.keys) << c.action->text().toStdString();
  }
}

TEST_F(MainWindowKeysTest, ShortcutsActAsTheirMenuItems) {
  // The cases for a single row come in pairs, one where the command is enabled and one where it is
  // not. The two commands for all folders are tried with the row selected that they need not
  // change, which shows that the selection does not limit them.
  const struct {
    const char* name;
    int row;  // the row selected first, or -1
    QKeyCombination key;
    const char* call;  // the engine call made, or nullptr
    int chooserOpens;
    int messages;
    int opened;
  } cases[] = {
      {"Ctrl+O opens the chooser", -1, Qt::CTRL | Qt::Key_O, nullptr, 1, 0, 0},
      {"Insert opens the chooser", -1, QKeyCombination(Qt::Key_Insert), nullptr, 1, 0, 0},
      {"Delete removes the row", 0, QKeyCombination(Qt::Key_Delete), "RemoveAt 0", 0, 0, 0},
      {"Ctrl+H hides a visible row", 0, Qt::CTRL | Qt::Key_H, "SetItemState 0 1", 0, 0, 0},
      {"Ctrl+U shows a hidden row", 1, Qt::CTRL | Qt::Key_U, "SetItemState 1 0", 0, 0, 0},
      {"Ctrl+U on a visible row is disabled", 0, Qt::CTRL | Qt::Key_U, nullptr, 0, 0, 0},
      {"Ctrl+H on a hidden row is disabled", 1, Qt::CTRL | Qt::Key_H, nullptr, 0, 0, 0},
      {"Delete without any selection is disabled", -1, QKeyCombination(Qt::Key_Delete), nullptr, 0,
       0, 0},
      {"F1 opens the help page", -1, QKeyCombination(Qt::Key_F1), nullptr, 0, 0, 1},
      {"Ctrl+Shift+H hides every visible folder", 1, Qt::CTRL | Qt::SHIFT | Qt::Key_H,
       "SetItemState 0 1", 0, 0, 0},
      {"Ctrl+Shift+U shows every hidden folder", 0, Qt::CTRL | Qt::SHIFT | Qt::Key_U,
       "SetItemState 1 0", 0, 0, 0},
  };
  for (const auto& c : cases) {
    script_ = EngineScript{};
    dialogs_.chooserTexts.clear();
    dialogs_.messages.clear();
    dialogs_.opened.clear();
    OpenShown();
    if (c.row >= 0) SelectRow(c.row);
    const auto callsBefore = script_.calls.size();
    QTest::keyClick(window_->hidelist, c.key.key(), c.key.keyboardModifiers());
    // Opening the window makes engine calls of its own. Cutting them off leaves just those that
    // the key caused.
    const std::vector<std::string> made(script_.calls.begin() + callsBefore, script_.calls.end());
    if (c.call != nullptr) {
      EXPECT_NE(std::find(made.begin(), made.end(), c.call), made.end()) << c.name;
    } else {
      // Other calls may well be made, for instance by the list watch, so the check is limited to
      // the calls that would change an item.
      EXPECT_EQ(script_.CountOf("RemoveAt") + script_.CountOf("SetItemState"), 0) << c.name;
    }
    EXPECT_EQ(dialogs_.chooserTexts.size(), c.chooserOpens) << c.name;
    EXPECT_EQ(dialogs_.messages.size(), c.messages) << c.name;
    EXPECT_EQ(dialogs_.opened.size(), c.opened) << c.name;
  }
}

TEST_F(MainWindowKeysTest, KeysGoOnActingOnTheRowAfterACommandAndDoNothingWithoutOne) {
  OpenShown();
  SelectRow(0);
  // Hiding rebuilds the list, and Ctrl+U follows with no new selection in between. It works only
  // if the row is selected again and UnHide is enabled by then.
  QTest::keyClick(window_->hidelist, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(script_.CountOf("SetItemState 0 1"), 1);
  QTest::keyClick(window_->hidelist, Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(script_.CountOf("SetItemState 0 0"), 1) << "the row is still selected";

  window_->hidelist->clearSelection();
  ASSERT_FALSE(window_->menuhide->isEnabled());
  const auto callsBefore = script_.calls.size();
  QTest::keyClick(window_->hidelist, Qt::Key_H, Qt::ControlModifier);
  QTest::keyClick(window_->hidelist, Qt::Key_Delete);
  // The whole number of calls is compared, so the disabled keys may not even cause a rebuild.
  EXPECT_EQ(script_.calls.size(), callsBefore);
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << "no command to ask for a row";
}

TEST_F(MainWindowKeysTest, UnHideAllHasItsAccessKeyAndTheAllKeysDoNothingWhenDisabled) {
  OpenShown();
  EXPECT_EQ(window_->menuhideall->text(), "Hide A&ll");
  EXPECT_EQ(window_->menuunhideall->text(), "U&nHide All");
  // Every item of the File menu has an access key of its own.
  QStringList keys;
  for (QAction* item : window_->File1->actions()) {
    if (item->isSeparator()) continue;
    // The access key is the letter after the ampersand: "Hide A&ll" gives "l" and "U&nHide All"
    // gives "n". Lower case is used because Alt with a letter does not tell the cases apart.
    const qsizetype amp = item->text().indexOf(u'&');
    ASSERT_GE(amp, 0) << item->text().toStdString() << " has no access key";
    keys.append(item->text().mid(amp + 1, 1).toLower());
  }
  // A set drops duplicates, so two items sharing a letter make it smaller than the list. The
  // message then prints all the letters.
  EXPECT_EQ(keys.size(), QSet<QString>(keys.begin(), keys.end()).size())
      << keys.join(' ').toStdString();

  // Disabled, as everything is while the window is locked, the keys do nothing.
  window_->menuhideall->setEnabled(false);
  window_->menuunhideall->setEnabled(false);
  const auto callsBefore = script_.calls.size();
  QTest::keyClick(window_->hidelist, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(window_->hidelist, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(script_.calls.size(), callsBefore);
}

TEST_F(MainWindowKeysTest, CtrlQExits) {
  OpenShown();
  QTest::keyClick(window_->hidelist, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(TApplication::Instance().TerminateRequested());
}

// A help page with an anchor, a second page and an address outside.
class HelpPage {
 public:
  // The link to the second page is relative and so works in whatever temporary folder the files
  // land. The large margin puts the anchor far below the part of the page first seen.
  HelpPage() {
    Write("help.html",
          "<html><body><h1>Quillmere help</h1><a href=\"#end\">to the end</a> "
          "<a href=\"more.html\">more</a> <a href=\"https://quillmere.example.org/\">site</a>"
          "<p style=\"margin-top: 3000px\"><a name=\"end\">The end.</a></p></body></html>");
    Write("more.html", "<html><body><p>More help.</p></body></html>");
  }
  QString Path(const char* name) const { return folder_.filePath(name); }

 private:
  void Write(const char* name, const char* text) {
    QFile file(folder_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Deletes the folder with both pages when the object goes out of scope, so a HelpPage has to
  // live as long as the window that shows it.
  QTemporaryDir folder_;
};

TEST_F(MainWindowTest, HelpOpensInItsOwnWindowWhenTheDesktopCannotOpenIt) {
  HelpPage page;
  Open();
  window_->helppath = page.Path("help.html").toStdString();

  window_->Usermanual1->trigger();  // the desktop opens it: no window of our own
  EXPECT_EQ(window_->OpenedHelpWindow(), nullptr);

  // From here on the desktop reports failure, and that alone makes the program fall back to its
  // own window.
  dialogs_.shellOpenWorks = false;
  window_->Usermanual1->trigger();
  HelpWindow* help = window_->OpenedHelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), "Quillmere Help");
  EXPECT_EQ(help->Browser->source(), QUrl::fromLocalFile(page.Path("help.html")));
  EXPECT_TRUE(help->Browser->toPlainText().contains("Quillmere help"));
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_TRUE(dialogs_.errors.isEmpty());
  EXPECT_TRUE(dialogs_.warnings.isEmpty());

  // Links: a page of the help opens in the window, an address goes to the desktop.
  emit help->Browser->anchorClicked(QUrl("more.html"));
  // The signal is emitted as a click would do it. The relative address has to be resolved against
  // the page now shown to reach the second file.
  EXPECT_EQ(help->Browser->source(), QUrl::fromLocalFile(page.Path("more.html")));
  EXPECT_TRUE(help->Browser->toPlainText().contains("More help."));
  emit help->Browser->anchorClicked(QUrl("https://quillmere.example.org/"));
  EXPECT_EQ(dialogs_.opened.last(), "https://quillmere.example.org/");
  // An outside address is handed on and the window stays at the page it had.
  EXPECT_EQ(help->Browser->source(), QUrl::fromLocalFile(page.Path("more.html")));

  QTest::keyClick(help, Qt::Key_Escape);
  // The pointer is used again below, so closing may hide the help window but not delete it.
  EXPECT_FALSE(help->isVisible()) << "Escape closes the help window";

  // Shown again, it starts at the help page again.
  window_->Usermanual1->trigger();
  EXPECT_TRUE(help->isVisible());
  // The window was last at the second page. Opening help must load the first page again and not
  // merely show the window.
  EXPECT_EQ(help->Browser->source(), QUrl::fromLocalFile(page.Path("help.html")));
  EXPECT_EQ(window_->OpenedHelpWindow(), help) << "one help window";
}

TEST_F(MainWindowTest, HelpWindowSaysSoWhenThePageIsMissing) {
  Open();
  window_->helppath = "/nowhere/help/help.html";
  dialogs_.shellOpenWorks = false;
  window_->Usermanual1->trigger();
  ASSERT_NE(window_->OpenedHelpWindow(), nullptr);
  EXPECT_TRUE(window_->OpenedHelpWindow()->isVisible());
  // The page names the path it could not find, which tells the user more than an empty window. No
  // box is shown besides.
  EXPECT_TRUE(
      window_->OpenedHelpWindow()->Browser->toPlainText().contains("/nowhere/help/help.html"));
  EXPECT_TRUE(dialogs_.errors.isEmpty());
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(MainWindowTest, ToolbarAndListHaveAccessibleNamesAndDescriptions) {
  Open();
  const struct {
    QWidget* widget;
    const char* name;
    const char* description;
  } cases[] = {
      {window_->SpeedButton2, "Add", "Add a folder to hide list"},
      {window_->SpeedButton3, "Remove", "Remove a folder from hide list"},
      {window_->SpeedButton5, "Hide", "Hide the selected folder"},
      {window_->SpeedButton4, "UnHide", "UnHide the selected folder"},
      {window_->hidelist, "Private folders",
       "The folders that Quillmere keeps, each with its status: Hidden or Visible"},
  };
  for (const auto& c : cases) {
    // Asks through the interface that screen readers use, so the test covers what they are told
    // and not just the properties set on the widgets.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.widget);
    ASSERT_NE(accessible, nullptr) << c.name;
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    EXPECT_EQ(accessible->text(QAccessible::Description), c.description);
  }
  HelpWindow help;
  QAccessibleInterface* browser = QAccessible::queryAccessibleInterface(help.Browser);
  ASSERT_NE(browser, nullptr);
  EXPECT_FALSE(browser->text(QAccessible::Name).isEmpty());
  EXPECT_FALSE(browser->text(QAccessible::Description).isEmpty());
}

// The window locks while a command or a rebuild is under way (the session's signal comes in
// the middle): what it would show stops there, and no row or box follows the lock.
class MainWindowLockTest : public MainWindowTest {
 protected:
  // Writes a configuration with a password code and points the window to it. The file is closed
  // first so that its contents are on the disk when the window reads them.
  void OpenWithPassword() {
    ASSERT_TRUE(config_.isValid());
    const QString path = config_.filePath("config.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode("pw")) + "\n");
    file.close();
    Open();
    window_->SetConfigLocation({path.toStdString(), false});
  }
  // The session locks as the engine takes `call`. A command's work may run on a worker
  // thread: the lock then reaches the window before the engine's next call, as it would while
  // the window waits for that call.
  void LockAt(const std::string& call) {
    // The whole call is compared, so "GetItemFile 1" does not also match item 10. The hook stays
    // in place until script_ is replaced.
    script_.onCall = [this, call](const std::string& made) {
      if (made != call) return;
      ScreenLockWatcher* watcher = window_->SessionLockWatcher();
      // A direct call is needed on the watcher's own thread, because a blocking queued call there
      // would wait for itself for ever. From a worker thread the blocking kind holds the engine
      // back until the window has dealt with the lock.
      QMetaObject::invokeMethod(
          watcher, [watcher] { emit watcher->locked(); },
          QThread::currentThread() == watcher->thread() ? Qt::DirectConnection
                                                        : Qt::BlockingQueuedConnection);
    };
  }

  QTemporaryDir config_;
};

TEST_F(MainWindowLockTest, ALockDuringARebuildStopsItAndLeavesNoRows) {
  script_.items = {{u"/a", 0}, {u"/b", 0}, {u"/c", 0}};
  OpenWithPassword();
  ASSERT_EQ(window_->hidelist->topLevelItemCount(), 3);
  // Clears the calls of the first fill, which had already read item 2; the check for its absence
  // would otherwise fail.
  script_.calls.clear();
  // The lock comes with item 0 already read. The rebuild has to notice it before item 2 and also
  // take away the row it has made.
  LockAt("GetItemFile 1");
  window_->RefreshList();
  EXPECT_FALSE(window_->Unlocked());
  EXPECT_EQ(window_->hidelist->topLevelItemCount(), 0);
  EXPECT_EQ(script_.CountOf("GetItemFile 2"), 0) << "the rebuild went on after the lock";
}

TEST_F(MainWindowLockTest, AMessageWhileLockedWaitsForTheUserAndALockEmptiesTheSection) {
  script_.items = {{u"/a", 0}};
  OpenWithPassword();
  const StatusMessageLabel& section = *window_->StatusMessagePanel;
  window_->ShowStatusMessage("Removed 1 thumbnail of /a");
  EXPECT_EQ(section.Message(), "Removed 1 thumbnail of /a");
  window_->LockWindow();
  ASSERT_FALSE(window_->Unlocked());
  EXPECT_TRUE(section.Message().isEmpty()) << "it names a folder";
  EXPECT_TRUE(section.text().isEmpty());
  EXPECT_TRUE(section.accessibleDescription().isEmpty());
  // Kept back while locked and shown by Unlock. The earlier message does not return, for the later
  // one has taken its place.
  window_->ShowStatusMessage("Removed 2 thumbnails of /a");
  EXPECT_TRUE(section.Message().isEmpty()) << "nothing shows over the locked window";
  window_->Unlock();
  EXPECT_EQ(section.Message(), "Removed 2 thumbnails of /a");
  EXPECT_EQ(window_->StatusBar1Panel->text(), "quillmere.example.org") << "hints only";
}

TEST_F(MainWindowLockTest, ALockStopsUnHideAllButHideAllGoesOn) {
  // Both cases lock at the first of three items. Going on with UnHide All would show folders after
  // the user has left, so items 1 and 2 stay hidden; Hide All protects them and finishes.
  const struct {
    const char* name;
    VARIANT_BOOL before;
    QAction* TForm1::*command;
    const char* lockedAt;
    std::vector<const char*> made;
    std::vector<const char*> notMade;
  } cases[] = {
      {"UnHide All",
       1,
       &TForm1::menuunhideall,
       "SetItemState 0 0",
       {},
       {"SetItemState 1 0", "SetItemState 2 0"}},
      {"Hide All",
       0,
       &TForm1::menuhideall,
       "SetItemState 0 1",
       {"SetItemState 1 1", "SetItemState 2 1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook is part of the script, so this also removes the one from the previous case, which
    // would otherwise be able to lock the new window.
    script_ = EngineScript{};
    script_.items = {
        {u"/nowhere/a", c.before}, {u"/nowhere/b", c.before}, {u"/nowhere/c", c.before}};
    script_.acceptStateChange = false;  // refusals that would be reported in a box
    script_.failureReason = "refused";
    dialogs_.warnings.clear();
    OpenWithPassword();
    LockAt(c.lockedAt);
    (window_.get()->*c.command)->trigger();
    // Proves that the lock really arrived. Without it, a command that made no calls at all would
    // meet the UnHide All expectations as well.
    EXPECT_FALSE(window_->Unlocked());
    for (const char* call : c.made) EXPECT_EQ(script_.CountOf(call), 1) << call;
    for (const char* call : c.notMade) EXPECT_EQ(script_.CountOf(call), 0) << call;
    EXPECT_EQ(window_->hidelist->topLevelItemCount(), 0);
    EXPECT_TRUE(dialogs_.warnings.isEmpty()) << "a box over the locked window";
  }
}

}  // namespace
}  // namespace quillmere
