// The master key's file on real files: making it, unlocking it with the passphrase and with the
// recovery key, changing either, the backup serving for a damaged file, the recovery copy serving
// for lost key files, files that are not the user's own, the recovery key's written form and the
// folder keys derived from the master key.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FolderKey.h"
#include "KeyFile.h"
#include "RecoveryKeyText.h"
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

// A key file made with the cheapest cost, in a folder of a temporary tree.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<NewKeys> made =
        CreateKeyFile(location_, Secret("correct horse"), CheapestPassphraseCost());
    ASSERT_TRUE(made) << made.reason();
    master_ = std::move(made->master);
    recovery_ = std::move(made->recoveryKey);
  }

  std::string Main() const { return ReadFile(location_.main); }
  std::string Backup() const { return ReadFile(location_.backup); }

  TempTree tree_;
  KeyFileLocation location_ = KeyFileLocation::InFolder((tree_ / "data" / "quillmere").string());
  SecretBytes master_;
  SecretBytes recovery_;
};

TEST_F(KeyFileTest, CreatesBothCopiesForTheUserAloneAndUnlocksWithEitherSecret) {
  EXPECT_EQ(master_.size(), kMasterKeyBytes);
  EXPECT_EQ(recovery_.size(), kRecoveryKeyBytes);
  EXPECT_EQ(ModeOf(location_.main), 0600u);
  EXPECT_EQ(ModeOf(location_.backup), 0600u);
  EXPECT_EQ(ModeOf(fs::path(location_.main).parent_path()), 0700u);
  EXPECT_EQ(Main(), Backup());

  Result<SecretBytes> byPassphrase = UnlockWithPassphrase(location_, Secret("correct horse"));
  ASSERT_TRUE(byPassphrase) << byPassphrase.reason();
  EXPECT_TRUE(*byPassphrase == master_);
  Result<SecretBytes> byRecovery = UnlockWithRecoveryKey(location_, recovery_);
  ASSERT_TRUE(byRecovery) << byRecovery.reason();
  EXPECT_TRUE(*byRecovery == master_);
}

TEST_F(KeyFileTest, NeverMakesASecondMasterKeyOverTheFirst) {
  const std::string before = Main();
  Result<NewKeys> again = CreateKeyFile(location_, Secret("other"), CheapestPassphraseCost());
  ASSERT_FALSE(again);
  EXPECT_NE(again.reason().find("there is a key file already"), std::string::npos);
  EXPECT_EQ(Main(), before);
  // The backup alone is enough to refuse: it holds the same master key.
  fs::remove(location_.main);
  EXPECT_FALSE(CreateKeyFile(location_, Secret("other"), CheapestPassphraseCost()));
}

// Two programs setting the first passphrase at once (the window and the tool): whichever way
// their steps interleave, one master key is kept, and only the program that made it was told it
// succeeded, so no folder is ever encrypted under a key that is then overwritten.
TEST(KeyFileCreation, OfSeveralProgramsMakingTheFirstKeyFileAtOnceOneKeepsItAndTheOthersAreTold) {
  TempTree tree;
  const KeyFileLocation location = KeyFileLocation::InFolder((tree / "quillmere").string());
  constexpr int kPrograms = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kPrograms; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exit 0: made and told so, with the master key written to its own file for the check.
      Result<NewKeys> made = CreateKeyFile(location, Secret("passphrase " + std::to_string(i)),
                                           CheapestPassphraseCost());
      if (!made)
        _exit(made.reason().find("another Quillmere program") != std::string::npos ||
                      made.reason().find("there is a key file already") != std::string::npos
                  ? 1
                  : 2);
      const std::string key(reinterpret_cast<const char*>(made->master.data()),
                            made->master.size());
      WriteFile(tree / ("made-by-" + std::to_string(i)), key, 0600);
      _exit(0);
    }
    children.push_back(child);
  }
  int made = -1, madeCount = 0;
  for (int i = 0; i < kPrograms; ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[static_cast<std::size_t>(i)], &status, 0),
              children[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "program " << i << " failed for another reason";
    if (WEXITSTATUS(status) == 0) {
      made = i;
      ++madeCount;
    }
  }
  ASSERT_EQ(madeCount, 1) << "more than one program was told its master key was kept";
  Result<SecretBytes> kept =
      UnlockWithPassphrase(location, Secret("passphrase " + std::to_string(made)));
  ASSERT_TRUE(kept) << kept.reason();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->data()), kept->size()),
            ReadFile(tree / ("made-by-" + std::to_string(made))));
}

