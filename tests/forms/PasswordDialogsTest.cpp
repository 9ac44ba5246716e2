// The set-password dialog and the password prompt, driven through their widgets, with the
// configuration file on disk and the real engine behind the main window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cctype>
#include <functional>
#include <string>

#include "Application.h"
#include "PasswordCode.h"
#include "RecordingDialogs.h"
#include "Unit1.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {
namespace {

const QString kMismatch = QStringLiteral("Please confirm your password carefully!");
const QString kWrong = QStringLiteral("Wrong password!");

// Paths and passwords both pass through here on their way to the std::string interfaces. The codes
// are taken over these bytes, not over characters: "pässwörd ü€" has 11 characters but gives 16
// bytes, two for each umlaut and three for the euro sign.
std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// The clear comes first because key clicks insert at the cursor and would otherwise add to what an
// earlier attempt left. With empty text it just leaves the edit empty. The key events go straight
// to the given edit and do not move the focus.
void Type(QLineEdit* edit, const QString& text) {
  edit->clear();
  QTest::keyClicks(edit, text);
}

// Shows a dialog modally and runs `steps` from inside its modal loop. A watchdog ends a showing
// that would otherwise never end, so that a fault fails the test instead of hanging it.
int RunModal(QDialog& dialog, const std::function<void()>& steps) {
  // Queued before the loop exists, so the steps run once ShowModal starts handling events. With
  // the dialog as context object, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, &dialog, steps);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&dialog] {
    ADD_FAILURE() << "the modal showing did not end";
    // ADD_FAILURE only records the failure and carries on, so hiding the dialog is what lets the
    // showing end.
    dialog.hide();
  });
  // Ten seconds cover the steps as well as the closing. The timer is local to this call, so a
  // showing that ends in time destroys it and it cannot fire into a later test.
  watchdog.start(10000);
  return ShowModal(dialog);
}

