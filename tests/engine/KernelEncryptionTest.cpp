// The kernel's encryption of a folder on a real, loop-mounted ext4 made with "-O encrypt": the
// engine's part runs as an unprivileged user, as users run it, and root and a second user look
// at what a locked folder gives away.
#include "KernelEncryption.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fscrypt.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "SecretBytes.h"
#include "SmallExt4.h"
#include "TestFiles.h"
#include "UniqueFd.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SmallExt4;
using test::Snapshot;
using test::TempTree;
using test::WriteFile;

// A user with no account, who owns nothing on the disk: only the permission bits let them in.
constexpr UnprivilegedUser kAnotherUser{64123, 64123};

SecretBytes RandomKey(std::size_t size = KernelEncryption::kKeySize) {
  SecretBytes key(size);
  randombytes_buf(key.data(), key.size());
  return key;
}

// errno of opening path for reading, or 0 when it opened.
int OpenError(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A folder that the unprivileged user owns, in an ext4 with the kernel's encryption turned on.
class KernelEncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.why().empty()) GTEST_SKIP() << disk_.why();
    ::chmod(tree_.root().c_str(), 0755);
    ::chmod(disk_.root().c_str(), 0755);
    fs::create_directory(folder_);
    const UnprivilegedUser user = TheUnprivilegedUser();
    ASSERT_EQ(::chown(folder_.c_str(), user.uid, user.gid), 0);
    ::chmod(folder_.c_str(), 0755);
  }

  // Encrypts the empty folder as the user and fills it with files, nested folders and a link,
  // all readable by anyone, so that only the encryption keeps another user out.
  void EncryptAndFill() {
    ASSERT_EQ(RunUnprivileged([&]() -> std::string {
                KernelEncryption kernel;
                if (Outcome done = kernel.EncryptEmpty(folder_, key_); !done) return done.reason();
                WriteFile(folder_ / "notes.txt", "private notes\n");
                WriteFile(folder_ / "a" / "b" / "deep.bin", std::string("\0\x01\xff deep", 8));
                std::string big(1 << 20, '\0');
                randombytes_buf(big.data(), big.size());
                WriteFile(folder_ / "a" / "big.bin", big);
                WriteFile(folder_ / "a" / "b" / "c" / "empty", "");
                fs::create_symlink("a/b/deep.bin", folder_ / "link");
                return {};
              }),
              "");
    before_ = Snapshot(folder_);
    ASSERT_EQ(before_.size(), 9u);  // ".", notes.txt, a, a/big.bin, a/b, deep.bin, c, empty, link
  }

  std::string LockAsUser() {
    return RunUnprivileged([&]() -> std::string {
      const Result<LockReport> lock = KernelEncryption().Lock(folder_);
      if (!lock) return lock.reason();
      if (!lock->locked || lock->filesBusy || lock->otherUsers) return "the lock did not finish";
      return {};
    });
  }

  std::string UnlockAsUser(const SecretBytes& key) {
    return RunUnprivileged([&]() -> std::string {
      const Outcome unlocked = KernelEncryption().Unlock(folder_, key);
      return unlocked ? "" : unlocked.reason();
    });
  }

  TempTree tree_;
  SmallExt4 disk_{tree_ / "disk.img", tree_ / "disk", 32, "-O encrypt"};
  fs::path folder_ = disk_.root() / "Private";
  SecretBytes key_ = RandomKey();
  std::map<std::string, std::string> before_;
};

TEST_F(KernelEncryptionTest, LockedFolderShowsNoNameAndOpensNothingThenUnlockGivesEveryByteBack) {
  EncryptAndFill();
  // While unlocked, the bits let the other user read: what stops them below is the key alone.
  ASSERT_EQ(RunAsUser(kAnotherUser, [&] { return ReadFile(folder_ / "notes.txt"); }),
            "private notes\n");

  ASSERT_EQ(LockAsUser(), "");

  const std::set<std::string> names = NamesIn(folder_);
  EXPECT_EQ(names.size(), 3u);
  for (const char* plain : {"notes.txt", "a", "link"}) EXPECT_EQ(names.count(plain), 0u) << plain;
  for (const std::string& name : names) {
    const fs::path cipherEntry = folder_ / name;
    if (fs::is_regular_file(fs::symlink_status(cipherEntry))) {
      EXPECT_EQ(OpenError(cipherEntry), ENOKEY) << "root opened " << name;
      EXPECT_EQ(RunAsUser(kAnotherUser, [&] { return std::to_string(OpenError(cipherEntry)); }),
                std::to_string(ENOKEY))
          << "another user opened " << name;
    } else if (fs::is_directory(fs::symlink_status(cipherEntry))) {
      EXPECT_EQ(NamesIn(cipherEntry).count("big.bin"), 0u) << "a name inside showed";
    } else {
      std::error_code ec;
      EXPECT_NE(fs::read_symlink(cipherEntry, ec), "a/b/deep.bin") << "the link's target showed";
    }
  }
  EXPECT_EQ(OpenError(folder_ / "notes.txt"), ENOENT);
  EXPECT_EQ(OpenError(folder_ / "a" / "b" / "deep.bin"), ENOENT);
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              const Result<bool> locked = KernelEncryption().IsLocked(folder_);
              if (!locked) return locked.reason();
              return *locked ? "" : "IsLocked says unlocked";
            }),
            "");

  ASSERT_EQ(UnlockAsUser(key_), "");
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              const Result<bool> locked = KernelEncryption().IsLocked(folder_);
              if (!locked) return locked.reason();
              return *locked ? "IsLocked says locked" : "";
            }),
            "");
  EXPECT_EQ(Snapshot(folder_), before_);
  // Unlocking it again is harmless: the key is there already.
  EXPECT_EQ(UnlockAsUser(key_), "");
}