TEST_F(KeyFileTest, AWrongSecretSaysSoAndChangesNoByte) {
  const std::string main = Main(), backup = Backup();
  Result<SecretBytes> wrongPassphrase = UnlockWithPassphrase(location_, Secret("correct horsE"));
  ASSERT_FALSE(wrongPassphrase);
  EXPECT_EQ(wrongPassphrase.reason(), "the passphrase is wrong");

  SecretBytes otherKey(kRecoveryKeyBytes);
  randombytes_buf(otherKey.data(), otherKey.size());
  Result<SecretBytes> wrongKey = UnlockWithRecoveryKey(location_, otherKey);
  ASSERT_FALSE(wrongKey);
  EXPECT_EQ(wrongKey.reason().rfind("the recovery key is wrong", 0), 0u) << wrongKey.reason();

  EXPECT_FALSE(UnlockWithPassphrase(location_, Secret("")));
  EXPECT_EQ(Main(), main);
  EXPECT_EQ(Backup(), backup);
}

TEST_F(KeyFileTest, APassphraseChangeWrapsTheSameMasterKeyAndKeepsTheRecoveryKey) {
  ASSERT_TRUE(ChangePassphrase(location_, master_, Secret("new passphrase")));
  EXPECT_EQ(Main(), Backup());

  Result<SecretBytes> old = UnlockWithPassphrase(location_, Secret("correct horse"));
  ASSERT_FALSE(old);
  EXPECT_EQ(old.reason(), "the passphrase is wrong");
  Result<SecretBytes> byNew = UnlockWithPassphrase(location_, Secret("new passphrase"));
  ASSERT_TRUE(byNew) << byNew.reason();
  EXPECT_TRUE(*byNew == master_);
  Result<SecretBytes> byRecovery = UnlockWithRecoveryKey(location_, recovery_);
  ASSERT_TRUE(byRecovery) << byRecovery.reason();
  EXPECT_TRUE(*byRecovery == master_);
}

TEST_F(KeyFileTest, APassphraseChangeKeepsTheCostUnlessGivenAnother) {
  const auto costField = [&] { return Main().substr(44 + 2, 16); };  // opslimit and memlimit
  const std::string cheapest = costField();
  ASSERT_TRUE(ChangePassphrase(location_, master_, Secret("second")));
  EXPECT_EQ(costField(), cheapest);
  const PassphraseCost dearer{CheapestPassphraseCost().opsLimit + 1, 64 * 1024};
  ASSERT_TRUE(ChangePassphrase(location_, master_, Secret("third"), dearer));
  EXPECT_NE(costField(), cheapest);
  EXPECT_TRUE(UnlockWithPassphrase(location_, Secret("third")));
}

TEST_F(KeyFileTest, ANewRecoveryKeyReplacesTheOldOneAndLeavesThePassphrase) {
  Result<SecretBytes> fresh = ReplaceRecoveryKey(location_, master_);
  ASSERT_TRUE(fresh) << fresh.reason();
  EXPECT_FALSE(*fresh == recovery_);
  EXPECT_EQ(Main(), Backup());

  EXPECT_FALSE(UnlockWithRecoveryKey(location_, recovery_));
  Result<SecretBytes> byFresh = UnlockWithRecoveryKey(location_, *fresh);
  ASSERT_TRUE(byFresh) << byFresh.reason();
  EXPECT_TRUE(*byFresh == master_);
  EXPECT_TRUE(UnlockWithPassphrase(location_, Secret("correct horse")));
}

TEST_F(KeyFileTest, ChangesRefuseAMasterKeyThatIsNotTheFiles) {
  SecretBytes stranger(kMasterKeyBytes);
  randombytes_buf(stranger.data(), stranger.size());
  const std::string before = Main();
  Outcome changed = ChangePassphrase(location_, stranger, Secret("new"));
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.reason().find("not the one in the key file"), std::string::npos);
  EXPECT_FALSE(ReplaceRecoveryKey(location_, stranger));
  EXPECT_EQ(Main(), before);
  EXPECT_TRUE(UnlockWithPassphrase(location_, Secret("correct horse")));
}