// Each test gets a new fixture object, and with it an empty folder and an empty recorder. Form1,
// PasswordAccepted, WrongPasswordCount and the application's terminated state belong to the whole
// process. SetUp resets the flag and the counter but not the terminated state, so the order of the
// tests matters: those that expect Terminated() to be false must stay ahead of those that end the
// program.
class PasswordDialogsTest : public testing::Test {
 protected:
  // One main window per process, as in the program; it owns the configuration path.
  static void SetUpTestSuite() {
    // Form1 outlives the suite, so a repeated run in the same process finds it already there and
    // must not create a second one.
    if (Form1 != nullptr) return;
    // Static, so that the folder stays on disk as long as the main window may use it, and not just
    // until this function returns.
    static QTemporaryDir engineHome;
    // Must come before CreateForm, so that a data folder looked up while the form is being created
    // is the temporary one and not the user's own.
    qputenv("XDG_DATA_HOME", engineHome.path().toUtf8());
    // The fixture's recorder is a member and does not exist yet in this static function, so
    // creation needs a recorder of its own. Both of its lists must stay empty.
    RecordingDialogs startUp;
    TApplication::Instance().CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(startUp.messages.isEmpty()) << startUp.messages.join('|').toStdString();
    EXPECT_TRUE(startUp.errors.isEmpty()) << startUp.errors.join('|').toStdString();
  }

  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The folder has to exist before the first write: writing a code does not create it, as the
    // write failure test relies on.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("ini")));
    configFile_ = folder_.filePath(QStringLiteral("ini/config.ini"));
    config_ = {Utf8(configFile_), false};
    // Both are globals, and an earlier test may have left them set. A left-over count would bring
    // the third wrong password forward.
    PasswordAccepted = false;
    WrongPasswordCount = 0;
  }

  // Writes the code directly, without the set-password dialog, so that the prompt's tests do not
  // depend on that dialog working.
  void StorePassword(const QString& password) {
    WritePasswordCode(config_, MakePasswordCode(Utf8(password)));
  }
  std::string StoredCode() const { return ReadPasswordCode(config_.path); }
  // The file's bytes; empty when there is no file.
  QByteArray ConfigBytes() const {
    QFile file(configFile_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Declared first and so destroyed last: the directory is removed only after the members that
  // refer to it are gone.
  QTemporaryDir folder_;
  QString configFile_;
  ConfigLocation config_;  // what the dialogs are given
  // Its lists grow over the whole test. Loops that expect an exact list in each round therefore
  // clear the messages first.
  RecordingDialogs dialogs_;
};

// --- Set-password dialog ---------------------------------------------------------------------

TEST_F(PasswordDialogsTest, SetPasswordStoresTheCodeOfMatchingEntriesAndCloses) {
  const QString passwords[] = {
      QStringLiteral("s3cret"),
      QStringLiteral("pässwörd ü€"),  // stored as the code of its UTF-8 bytes
      QStringLiteral(" spaced "),
  };
  for (const QString& password : passwords) {
    SCOPED_TRACE(Utf8(password));
    StorePassword(QStringLiteral("old password"));
    dialogs_.messages.clear();
    dialogs_.questionAnswers = {true};  // "Use it anyway?" where it is weak
    TfrmSetpsw dialog;
    dialog.SetConfig(config_);
    dialog.show();
    dialog.e1->setText(password);
    dialog.e2->setText(password);
    dialog.Button1->click();

    EXPECT_EQ(StoredCode(), MakePasswordCode(Utf8(password)));
    EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("OK!")});
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST_F(PasswordDialogsTest, SetPasswordMismatchKeepsTheDialogTheTextsAndTheStoredCode) {
  struct Case {
    QString first, confirm;
  };
  const Case cases[] = {
      {QStringLiteral("secret"), QStringLiteral("Secret")},  // letter case only
      {QStringLiteral("secret"), QStringLiteral("secret ")},
      {QStringLiteral("secret"), QString()},
      {QString(), QStringLiteral("secret")},  // only the confirmation filled
      {QString(), QStringLiteral(" ")},
  };
  StorePassword(QStringLiteral("old password"));
  // The whole file is compared, not only the code, so a rewrite that kept the code but changed
  // other bytes would fail too.
  const QByteArray before = ConfigBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.first + "|" + c.confirm));
    dialogs_.messages.clear();
    TfrmSetpsw dialog;
    dialog.SetConfig(config_);
    dialog.show();
    Type(dialog.e1, c.first);
    Type(dialog.e2, c.confirm);
    dialog.Button1->click();

    EXPECT_EQ(dialogs_.messages, QStringList{kMismatch});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.e1->text(), c.first);
    EXPECT_EQ(dialog.e2->text(), c.confirm);
    EXPECT_EQ(ConfigBytes(), before);
  }
}

TEST_F(PasswordDialogsTest, SetPasswordWithBothEntriesEmptyStoresTheEmptyPasswordsCode) {
  dialogs_.questionAnswers = {true};  // the user takes the empty password anyway
  TfrmSetpsw dialog;
  dialog.SetConfig(config_);
  dialog.show();
  dialog.Button1->click();

  // MD5("") begins d4 1d 8c d9 8f 00 b2 04; read little-endian, its leading zero dropped.
  EXPECT_EQ(StoredCode(), "4B2008FD98C1DD4");
  EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("OK!")});
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PasswordDialogsTest, SetPasswordAsksBeforeTakingAnEmptyOrWeakPassword) {
  struct Case {
    QString password;
    bool yes;  // the answer to "Use it anyway?"
  };
  const Case cases[] = {
      {QString(), false},
      {QString(), true},
      {QStringLiteral("s3cret"), false},
      {QStringLiteral("password1"), true},
      {QStringLiteral("qwertyuiop"), false},  // long, but a keyboard row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.password) + (c.yes ? " / Yes" : " / No"));
    StorePassword(QStringLiteral("old password"));
    const QByteArray before = ConfigBytes();
    dialogs_.messages.clear();
    dialogs_.questions.clear();
    dialogs_.questionAnswers = {c.yes};
    TfrmSetpsw dialog;
    dialog.SetConfig(config_);
    dialog.show();
    Type(dialog.e1, c.password);
    Type(dialog.e2, c.password);
    dialog.Button1->click();

    EXPECT_EQ(dialogs_.questions,
              QStringList{QStringLiteral("A weak password lets anyone in. Use it anyway?")});
    if (c.yes) {
      EXPECT_EQ(StoredCode(), MakePasswordCode(Utf8(c.password)));
      EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("OK!")});
      EXPECT_FALSE(dialog.isVisible());
    } else {
      // No: nothing stored, no "OK!", and the user types another one where the weak one stands.
      EXPECT_EQ(ConfigBytes(), before);
      EXPECT_TRUE(dialogs_.messages.isEmpty());
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.e1->text(), c.password);
      EXPECT_EQ(dialog.focusWidget(), dialog.e1);
      EXPECT_EQ(dialog.e1->selectedText(), c.password);
    }
  }
}

