// The application object: the terminate request, modal showing, the error box and hints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "Application.h"
#include "Dialogs.h"
#include "RecordingDialogs.h"

namespace quillmere {
namespace {

// Drives the application object through real modal and main loops, with zero-delay timers that act
// once the loop under test is running. Terminate only posts a request: TerminateRequested is true
// at once, Terminated when event processing has taken the request up. The tests share one
// application object, so those that create forms destroy them again, and both flags are cleared
// between tests. Error texts are caught by RecordingDialogs, while the busy question and the
// folder chooser open as real dialogs. CountingDialog counts close events, which tells a loop
// ended by the application from a window that was closed.
class CountingDialog : public QDialog {
 public:
  int closeHandlerRuns = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closeHandlerRuns;
    QDialog::closeEvent(event);
  }
};

TEST(TerminateRequest, OnlyPostsAndReturns) {
  auto& application = TApplication::Instance();
  application.Terminate();
  EXPECT_TRUE(application.TerminateRequested());
  EXPECT_FALSE(application.Terminated()) << "taken up only when a loop runs";
  // One pass over the waiting events delivers the posted request; neither Run nor a dialog is
  // needed for it.
  QCoreApplication::processEvents();
  EXPECT_TRUE(application.Terminated());
}

TEST(TerminateRequest, ModalLoopThatTakesItClosesAsCancelledWithoutCloseHandler) {
  auto& application = TApplication::Instance();
  CountingDialog dialog;
  // A zero timer waits for event processing, so this fires inside ShowModal's loop. Called
  // directly, the request would be pending before the dialog opens, which is the next test's case.
  QTimer::singleShot(0, [&] { application.Terminate(); });
  EXPECT_EQ(ShowModal(dialog), QDialog::Rejected);
  EXPECT_TRUE(application.Terminated());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.closeHandlerRuns, 0);
}

TEST(TerminateRequest, PendingRequestIsTakenByTheNextModalLoop) {
  auto& application = TApplication::Instance();
  application.Terminate();  // as the engine set-up does before any loop runs
  CountingDialog dialog;
  EXPECT_EQ(ShowModal(dialog), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.closeHandlerRuns, 0);
}

