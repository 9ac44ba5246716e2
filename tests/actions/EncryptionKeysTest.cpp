// The user's encryption keys as the window and the tool use them, on real files: a real key file
// and recovery copy in a temporary tree, a real config.ini holding the start-up password's code.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "EncryptionKeys.h"
#include "PasswordCode.h"
#include "RecoveryKeyText.h"
#include "ScopedEnv.h"
#include "TestFiles.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::ReadFile;
using test::TempTree;
using test::WriteFile;

SecretBytes Secret(const std::string& text) {
  return SecretBytes::From(text);
}

std::string Text(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

// The recovery key as someone might type it back: lower case, groups split by spaces.
SecretBytes Retyped(const SecretBytes& recoveryText) {
  std::string text = Text(recoveryText);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  });
  return Secret(text);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PassphraseStrengthTest, ScoresByHowManyGuessesItTakes) {
  struct Case {
    const char* passphrase;
    int lowest, highest;
    bool weak;
  };
  const Case cases[] = {
      {"", 0, 0, true},
      {"password", 0, 0, true},
      {"letmein now", 1, 1, true},
      {"Tr0ub4dour&3", 3, 3, false},
      {"correct horse battery staple", 3, 4, false},
      {"q7#Vm2!xR9p$Lw4&Tz8k", 4, 4, false},
  };
  const char* const words[] = {"very weak", "weak", "fair", "strong", "very strong"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passphrase);
    const PassphraseStrength strength = EstimateStrength(Secret(c.passphrase));
    EXPECT_GE(strength.score, c.lowest);
    EXPECT_LE(strength.score, c.highest);
    EXPECT_EQ(strength.weak, c.weak);
    EXPECT_EQ(strength.words, words[std::clamp(strength.score, 0, 4)]);
  }
}

// Keys in a data folder, the recovery copy and config.ini in a configuration folder, and the
// cheapest cost so that every derivation is quick.
class EncryptionKeysTest : public ::testing::Test {
 protected:
  EncryptionKeysTest()
      : location_(KeyFileLocation::InFolders((tree_ / "data" / "quillmere").string(),
                                             (tree_ / "config" / "quillmere").string())),
        configPath_((tree_ / "config" / "quillmere" / "config.ini").string()),
        keys_(location_, configPath_, CheapestPassphraseCost()) {}

  // Sets the first passphrase; the master key and the recovery key's text.
  void SetUpKeys(const std::string& passphrase = "a long first passphrase") {
    Result<FirstKeys> first = keys_.SetFirstPassphrase(Secret(passphrase));
    ASSERT_TRUE(first) << first.reason();
    master_ = std::move(first->master);
    recoveryText_ = std::move(first->recoveryKeyText);
  }

  // Every key file's bytes, missing ones as "(missing)".
  std::string Files() const {
    std::string all;
    for (const std::string* path : {&location_.main, &location_.backup, &location_.recoveryCopy})
      all += fs::exists(*path) ? ReadFile(*path) + "|" : "(missing)|";
    return all;
  }

  void ExpectUnlocksTo(const std::string& passphrase, const SecretBytes& master) const {
    Result<SecretBytes> unlocked = keys_.Unlock(Secret(passphrase));
    ASSERT_TRUE(unlocked) << unlocked.reason();
    EXPECT_TRUE(*unlocked == master);
  }

  void ExpectRecoversTo(const SecretBytes& recoveryText, const SecretBytes& master) const {
    Result<SecretBytes> recovered = keys_.UnlockWithRecoveryKey(Retyped(recoveryText));
    ASSERT_TRUE(recovered) << recovered.reason();
    EXPECT_TRUE(*recovered == master);
  }

  void LoseBothKeyFiles() {
    fs::remove(location_.main);
    fs::remove(location_.backup);
  }

  TempTree tree_;
  KeyFileLocation location_;
  std::string configPath_;
  EncryptionKeys keys_;
  SecretBytes master_;
  SecretBytes recoveryText_;
};