// The layout's offsets: the passphrase slot starts at 44, the recovery slot at 150, the
// checksum at 223 of 255 bytes.
struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"truncated", [](std::string& f) { f.resize(100); }},
      {"empty", [](std::string& f) { f.clear(); }},
      {"flipped byte in the passphrase slot", [](std::string& f) { f[44 + 60] ^= 0x01; }},
      {"flipped byte in the recovery slot", [](std::string& f) { f[150 + 30] ^= 0x40; }},
      {"flipped byte in the checksum", [](std::string& f) { f[240] ^= 0x80; }},
      {"flipped byte in a sealed key, checksum made to match",
       [](std::string& f) {
         f[44 + 70] ^= 0x01;
         crypto_generichash(reinterpret_cast<unsigned char*>(f.data() + 223), 32,
                            reinterpret_cast<const unsigned char*>(f.data()), 223, nullptr, 0);
       }},
      {"wrong magic", [](std::string& f) { f[0] = 'X'; }},
      {"unknown version", [](std::string& f) { f[8] = 2; }},
      {"a byte too many", [](std::string& f) { f += '\0'; }},
  };
  return damages;
}

TEST_F(KeyFileTest, TheBackupServesForADamagedOrMissingMainFile) {
  const std::string good = Main();
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    std::string bad = good;
    damage.apply(bad);
    WriteFile(location_.main, bad, 0600);
    Result<SecretBytes> byPassphrase = UnlockWithPassphrase(location_, Secret("correct horse"));
    ASSERT_TRUE(byPassphrase) << byPassphrase.reason();
    EXPECT_TRUE(*byPassphrase == master_);
    Result<SecretBytes> byRecovery = UnlockWithRecoveryKey(location_, recovery_);
    ASSERT_TRUE(byRecovery) << byRecovery.reason();
    EXPECT_TRUE(*byRecovery == master_);
    EXPECT_EQ(ReadFile(location_.main), bad);  // reading repairs nothing behind the user's back
  }
  fs::remove(location_.main);
  EXPECT_TRUE(UnlockWithPassphrase(location_, Secret("correct horse")));
  // A change writes both copies afresh.
  ASSERT_TRUE(ChangePassphrase(location_, master_, Secret("new")));
  EXPECT_EQ(Main(), Backup());
  EXPECT_TRUE(UnlockWithPassphrase(location_, Secret("new")));
}

TEST_F(KeyFileTest, BothCopiesDamagedIsAClearFailureThatNamesBoth) {
  std::string bad = Main();
  bad[44 + 60] ^= 0x01;
  WriteFile(location_.main, bad, 0600);
  WriteFile(location_.backup, "", 0600);
  Result<SecretBytes> unlocked = UnlockWithPassphrase(location_, Secret("correct horse"));
  ASSERT_FALSE(unlocked);
  EXPECT_NE(unlocked.reason().find("the key file and its backup cannot be used"),
            std::string::npos);
  EXPECT_NE(unlocked.reason().find("keys.qmk: its checksum does not match"), std::string::npos)
      << unlocked.reason();
  EXPECT_NE(unlocked.reason().find("keys.qmk.backup: it is too short"), std::string::npos)
      << unlocked.reason();
  EXPECT_FALSE(UnlockWithRecoveryKey(location_, recovery_));
  EXPECT_FALSE(ChangePassphrase(location_, master_, Secret("new")));
  EXPECT_EQ(ReadFile(location_.main), bad);
}

// The master key exists only wrapped in the file: the recovery key unwraps it, it cannot make
// it again. Losing both copies loses the key, and the failure says so.
TEST_F(KeyFileTest, WithoutEitherCopyNotEvenTheRecoveryKeyHelps) {
  fs::remove(location_.main);
  fs::remove(location_.backup);
  EXPECT_FALSE(KeyFileExists(location_));
  Result<SecretBytes> unlocked = UnlockWithRecoveryKey(location_, recovery_);
  ASSERT_FALSE(unlocked);
  EXPECT_NE(unlocked.reason().find("there is no key file"), std::string::npos);
  EXPECT_NE(unlocked.reason().find("not even with the recovery key"), std::string::npos);
  EXPECT_FALSE(UnlockWithPassphrase(location_, Secret("correct horse")));
}

