// The lock's own steps, apart from any main window: when a lock happens, what it closes, when
// the password is asked again and what each answer leads to. The real password prompt over a
// real configuration file.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "ConfigLocation.h"
#include "PasswordCode.h"
#include "RecordingDialogs.h"
#include "WindowLock.h"
#include "password.h"

namespace quillmere {
namespace {

const char* const kPassword = "s3cret";

class LockStepsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    const QString path = folder_.filePath("config.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[IniParas]\nmcode=" + QByteArray::fromStdString(MakePasswordCode(kPassword)) +
               "\n");
    file.close();
    PasswordAccepted = false;
    WrongPasswordCount = 0;
    TApplication::Instance().CreateForm(frmPassword);
    frmPassword->SetConfig({path.toStdString(), false});
  }

  void TearDown() override { TApplication::Instance().DestroyForms(); }

  // Steps that record themselves.
  WindowLock::Steps Recording() {
    return {.passwordIsSet = [this] { return passwordIsSet_; },
            .working = [this] { return working_; },
            .emptyWindow = [this] { steps_.push_back("empty"); },
            .fillWindow = [this] { steps_.push_back("fill"); }};
  }

  // Types `answers` into the prompt, one each time it is open and empty; Exit after the last.
  // Notes in askedWhileWorking_ a prompt shown while the steps say the window still works.
  void AnswerPrompt(std::vector<QString> answers, bool exitAfter = false) {
    auto* poll = new QTimer(frmPassword);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answers, exitAfter]() mutable {
      if (!frmPassword->isVisible() || !frmPassword->e->text().isEmpty()) return;
      if (working_) askedWhileWorking_ = true;
      if (answers.empty()) {
        poll->stop();
        if (exitAfter) frmPassword->Button2->click();
        return;
      }
      frmPassword->e->setText(answers.front());
      answers.erase(answers.begin());
      frmPassword->Button1->click();
    });
    poll->start();
  }

  QTemporaryDir folder_;
  RecordingDialogs dialogs_;  // the wrong-password message
  bool passwordIsSet_ = true;
  bool working_ = false;
  bool askedWhileWorking_ = false;
  std::vector<std::string> steps_;
};

// Only a user who is in, with a password to ask for, is locked out.
TEST_F(LockStepsTest, LocksOnlyTheUserInWithAPassword) {
  struct Case {
    const char* name;
    bool in;
    bool password;
    bool locks;
  } cases[] = {
      {"in, password set", true, true, true},
      {"in, no password", true, false, false},
      {"not in yet", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps_.clear();
    passwordIsSet_ = c.password;
    WindowLock lock(Recording());
    if (c.in) lock.Unlock();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    lock.StopOnLock(stop);
    const std::uint64_t before = lock.Count();
    lock.Lock();
    EXPECT_EQ(lock.Unlocked(), c.in && !c.locks);
    EXPECT_EQ(lock.Count(), before + (c.locks ? 1 : 0));
    EXPECT_EQ(*stop, c.locks);
    EXPECT_EQ(!steps_.empty() && steps_.back() == "empty", c.locks);
    if (c.in) {
      EXPECT_EQ(lock.LockedSince(before), c.locks);
    }
  }
}

// A lock ends the modal loop of a box open over the window as cancelled; a window that is not
// modal (the help window) stays open.
TEST_F(LockStepsTest, ClosesTheModalBoxesOnly) {
  WindowLock lock(Recording());
  lock.Unlock();
  QDialog modeless;
  modeless.show();
  QDialog box;
  QTimer::singleShot(0, [&] { lock.Lock(); });
  AnswerPrompt({kPassword});
  EXPECT_EQ(box.exec(), QDialog::Rejected);
  EXPECT_FALSE(box.isVisible());
  EXPECT_TRUE(modeless.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.Unlocked(); }, 10000));
}

// The password is asked only once the window's work has ended; the right one lets the user in
// again, at the same lock count.
TEST_F(LockStepsTest, AsksAgainOnceTheWorkHasEnded) {
  WindowLock lock(Recording());
  lock.Unlock();
  working_ = true;
  lock.Lock();
  AnswerPrompt({kPassword});
  QTest::qWait(100);
  working_ = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.Unlocked(); }, 10000));
  EXPECT_FALSE(askedWhileWorking_) << "asked while the window's work still ran";
  EXPECT_EQ(steps_, (std::vector<std::string>{"fill", "empty", "fill"}));
  EXPECT_FALSE(lock.LockedSince(lock.Count()));
  EXPECT_TRUE(lock.LockedSince(0)) << "a command started before the lock must not go on";
  EXPECT_FALSE(TApplication::Instance().TerminateRequested());
}

// Nobody gets in after a lock without the password: three wrong tries or Exit end the program.
TEST_F(LockStepsTest, WrongTriesOrExitEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<QString> answers;
    bool exit;
  } cases[] = {
      {"three wrong tries", {"wrong", "wrong", "wrong"}, false},
      {"a wrong try, then Exit", {"wrong"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TApplication::Instance().ClearTermination();
    steps_.clear();
    dialogs_.messages.clear();
    WindowLock lock(Recording());
    lock.Unlock();
    lock.Lock();
    AnswerPrompt(c.answers, c.exit);
    ASSERT_TRUE(QTest::qWaitFor([] { return TApplication::Instance().Terminated(); }, 10000));
    EXPECT_FALSE(lock.Unlocked());
    EXPECT_EQ(steps_, (std::vector<std::string>{"fill", "empty"}));
    EXPECT_EQ(dialogs_.messages.size(), static_cast<qsizetype>(c.answers.size()));
  }
}

}  // namespace
}  // namespace quillmere
