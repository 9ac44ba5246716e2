// The main window before the password and when it locks: no rows and no command until the
// password is typed, whichever way a command is triggered; a session lock (a real signal on the
// session bus, sent with dbus-send) or File > Lock empties the list and asks again. The real
// engine on a temporary store, a real configuration file. Runs under dbus-run-session.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "Application.h"
#include "ApplicationId.h"
#include "ConfigLocation.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "PasswordCode.h"
#include "RecordingDialogs.h"
#include "ScopedEnv.h"
#include "ScreenLockWatcher.h"
#include "StatusMessageLabel.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

const char* const kPassword = "s3cret";

// Path -> "Hidden" / "Visible", as a second session on the store reads it.
std::map<QString, QString> StoreList(const fs::path& store) {
  LinuxHidingEngine engine(store);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_TRUE(SUCCEEDED(engine.SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok);
  std::map<QString, QString> listed;
  std::int32_t count = 0;
  if (FAILED(engine.get_ItemCount(&count))) return listed;
  for (std::int32_t i = 0; i < count; ++i) {
    WideString path;
    VARIANT_BOOL state = VARIANT_FALSE;
    if (FAILED(engine.GetItemFile(i, &path, &ok)) || !ok) continue;
    if (FAILED(engine.GetItemState(i, &state, &ok)) || !ok) continue;
    listed[QString::fromStdU16String(path)] = state != 0 ? "Hidden" : "Visible";
  }
  return listed;
}

// Sends the screensaver's ActiveChanged(true) on the session bus, as a locker does.
void SendSessionLocked() {
  ASSERT_EQ(
      QProcess::execute("dbus-send", {"--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                                      "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"}),
      0);
}

class WindowLockTest : public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    ASSERT_TRUE(tree_.isValid());
    // The screen-lock option writes its autostart entry below XDG_CONFIG_HOME: one per test.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      environment_.Set(name, tree_.filePath(name).toStdString());
    PasswordAccepted = false;
    WrongPasswordCount = 0;
    store_ = fs::path(tree_.path().toStdString()) / "store";
    open_ = MakeFolder("open");
    secret_ = MakeFolder("secret");
    // The list as a user left it: one folder visible, one hidden.
    TForm1 before(std::make_unique<LinuxHidingEngine>(store_));
    before.Unlock();
    for (const QString& folder : {open_, secret_}) {
      dialogs_.nextFolder = folder;
      before.menuadd->trigger();
    }
    before.hidelist->setCurrentItem(before.hidelist->topLevelItem(1));
    before.menuhide->trigger();
    dialogs_.nextFolder.reset();
    dialogs_.chooserTexts.clear();
    ASSERT_EQ(Listed(), (std::map<QString, QString>{{open_, "Visible"}, {secret_, "Hidden"}}));
    ASSERT_FALSE(QFile::exists(secret_));
  }

  void TearDown() override {
    window_.reset();
    Form1 = nullptr;
    TApplication::Instance().DestroyForms();  // the password windows of this test
  }

  std::map<QString, QString> Listed() const { return StoreList(store_); }

  // Where the first-show step looks: the user's own, below this test's XDG_CONFIG_HOME.
  static QString ConfigPath() { return QString::fromStdString(LocateConfig().path); }

  void StorePassword(const std::string& password) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ConfigPath()).path()));
    QFile file(ConfigPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode(password)) + "\n");
  }

  // The windows in start-up order, over the real engine; the gate has not run yet.
  void CreateWindows() {
    auto& application = TApplication::Instance();
    window_ = std::make_unique<TForm1>(std::make_unique<LinuxHidingEngine>(store_));
    Form1 = window_.get();
    application.CreateForm(frmSetpsw);
    application.CreateForm(frmPassword);
    window_->SetConfigLocation(LocateConfig());
  }

  // Starts as the program does: the first showing runs the gate, and the right password lets
  // the user in.
  void OpenWithPassword() {
    StorePassword(kPassword);
    CreateWindows();
    WhenShown(frmPassword, [] { Answer(kPassword); });
    window_->show();
    ASSERT_TRUE(window_->Unlocked());
    ASSERT_EQ(Rows(), 2);
  }

  int Rows() const { return window_->hidelist->topLevelItemCount(); }

  // Every command of the window: the menu items and the toolbar buttons.
  QList<QAction*> MenuItems() const {
    QList<QAction*> items;
    for (QMenu* menu : {window_->File1, window_->Option1, window_->Options1, window_->Help1}) {
      for (QAction* item : menu->actions()) {
        if (!item->isSeparator()) items.append(item);
      }
    }
    return items;
  }
  QList<QToolButton*> Buttons() const {
    return {window_->SpeedButton2, window_->SpeedButton3, window_->SpeedButton5,
            window_->SpeedButton4};
  }
  bool AnyCommandEnabled() const {
    for (QAction* item : MenuItems()) {
      if (item->isEnabled()) return true;
    }
    for (QToolButton* button : Buttons()) {
      if (button->isEnabled()) return true;
    }
    return false;
  }

  // Runs `act` once inside a dialog's modal showing, as soon as the dialog is on screen.
  template <class Dialog>
  void WhenShown(Dialog*& dialog, std::function<void()> act) {
    auto* poll = new QTimer(window_.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, &dialog] {
      if (dialog == nullptr || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      act();
    });
    poll->start();
  }
  void WhenPromptShows(std::function<void()> act) { WhenShown(frmPassword, std::move(act)); }

  static void Answer(const char* password) {
    frmPassword->e->setText(password);
    frmPassword->Button1->click();
  }

  test::ScopedEnv environment_;
  fs::path store_;
  QString open_;
  QString secret_;
};