TEST(TerminateRequest, DialogOpenedAfterItWasTakenReturnsAtOnceUnshown) {
  auto& application = TApplication::Instance();
  application.Terminate();
  QCoreApplication::processEvents();
  CountingDialog dialog;
  bool everShown = false;
  // A dialog emits finished when it ends. Together with the Rejected result, the unset flag shows
  // that ShowModal returned without running the dialog; isVisible alone would also be false after
  // one that was shown and then closed.
  QObject::connect(&dialog, &QDialog::finished, [&] { everShown = true; });
  EXPECT_EQ(ShowModal(dialog), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(everShown);
}

TEST(TerminateRequest, RunNeverEntersTheMainLoopOnceTaken) {
  auto& application = TApplication::Instance();
  QWidget* window = nullptr;
  application.CreateForm(window);
  application.Terminate();
  QCoreApplication::processEvents();
  // A timer that only a running loop would fire: Run must return without taking it.
  bool loopRan = false;
  QTimer::singleShot(0, [&] { loopRan = true; });
  application.Run();  // returns instead of waiting for ever
  EXPECT_FALSE(loopRan);
  EXPECT_TRUE(application.Terminated());
  // DestroyForms takes no argument and yet nulls window, because CreateForm keeps hold of the
  // caller's variable. That variable must therefore live until this call.
  application.DestroyForms();
  EXPECT_EQ(window, nullptr);
  QCoreApplication::processEvents();  // the timer, before the locals it uses are gone
}

TEST(TerminateRequest, IssuedTwiceEndsOneLoopOnlyOnce) {
  auto& application = TApplication::Instance();
  QWidget* window = nullptr;
  application.CreateForm(window);
  EXPECT_EQ(application.MainForm(), window);
  // Both requests come from one callback, so the second is issued before the loop can take up the
  // first.
  QTimer::singleShot(0, [&] {
    application.Terminate();
    application.Terminate();
  });
  application.Run();
  EXPECT_TRUE(application.Terminated());
  // The form was created hidden and Run made it visible; ending the loop does not hide it again.
  EXPECT_TRUE(window->isVisible());
  application.DestroyForms();
}

TEST(TerminateRequest, ModalLoopEndedNormallyKeepsItsResult) {
  CountingDialog dialog;
  QTimer::singleShot(0, [&] { dialog.accept(); });
  EXPECT_EQ(ShowModal(dialog), QDialog::Accepted);
  EXPECT_FALSE(TApplication::Instance().TerminateRequested());
}

TEST(CreateForm, FirstWindowIsMainAndReferencesAreClearedWithTheApplication) {
  auto& application = TApplication::Instance();
  QWidget* first = nullptr;
  QLabel* second = nullptr;
  application.CreateForm(first);
  application.CreateForm(second);
  EXPECT_EQ(application.MainForm(), first);
  EXPECT_NE(second, nullptr);
  EXPECT_FALSE(first->isVisible()) << "windows are created hidden";
  application.DestroyForms();
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(application.MainForm(), nullptr);
}

TEST(TerminateRequest, ClearedApplicationRunsModalLoopsAgain) {
  auto& application = TApplication::Instance();
  application.Terminate();
  QCoreApplication::processEvents();
  ASSERT_TRUE(application.Terminated());
  application.ClearTermination();
  EXPECT_FALSE(application.TerminateRequested());
  EXPECT_FALSE(application.Terminated());
  CountingDialog dialog;
  QTimer::singleShot(0, [&] { dialog.accept(); });
  EXPECT_EQ(ShowModal(dialog), QDialog::Accepted) << "the loop ran until the dialog ended it";

  application.Terminate();  // requested, not yet taken up: forgotten as well
  application.ClearTermination();
  // Had the posted request outlived ClearTermination, this pass would deliver it and set
  // Terminated again.
  QCoreApplication::processEvents();
  EXPECT_FALSE(application.Terminated());
}

TEST(ErrorBox, FullStopIsAddedOnce) {
  // Only a full stop counts as an ending, so "Wrong!" becomes "Wrong!.", and an empty message
  // stays empty instead of turning into a lone stop.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Unable to write to /a/ini/config.ini", "Unable to write to /a/ini/config.ini."},
      {"Already ends.", "Already ends."},
      {"", ""},
      {"Wrong!", "Wrong!."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
  }
}

TEST(ErrorBox, GuardShowsTheExceptionAndSwallowsIt) {
  // Installs itself as the current dialogs until the end of the scope, so the error box is
  // recorded instead of opening and blocking the test.
  RecordingDialogs dialogs;
  auto& application = TApplication::Instance();
  bool after = false;
  application.Guard([] { throw std::runtime_error("Disk is gone"); });
  // An int carries no message, so the box gets an empty text, to which no full stop is added: the
  // second recorded error is "".
  application.Guard([] { throw 42; });
  after = true;
  EXPECT_TRUE(after);
  EXPECT_EQ(dialogs.errors, (QStringList{"Disk is gone.", ""}));
}

TEST(ErrorBox, ExceptionInAnEventHandlerIsShownAndTheLoopGoesOn) {
  RecordingDialogs dialogs;
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("Boom"); });
  QTimer::singleShot(0, [&] { button.click(); });
  // Ends the loop after the throwing click. The exception does not end it, so Run would otherwise
  // keep waiting.
  QTimer::singleShot(10, [] { TApplication::Instance().Terminate(); });
  QWidget* window = nullptr;
  TApplication::Instance().CreateForm(window);
  TApplication::Instance().Run();
  EXPECT_EQ(dialogs.errors, QStringList{"Boom."});
  TApplication::Instance().DestroyForms();
}

TEST(Hint, StatusTipsOfAnyWindowBecomeTheCurrentHint) {
  auto& application = TApplication::Instance();
  QStringList seen;
  QObject::connect(&application, &TApplication::HintChanged,
                   [&](const QString& hint) { seen.append(hint); });
  QLabel label;
  QStatusTipEvent enter("Go to my homepage!");
  // The label was not made by CreateForm and is not shown, so the hint cannot depend on the
  // application's own list of forms.
  QCoreApplication::sendEvent(&label, &enter);
  // Qt sends an empty tip when the pointer leaves a widget. It has to be signalled like any other,
  // or the last hint would stay on display.
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(&label, &leave);
  EXPECT_EQ(seen, (QStringList{"Go to my homepage!", ""}));
  EXPECT_EQ(application.Hint(), QString());
}