TEST_F(PasswordDialogsTest, SetPasswordTakesAStrongPasswordWithoutAskingAndAMismatchAsksNothing) {
  const QString strong = QStringLiteral("Violet-Harbour-Ladder-1987");
  TfrmSetpsw dialog;
  dialog.SetConfig(config_);
  dialog.show();
  Type(dialog.e1, QStringLiteral("s3cret"));
  Type(dialog.e2, QStringLiteral("s3creT"));
  dialog.Button1->click();
  EXPECT_EQ(dialogs_.messages, QStringList{kMismatch});
  EXPECT_TRUE(dialogs_.questions.isEmpty()) << "the mismatch comes first, and alone";

  dialogs_.messages.clear();
  Type(dialog.e1, strong);
  Type(dialog.e2, strong);
  dialog.Button1->click();
  EXPECT_TRUE(dialogs_.questions.isEmpty());
  EXPECT_EQ(StoredCode(), MakePasswordCode(Utf8(strong)));
  EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("OK!")});
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PasswordDialogsTest, SetPasswordPutsTheCursorInTheFirstEntryAtEveryShow) {
  TfrmSetpsw dialog;
  dialog.SetConfig(config_);
  dialog.show();
  EXPECT_EQ(dialog.focusWidget(), dialog.e1);
  // The user moves to the confirmation, gets a mismatch, and leaves.
  Type(dialog.e1, QStringLiteral("first"));
  // The focus has to be moved by hand, since Type sends its keys to the edit without focusing it.
  dialog.e2->setFocus();
  Type(dialog.e2, QStringLiteral("other"));
  dialog.Button1->click();
  // If the focus were still in the first entry here, the check after the second showing would
  // prove nothing, hence the assertion.
  ASSERT_EQ(dialog.focusWidget(), dialog.e2);
  dialog.Button2->click();

  // The same object is shown again, so both the cursor and the old texts have to be reset by the
  // showing itself, not by construction.
  dialog.show();
  EXPECT_EQ(dialog.focusWidget(), dialog.e1);
  EXPECT_EQ(dialog.e1->text(), QString());
}

TEST_F(PasswordDialogsTest, SetPasswordWriteFailureShowsTheErrorAndKeepsTheDialogOpen) {
  const QString missingFolder = folder_.filePath(QStringLiteral("gone"));
  const QString configFile = missingFolder + QStringLiteral("/config.ini");
  config_ = {Utf8(configFile), false};

  TfrmSetpsw dialog;

  dialog.SetConfig(config_);
  dialog.show();
  dialogs_.questionAnswers = {true};
  Type(dialog.e1, QStringLiteral("s3cret"));
  Type(dialog.e2, QStringLiteral("s3cret"));
  dialog.Button1->click();

  EXPECT_EQ(dialogs_.errors, QStringList{QStringLiteral("Unable to write to ") + configFile + '.'});
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.e1->text(), QStringLiteral("s3cret"));
  EXPECT_FALSE(QDir(missingFolder).exists());

  // The user gives up: nothing is written, nothing else is shown.
  dialog.Button2->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(QDir(missingFolder).exists());
  EXPECT_EQ(dialogs_.errors.size(), 1);
}