TEST_F(KernelEncryptionTest, WrongKeyIsRefusedAndLeavesTheFolderLockedWithNoKeyBehind) {
  EncryptAndFill();
  ASSERT_EQ(LockAsUser(), "");
  const SecretBytes wrong = RandomKey();
  const std::string refused = UnlockAsUser(wrong);
  EXPECT_NE(refused.find("the key does not open " + folder_.string() + "; it stays locked"),
            std::string::npos)
      << refused;
  EXPECT_EQ(NamesIn(folder_).count("notes.txt"), 0u);
  EXPECT_EQ(OpenError(folder_ / "notes.txt"), ENOENT);
  EXPECT_TRUE(KernelEncryption().IsLocked(folder_).value());

  // The wrong key was taken out again: when root adds it now, root is its only user.
  {
    const UniqueFd fd(::open(disk_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    SecretBytes buffer(sizeof(fscrypt_add_key_arg) + wrong.size());
    auto* add = reinterpret_cast<fscrypt_add_key_arg*>(buffer.data());
    add->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
    add->raw_size = static_cast<__u32>(wrong.size());
    std::memcpy(add->raw, wrong.data(), wrong.size());
    ASSERT_EQ(::ioctl(fd.fd(), FS_IOC_ADD_ENCRYPTION_KEY, add), 0) << std::strerror(errno);
    fscrypt_get_key_status_arg status{};
    status.key_spec = add->key_spec;
    ASSERT_EQ(::ioctl(fd.fd(), FS_IOC_GET_ENCRYPTION_KEY_STATUS, &status), 0);
    EXPECT_EQ(status.user_count, 1u);
  }

  // A key of the wrong size never reaches the kernel.
  const SecretBytes shortKey = RandomKey(32);
  EXPECT_NE(UnlockAsUser(shortKey).find("the key has 32 bytes"), std::string::npos);
  // The right key still opens it.
  ASSERT_EQ(UnlockAsUser(key_), "");
  EXPECT_EQ(Snapshot(folder_), before_);
}

TEST_F(KernelEncryptionTest, LockWithAFileOpenIsBusyUntilItIsClosed) {
  EncryptAndFill();
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              KernelEncryption kernel;
              const int held = ::open((folder_ / "notes.txt").c_str(), O_RDONLY | O_CLOEXEC);
              if (held < 0) return "could not open the file";
              const Result<LockReport> busy = kernel.Lock(folder_);
              if (!busy) return busy.reason();
              if (busy->locked || !busy->filesBusy || busy->otherUsers)
                return "a lock with a file open was not reported busy";
              if (kernel.IsLocked(folder_).value()) return "a busy folder says it is locked";
              // The open file stays readable until it is closed.
              char bytes[32] = {};
              if (::pread(held, bytes, sizeof bytes, 0) != 14) return "the open file went dark";
              ::close(held);
              const Result<LockReport> again = kernel.Lock(folder_);
              if (!again) return again.reason();
              if (!again->locked || again->filesBusy) return "the second lock did not finish";
              if (!kernel.IsLocked(folder_).value()) return "IsLocked says unlocked";
              return {};
            }),
            "");
  EXPECT_EQ(OpenError(folder_ / "notes.txt"), ENOENT);
  ASSERT_EQ(UnlockAsUser(key_), "");
  EXPECT_EQ(Snapshot(folder_), before_);
}

// Root did not add the user's key: its lock takes no key away and says that others hold it.
TEST_F(KernelEncryptionTest, LockByAUserWhoDidNotUnlockSaysOtherUsersHoldTheKey) {
  EncryptAndFill();
  const Result<LockReport> lock = KernelEncryption().Lock(folder_);
  ASSERT_TRUE(lock.ok()) << lock.reason();
  EXPECT_FALSE(lock->locked);
  EXPECT_TRUE(lock->otherUsers);
  EXPECT_EQ(ReadFile(folder_ / "notes.txt"), "private notes\n");
  EXPECT_EQ(LockAsUser(), "");
  // Locking a locked folder again is done at once.
  EXPECT_EQ(LockAsUser(), "");
}

