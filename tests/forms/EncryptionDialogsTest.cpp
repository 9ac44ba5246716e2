// The encryption dialogs driven through their widgets: a new passphrase with its strength and
// refusals, the passphrase asked to open the key (with the recovery key in its place), the
// recovery key shown once, and Encrypt Folder's question. The keys are real key files in a
// temporary folder, checked against a real configuration file.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <string>

#include "EncryptionKeys.h"
#include "EncryptionPrompts.h"
#include "PassphraseDialogs.h"
#include "PasswordCode.h"
#include "RecordingDialogs.h"
#include "RecoveryKeyDialog.h"

namespace quillmere {
namespace {

const std::string kStartUpPassword = "Open-Sesame-4711";
const std::string kStrong = "plum orbit cactus velvet drizzle";

std::string TextOf(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

void Type(QLineEdit* field, const std::string& text) {
  field->clear();
  QTest::keyClicks(field, QString::fromStdString(text));
}

class EncryptionDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    config_ = folder_.filePath("config.ini").toStdString();
    WritePasswordCode(config_, MakePasswordCode(kStartUpPassword));
  }

  EncryptionKeys Keys() const {
    return EncryptionKeys(KeyFileLocation::InFolder(folder_.filePath("keys").toStdString()),
                          config_, CheapestPassphraseCost());
  }
  QByteArray KeyFileBytes() const {
    QFile file(QString::fromStdString(
        KeyFileLocation::InFolder(folder_.filePath("keys").toStdString()).main));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir folder_;
  std::string config_;
  RecordingDialogs dialogs_;
};

TEST_F(EncryptionDialogsTest,
       ANewPassphraseIsTakenOnlyTwiceAlikeNotTheStartUpPasswordAndWeakOnlyIfConfirmed) {
  struct Case {
    const char* name;
    std::string first, confirm;
    std::deque<bool> answers;  // to "use a weak one anyway?"
    bool accepted;
    QString problem;  // the start of what the dialog says, when it refuses
    int questions;
  };
  const Case cases[] = {
      {"the two differ", kStrong, kStrong + "s", {}, false, "The two passphrases differ", 0},
      {"letter case only",
       kStrong,
       "Plum orbit cactus velvet drizzle",
       {},
       false,
       "The two passphrases differ",
       0},
      {"nothing typed", "", "", {}, false, "Type a passphrase.", 0},
      {"the start-up password",
       kStartUpPassword,
       kStartUpPassword,
       {true},
       false,
       "This is the password that opens Quillmere",
       0},
      {"weak, not confirmed", "abc123", "abc123", {false}, false, "Choose a longer passphrase", 1},
      {"weak, confirmed", "abc123", "abc123", {true}, true, {}, 1},
      {"strong", kStrong, kStrong, {}, true, {}, 0},
  };
  const EncryptionKeys keys = Keys();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.questions.clear();
    dialogs_.questionAnswers = c.answers;
    TNewPassphraseDialog dialog(
        nullptr, TNewPassphraseDialog::Kind::Set,
        [&keys](const SecretBytes& p) { return keys.MatchesStartUpPassword(p); });
    dialog.show();
    EXPECT_FALSE(dialog.OldEdit->isVisible()) << "nothing old to ask for a first passphrase";
    Type(dialog.NewEdit, c.first);
    Type(dialog.ConfirmEdit, c.confirm);
    dialog.OkButton->click();

    EXPECT_EQ(dialogs_.questions.size(), c.questions);
    if (c.accepted) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(TextOf(dialog.TakeNew()), c.first);
      EXPECT_TRUE(dialog.NewEdit->text().isEmpty()) << "no secret left in a closed dialog";
      EXPECT_TRUE(dialog.ConfirmEdit->text().isEmpty());
    } else {
      EXPECT_TRUE(dialog.isVisible()) << "open for another try";
      EXPECT_TRUE(dialog.Problem->isVisible());
      EXPECT_TRUE(dialog.Problem->text().startsWith(c.problem))
          << dialog.Problem->text().toStdString();
      EXPECT_TRUE(dialog.ConfirmEdit->text().isEmpty()) << "typed again";
      EXPECT_EQ(dialog.NewEdit->text().toStdString(), c.first) << "kept to be corrected";
      EXPECT_TRUE(dialog.TakeNew().empty());
    }
  }
  EXPECT_TRUE(KeyFileBytes().isEmpty()) << "the dialog itself writes no key";
}