TEST_F(KeyFileTest, AMainFileOthersMayReadOrChangeIsRefusedAndTheBackupNotTried) {
  for (const mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0620}, mode_t{0602}}) {
    SCOPED_TRACE(mode);
    ::chmod(location_.main.c_str(), mode);
    Result<SecretBytes> unlocked = UnlockWithPassphrase(location_, Secret("correct horse"));
    ASSERT_FALSE(unlocked);
    EXPECT_NE(unlocked.reason().find("other users may"), std::string::npos) << unlocked.reason();
    EXPECT_NE(unlocked.reason().find("chmod 600"), std::string::npos);
  }
  ::chmod(location_.main.c_str(), 0600);
  ::chmod(fs::path(location_.main).parent_path().c_str(), 0770);
  Result<SecretBytes> inOpenFolder = UnlockWithPassphrase(location_, Secret("correct horse"));
  ASSERT_FALSE(inOpenFolder);
  EXPECT_NE(inOpenFolder.reason().find("other users may write in it"), std::string::npos);
}

TEST_F(KeyFileTest, AKeyFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Root reads any file; the owner check is what must refuse it.
  const UnprivilegedUser other = TheUnprivilegedUser();
  ASSERT_EQ(::chown(location_.main.c_str(), other.uid, other.gid), 0);
  Result<SecretBytes> unlocked = UnlockWithPassphrase(location_, Secret("correct horse"));
  ASSERT_FALSE(unlocked);
  EXPECT_NE(unlocked.reason().find("belongs to another user"), std::string::npos)
      << unlocked.reason();
}

TEST(KeyFileAsUser, AnOrdinaryUserMakesUsesAndIsRefusedAnOpenFile) {
  TempTree tree;
  const fs::path home = tree / "home";
  fs::create_directories(home);
  const UnprivilegedUser user = TheUnprivilegedUser();
  ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  const std::string problems = RunUnprivileged([&]() -> std::string {
    const KeyFileLocation location = KeyFileLocation::InFolder((home / "quillmere").string());
    Result<NewKeys> made = CreateKeyFile(location, Secret("pass"), CheapestPassphraseCost());
    if (!made) return "create: " + made.reason();
    if (!UnlockWithPassphrase(location, Secret("pass"))) return "unlock of a private file failed";
    if (::chmod(location.main.c_str(), 0644) != 0) return "chmod failed";
    Result<SecretBytes> open = UnlockWithPassphrase(location, Secret("pass"));
    if (open || open.reason().find("other users may read it") == std::string::npos)
      return "a file others may read was not refused: " + open.reason();
    return {};
  });
  EXPECT_EQ(problems, "");
}

TEST(KeyFileLocationTest, LivesInQuillmeresDataFolder) {
  const KeyFileLocation location = KeyFileLocation::InFolder("/d/quillmere");
  EXPECT_EQ(location.main, "/d/quillmere/keys.qmk");
  EXPECT_EQ(location.backup, "/d/quillmere/keys.qmk.backup");
}

// A key file with its recovery copy in another folder, as the user's own are kept.
class RecoveryCopyTest : public KeyFileTest {
 protected:
  void SetUp() override {
    location_ = KeyFileLocation::InFolders((tree_ / "data" / "quillmere").string(),
                                           (tree_ / "config" / "quillmere").string());
    KeyFileTest::SetUp();
  }
  std::string TheCopy() const { return ReadFile(location_.recoveryCopy); }
  void LoseBothKeyFiles() {
    fs::remove(location_.main);
    fs::remove(location_.backup);
  }
};