TEST_F(PasswordDialogsTest, SetPasswordClosedWithoutOkWritesNothingAndShowsEmptyEditsNextTime) {
  struct Case {
    const char* name;
    std::function<void(TfrmSetpsw&)> typeAndLeave;
  };
  const Case cases[] = {
      {"mismatch, then Cancel",
       [](TfrmSetpsw& d) {
         Type(d.e1, QStringLiteral("secret"));
         Type(d.e2, QStringLiteral("SECRET"));
         d.Button1->click();
         d.Button2->click();
       }},
      {"typed, then Cancel",
       [](TfrmSetpsw& d) {
         Type(d.e1, QStringLiteral("secret"));
         Type(d.e2, QStringLiteral("secret"));
         d.Button2->click();
       }},
      {"typed, then closed by the system",
       [](TfrmSetpsw& d) {
         Type(d.e1, QStringLiteral("secret"));
         Type(d.e2, QStringLiteral("secret"));
         // Sends the dialog a close event, the same one that the window's own close button leads
         // to, without going through either push button.
         d.close();
       }},
  };
  StorePassword(QStringLiteral("old password"));
  const QByteArray before = ConfigBytes();
  // One dialog serves all the cases, so text left over from one case would show up in the next
  // showing.
  TfrmSetpsw dialog;
  dialog.SetConfig(config_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog.show();
    c.typeAndLeave(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ConfigBytes(), before);

    dialog.show();
    EXPECT_EQ(dialog.e1->text(), QString());
    EXPECT_EQ(dialog.e2->text(), QString());
    dialog.hide();
  }
  EXPECT_EQ(StoredCode(), MakePasswordCode("old password"));
}

// --- Password prompt -------------------------------------------------------------------------

TEST_F(PasswordDialogsTest, PromptAcceptsTheRightPasswordAndCloses) {
  const QString passwords[] = {
      QStringLiteral("s3cret"),
      QString(),  // the empty password has a code too
      QStringLiteral("pässwörd ü€"),
  };
  for (const QString& password : passwords) {
    SCOPED_TRACE(Utf8(password));
    StorePassword(password);
    // The previous round left this true, which would hide a refusal in this one.
    PasswordAccepted = false;
    TfrmPassword prompt;
    prompt.SetConfig(config_);
    RunModal(prompt, [&] {
      prompt.e->setText(password);
      // The line edit passes Return on to its dialog, which clicks the default button. This fails
      // if Button1 stops being the default.
      QTest::keyClick(prompt.e, Qt::Key_Return);  // the default button
    });
    // A terminate request may still be queued when the showing ends. Handling it here gives the
    // check that the program was not terminated its meaning.
    QCoreApplication::processEvents();

    EXPECT_TRUE(PasswordAccepted);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_TRUE(dialogs_.messages.isEmpty());
    EXPECT_EQ(WrongPasswordCount, 0);
    EXPECT_FALSE(TApplication::Instance().Terminated());
  }
}