// Before the gate lets the user in, every way of triggering a command does nothing: the store,
// the folders, the configuration and the autostart folder stay as they were, and no box opens.
TEST_F(WindowLockTest, BeforeThePasswordNoCommandDoesAnything) {
  StorePassword(kPassword);
  CreateWindows();
  const QString added = MakeFolder("added");
  dialogs_.nextFolder = added;                    // what Add would add
  dialogs_.questionAnswers = {true, true, true};  // Yes to any question
  SortColumn = 0;
  SortAscending = false;
  bool setPasswordShown = false;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (frmSetpsw->isVisible()) {
      setPasswordShown = true;
      frmSetpsw->Button2->click();
    }
  });
  watchdog.start(10);

  EXPECT_EQ(Rows(), 0);
  EXPECT_FALSE(AnyCommandEnabled());

  const struct {
    const char* way;
    std::function<void()> trigger;
  } ways[] = {
      {"QAction::trigger",
       [&] {
         for (QAction* item : MenuItems()) item->trigger();
       }},
      {"toolbar click",
       [&] {
         for (QToolButton* button : Buttons()) button->click();
       }},
      {"accessibility doAction",
       [&] {
         for (QMenu* menu : {window_->File1, window_->Option1, window_->Options1, window_->Help1}) {
           QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
           ASSERT_NE(accessible, nullptr);
           for (int i = 0; i < accessible->childCount(); ++i) {
             QAccessibleActionInterface* actions = accessible->child(i)->actionInterface();
             if (actions != nullptr) actions->doAction(QAccessibleActionInterface::pressAction());
           }
         }
         for (QToolButton* button : Buttons()) {
           QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
           ASSERT_NE(accessible, nullptr);
           accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }
         QTest::qWait(300);  // an accessible press clicks after a short animation
       }},
      // As if something had enabled them: the handlers themselves refuse.
      {"trigger and click after enabling",
       [&] {
         for (QAction* item : MenuItems()) {
           item->setEnabled(true);
           item->trigger();
         }
         for (QToolButton* button : Buttons()) {
           button->setEnabled(true);
           button->click();
         }
       }},
      {"handlers called directly",
       [&] {
         window_->RefreshList();
         window_->hidelistColumnClick(1);
         window_->WatchList();
         window_->Lock1Click();
         window_->LockWindow();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    way.trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Listed(), (std::map<QString, QString>{{open_, "Visible"}, {secret_, "Hidden"}}));
    EXPECT_TRUE(QFile::exists(open_ + "/note.txt"));
    EXPECT_FALSE(QFile::exists(secret_)) << "still hidden";
    EXPECT_TRUE(dialogs_.chooserTexts.isEmpty());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    EXPECT_TRUE(dialogs_.warnings.isEmpty());
    EXPECT_TRUE(dialogs_.errors.isEmpty());
    EXPECT_TRUE(dialogs_.opened.isEmpty()) << "neither help nor the home page";
    EXPECT_EQ(window_->OpenedHelpWindow(), nullptr);
    EXPECT_FALSE(setPasswordShown);
    EXPECT_FALSE(window_->HideOnLock1->isChecked());
    EXPECT_FALSE(QDir(tree_.filePath("XDG_CONFIG_HOME/autostart")).exists());
    EXPECT_EQ(SortColumn, 0);
    EXPECT_FALSE(TApplication::Instance().TerminateRequested()) << "Exit too does nothing";
    EXPECT_FALSE(window_->Unlocked());
    EXPECT_FALSE(frmPassword->isVisible()) << "no lock before the gate";
  }
  EXPECT_EQ(ReadPasswordCode(ConfigPath().toStdString()), MakePasswordCode(kPassword));

  // The gate lets the user in: only now is the list filled and are the commands enabled.
  WhenPromptShows([] { Answer(kPassword); });
  window_->RunPasswordGate();
  EXPECT_TRUE(window_->Unlocked());
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(window_->menuadd->isEnabled());
  EXPECT_TRUE(window_->Lock1->isEnabled());
  EXPECT_FALSE(window_->menuhide->isEnabled()) << "no row is selected yet";
}