TEST_F(EncryptionDialogsTest, TheStrengthFollowsTheNewPassphraseAsItIsTyped) {
  TNewPassphraseDialog dialog(nullptr, TNewPassphraseDialog::Kind::Set, {});
  dialog.show();
  EXPECT_EQ(dialog.StrengthBar->value(), 0);
  EXPECT_TRUE(dialog.StrengthText->text().isEmpty());
  Type(dialog.NewEdit, "abc");
  EXPECT_EQ(dialog.StrengthBar->value(), 0);
  EXPECT_EQ(dialog.StrengthText->text(), "Very weak");
  Type(dialog.NewEdit, kStrong);
  EXPECT_GE(dialog.StrengthBar->value(), 3);
  EXPECT_TRUE(dialog.StrengthText->text() == "Strong" ||
              dialog.StrengthText->text() == "Very strong")
      << dialog.StrengthText->text().toStdString();
  EXPECT_EQ(dialog.StrengthBar->accessibleDescription(), dialog.StrengthText->text())
      << "a screen reader hears the same judgement";
  dialog.NewEdit->clear();
  EXPECT_EQ(dialog.StrengthBar->value(), 0);
  EXPECT_TRUE(dialog.StrengthText->text().isEmpty());
}

TEST_F(EncryptionDialogsTest, AChangeTakesTheOldPassphraseAndTheNewOneAndLeavesNoTextBehind) {
  TNewPassphraseDialog dialog(nullptr, TNewPassphraseDialog::Kind::Change, {});
  dialog.show();
  ASSERT_TRUE(dialog.OldEdit->isVisible());
  Type(dialog.OldEdit, "the old one");
  Type(dialog.NewEdit, kStrong);
  Type(dialog.ConfirmEdit, kStrong);
  dialog.OkButton->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(TextOf(dialog.TakeOld()), "the old one");
  EXPECT_EQ(TextOf(dialog.TakeNew()), kStrong);
  for (const QLineEdit* field : {dialog.OldEdit, dialog.NewEdit, dialog.ConfirmEdit})
    EXPECT_TRUE(field->text().isEmpty());

  // Closed any other way (Cancel, or a lock hiding it), it gives nothing and keeps nothing.
  TNewPassphraseDialog cancelled(nullptr, TNewPassphraseDialog::Kind::Change, {});
  cancelled.show();
  Type(cancelled.OldEdit, "the old one");
  Type(cancelled.NewEdit, kStrong);
  cancelled.hide();
  EXPECT_TRUE(cancelled.OldEdit->text().isEmpty());
  EXPECT_TRUE(cancelled.NewEdit->text().isEmpty());
  EXPECT_TRUE(cancelled.TakeNew().empty());
}