TEST(BusyQuestion, OffersThreeAnswersWithCancelTheDefaultAndTheEscape) {
  const struct {
    const char* name;
    const char* press;  // a button's text, or "Escape", or "Enter"
    Dialogs::BusyAnswer answer;
  } cases[] = {
      {"Hide All", "Hide All", Dialogs::BusyAnswer::HideAll},
      {"Skip Busy Folders", "Skip Busy Folders", Dialogs::BusyAnswer::SkipBusy},
      {"Cancel", "Cancel", Dialogs::BusyAnswer::Cancel},
      {"Escape", "Escape", Dialogs::BusyAnswer::Cancel},
      {"Enter takes the default", "Enter", Dialogs::BusyAnswer::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList buttons;
    QString caption;
    // AskHideBusy blocks until the box is answered, so the answer is scheduled first and given
    // from within the box's own loop.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) {
        ADD_FAILURE() << "no box open";
        return;
      }
      // Caption and button texts are noted before anything is pressed, because the box is no
      // longer the active modal window once the call has returned.
      caption = box->windowTitle();
      for (QPushButton* button : box->findChildren<QPushButton*>()) buttons.append(button->text());
      const QString press = QString::fromUtf8(c.press);
      if (press == "Escape" || press == "Enter") {
        QTest::keyClick(box, press == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
        return;
      }
      // A button's text may hold an ampersand that marks its shortcut key. It is removed from a
      // copy, so the button itself keeps it.
      for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text().remove(u'&') == press) button->click();
    });
    EXPECT_EQ(CurrentDialogs().AskHideBusy(QStringLiteral("These programs are using ...")),
              c.answer);
    EXPECT_EQ(caption, TApplication::Instance().Title());
    buttons.replaceInStrings(QStringLiteral("&"), QString());
    // Sorted so that the check does not depend on the order in which the box creates its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Hide All", "Skip Busy Folders"}));
  }
}

TEST(FolderChooser, StartsAtHomeEveryTimeAndLeavesNoSettingsFile) {
  // The test run's home and configuration folders are temporary and start empty.
  const QString home = qEnvironmentVariable("HOME");
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(home.isEmpty());
  QTemporaryDir tree;
  ASSERT_TRUE(QDir(tree.path()).mkpath("deep/Private"));
  const QString privateFolder = tree.path() + "/deep/Private";

  QStringList startedIn;
  QStringList nameField;
  // Acts inside the real chooser once it is open: notes where it starts, then browses to the
  // private folder and chooses it, or cancels.
  const auto user = [&](bool choose) {
    // The flag is captured by value because user returns before the timer fires. What is captured
    // by reference belongs to the test and is still there when the chooser opens.
    QTimer::singleShot(0, [&, choose] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (chooser == nullptr) {
        ADD_FAILURE() << "no chooser open";
        return;
      }
      startedIn.append(chooser->directory().absolutePath());
      // The line edit is found by the object name that Qt's own file dialog gives it. If it is
      // missing, "?" is recorded, so the comparison with empty names fails instead of passing
      // unnoticed.
      const auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      nameField.append(name != nullptr ? name->text() : QStringLiteral("?"));
      if (!choose) {
        chooser->reject();
        return;
      }
      // Moves the first chooser away from home, so that a remembered folder would show in where
      // the second one starts.
      chooser->setDirectory(tree.path() + "/deep");
      chooser->selectFile(privateFolder);
      QMetaObject::invokeMethod(chooser, "accept");  // a protected slot, as the OK button calls it
    });
  };

  QString chosen;
  user(true);
  EXPECT_TRUE(CurrentDialogs().ChooseFolder(QStringLiteral("Select folder to add"), chosen));
  EXPECT_EQ(chosen, privateFolder);
  user(false);
  // A preset value makes a write to the folder visible when the user cancels.
  QString untouched = QStringLiteral("unchanged");
  EXPECT_FALSE(CurrentDialogs().ChooseFolder(QStringLiteral("Select folder to add"), untouched));
  EXPECT_EQ(untouched, QStringLiteral("unchanged"));

  const QString homePath = QDir(home).absolutePath();
  EXPECT_EQ(startedIn, (QStringList{homePath, homePath}))
      << "nothing remembered from the first choice";
  EXPECT_EQ(nameField, (QStringList{"", ""})) << "nothing selected";
  // Qt's file dialog saves its history when it is destroyed; none of it may reach a file.
  EXPECT_FALSE(QFile::exists(config + "/QtProject.conf"));
  // QSettings is asked for its own path as well, in case it differs from the one built from
  // XDG_CONFIG_HOME.
  EXPECT_FALSE(QFile::exists(QSettings(QSettings::UserScope, "QtProject").fileName()));
  QStringList written;
  // Hidden entries are included because the configuration folder's name starts with a dot. Only
  // files count, so empty folders pass, but a file left in this home by an earlier test of the
  // same process fails the check too.
  for (QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    written.append(it.next());
  EXPECT_TRUE(written.isEmpty()) << written.join(' ').toStdString();
}

}  // namespace
}  // namespace quillmere