TEST_F(PasswordDialogsTest, PromptRefusesAnythingButTheExactStoredCode) {
  const QString right = QStringLiteral("s3cret");
  const std::string code = MakePasswordCode(Utf8(right));
  std::string lowerCode = code;
  // std::tolower is defined only for values of unsigned char and EOF, so the character is
  // converted before the call.
  for (char& c : lowerCode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A code made of digits alone would be unchanged in lower case, and the prompt would then
  // rightly accept it in the second case.
  ASSERT_NE(lowerCode, code) << "pick a password whose code has letters";

  struct Case {
    const char* name;
    std::string stored;
    QString typed;
  };
  // The last case pairs an empty entry with an empty stored code. The entry still has the code
  // 4B2008FD98C1DD4, which differs from "", so a missing code does not let an empty password in.
  const Case cases[] = {
      {"another letter case", code, QStringLiteral("S3cret")},
      {"a stored code edited into lower case", lowerCode, right},
      {"an empty entry", code, QString()},
      {"no stored code", "", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePasswordCode(config_, c.stored);
    dialogs_.messages.clear();
    // Without this the count would reach 3 in the third of these four cases, and the third wrong
    // password ends the program.
    WrongPasswordCount = 0;
    TfrmPassword prompt;
    prompt.SetConfig(config_);
    prompt.show();
    Type(prompt.e, c.typed);
    prompt.Button1->click();
    QCoreApplication::processEvents();

    EXPECT_FALSE(PasswordAccepted);
    EXPECT_EQ(dialogs_.messages, QStringList{kWrong});
    EXPECT_EQ(prompt.e->text(), QString());
    EXPECT_EQ(WrongPasswordCount, 1);
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_FALSE(TApplication::Instance().Terminated());
  }
}

TEST_F(PasswordDialogsTest, PromptReadsTheStoredCodeAtEveryPress) {
  StorePassword(QStringLiteral("first"));
  TfrmPassword prompt;
  prompt.SetConfig(config_);
  prompt.show();
  // From here on "first" must be refused and "second" accepted, which rules out a code remembered
  // from SetConfig or from the showing.
  StorePassword(QStringLiteral("second"));  // changed while the prompt is open

  Type(prompt.e, QStringLiteral("first"));
  prompt.Button1->click();
  EXPECT_FALSE(PasswordAccepted);
  Type(prompt.e, QStringLiteral("second"));
  prompt.Button1->click();
  EXPECT_TRUE(PasswordAccepted);
  EXPECT_EQ(dialogs_.messages, QStringList{kWrong});
}

TEST_F(PasswordDialogsTest, PromptAcceptsTheRightPasswordAfterTwoWrongOnes) {
  StorePassword(QStringLiteral("s3cret"));
  TfrmPassword prompt;
  prompt.SetConfig(config_);
  RunModal(prompt, [&] {
    // The count goes to 1 and 2 on the wrong entries, one short of ending the program. The third
    // entry is accepted and neither raises the count nor resets it.
    for (const char* typed : {"wrong", "S3CRET", "s3cret"}) {
      Type(prompt.e, QString::fromLatin1(typed));
      prompt.Button1->click();
    }
  });
  QCoreApplication::processEvents();

  EXPECT_TRUE(PasswordAccepted);
  EXPECT_FALSE(prompt.isVisible());
  EXPECT_EQ(dialogs_.messages, (QStringList{kWrong, kWrong}));
  EXPECT_EQ(WrongPasswordCount, 2);
  EXPECT_FALSE(TApplication::Instance().Terminated());
}

// --- Both dialogs ----------------------------------------------------------------------------

TEST_F(PasswordDialogsTest, LongestPasswordThatCanBeSetIsAcceptedAtThePrompt) {
  const QString longest(PasswordMaxLength, QChar('x'));
  const QString typed =
      longest + QStringLiteral("yz");  // the characters past the limit are refused
  dialogs_.questionAnswers = {true};   // one letter repeated is weak: taken anyway

  TfrmSetpsw dialog;

  dialog.SetConfig(config_);
  dialog.show();
  Type(dialog.e1, typed);
  Type(dialog.e2, typed);
  EXPECT_EQ(dialog.e1->text(), longest);
  dialog.Button1->click();
  EXPECT_EQ(StoredCode(), MakePasswordCode(Utf8(longest)));

  TfrmPassword prompt;

  prompt.SetConfig(config_);
  prompt.show();
  Type(prompt.e, longest);
  EXPECT_EQ(prompt.e->text(), longest);
  prompt.Button1->click();
  EXPECT_TRUE(PasswordAccepted);
  EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("OK!")});
}

TEST_F(PasswordDialogsTest, EscapeDoesNothingInEitherDialog) {
  StorePassword(QStringLiteral("s3cret"));
  const QByteArray before = ConfigBytes();

  TfrmSetpsw dialog;

  dialog.SetConfig(config_);
  dialog.show();
  Type(dialog.e1, QStringLiteral("typed"));
  // QDialog by default rejects and hides on Escape. The key is sent both to the edit, which can
  // pass it up, and to the dialog itself, so both ways are covered.
  QTest::keyClick(dialog.e1, Qt::Key_Escape);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.e1->text(), QStringLiteral("typed"));

  TfrmPassword prompt;

  prompt.SetConfig(config_);
  prompt.show();
  Type(prompt.e, QStringLiteral("typed"));
  QTest::keyClick(prompt.e, Qt::Key_Escape);
  QTest::keyClick(&prompt, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompt.isVisible());
  EXPECT_EQ(prompt.e->text(), QStringLiteral("typed"));

  EXPECT_FALSE(TApplication::Instance().Terminated());
  EXPECT_TRUE(dialogs_.messages.isEmpty());
  EXPECT_EQ(ConfigBytes(), before);
}