TEST_F(EncryptionDialogsTest,
       TheAskedPassphraseOpensTheKeyAWrongOneSaysSoAndTheRecoveryKeyStandsIn) {
  EncryptionKeys keys = Keys();
  Result<FirstKeys> made = keys.SetFirstPassphrase(SecretBytes::From(kStrong));
  ASSERT_TRUE(made) << made.reason();
  const std::string recoveryKey = TextOf(made->recoveryKeyText);
  const QByteArray keyFile = KeyFileBytes();

  int attempts = 0;
  SecretBytes opened;
  TAskPassphraseDialog dialog(nullptr, "Type it to show /home/ann/Private.",
                              [&](const SecretBytes& secret, bool recovery) -> QString {
                                ++attempts;
                                Result<SecretBytes> master =
                                    recovery ? keys.UnlockWithRecoveryKey(secret)
                                             : keys.Unlock(secret);
                                if (!master) return QString::fromStdString(master.reason());
                                opened = std::move(master).value();
                                return {};
                              });
  dialog.show();
  EXPECT_EQ(dialog.Why->text(), "Type it to show /home/ann/Private.");
  EXPECT_EQ(dialog.FieldLabel->text(), "&Passphrase:");

  dialog.OkButton->click();
  EXPECT_EQ(attempts, 0) << "nothing typed, nothing tried";
  EXPECT_EQ(dialog.Problem->text(), "Type the passphrase.");

  Type(dialog.Edit, "plum orbit cactus velvet drizzel");
  dialog.OkButton->click();
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(dialog.isVisible()) << "a wrong passphrase leaves the dialog open";
  EXPECT_FALSE(dialog.Problem->text().isEmpty());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(KeyFileBytes(), keyFile) << "a wrong passphrase changes nothing";

  dialog.SwitchButton->click();
  EXPECT_EQ(dialog.FieldLabel->text(), "&Recovery key:");
  EXPECT_EQ(dialog.SwitchButton->text(), "Use the passphrase instead");
  EXPECT_TRUE(dialog.Edit->text().isEmpty());
  EXPECT_FALSE(dialog.Problem->isVisible()) << "the old complaint went with the field";
  Type(dialog.Edit, recoveryKey);
  dialog.OkButton->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.UsingRecoveryKey());
  EXPECT_TRUE(opened == made->master);
  EXPECT_TRUE(dialog.Edit->text().isEmpty());
}

TEST_F(EncryptionDialogsTest, TheRecoveryKeyIsShownSelectableAndCopiedAndGoneOnceClosed) {
  const std::string key = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789";
  TRecoveryKeyDialog dialog(nullptr, SecretBytes::From(key));
  dialog.show();
  EXPECT_EQ(dialog.KeyText->text().toStdString(), key);
  const QFontMetrics metrics(dialog.KeyText->font());
  EXPECT_EQ(metrics.horizontalAdvance('1'), metrics.horizontalAdvance('W'))
      << "the groups line up in a fixed-width font";
  EXPECT_TRUE(dialog.KeyText->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(dialog.Reminder->text().contains("somewhere other than this computer"));
  EXPECT_TRUE(dialog.HoldsKey());

  dialog.CopyButton->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), key);

  dialog.CloseButton->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.KeyText->text().isEmpty());
  EXPECT_FALSE(dialog.HoldsKey()) << "wiped when the dialog goes";
  QGuiApplication::clipboard()->clear();
}

TEST_F(EncryptionDialogsTest, EncryptFolderSaysWhatHappensHowMuchAndWhatStaysOnTheDisk) {
  const EncryptionPlan plan{"kernel", 3 * 1024 * 1024, 12, 1ULL << 30};
  TEncryptFolderDialog dialog(nullptr, "/home/ann/Private", plan);
  const QString text = dialog.Text->text();
  EXPECT_TRUE(text.contains("encrypt /home/ann/Private with the kernel's own encryption"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("12 files and folders (3.00 MiB)")) << text.toStdString();
  EXPECT_TRUE(text.contains("SSD"));
  EXPECT_TRUE(text.contains("while it is still empty"));
  EXPECT_TRUE(dialog.CancelButton->isDefault()) << "Enter alone copies nothing";

  const TEncryptFolderDialog other(nullptr, "/home/ann/One", {"gocryptfs", 512, 1, 1ULL << 30});
  EXPECT_TRUE(other.Text->text().contains("with gocryptfs"));
  EXPECT_TRUE(other.Text->text().contains("1 files and folders (512 bytes)") ||
              other.Text->text().contains("(512 bytes)"))
      << other.Text->text().toStdString();
}

}  // namespace
}  // namespace quillmere