TEST_F(RecoveryCopyTest, IsWrittenWithTheKeysForTheUserAloneAndOpensOnlyWithTheRecoveryKey) {
  EXPECT_EQ(ModeOf(location_.recoveryCopy), 0600u);
  EXPECT_EQ(ModeOf(fs::path(location_.recoveryCopy).parent_path()), 0700u);
  EXPECT_EQ(TheCopy().size(), 147u);
  // The copy holds the key file's recovery slot byte for byte, nothing of the passphrase's.
  EXPECT_EQ(TheCopy().substr(42, 73), Main().substr(150, 73));

  LoseBothKeyFiles();
  EXPECT_FALSE(KeyFileExists(location_));
  EXPECT_TRUE(RecoveryCopyExists(location_));
  Result<SecretBytes> byPassphrase = UnlockWithPassphrase(location_, Secret("correct horse"));
  ASSERT_FALSE(byPassphrase);
  EXPECT_NE(byPassphrase.reason().find("Unlock with the recovery key, then set a new passphrase"),
            std::string::npos)
      << byPassphrase.reason();
  Result<SecretBytes> byRecovery = UnlockWithRecoveryKey(location_, recovery_);
  ASSERT_TRUE(byRecovery) << byRecovery.reason();
  EXPECT_TRUE(*byRecovery == master_);

  // A new master key beside the copy would leave the folders of the old one for good.
  Result<NewKeys> again = CreateKeyFile(location_, Secret("start over"), CheapestPassphraseCost());
  ASSERT_FALSE(again);
  EXPECT_NE(again.reason().find("its recovery copy is there"), std::string::npos);
  EXPECT_FALSE(KeyFileExists(location_));
}

TEST_F(RecoveryCopyTest, APassphraseChangeAfterTheLossWritesAKeyFileTheOldRecoveryKeyOpens) {
  LoseBothKeyFiles();
  SecretBytes stranger(kMasterKeyBytes);
  randombytes_buf(stranger.data(), stranger.size());
  Outcome wrongMaster = ChangePassphrase(location_, stranger, Secret("new"));
  ASSERT_FALSE(wrongMaster);
  EXPECT_NE(wrongMaster.reason().find("not the one in the recovery copy"), std::string::npos);
  EXPECT_FALSE(KeyFileExists(location_));

  const std::string copy = TheCopy();
  const PassphraseCost dearer{CheapestPassphraseCost().opsLimit + 1, 64 * 1024};
  ASSERT_TRUE(ChangePassphrase(location_, master_, Secret("new"), dearer));
  EXPECT_EQ(Main(), Backup());
  EXPECT_EQ(TheCopy(), copy);
  Result<SecretBytes> byNew = UnlockWithPassphrase(location_, Secret("new"));
  ASSERT_TRUE(byNew) << byNew.reason();
  EXPECT_TRUE(*byNew == master_);
  // The key file alone, without the copy, opens with the old recovery key.
  fs::remove(location_.recoveryCopy);
  Result<SecretBytes> byRecovery = UnlockWithRecoveryKey(location_, recovery_);
  ASSERT_TRUE(byRecovery) << byRecovery.reason();
  EXPECT_TRUE(*byRecovery == master_);
}