// The list watch rebuilds the list when another program changes it, but never while locked.
TEST_F(WindowLockTest, ListWatchFillsNoRowsBeforeThePassword) {
  CreateWindows();
  {
    LinuxHidingEngine other(store_);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(other.SetCurrentHidingEngine(kQuillmereApplicationId, &ok)) && ok);
    ASSERT_TRUE(
        SUCCEEDED(other.AddItem(MakeFolder("third").toStdU16String(), VARIANT_FALSE, &ok)) && ok);
  }
  QTest::qWait(3 * TForm1::ListWatchInterval);
  EXPECT_EQ(Rows(), 0);
}

// A real ActiveChanged(true) on the session bus: the list empties, every command is off, the
// prompt asks; the right password brings the list and the commands back.
TEST_F(WindowLockTest, SessionLockEmptiesTheListAndTheRightPasswordBringsItBack) {
  OpenWithPassword();
  window_->show();
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(0));
  ASSERT_TRUE(window_->menuhide->isEnabled());
  window_->StatusBar1Panel->setText("Traces of " + open_ + " removed");
  window_->ShowStatusMessage("Removed 2 thumbnails of " + open_);

  int rowsAtPrompt = -1;
  bool commandsAtPrompt = true;
  QString statusAtPrompt;
  WhenPromptShows([&] {
    rowsAtPrompt = Rows();
    commandsAtPrompt = AnyCommandEnabled();
    statusAtPrompt = window_->StatusBar1Panel->text() + window_->StatusMessagePanel->Message();
    EXPECT_TRUE(frmPassword->e->text().isEmpty());
    Answer(kPassword);
  });
  SendSessionLocked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowsAtPrompt >= 0 && window_->Unlocked(); }, 10000))
      << "the window never locked on the session's signal";
  EXPECT_EQ(rowsAtPrompt, 0);
  EXPECT_FALSE(commandsAtPrompt);
  EXPECT_FALSE(statusAtPrompt.contains(open_)) << "the status bar named a folder";

  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(window_->menuadd->isEnabled());
  EXPECT_TRUE(window_->SpeedButton2->isEnabled());
  EXPECT_TRUE(window_->Lock1->isEnabled());
  EXPECT_FALSE(window_->menuhide->isEnabled()) << "no row is selected after the rebuild";
  EXPECT_FALSE(TApplication::Instance().TerminateRequested());
  EXPECT_EQ(Listed(), (std::map<QString, QString>{{open_, "Visible"}, {secret_, "Hidden"}}));
}

