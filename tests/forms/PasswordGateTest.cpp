// The start-up password gate: which dialog it offers, and how it lets the user in or ends the
// program. Real configuration files on disk; a scripted engine where start-up must fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>

#include "Application.h"
#include "ConfigLocation.h"
#include "FolderListView.h"
#include "IniFile.h"
#include "PasswordCode.h"
#include "RecordingDialogs.h"
#include "ScriptedEngine.h"
#include "Unit1.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {
namespace {

class PasswordGateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    ASSERT_TRUE(QDir(folder_.path()).mkdir("ini"));
    // These two are not members of the fixture, so they keep their values from one test to the
    // next. Without the reset a test could start with a password already accepted or wrong answers
    // already counted.
    PasswordAccepted = false;
    WrongPasswordCount = 0;
  }

  // Creates the windows in start-up order around a scripted engine.
  void CreateWindows() {
    auto& application = TApplication::Instance();
    // Tests that loop call this more than once. The new window is built while the old one still
    // exists, and the assignment to window_ then destroys the old one. With Form1 cleared first,
    // nothing reaches the outgoing window through it.
    Form1 = nullptr;
    window_ = std::make_unique<TForm1>(std::make_unique<ScriptedEngine>(script_));
    Form1 = window_.get();
    application.CreateForm(frmSetpsw);
    application.CreateForm(frmPassword);
    // This comes last because it needs the finished window. From here on the gate reads the test's
    // own file.
    Form1->SetConfigLocation({(folder_.path() + "/ini/config.ini").toStdString(), false});
  }

  // Opening with WriteOnly truncates the file, so a loop can call this again and leave nothing of
  // the former text. The bytes are on disk on return, as QFile closes itself when it goes out of
  // scope.
  void WriteConfig(const QByteArray& bytes) {
    QFile file(folder_.path() + "/ini/config.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Runs the gate, with `user` acting inside whichever dialog it shows.
  void RunGate(const std::function<void()>& user) {
    // RunPasswordGate blocks while its dialog is open, so the user's actions must be queued
    // beforehand. A timer of 0 ms fires as soon as the dialog's own event loop runs, when the
    // dialog is already there to be clicked.
    QTimer::singleShot(0, user);
    // If the queued actions leave the dialog open, the test would hang. After 10 seconds this
    // records a failure and asks the program to end, which closes the dialog and lets the gate
    // return.
    QTimer::singleShot(10000, [] {
      ADD_FAILURE() << "the gate's dialog never closed";
      TApplication::Instance().Terminate();
    });
    Form1->RunPasswordGate();
  }

  // Shows the main window, as the program does, with `user` acting inside the gate's dialog.
  void RunGateOnFirstShow(const std::function<void()>& user) {
    QTimer::singleShot(0, user);
    QTimer::singleShot(10000, [] {
      ADD_FAILURE() << "the gate's dialog never closed";
      TApplication::Instance().Terminate();
    });
    Form1->show();
  }

  // A click made from code runs its handlers before it returns, so any message about a wrong
  // password is recorded by then and several answers can follow one another directly.
  void Answer(const QString& password) {
    frmPassword->e->setText(password);
    frmPassword->Button1->click();
  }

  QTemporaryDir folder_;
  RecordingDialogs dialogs_;
  EngineScript script_;
  // Members are destroyed in reverse order, so the window goes first, while the engine script and
  // the dialog recorder it works with still exist.
  std::unique_ptr<TForm1> window_;
};

TEST_F(PasswordGateTest, NoStoredCodeOffersTheSetPasswordDialog) {
  // Four ways of having no code: an empty file, the key under another section, the key with an
  // empty value, and the right section without the key.
  const QByteArray configs[] = {"", "[Other]\nmcode=1234ABCD\n", "[IniParas]\nmcode=\n",
                                "[IniParas]\nother=1\n"};
  for (const QByteArray& config : configs) {
    SCOPED_TRACE(config.toStdString());
    WriteConfig(config);
    CreateWindows();
    bool offered = false;
    // Visibility has to be read inside the dialog, since both dialogs are closed again once the
    // gate returns.
    RunGate([&] {
      offered = frmSetpsw->isVisible() && !frmPassword->isVisible();
      frmSetpsw->Button2->click();  // Cancel: the program opens without a password
    });
    EXPECT_TRUE(offered);
    EXPECT_FALSE(TApplication::Instance().TerminateRequested());
    EXPECT_TRUE(Form1->Unlocked()) << "the program opens without a password";
    EXPECT_EQ(ReadPasswordCode(Form1->configpath), "") << "offered again at the next start";
  }
}

TEST_F(PasswordGateTest, MissingConfigurationFileOffersTheSetPasswordDialog) {
  CreateWindows();
  // No file was written in this test. Removing it after the windows are made rules out one left by
  // their creation, and QFile::remove merely returns false when there is nothing to remove.
  QFile::remove(folder_.path() + "/ini/config.ini");
  bool offered = false;
  RunGate([&] {
    offered = frmSetpsw->isVisible();
    frmSetpsw->Button2->click();
  });
  EXPECT_TRUE(offered);
  EXPECT_FALSE(QFile::exists(folder_.path() + "/ini/config.ini")) << "nothing is created";
}

TEST_F(PasswordGateTest, StoredCodeShowsThePromptAndTheRightPasswordLetsTheUserIn) {
  // An empty mcode value counts as no password, so for the prompt to appear here MakePasswordCode
  // must give a code that is not empty even for the empty password.
  const QString passwords[] = {"s3cret", ""};  // the empty password is a password too
  for (const QString& password : passwords) {
    // These lines end in \r\n, unlike those in the other tests. A reader that kept the \r as part
    // of the code would turn the right password away.
    WriteConfig("[IniParas]\r\nmcode=" +
                QByteArray::fromStdString(MakePasswordCode(password.toStdString())) + "\r\n");
    CreateWindows();
    bool prompted = false;
    RunGate([&] {
      prompted = frmPassword->isVisible() && !frmSetpsw->isVisible();
      Answer(password);
    });
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(PasswordAccepted);
    EXPECT_TRUE(Form1->Unlocked());
    EXPECT_FALSE(TApplication::Instance().TerminateRequested());
    // Otherwise the second pass could succeed on the value left by the first.
    PasswordAccepted = false;
  }
}

TEST_F(PasswordGateTest, WrongWrongRightLetsTheUserIn) {
  WriteConfig("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode("s3cret")) + "\n");
  CreateWindows();
  RunGate([&] {
    // A change of case and a trailing space each make a wrong password. Two wrong answers leave
    // one more try, so the third one still opens the program.
    Answer("S3CRET");
    Answer("s3cret ");
    Answer("s3cret");
  });
  EXPECT_EQ(dialogs_.messages, (QStringList{"Wrong password!", "Wrong password!"}));
  EXPECT_TRUE(PasswordAccepted);
  EXPECT_FALSE(TApplication::Instance().TerminateRequested());
}

// The list is read from the engine only once the gate lets the user in; rows never come
// before the password, nor for anyone who does not know it.
TEST_F(PasswordGateTest, TheListIsReadOnlyAfterTheRightPassword) {
  WriteConfig("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode("s3cret")) + "\n");
  const struct {
    const char* name;
    QStringList answers;
    // The number serves twice: as the rows shown at the end and as the count of ItemCount calls.
    // The script holds one item, so a single read of the list gives 1 for both, and no read gives
    // 0.
    int rows;
  } cases[] = {
      {"right at once", {"s3cret"}, 1},
      {"wrong, then right", {"guess", "s3cret"}, 1},
      {"three wrong", {"guess", "guess", "guess"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new script also drops the calls recorded in the former case, which would otherwise be
    // added to the ItemCount total checked below.
    script_ = EngineScript{};
    script_.items = {{u"/data/private", 1}};
    PasswordAccepted = false;
    WrongPasswordCount = 0;
    CreateWindows();
    // Both start at values the expectations reject, so the test fails if the lambda does not run.
    int rowsAtPrompt = -1;
    bool readAtPrompt = true;
    RunGate([&] {
      rowsAtPrompt = Form1->hidelist->topLevelItemCount();
      readAtPrompt = script_.CountOf("ItemCount") > 0;
      for (const QString& answer : c.answers) Answer(answer);
    });
    EXPECT_EQ(rowsAtPrompt, 0);
    EXPECT_FALSE(readAtPrompt);
    EXPECT_EQ(Form1->hidelist->topLevelItemCount(), c.rows);
    EXPECT_EQ(script_.CountOf("ItemCount"), c.rows);
    // The application object is shared by all cases, and three wrong answers leave a request to
    // end the program on it.
    TApplication::Instance().ClearTermination();
  }
}

TEST_F(PasswordGateTest, LowerCaseStoredCodeAcceptsNothing) {
  // The stored code is compared with case: for "abc" the lower-cased code no longer matches the
  // one made from the answer. Typing the password in capitals does not help either, so all three
  // tries are used up.
  WriteConfig("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode("abc")).toLower() +
              "\n");
  CreateWindows();
  RunGate([&] {
    Answer("abc");
    Answer("ABC");
    Answer("abc");
  });
  EXPECT_EQ(dialogs_.messages.size(), 3);
  EXPECT_FALSE(PasswordAccepted);
  EXPECT_TRUE(TApplication::Instance().Terminated());
}

TEST_F(PasswordGateTest, ThirdWrongPasswordEndsTheProgramAndTheWindowNeverShows) {
  WriteConfig("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode("s3cret")) + "\n");
  CreateWindows();
  bool promptClosedBeforeThirdMessage = false;
  // This runs while a message is being shown, which is the moment to see whether the prompt is
  // still open behind it. The size already includes the message on show, so 3 means the third.
  dialogs_.onMessage = [&](const QString&) {
    if (dialogs_.messages.size() == 3) promptClosedBeforeThirdMessage = !frmPassword->isVisible();
  };
  RunGate([&] {
    for (int i = 0; i < 3; ++i) Answer("guess");
  });
  EXPECT_EQ(dialogs_.messages.size(), 3);
  EXPECT_FALSE(promptClosedBeforeThirdMessage) << "the third message comes first";
  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(Form1->Unlocked());
  EXPECT_FALSE(frmPassword->isVisible());
}

TEST_F(PasswordGateTest, ExitEndsTheProgramWithoutAMessage) {
  WriteConfig("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode("s3cret")) + "\n");
  CreateWindows();
  RunGate([&] { frmPassword->Button2->click(); });
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_FALSE(Form1->Unlocked());
  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(PasswordAccepted);
}

TEST_F(PasswordGateTest, RefusedEngineMakesThePromptCloseByItself) {
  // Any stored code will do here, as no password is typed. It makes the gate choose the prompt and
  // not the dialog for setting a password.
  WriteConfig("[IniParas]\nmcode=1234ABCD\n");
  script_.acceptId = false;
  CreateWindows();
  // The refusal is reported while the windows are created, before the gate runs. It also leaves
  // the request to end the program that closes the prompt below.
  ASSERT_EQ(dialogs_.messages, QStringList{"ERROR: ErrorCode=5. Please contact the author."});
  Form1->RunPasswordGate();  // returns with no input: the pending request closes the prompt
  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(Form1->Unlocked());
  EXPECT_FALSE(frmPassword->isVisible());
  EXPECT_FALSE(PasswordAccepted);
}

TEST_F(PasswordGateTest, ConfigurationThatCannotBeReadEndsTheProgramWithoutADialog) {
  // Root reads any file, so a folder stands in for an unreadable file here; the access tests
  // check a file without read permission as an unprivileged user.
  const QString config = folder_.path() + "/ini/config.ini";
  ASSERT_TRUE(QDir().mkpath(config));
  CreateWindows();
  try {
    // Called without RunGate because no dialog should open, so there is nobody to act for. The
    // exception reaches the caller here, whereas on the first show the window turns it into an
    // error message.
    Form1->RunPasswordGate();
    ADD_FAILURE() << "a configuration file that cannot be read passed for no password";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read " + config.toStdString() + ": Is a directory");
  }
  EXPECT_FALSE(frmSetpsw->isVisible());
  EXPECT_FALSE(frmPassword->isVisible());
  EXPECT_TRUE(QFileInfo(config).isDir()) << "nothing is written";
}

TEST_F(PasswordGateTest, FirstShowThatCannotReadTheConfigurationShowsWhyAndEnds) {
  // No ini/ folder beside the test program: the configuration is the user's own, under the
  // temporary XDG_CONFIG_HOME the test run uses.
  const ConfigLocation where = LocateConfig();
  // Stops before anything is made on disk if the configuration would not be the user's own.
  ASSERT_TRUE(where.createFolder);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(where.path)));
  CreateWindows();
  Form1->show();
  // Removed before the checks, so the folder standing in for the file does not stay behind for
  // later tests.
  QDir(QString::fromStdString(where.path)).removeRecursively();

  EXPECT_EQ(dialogs_.errors, QStringList{QString::fromStdString("Unable to read " + where.path +
                                                                ": Is a directory.")});
  // CreateWindows had set the path in the test's folder. The first show locates the configuration
  // anew and replaces it.
  EXPECT_EQ(Form1->configpath, where.path);
  EXPECT_TRUE(TApplication::Instance().TerminateRequested());
  EXPECT_FALSE(PasswordAccepted);
  // Qt counts a widget with this attribute as shown but does not put it on the screen, so
  // isVisible() alone would not settle the question.
  EXPECT_TRUE(Form1->testAttribute(Qt::WA_DontShowOnScreen)) << "never put on the screen";
}

// The gate's dialog is up before the main window shows and lays out its components, so that it
// waits for none of their work; once the user is in they are shown with the window.
TEST_F(PasswordGateTest, TheGatesDialogComesBeforeTheWindowsComponentsAreShown) {
  ASSERT_TRUE(ReadPasswordCode(LocateConfig().path).empty())
      << "the first show must offer to set one";
  CreateWindows();
  bool offered = false;
  bool componentsShown = true;
  RunGateOnFirstShow([&] {
    offered = frmSetpsw->isVisible();
    componentsShown = Form1->centralWidget()->isVisible() || Form1->hidelist->isVisible() ||
                      Form1->statusBar()->isVisible();
    frmSetpsw->Button2->click();  // Cancel: the program opens without a password
  });
  EXPECT_TRUE(offered);
  EXPECT_FALSE(componentsShown);
  EXPECT_TRUE(Form1->Unlocked());
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_TRUE(Form1->hidelist->isVisible()) << "shown with the window once the user is in";
}

TEST_F(PasswordGateTest, MainWindowNeverReachesTheScreenOnceTheProgramIsEnding) {
  script_.acceptId = false;
  CreateWindows();
  Form1->show();  // the first-show step runs the gate, whose dialog closes by itself
  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_TRUE(Form1->testAttribute(Qt::WA_DontShowOnScreen));
  // A widget has no native window until one is created for it, so a null handle is as good a
  // result as a hidden window.
  const QWindow* native = Form1->windowHandle();
  EXPECT_TRUE(native == nullptr || !native->isVisible()) << "never put on the screen";
}

}  // namespace
}  // namespace quillmere