TEST_F(PasswordDialogsTest, BothDialogsAreCentredOverTheMainWindow) {
  // Wholly on the offscreen platform's 800 x 600 screen, so that nothing pulls the dialogs
  // aside (the scale tests place them on a larger screen).
  Form1->setGeometry(120, 80, 547, 397);
  // Read after the move. Without frame margins, x runs from 120 to 666 and y from 80 to 476, so
  // the centre is (393, 278).
  const QPoint mainCentre = Form1->frameGeometry().center();

  TfrmSetpsw dialog;

  dialog.SetConfig(config_);
  dialog.show();
  TfrmPassword prompt;
  prompt.SetConfig(config_);
  prompt.show();
  // The casts give both pointers one type, without which the braced list could not be deduced.
  for (QWidget* shown : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&prompt)}) {
    SCOPED_TRACE(Utf8(shown->windowTitle()));
    const QPoint offset = shown->frameGeometry().center() - mainCentre;
    // QRect::center() works in whole pixels, so sizes of different parity cannot match exactly. An
    // offset of (1, 1) has length 2 and passes; (2, 1) has length 3 and fails.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
  }
}

// --- Ending the program: each of these leaves the application terminated ----------------

TEST_F(PasswordDialogsTest, PromptEndsTheProgramAfterTheThirdWrongPasswordsMessage) {
  StorePassword(QStringLiteral("s3cret"));
  // Each message runs its own modal loop; no terminate request may be taken up before the
  // user has seen the third message.
  QList<bool> terminatedDuringMessage;
  // Handling events inside the hook stands in for the message's own loop: a request queued too
  // early would be taken up here and recorded as true.
  dialogs_.onMessage = [&](const QString&) {
    QCoreApplication::processEvents();
    terminatedDuringMessage.append(TApplication::Instance().Terminated());
  };
  TfrmPassword prompt;
  prompt.SetConfig(config_);
  RunModal(prompt, [&] {
    for (int i = 0; i < 3; ++i) {
      Type(prompt.e, QStringLiteral("wrong"));
      prompt.Button1->click();
    }
  });
  QCoreApplication::processEvents();

  EXPECT_EQ(dialogs_.messages, (QStringList{kWrong, kWrong, kWrong}));
  EXPECT_EQ(terminatedDuringMessage, (QList<bool>{false, false, false}));
  EXPECT_EQ(WrongPasswordCount, 3);
  EXPECT_FALSE(PasswordAccepted);
  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(prompt.isVisible());
}