// File > Lock sits between Decrypt Folder and Exit, with Ctrl+L; the key hides every folder and
// locks the window, and the third wrong password at the new prompt ends the program, as at start.
TEST_F(WindowLockTest, CtrlLLocksAndThreeWrongPasswordsEndTheProgram) {
  OpenWithPassword();
  const QList<QAction*> file = window_->File1->actions();
  const auto at = file.indexOf(window_->Lock1);
  ASSERT_GT(at, 1);
  EXPECT_EQ(file[at - 2], window_->menudecrypt);
  EXPECT_TRUE(file[at - 1]->isSeparator());
  EXPECT_TRUE(file[at + 1]->isSeparator());
  EXPECT_EQ(file[at + 2], window_->Exit1);
  EXPECT_EQ(window_->Lock1->text(), "Loc&k");
  EXPECT_EQ(window_->Lock1->shortcut(), QKeySequence("Ctrl+L"));

  // A wrong entry at start does not count against the new prompt: each showing has three.
  WrongPasswordCount = 2;
  window_->show();
  QApplication::setActiveWindow(window_.get());
  ASSERT_EQ(QApplication::activeWindow(), window_.get());
  window_->hidelist->setFocus();

  int rowsAtPrompt = -1;
  WhenPromptShows([&] {
    rowsAtPrompt = Rows();
    Answer("guess");
    Answer("S3CRET");
    EXPECT_FALSE(TApplication::Instance().TerminateRequested()) << "after two wrong";
    Answer("guess");
  });
  QTest::keyClick(window_->hidelist, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([] { return TApplication::Instance().Terminated(); }, 10000));
  EXPECT_EQ(rowsAtPrompt, 0);
  EXPECT_EQ(dialogs_.messages,
            (QStringList{"Wrong password!", "Wrong password!", "Wrong password!"}));
  EXPECT_FALSE(window_->Unlocked());
  EXPECT_EQ(Rows(), 0);
  EXPECT_FALSE(AnyCommandEnabled());
  EXPECT_EQ(Listed(), (std::map<QString, QString>{{open_, "Hidden"}, {secret_, "Hidden"}}))
      << "Lock hides what was visible before it asks";
}

// Locked while the set-password dialog is open: the dialog goes as cancelled, so whoever finds
// the window cannot change the password, and nothing is written.
TEST_F(WindowLockTest, LockClosesAnOpenSetPasswordDialogWithoutWritingIt) {
  OpenWithPassword();
  const std::string codeBefore = ReadPasswordCode(ConfigPath().toStdString());
  bool dialogOpenAtLock = false;
  bool dialogOpenAtPrompt = true;
  int rowsAtPrompt = -1;
  QTimer::singleShot(0, [&] {
    dialogOpenAtLock = frmSetpsw->isVisible();
    frmSetpsw->e1->setText("taken-over");
    frmSetpsw->e2->setText("taken-over");
    WhenPromptShows([&] {
      dialogOpenAtPrompt = frmSetpsw->isVisible();
      rowsAtPrompt = Rows();
      Answer(kPassword);
    });
    emit window_->SessionLockWatcher()->locked();
  });
  QTimer stuck;
  stuck.setSingleShot(true);
  QObject::connect(&stuck, &QTimer::timeout, [] {
    ADD_FAILURE() << "the set-password dialog stayed open over the locked window";
    frmSetpsw->Button2->click();
  });
  stuck.start(10000);
  window_->ChangePassword1Click();  // returns once the dialog's loop has ended
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowsAtPrompt >= 0 && window_->Unlocked(); }, 10000));
  EXPECT_TRUE(dialogOpenAtLock);
  EXPECT_FALSE(dialogOpenAtPrompt);
  EXPECT_EQ(rowsAtPrompt, 0);
  EXPECT_EQ(ReadPasswordCode(ConfigPath().toStdString()), codeBefore);
  EXPECT_TRUE(dialogs_.messages.isEmpty()) << "no \"OK!\"";
  EXPECT_EQ(Rows(), 2);
}