// The copy's layout: the key check at 10, the slot at 42, the checksum at 115 of 147 bytes.
TEST_F(RecoveryCopyTest, ADamagedCopyIsAClearFailureOnlyWhenTheKeyFilesAreLostToo) {
  const std::string good = TheCopy();
  const std::string main = Main();
  const Damage damages[] = {
      {"truncated", [](std::string& f) { f.resize(60); }},
      {"empty", [](std::string& f) { f.clear(); }},
      {"flipped byte in the slot", [](std::string& f) { f[42 + 40] ^= 0x01; }},
      {"flipped byte in the key check", [](std::string& f) { f[12] ^= 0x01; }},
      {"flipped byte in the checksum", [](std::string& f) { f[130] ^= 0x80; }},
      {"flipped byte in the sealed key, checksum made to match",
       [](std::string& f) {
         f[42 + 30] ^= 0x01;
         crypto_generichash(reinterpret_cast<unsigned char*>(f.data() + 115), 32,
                            reinterpret_cast<const unsigned char*>(f.data()), 115, nullptr, 0);
       }},
      {"a key file in its place", [&](std::string& f) { f = main; }},
      {"unknown version", [](std::string& f) { f[8] = 2; }},
      {"a byte too many", [](std::string& f) { f += '\0'; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::string bad = good;
    damage.apply(bad);
    WriteFile(location_.recoveryCopy, bad, 0600);
    WriteFile(location_.main, main, 0600);
    WriteFile(location_.backup, main, 0600);
    // Beside sound key files the copy is not needed.
    Result<SecretBytes> withFiles = UnlockWithRecoveryKey(location_, recovery_);
    ASSERT_TRUE(withFiles) << withFiles.reason();
    EXPECT_TRUE(*withFiles == master_);

    LoseBothKeyFiles();
    Result<SecretBytes> lost = UnlockWithRecoveryKey(location_, recovery_);
    ASSERT_FALSE(lost);
    EXPECT_EQ(TheCopy(), bad);
    // A sealed key that no longer opens reads as a wrong key (only a master key held from
    // elsewhere could still make a key file from that copy); everything else names the copy and
    // makes no key file from it.
    if (std::string(damage.name).find("sealed key") != std::string::npos) {
      EXPECT_EQ(lost.reason().rfind("the recovery key is wrong", 0), 0u) << lost.reason();
      continue;
    }
    EXPECT_NE(
        lost.reason().find("recovery copy cannot be used either (" + location_.recoveryCopy + ": "),
        std::string::npos)
        << lost.reason();
    EXPECT_FALSE(ChangePassphrase(location_, master_, Secret("new")));
    EXPECT_FALSE(KeyFileExists(location_));
  }
}

TEST_F(RecoveryCopyTest, ANewRecoveryKeyReplacesTheCopyAndTheOldKeyOpensNothing) {
  const std::string oldCopy = TheCopy();
  Result<SecretBytes> fresh = ReplaceRecoveryKey(location_, master_);
  ASSERT_TRUE(fresh) << fresh.reason();
  EXPECT_EQ(TheCopy().substr(42, 73), Main().substr(150, 73));
  EXPECT_NE(TheCopy(), oldCopy);
  LoseBothKeyFiles();
  EXPECT_FALSE(UnlockWithRecoveryKey(location_, recovery_));
  Result<SecretBytes> byFresh = UnlockWithRecoveryKey(location_, *fresh);
  ASSERT_TRUE(byFresh) << byFresh.reason();
  EXPECT_TRUE(*byFresh == master_);
}

// A crash after the key files took the new recovery key and before the copy did: the old key,
// the only one the user was shown, still opens the same master key through the copy.
TEST_F(RecoveryCopyTest, ACopyLeftOlderByACrashStillServesTheKeyTheUserHolds) {
  const std::string oldCopy = TheCopy();
  Result<SecretBytes> fresh = ReplaceRecoveryKey(location_, master_);
  ASSERT_TRUE(fresh) << fresh.reason();
  WriteFile(location_.recoveryCopy, oldCopy, 0600);
  Result<SecretBytes> byOld = UnlockWithRecoveryKey(location_, recovery_);
  ASSERT_TRUE(byOld) << byOld.reason();
  EXPECT_TRUE(*byOld == master_);
  EXPECT_TRUE(UnlockWithRecoveryKey(location_, *fresh));

  // A copy of another key set is never tried beside this one's key files.
  const KeyFileLocation other =
      KeyFileLocation::InFolders((tree_ / "other").string(), (tree_ / "other-config").string());
  Result<NewKeys> stranger = CreateKeyFile(other, Secret("other"), CheapestPassphraseCost());
  ASSERT_TRUE(stranger) << stranger.reason();
  WriteFile(location_.recoveryCopy, ReadFile(other.recoveryCopy), 0600);
  EXPECT_FALSE(UnlockWithRecoveryKey(location_, stranger->recoveryKey));
}

TEST_F(RecoveryCopyTest, ACopyThatCannotBeWrittenLeavesEveryFileAndTheOldKey) {
  // A file where the copy's folder should be: nothing can be written under it.
  const fs::path copyFolder = fs::path(location_.recoveryCopy).parent_path();
  fs::remove_all(copyFolder);
  WriteFile(copyFolder, "not a folder", 0600);
  const std::string main = Main();
  Result<SecretBytes> fresh = ReplaceRecoveryKey(location_, master_);
  ASSERT_FALSE(fresh);
  EXPECT_NE(fresh.reason().find("the recovery key was not replaced"), std::string::npos);
  EXPECT_NE(fresh.reason().find("The old recovery key still serves"), std::string::npos)
      << fresh.reason();
  EXPECT_EQ(Main(), main);
  EXPECT_EQ(Backup(), main);
  EXPECT_TRUE(UnlockWithRecoveryKey(location_, recovery_));

  // Making keys there fails whole: no key file is left that no recovery key was given for.
  const KeyFileLocation blocked =
      KeyFileLocation::InFolders((tree_ / "new").string(), copyFolder.string());
  Result<NewKeys> made = CreateKeyFile(blocked, Secret("pass"), CheapestPassphraseCost());
  ASSERT_FALSE(made);
  EXPECT_NE(made.reason().find("the recovery copy could not be written"), std::string::npos);
  EXPECT_FALSE(KeyFileExists(blocked));
}

TEST(RecoveryCopyAsUser, ACopyOthersMayReadOrThatIsAnotherUsersIsRefused) {
  TempTree tree;
  const fs::path home = tree / "home";
  fs::create_directories(home);
  const UnprivilegedUser user = TheUnprivilegedUser();
  ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  const KeyFileLocation location =
      KeyFileLocation::InFolders((home / "data").string(), (home / "config").string());
  std::string problems = RunAsUser(user, [&]() -> std::string {
    Result<NewKeys> made = CreateKeyFile(location, Secret("pass"), CheapestPassphraseCost());
    if (!made) return "create: " + made.reason();
    ::unlink(location.main.c_str());
    ::unlink(location.backup.c_str());
    for (const mode_t mode : {mode_t{0644}, mode_t{0602}}) {
      if (::chmod(location.recoveryCopy.c_str(), mode) != 0) return "chmod failed";
      Result<SecretBytes> open = UnlockWithRecoveryKey(location, made->recoveryKey);
      if (open || open.reason().find("other users may") == std::string::npos)
        return "a copy others may reach was used: " + open.reason();
      if (ChangePassphrase(location, made->master, Secret("new")) || KeyFileExists(location))
        return "a key file was written from a copy others may reach";
    }
    return {};
  });
  EXPECT_EQ(problems, "");

  if (::geteuid() != 0) GTEST_SKIP() << "giving the copy to another user needs root";
  ASSERT_EQ(::chown(location.recoveryCopy.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(location.recoveryCopy.c_str(), 0644), 0);
  problems = RunAsUser(user, [&]() -> std::string {
    SecretBytes anyKey(kRecoveryKeyBytes);
    Result<SecretBytes> foreign = UnlockWithRecoveryKey(location, anyKey);
    if (foreign || foreign.reason().find("belongs to another user") == std::string::npos)
      return "a copy of another user was read: " + foreign.reason();
    return {};
  });
  EXPECT_EQ(problems, "");
}

// Calibration on a model machine whose derivation time grows with passes times memory.
TEST(PassphraseCostTest, CalibrationLandsInTheWindowOrAtTheCheapestBound) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Machine {
    const char* name;
    double secondsPerPassMiB;
    std::size_t ceiling;
    bool reachable;
  };
  const Machine machines[] = {
      {"typical", 0.7 / (3 * 256.0), std::size_t{1} << 30, true},
      {"fast, little memory", 0.7 / (3 * 1024.0), 256 * kMiB, true},
      {"slow", 0.7 / (3 * 16.0), std::size_t{1} << 30, true},
      {"too slow for any cost", 2.0 / 8.0, std::size_t{1} << 30, false},
  };
  for (const Machine& machine : machines) {
    SCOPED_TRACE(machine.name);
    int derivations = 0;
    const auto timer = [&](const PassphraseCost& cost) {
      ++derivations;
      return machine.secondsPerPassMiB * double(cost.opsLimit) * double(cost.memLimit) / kMiB;
    };
    const PassphraseCost cost = CalibratePassphraseCost(timer, machine.ceiling);
    const double seconds = timer(cost);
    EXPECT_LE(cost.memLimit, machine.ceiling);
    EXPECT_LE(derivations, 9);
    if (machine.reachable) {
      EXPECT_GE(seconds, 0.5);
      EXPECT_LE(seconds, 1.0);
    } else {
      EXPECT_EQ(cost.opsLimit, 1u);
      EXPECT_EQ(cost.memLimit, 8 * kMiB);
    }
  }
}

TEST(RecoveryKeyTextTest, WritesFourteenGroupsOfFourAndReadsThemBackHoweverTyped) {
  SecretBytes key(kRecoveryKeyBytes);
  randombytes_buf(key.data(), key.size());
  const SecretBytes text = FormatRecoveryKey(key);
  const std::string written(reinterpret_cast<const char*>(text.data()), text.size());
  ASSERT_EQ(written.size(), 14u * 4 + 13);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i % 5 == 4) {
      EXPECT_EQ(written[i], '-');
    } else {
      EXPECT_NE(std::string("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(written[i]),
                std::string::npos);
    }
  }
  std::string lower, spaced, bare, misread;
  for (const char c : written) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    spaced += c == '-' ? std::string("  ") : std::string(1, c);
    if (c != '-') bare += c;
    misread += c == '0' ? 'o' : c == '1' ? 'l' : c;
  }
  for (const std::string& typed : {written, lower, spaced, bare, misread, " " + written + "\n"}) {
    SCOPED_TRACE(typed);
    Result<SecretBytes> parsed = ParseRecoveryKey(typed);
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_TRUE(*parsed == key);
  }
}