TEST_F(PasswordDialogsTest, PromptExitEndsTheProgramWithoutAMessage) {
  StorePassword(QStringLiteral("s3cret"));
  TfrmPassword prompt;
  prompt.SetConfig(config_);
  RunModal(prompt, [&] {
    // Even the right password counts for nothing until Button1 is pressed, so PasswordAccepted
    // must still be false after the exit.
    Type(prompt.e, QStringLiteral("s3cret"));  // typed but never confirmed
    prompt.Button2->click();
  });
  QCoreApplication::processEvents();

  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(PasswordAccepted);
  EXPECT_FALSE(prompt.isVisible());
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

TEST_F(PasswordDialogsTest, PromptClosedWithoutTheRightPasswordEndsTheProgram) {
  StorePassword(QStringLiteral("s3cret"));
  TfrmPassword prompt;
  prompt.SetConfig(config_);
  RunModal(prompt, [&] { prompt.close(); });
  QCoreApplication::processEvents();

  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(PasswordAccepted);
  EXPECT_FALSE(prompt.isVisible());
}

// --- Made on first show ----------------------------------------------------------------------

// What a user meets in a dialog: each component's kind, place, text and font, and the order Tab
// takes through them.
QStringList Described(QDialog& dialog) {
  QStringList lines;
  for (QWidget* widget : dialog.findChildren<QWidget*>()) {
    QString text;
    if (const auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    if (const auto* edit = qobject_cast<QLineEdit*>(widget))
      text = QString::number(edit->maxLength()) + u' ' + QString::number(edit->echoMode());
    const QRect place = widget->geometry();
    lines.append(QStringLiteral("%1 %2,%3 %4x%5 %6 %7 %8")
                     .arg(QString::fromLatin1(widget->metaObject()->className()))
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .arg(text, widget->font().toString(), widget->accessibleName()));
  }
  QString tabs = QStringLiteral("tab order:");
  QWidget* next = dialog.nextInFocusChain();
  for (int i = 0; next != &dialog && i < 50; ++i, next = next->nextInFocusChain()) {
    if (next->focusPolicy() & Qt::TabFocus)
      tabs += u' ' + QString::fromLatin1(next->metaObject()->className());
  }
  lines.append(tabs);
  return lines;
}

// The program makes the components of the password window the gate does not show only when it
// is first shown: shown, each is the window made at once.
template <class Dialog>
void ExpectMadeOnFirstShowAsAtOnce(const char* name) {
  SCOPED_TRACE(name);
  Dialog now;
  Dialog later(PasswordWindow::Build::OnFirstShow);
  EXPECT_TRUE(later.template findChildren<QWidget*>().isEmpty())
      << "nothing made before it is shown";
  EXPECT_EQ(later.size(), now.size());
  EXPECT_EQ(later.windowTitle(), now.windowTitle());
  now.show();
  later.show();
  EXPECT_EQ(Described(later), Described(now));
  const auto focused = [](QDialog& dialog) {
    return dialog.findChildren<QWidget*>().indexOf(dialog.focusWidget());
  };
  EXPECT_EQ(focused(later), focused(now)) << "the same component takes the keys";
}

TEST_F(PasswordDialogsTest, MadeOnFirstShowEachIsTheDialogMadeAtOnce) {
  ExpectMadeOnFirstShowAsAtOnce<TfrmSetpsw>("set-password dialog");
  ExpectMadeOnFirstShowAsAtOnce<TfrmPassword>("password prompt");
}

// The prompt asked again after a lock, never shown before, makes its entry before emptying it.
TEST_F(PasswordDialogsTest, APromptMadeOnFirstShowAsksAgainAndLetsTheUserIn) {
  StorePassword(QStringLiteral("s3cret"));
  TfrmPassword prompt(PasswordWindow::Build::OnFirstShow);
  prompt.SetConfig(config_);
  QTimer::singleShot(0, &prompt, [&prompt] {
    ASSERT_NE(prompt.e, nullptr);
    Type(prompt.e, QStringLiteral("s3cret"));
    prompt.Button1->click();
  });
  EXPECT_TRUE(prompt.AskAgain());
  EXPECT_FALSE(prompt.isVisible());
}

// A screen reader names each password edit and reads its label with it.
TEST_F(PasswordDialogsTest, PasswordEditsHaveAccessibleNamesAndLabelsAsBuddies) {
  // Neither dialog is shown or given a configuration here, so the names and buddies must already
  // be in place after construction.
  TfrmSetpsw dialog;
  TfrmPassword prompt;
  struct Case {
    QLineEdit* edit;
    QLabel* label;
    QString name;
  };
  const Case cases[] = {
      {dialog.e1, dialog.Label2, QStringLiteral("Password")},
      {dialog.e2, dialog.Label3, QStringLiteral("Confirm")},
      {prompt.e, prompt.Label1, QStringLiteral("Password")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(c.label->buddy(), c.edit);
    // Qt owns the returned interface, so it must not be deleted here. It can be null, which is why
    // the next line asserts before it is used.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty());
  }
}

}  // namespace
}  // namespace quillmere