// Locked while a command's question is open (Hide of a folder a program uses): the box goes as
// if answered No, the command stops there, and no box follows it over the locked window.
TEST_F(WindowLockTest, LockClosesTheQuestionOfACommandAndTheCommandStops) {
  OpenWithPassword();
  QProcess user;  // a program working inside the folder
  user.setWorkingDirectory(open_);
  user.start("sleep", {"60"});
  ASSERT_TRUE(user.waitForStarted());
  window_->hidelist->setCurrentItem(window_->hidelist->topLevelItem(0));

  SetDialogs(nullptr);  // the real boxes: the lock must close a real modal loop
  QString question;
  bool questionOpenAtPrompt = true;
  int rowsAtPrompt = -1;
  // The command looks for the folder's programs beside the window first: wait for its box.
  QTimer boxOpen;
  QObject::connect(&boxOpen, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxOpen.stop();
    question = box->findChild<QLabel*>("qt_msgbox_label")->text();
    WhenPromptShows([&] {
      questionOpenAtPrompt = QApplication::activeModalWidget() != frmPassword;
      rowsAtPrompt = Rows();
      Answer(kPassword);
    });
    emit window_->SessionLockWatcher()->locked();
  });
  boxOpen.start(10);
  QTimer stuck;
  stuck.setSingleShot(true);
  QObject::connect(&stuck, &QTimer::timeout, [] {
    ADD_FAILURE() << "a box stayed open over the locked window";
    if (QWidget* box = QApplication::activeModalWidget()) box->hide();
  });
  stuck.start(10000);
  window_->menuhide->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Unlocked(); }, 10000));
  SetDialogs(&dialogs_);
  user.kill();
  user.waitForFinished();

  EXPECT_TRUE(question.contains(open_)) << question.toStdString();
  EXPECT_FALSE(questionOpenAtPrompt);
  EXPECT_EQ(rowsAtPrompt, 0);
  EXPECT_TRUE(QFile::exists(open_ + "/note.txt")) << "the hide went on after the lock";
  EXPECT_EQ(Listed(), (std::map<QString, QString>{{open_, "Visible"}, {secret_, "Hidden"}}));
  EXPECT_EQ(Rows(), 2);
}

// With no password set there is nothing to ask for: Lock is disabled and a session lock leaves
// the window as it is. Once a password is set, Lock is there.
TEST_F(WindowLockTest, WithoutAPasswordTheWindowDoesNotLock) {
  CreateWindows();  // no configuration file: the gate offers to set a password
  WhenShown(frmSetpsw, [] { frmSetpsw->Button2->click(); });
  window_->show();
  ASSERT_TRUE(window_->Unlocked()) << "cancelling the set-password dialog still opens the program";
  ASSERT_EQ(Rows(), 2);
  EXPECT_FALSE(window_->Lock1->isEnabled());

  window_->Lock1Click();
  emit window_->SessionLockWatcher()->locked();
  QTest::qWait(50);
  EXPECT_TRUE(window_->Unlocked());
  EXPECT_EQ(Rows(), 2);
  EXPECT_FALSE(frmPassword->isVisible());

  QTimer::singleShot(0, [this] {
    dialogs_.questionAnswers = {true};  // the weak password, taken anyway
    frmSetpsw->e1->setText(kPassword);
    frmSetpsw->e2->setText(kPassword);
    frmSetpsw->Button1->click();
  });
  window_->ChangePassword1Click();
  EXPECT_EQ(dialogs_.messages, QStringList{"OK!"});
  EXPECT_TRUE(window_->Lock1->isEnabled());
}

}  // namespace
}  // namespace quillmere