TEST_F(KernelEncryptionTest, EncryptRefusesAFolderThatIsNotEmptyOrAlreadyEncrypted) {
  const std::string refused = RunUnprivileged([&]() -> std::string {
    WriteFile(folder_ / "notes.txt", "private notes\n");
    const Outcome done = KernelEncryption().EncryptEmpty(folder_, key_);
    return done ? "a folder holding a file was encrypted" : done.reason();
  });
  EXPECT_EQ(refused, folder_.string() + " is not empty: the kernel encrypts only an empty folder");
  EXPECT_EQ(ReadFile(folder_ / "notes.txt"), "private notes\n");
  const Result<bool> state = KernelEncryption().IsLocked(folder_);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.reason(), folder_.string() + " is not encrypted by the kernel");

  fs::remove(folder_ / "notes.txt");
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              KernelEncryption kernel;
              if (Outcome done = kernel.EncryptEmpty(folder_, key_); !done) return done.reason();
              const Outcome again = kernel.EncryptEmpty(folder_, RandomKey());
              return again ? "encrypted twice" : again.reason();
            }),
            folder_.string() + " is already encrypted");

  // Only a folder's owner may encrypt it, even where the bits let anyone write.
  const fs::path rootsFolder = disk_.root() / "RootOwned";
  fs::create_directory(rootsFolder);
  ::chmod(rootsFolder.c_str(), 0777);
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              const Outcome done = KernelEncryption().EncryptEmpty(rootsFolder, key_);
              return done ? "encrypted another user's folder" : done.reason();
            }),
            rootsFolder.string() + " belongs to another user: only its owner can encrypt it");
}

TEST(KernelEncryptionServeTest, OnlyADiskWithTheKernelsEncryptionTurnedOnServes) {
  TempTree tree;
  SmallExt4 encrypting(tree / "encrypting.img", tree / "encrypting", 8, "-O encrypt");
  if (!encrypting.why().empty()) GTEST_SKIP() << encrypting.why();
  SmallExt4 plain(tree / "plain.img", tree / "plain", 8);
  ASSERT_EQ(plain.why(), "");
  const fs::path memory = tree / "memory";
  fs::create_directory(memory);
  ASSERT_EQ(::mount("quillmere-test", memory.c_str(), "tmpfs", 0, "size=1m"), 0)
      << std::strerror(errno);

  KernelEncryption kernel;
  EXPECT_EQ(kernel.Name(), "kernel");
  EXPECT_EQ(kernel.KeySize(), 64u);
  const Outcome served = kernel.CanServe(encrypting.root());
  EXPECT_TRUE(served.ok()) << served.reason();

  // The device comes from the mount table; a loop device for these images.
  const Outcome plainRefused = kernel.CanServe(plain.root());
  ASSERT_FALSE(plainRefused.ok());
  EXPECT_NE(plainRefused.reason().find(
                "the disk that holds " + plain.root().string() +
                " has the kernel's encryption turned off; root can turn it on once with \"sudo "
                "tune2fs -O encrypt /dev/loop"),
            std::string::npos)
      << plainRefused.reason();
  EXPECT_NE(plainRefused.reason().find("the Debian package gocryptfs"), std::string::npos);
  // Encrypting there is refused with the same words, and the folder stays as it was.
  fs::create_directory(plain.root() / "Private");
  const Outcome notThere = kernel.EncryptEmpty(plain.root() / "Private", RandomKey());
  ASSERT_FALSE(notThere.ok());
  EXPECT_NE(notThere.reason().find("sudo tune2fs -O encrypt /dev/loop"), std::string::npos);

  const Outcome memoryRefused = kernel.CanServe(memory);
  ::umount(memory.c_str());
  ASSERT_FALSE(memoryRefused.ok());
  EXPECT_EQ(memoryRefused.reason(),
            "the file system that holds " + memory.string() +
                " (tmpfs) has no encryption of its own that Quillmere can use; the Debian "
                "package gocryptfs can encrypt folders there");

  // A folder inside an encrypted one would take that one's key.
  const fs::path outer = encrypting.root() / "Outer";
  fs::create_directory(outer);
  ASSERT_TRUE(kernel.EncryptEmpty(outer, RandomKey()).ok());
  const Outcome inside = kernel.CanServe(outer);
  EXPECT_EQ(inside.reason(), outer.string() +
                                 " is itself encrypted by the kernel, so a folder in it cannot "
                                 "have a key of its own");

  EXPECT_EQ(kernel.CanServe((tree / "missing").string()).reason(),
            "could not open " + (tree / "missing").string() + ": no such file or directory");
}

}  // namespace
}  // namespace quillmere