TEST(RecoveryKeyTextTest, ATypingErrorIsToldApartFromAWrongKey) {
  SecretBytes key(kRecoveryKeyBytes);
  randombytes_buf(key.data(), key.size());
  const SecretBytes text = FormatRecoveryKey(key);
  const std::string written(reinterpret_cast<const char*>(text.data()), text.size());
  std::string typo = written;
  typo[7] = typo[7] == 'Z' ? 'Y' : 'Z';
  std::string swapped = written;
  std::swap(swapped[0], swapped[1]);
  if (swapped == written) swapped[0] = swapped[0] == '7' ? '8' : '7';
  struct Case {
    std::string typed;
    const char* says;
  };
  const Case cases[] = {
      {typo, "typing error"},
      {swapped, "typing error"},
      {written.substr(0, written.size() - 1), "this one has 55"},
      {written + "A", "this one has 57"},
      {"", "this one has 0"},
      {written.substr(0, 10) + "U" + written.substr(11), "character 11"},
      {written.substr(0, 10) + "*" + written.substr(11), "character 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Result<SecretBytes> parsed = ParseRecoveryKey(c.typed);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.reason().find(c.says), std::string::npos) << parsed.reason();
    EXPECT_EQ(parsed.reason().find(written.substr(0, 4)), std::string::npos);  // no key in it
  }
}

TEST(FolderKeyTest, IsTheSameForAMasterAndIdAndDiffersOtherwise) {
  SecretBytes master(kMasterKeyBytes), other(kMasterKeyBytes);
  randombytes_buf(master.data(), master.size());
  randombytes_buf(other.data(), other.size());
  for (const std::size_t size : {std::size_t{16}, std::size_t{32}, std::size_t{64}}) {
    SCOPED_TRACE(size);
    Result<SecretBytes> first = DeriveFolderKey(master, 7, size);
    Result<SecretBytes> again = DeriveFolderKey(master, 7, size);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->size(), size);
    EXPECT_TRUE(*first == *again);
    EXPECT_FALSE(*first == *DeriveFolderKey(master, 8, size));
    EXPECT_FALSE(*first == *DeriveFolderKey(master, 0, size));
    EXPECT_FALSE(*first == *DeriveFolderKey(other, 7, size));
  }
  // A longer key is not a shorter one with bytes added: each size is its own key.
  const SecretBytes shortKey = DeriveFolderKey(master, 7, 32).value();
  const SecretBytes longKey = DeriveFolderKey(master, 7, 64).value();
  EXPECT_NE(std::memcmp(shortKey.data(), longKey.data(), 32), 0);

  EXPECT_FALSE(DeriveFolderKey(master, 7, 15));
  EXPECT_FALSE(DeriveFolderKey(master, 7, 65));
  EXPECT_FALSE(DeriveFolderKey(SecretBytes(16), 7, 32));
}

}  // namespace
}  // namespace quillmere