TEST_F(EncryptionKeysTest, TheFirstPassphraseMakesKeysForTheUserAloneThatBothSecretsOpen) {
  EXPECT_FALSE(keys_.HasPassphrase());
  SetUpKeys();
  EXPECT_TRUE(keys_.HasPassphrase());
  EXPECT_EQ(master_.size(), kMasterKeyBytes);
  EXPECT_EQ(recoveryText_.size(), 14u * 4 + 13);  // 14 groups of 4 joined by '-'
  for (const std::string* path : {&location_.main, &location_.backup, &location_.recoveryCopy}) {
    SCOPED_TRACE(*path);
    EXPECT_EQ(ModeOf(*path), 0600u);
    EXPECT_EQ(ModeOf(fs::path(*path).parent_path()), 0700u);
  }
  EXPECT_NE(fs::path(location_.main).parent_path(), fs::path(location_.recoveryCopy).parent_path());
  ExpectUnlocksTo("a long first passphrase", master_);
  ExpectRecoversTo(recoveryText_, master_);

  // A second first passphrase would make a second master key: refused, nothing rewritten.
  const std::string before = Files();
  Result<FirstKeys> again = keys_.SetFirstPassphrase(Secret("another passphrase"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(Contains(again.reason(), "change it instead")) << again.reason();
  EXPECT_EQ(Files(), before);
}

TEST_F(EncryptionKeysTest, APassphraseThatIsTheStartUpPasswordIsRefusedWithTheReason) {
  WritePasswordCode(ConfigLocation{configPath_, true}, MakePasswordCode("letmein now"));
  EXPECT_TRUE(keys_.MatchesStartUpPassword(Secret("letmein now")));
  EXPECT_FALSE(keys_.MatchesStartUpPassword(Secret("letmein now!")));

  Result<FirstKeys> refused = keys_.SetFirstPassphrase(Secret("letmein now"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Contains(refused.reason(), "same as the start-up password")) << refused.reason();
  EXPECT_TRUE(Contains(refused.reason(), "far faster")) << refused.reason();
  EXPECT_TRUE(Contains(refused.reason(), "choose a different one")) << refused.reason();
  EXPECT_FALSE(Contains(refused.reason(), "letmein"));
  EXPECT_FALSE(keys_.HasPassphrase());
  EXPECT_FALSE(fs::exists(location_.recoveryCopy));

  // A change to it is refused the same way and leaves the old passphrase in place.
  SetUpKeys("something else entirely");
  const std::string before = Files();
  Outcome changed = keys_.ChangePassphrase(master_, Secret("letmein now"));
  ASSERT_FALSE(changed);
  EXPECT_TRUE(Contains(changed.reason(), "same as the start-up password"));
  EXPECT_EQ(Files(), before);
  ExpectUnlocksTo("something else entirely", master_);
}

TEST_F(EncryptionKeysTest, TheStartUpPasswordCheckWithoutAStoredCodeOrAReadableFile) {
  // No config.ini, or one without a code: nothing to match.
  EXPECT_FALSE(keys_.MatchesStartUpPassword(Secret("anything")));
  WriteFile(configPath_, "[Other]\nkey=1\n", 0600);
  EXPECT_FALSE(keys_.MatchesStartUpPassword(Secret("anything")));

  // A config.ini that is there but cannot be read must not let its password through unchecked.
  fs::remove(configPath_);
  fs::create_directories(configPath_);
  Result<FirstKeys> refused = keys_.SetFirstPassphrase(Secret("anything at all"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Contains(refused.reason(), "cannot be checked against the start-up password"))
      << refused.reason();
  EXPECT_FALSE(keys_.HasPassphrase());
  EXPECT_FALSE(keys_.MatchesStartUpPassword(Secret("anything at all")));

  EXPECT_FALSE(keys_.SetFirstPassphrase(Secret("")));
}

TEST_F(EncryptionKeysTest, AWrongSecretSaysSoAndChangesNoByte) {
  SetUpKeys();
  const std::string before = Files();
  Result<SecretBytes> wrong = keys_.Unlock(Secret("a long first passphrasE"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.reason(), "the passphrase is wrong");

  // A well-formed recovery key of another key file, and one with a typing error.
  EncryptionKeys elsewhere(KeyFileLocation::InFolder((tree_ / "other").string()), configPath_,
                           CheapestPassphraseCost());
  Result<FirstKeys> other = elsewhere.SetFirstPassphrase(Secret("other passphrase"));
  ASSERT_TRUE(other) << other.reason();
  Result<SecretBytes> notOurs = keys_.UnlockWithRecoveryKey(other->recoveryKeyText);
  ASSERT_FALSE(notOurs);
  EXPECT_TRUE(Contains(notOurs.reason(), "the recovery key is wrong")) << notOurs.reason();
  std::string typo = Text(recoveryText_);
  typo[5] = typo[5] == 'A' ? 'B' : 'A';
  Result<SecretBytes> mistyped = keys_.UnlockWithRecoveryKey(Secret(typo));
  ASSERT_FALSE(mistyped);
  EXPECT_FALSE(Contains(mistyped.reason(), typo.substr(0, 4)));

  EXPECT_EQ(Files(), before);
  ExpectUnlocksTo("a long first passphrase", master_);
}

TEST_F(EncryptionKeysTest, TheBackupServesForADamagedKeyFile) {
  SetUpKeys();
  std::string damaged = ReadFile(location_.main);
  damaged[100] ^= 0x01;
  WriteFile(location_.main, damaged, 0600);
  ExpectUnlocksTo("a long first passphrase", master_);
  ExpectRecoversTo(recoveryText_, master_);
  EXPECT_EQ(ReadFile(location_.main), damaged);
}

TEST_F(EncryptionKeysTest, APassphraseChangeOpensTheSameMasterKeyUnderTheNewOneOnly) {
  SetUpKeys();
  ASSERT_TRUE(keys_.ChangePassphrase(master_, Secret("the second passphrase")));
  Result<SecretBytes> old = keys_.Unlock(Secret("a long first passphrase"));
  ASSERT_FALSE(old);
  EXPECT_EQ(old.reason(), "the passphrase is wrong");
  ExpectUnlocksTo("the second passphrase", master_);
  ExpectRecoversTo(recoveryText_, master_);
}

// The key file and its backup lost together (deleted, or both damaged): the recovery copy in
// the configuration folder still gives the master key, and a new passphrase writes a new key
// file that the same recovery key opens.
TEST_F(EncryptionKeysTest, LostKeyFilesComeBackThroughTheRecoveryKey) {
  struct Loss {
    const char* name;
    bool damage;          // else deleted
    const char* refusal;  // what a first passphrase is told
  };
  for (const Loss loss : {Loss{"deleted", false, "unlock with the recovery key"},
                          Loss{"damaged", true, "change it instead"}}) {
    SCOPED_TRACE(loss.name);
    TempTree tree;
    location_ = KeyFileLocation::InFolders((tree / "data").string(), (tree / "config").string());
    keys_ = EncryptionKeys(location_, configPath_, CheapestPassphraseCost());
    SetUpKeys();
    std::string damaged;
    if (loss.damage) {
      damaged = ReadFile(location_.main);
      damaged.resize(50);
      WriteFile(location_.main, damaged, 0600);
      WriteFile(location_.backup, damaged, 0600);
    } else {
      LoseBothKeyFiles();
    }

    EXPECT_TRUE(keys_.HasPassphrase());
    Result<SecretBytes> byPassphrase = keys_.Unlock(Secret("a long first passphrase"));
    ASSERT_FALSE(byPassphrase);
    EXPECT_TRUE(Contains(byPassphrase.reason(), "Unlock with the recovery key"))
        << byPassphrase.reason();
    // Starting afresh would put a second master key beside the folders of the first.
    Result<FirstKeys> fresh = keys_.SetFirstPassphrase(Secret("a new start"));
    ASSERT_FALSE(fresh);
    EXPECT_TRUE(Contains(fresh.reason(), loss.refusal)) << fresh.reason();
    EXPECT_FALSE(fs::exists(location_.main) && ReadFile(location_.main) != damaged);

    Result<SecretBytes> recovered = keys_.UnlockWithRecoveryKey(Retyped(recoveryText_));
    ASSERT_TRUE(recovered) << recovered.reason();
    EXPECT_TRUE(*recovered == master_);
    const std::string copyBefore = ReadFile(location_.recoveryCopy);

    Outcome changed = keys_.ChangePassphrase(*recovered, Secret("a passphrase after the loss"));
    ASSERT_TRUE(changed) << changed.reason();
    EXPECT_EQ(ModeOf(location_.main), 0600u);
    EXPECT_EQ(ReadFile(location_.main), ReadFile(location_.backup));
    EXPECT_EQ(ReadFile(location_.recoveryCopy), copyBefore);
    if (loss.damage) {
      EXPECT_EQ(ReadFile(location_.main + ".damaged"), damaged);
      EXPECT_EQ(ReadFile(location_.backup + ".damaged"), damaged);
    }
    ExpectUnlocksTo("a passphrase after the loss", master_);
    EXPECT_FALSE(keys_.Unlock(Secret("a long first passphrase")));
    // The recovery key written down at the start opens the new key file too.
    Result<SecretBytes> again = UnlockWithRecoveryKey(
        KeyFileLocation::InFolder(fs::path(location_.main).parent_path().string()),
        *ParseRecoveryKey(Text(recoveryText_)));
    ASSERT_TRUE(again) << again.reason();
    EXPECT_TRUE(*again == master_);
  }
}

TEST_F(EncryptionKeysTest, ANewRecoveryKeyLeavesTheOldOneOpeningNothing) {
  SetUpKeys();
  Result<SecretBytes> fresh = keys_.NewRecoveryKey(master_);
  ASSERT_TRUE(fresh) << fresh.reason();
  EXPECT_FALSE(*fresh == recoveryText_);
  EXPECT_TRUE(
      keys_.UnlockWithRecoveryKey(recoveryText_).reason().find("the recovery key is wrong") == 0);
  ExpectRecoversTo(*fresh, master_);
  ExpectUnlocksTo("a long first passphrase", master_);

  // Nor through the copy, once the key files are gone.
  LoseBothKeyFiles();
  EXPECT_FALSE(keys_.UnlockWithRecoveryKey(recoveryText_));
  ExpectRecoversTo(*fresh, master_);
}

// A recovery copy that another user could have put there or read is not used. Ownership only
// shows for an unprivileged user: the checks run in a child as `nobody`.
TEST(EncryptionKeysAsUser, ARecoveryCopyNotTheUsersAloneIsRefused) {
  TempTree tree;
  const fs::path home = tree / "home";
  fs::create_directories(home);
  const UnprivilegedUser user = TheUnprivilegedUser();
  ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  const KeyFileLocation location =
      KeyFileLocation::InFolders((home / "data").string(), (home / "config").string());
  const std::string configPath = (home / "config" / "config.ini").string();

  std::string recoveryText;
  std::string problems = RunAsUser(user, [&]() -> std::string {
    EncryptionKeys keys(location, configPath, CheapestPassphraseCost());
    Result<FirstKeys> first = keys.SetFirstPassphrase(Secret("user passphrase"));
    if (!first) return "first passphrase: " + first.reason();
    ::unlink(location.main.c_str());
    ::unlink(location.backup.c_str());
    if (::chmod(location.recoveryCopy.c_str(), 0644) != 0) return "chmod failed";
    Result<SecretBytes> open = keys.UnlockWithRecoveryKey(first->recoveryKeyText);
    if (open || !Contains(open.reason(), "other users may read it"))
      return "a copy others may read was used: " + open.reason();
    if (::chmod(location.recoveryCopy.c_str(), 0600) != 0) return "chmod failed";
    if (!keys.UnlockWithRecoveryKey(first->recoveryKeyText)) return "a private copy failed";
    // Handed back to the parent to try on a copy that another user owns.
    return "key:" + Text(first->recoveryKeyText);
  });
  ASSERT_EQ(problems.rfind("key:", 0), 0u) << problems;
  recoveryText = problems.substr(4);

  if (::geteuid() != 0) GTEST_SKIP() << "giving the copy to another user needs root";
  // Readable, so that only the owner check can refuse it.
  ASSERT_EQ(::chown(location.recoveryCopy.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(location.recoveryCopy.c_str(), 0644), 0);
  problems = RunAsUser(user, [&]() -> std::string {
    EncryptionKeys keys(location, configPath, CheapestPassphraseCost());
    Result<SecretBytes> foreign = keys.UnlockWithRecoveryKey(Secret(recoveryText));
    if (foreign || !Contains(foreign.reason(), "belongs to another user"))
      return "a copy of another user was used: " + foreign.reason();
    return {};
  });
  EXPECT_EQ(problems, "");
}

TEST(EncryptionKeysForUser, FindsTheKeysAndTheConfigurationWhereTheWindowDoes) {
  TempTree tree;
  test::ScopedEnv env;
  env.Set("XDG_DATA_HOME", (tree / "data").string());
  env.Set("XDG_CONFIG_HOME", (tree / "config").string());
  const KeyFileLocation location = KeyFileLocation::Default();
  EXPECT_EQ(location.main, (tree / "data" / "quillmere" / "keys.qmk").string());
  EXPECT_EQ(location.recoveryCopy, (tree / "config" / "quillmere" / "recovery.qmk").string());

  // The start-up password in the configuration file the window would read is refused.
  const ConfigLocation config = LocateConfig();
  WritePasswordCode(config, MakePasswordCode("start me"));
  EncryptionKeys keys = EncryptionKeys::ForUser();
  EXPECT_TRUE(keys.MatchesStartUpPassword(Secret("start me")));
}

}  // namespace
}  // namespace quillmere
