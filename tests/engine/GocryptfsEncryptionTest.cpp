// The gocryptfs backend against the real gocryptfs and FUSE: encrypt, lock, unlock, wrong keys,
// busy locks and a daemon that dies. Each case runs as an unprivileged user, as users do (as
// root the test gives itself the /dev/fuse a user's machine has, in a mount namespace of its
// own); where that cannot be done, as the test's own user, saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ErrnoText.h"
#include "FuseTestSupport.h"
#include "GocryptfsEncryption.h"
#include "TestFiles.h"
#include "TreeEntries.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::DaemonOf;
using test::EverythingUnder;
using test::Findings;
using test::Mounted;
using test::OwnFuseDevice;
using test::ReadFile;
using test::Snapshot;
using test::TempTree;
using test::UnprivilegedMayUseFuse;
using test::WriteFile;

constexpr char kMarker[] = "QUILLMERE-PLAIN-MARKER-5c1f";
constexpr char kPlainName[] = "plain-name-marker";

SecretBytes RandomKey() {
  SecretBytes key(32);
  randombytes_buf(key.data(), key.size());
  return key;
}

class GocryptfsEncryptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fuseDevice_ = test::OwnFuseDeviceForSuite(); }
  static void TearDownTestSuite() { fuseDevice_.reset(); }

  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    const Outcome serves = GocryptfsEncryption().CanServe("/tmp");
    if (!serves) GTEST_SKIP() << "gocryptfs cannot run here: " << serves.reason();
    work_ = tree_ / "work";
    fs::create_directories(work_);
    if (::geteuid() == 0) {
      const UnprivilegedUser user = TheUnprivilegedUser();
      ::chmod(tree_.root().c_str(), 0755);
      if (::chown(work_.c_str(), user.uid, user.gid) != 0) FAIL() << "cannot give the folder away";
      unprivileged_ = UnprivilegedMayUseFuse();
      if (!unprivileged_)
        std::cout << "[ NOTE     ] the unprivileged user cannot use FUSE here ("
                  << RunUnprivileged([] { return GocryptfsEncryption().CanServe("/tmp").reason(); })
                  << "): running as root\n";
    }
    // A first mount shows whether FUSE mounts work here at all (a container may refuse).
    const std::string probe = Run([this] {
      const std::string folder = work_ / "probe";
      fs::create_directory(folder);
      GocryptfsEncryption backend;
      const SecretBytes key = RandomKey();
      const Outcome made = backend.EncryptEmpty(folder, key);
      if (!made) return "SKIP " + made.reason();
      const Result<LockReport> locked = backend.Lock(folder);
      return locked && locked->locked ? std::string() : std::string("probe lock failed");
    });
    if (probe.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "FUSE cannot mount here: " << probe.substr(5);
    ASSERT_EQ(probe, "");
  }

  void TearDown() override {
    // Nothing of a test may stay mounted, nor a dead mount stop the tree's removal.
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::vector<std::string> points;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point.rfind(tree_.root().string() + "/", 0) == 0) points.push_back(point);
    }
    for (const std::string& point : points) {
      if (::geteuid() == 0)
        ::umount2(point.c_str(), MNT_DETACH);
      else
        std::system(("/usr/bin/fusermount3 -u -z '" + point + "'").c_str());
    }
  }

  // Runs part as the unprivileged user when it may use FUSE, else here.
  std::string Run(const std::function<std::string()>& part) {
    return unprivileged_ ? RunUnprivileged(part) : part();
  }

  // A new empty folder in the work folder.
  std::string NewFolder(const std::string& name) const { return (work_ / name).string(); }

  static inline std::unique_ptr<OwnFuseDevice> fuseDevice_;
  TempTree tree_;
  fs::path work_;
  bool unprivileged_ = false;
};

TEST_F(GocryptfsEncryptionTest, LockedFolderHoldsOnlyCiphertextAndUnlocksByteForByte) {
  EXPECT_EQ(
      Run([this] {
        Findings found;
        // A space, which the mount table writes as an escape.
        const std::string folder = NewFolder("Private files");
        fs::create_directory(folder);
        GocryptfsEncryption backend;
        const SecretBytes key = RandomKey();
        const Outcome made = backend.EncryptEmpty(folder, key);
        if (!made) return "encrypt: " + made.reason();
        found.Expect(!unprivileged_ || ::geteuid() != 0, "ran as root");
        found.Expect(Mounted(folder), "not unlocked after encrypting");
        // The key reaches the daemon through a pipe: not in its arguments or environment.
        const pid_t daemon = DaemonOf(GocryptfsEncryption::CipherFolderOf(folder, key));
        char password[65];
        sodium_bin2hex(password, sizeof password, key.data(), key.size());
        found.Expect(daemon != 0, "no daemon found");
        for (const char* part : {"cmdline", "environ"}) {
          const std::string text = ReadFile(fs::path("/proc") / std::to_string(daemon) / part);
          found.Expect(!text.empty() && text.find(password) == std::string::npos,
                       std::string("the key is in the daemon's ") + part);
        }
        found.Expect(backend.IsLocked(folder).ok() && !*backend.IsLocked(folder),
                     "IsLocked says locked while unlocked");
        WriteFile(fs::path(folder) / (std::string(kPlainName) + ".txt"), kMarker, 0640);
        WriteFile(fs::path(folder) / "deep" / "er" / "notes.bin",
                  std::string("\0\x01\xff", 3) + kMarker + std::string(200000, 'x'), 0600);
        fs::create_symlink("deep/er/notes.bin", fs::path(folder) / "link");
        ::chmod((fs::path(folder) / "deep").c_str(), 0710);
        const auto before = Snapshot(folder);

        const Result<LockReport> locked = backend.Lock(folder);
        found.Expect(locked.ok() && locked->locked && !locked->filesBusy && !locked->serverLost,
                     "lock: " + locked.reason());
        found.Expect(!Mounted(folder), "still mounted after lock");
        found.Expect(fs::is_directory(folder) && fs::is_empty(folder),
                     "the locked folder is not an empty directory");
        found.Expect(backend.IsLocked(folder).ok() && *backend.IsLocked(folder),
                     "IsLocked says unlocked while locked");
        const std::string cipher = GocryptfsEncryption::CipherFolderOf(folder, key);
        found.Expect(fs::path(cipher).parent_path() == fs::path(folder).parent_path(),
                     "the cipher folder is not beside the folder");
        found.Expect(fs::path(cipher).filename().string()[0] == '.',
                     "the cipher folder is not hidden");
        const std::string stored = EverythingUnder(cipher);
        found.Expect(stored.find(kMarker) == std::string::npos, "plain bytes in " + cipher);
        found.Expect(stored.find(kPlainName) == std::string::npos &&
                         stored.find("notes") == std::string::npos &&
                         stored.find("deep") == std::string::npos,
                     "plain names in " + cipher);
        found.Expect(cipher.find("Private") == std::string::npos,
                     "the cipher folder's name tells the folder's name");

        const Outcome unlocked = backend.Unlock(folder, key);
        found.Expect(unlocked.ok(), "unlock: " + unlocked.reason());
        found.Expect(Snapshot(folder) == before, "the contents changed");
        found.Expect(backend.Unlock(folder, key).ok(), "a second unlock refused");
        const Result<LockReport> again = backend.Lock(folder);
        found.Expect(again.ok() && again->locked, "second lock: " + again.reason());
        found.Expect(backend.Lock(folder).ok(), "lock of a locked folder refused");
        return found.text();
      }),
      "");
}

// A key that is not the folder's: either no cipher folder answers to it, or one does whose
// gocryptfs refuses the password. Both refuse, mount nothing and change nothing.
TEST_F(GocryptfsEncryptionTest, WrongKeyIsRefusedAndMountsNothing) {
  for (const bool takeOverCipherName : {false, true}) {
    SCOPED_TRACE(takeOverCipherName ? "a cipher folder under the wrong key's name"
                                    : "no cipher folder for the wrong key");
    EXPECT_EQ(Run([&] {
                Findings found;
                const std::string folder = NewFolder(takeOverCipherName ? "B" : "A");
                fs::create_directory(folder);
                GocryptfsEncryption backend;
                const SecretBytes key = RandomKey();
                const SecretBytes wrong = RandomKey();
                if (Outcome made = backend.EncryptEmpty(folder, key); !made)
                  return "encrypt: " + made.reason();
                WriteFile(fs::path(folder) / "kept.txt", kMarker);
                if (!backend.Lock(folder).ok()) return std::string("lock failed");
                const std::string cipher = GocryptfsEncryption::CipherFolderOf(folder, key);
                if (takeOverCipherName)
                  fs::rename(cipher, GocryptfsEncryption::CipherFolderOf(folder, wrong));
                const std::string stored = EverythingUnder(
                    GocryptfsEncryption::CipherFolderOf(folder, takeOverCipherName ? wrong : key));

                const Outcome unlocked = backend.Unlock(folder, wrong);
                found.Expect(!unlocked.ok(), "unlocked with the wrong key");
                found.Expect(unlocked.reason().find("key is wrong") != std::string::npos,
                             "the refusal does not say the key is wrong: " + unlocked.reason());
                found.Expect(!Mounted(folder) && fs::is_empty(folder), "something was mounted");
                found.Expect(EverythingUnder(GocryptfsEncryption::CipherFolderOf(
                                 folder, takeOverCipherName ? wrong : key)) == stored,
                             "the encrypted files changed");
                if (takeOverCipherName)
                  fs::rename(GocryptfsEncryption::CipherFolderOf(folder, wrong), cipher);
                found.Expect(backend.Unlock(folder, key).ok(), "the right key no longer unlocks");
                found.Expect(ReadFile(fs::path(folder) / "kept.txt") == kMarker, "bytes lost");
                found.Expect(backend.Lock(folder).ok(), "final lock failed");
                return found.text();
              }),
              "");
  }
}

// Folders that cannot be encrypted or unlocked as asked: a clear refusal, and nothing of
// theirs touched.
TEST_F(GocryptfsEncryptionTest, RefusesFoldersWithFilesInThem) {
  EXPECT_EQ(Run([this] {
              Findings found;
              GocryptfsEncryption backend;
              const SecretBytes key = RandomKey();
              const std::string full = NewFolder("Full");
              WriteFile(fs::path(full) / "a.txt", kMarker);
              const Outcome made = backend.EncryptEmpty(full, key);
              found.Expect(!made.ok() && made.reason().find("not empty") != std::string::npos,
                           "a folder with files was encrypted: " + made.reason());
              found.Expect(!fs::exists(GocryptfsEncryption::CipherFolderOf(full, key)),
                           "a cipher folder was left behind");
              found.Expect(ReadFile(fs::path(full) / "a.txt") == kMarker, "the file changed");

              const std::string folder = NewFolder("Dropped");
              fs::create_directory(folder);
              if (!backend.EncryptEmpty(folder, key).ok()) return std::string("encrypt failed");
              if (!backend.Lock(folder).ok()) return std::string("lock failed");
              WriteFile(fs::path(folder) / "dropped.txt", "put in while locked");
              const Outcome unlocked = backend.Unlock(folder, key);
              found.Expect(
                  !unlocked.ok() && unlocked.reason().find("move them out") != std::string::npos,
                  "unlock over files put into the locked folder: " + unlocked.reason());
              found.Expect(!Mounted(folder), "mounted over the dropped files");
              found.Expect(ReadFile(fs::path(folder) / "dropped.txt") == "put in while locked",
                           "the dropped file changed");

              const SecretBytes shortKey(16);
              found.Expect(!backend.Unlock(folder, shortKey).ok(), "a 16-byte key was taken");
              return found.text();
            }),
            "");
}

TEST_F(GocryptfsEncryptionTest, LockWithAFileOpenIsBusyUntilItCloses) {
  EXPECT_EQ(Run([this] {
              Findings found;
              const std::string folder = NewFolder("Busy");
              fs::create_directory(folder);
              GocryptfsEncryption backend;
              const SecretBytes key = RandomKey();
              if (Outcome made = backend.EncryptEmpty(folder, key); !made)
                return "encrypt: " + made.reason();
              WriteFile(fs::path(folder) / "open.txt", kMarker);
              const int held = ::open((fs::path(folder) / "open.txt").c_str(), O_RDONLY);
              if (held < 0) return std::string("cannot open the file");
              const Result<LockReport> busy = backend.Lock(folder);
              found.Expect(busy.ok() && busy->filesBusy && !busy->locked,
                           "a lock with a file open was not busy: " + busy.reason());
              found.Expect(
                  busy.ok() && busy->busyFiles == std::vector<std::string>{folder + "/open.txt"},
                  "the open file is not named");
              found.Expect(Mounted(folder), "unmounted while a file was open");
              found.Expect(backend.IsLocked(folder).ok() && !*backend.IsLocked(folder),
                           "IsLocked says locked while busy");
              char bytes[sizeof kMarker] = {};
              found.Expect(::pread(held, bytes, sizeof kMarker - 1, 0) ==
                                   static_cast<ssize_t>(sizeof kMarker - 1) &&
                               std::string(bytes) == kMarker,
                           "the open file no longer reads");
              ::close(held);
              const Result<LockReport> locked = backend.Lock(folder);
              found.Expect(locked.ok() && locked->locked, "lock after closing: " + locked.reason());
              found.Expect(!Mounted(folder), "still mounted after closing");
              return found.text();
            }),
            "");
}

// A daemon killed while mounted: the folder answers ENOTCONN. Found by IsLocked or by Lock,
// unmounted and said, never shown as an empty unlocked folder; the key unlocks it again.
TEST_F(GocryptfsEncryptionTest, DeadDaemonIsFoundUnmountedAndReported) {
  for (const bool foundByLock : {false, true}) {
    SCOPED_TRACE(foundByLock ? "found by Lock" : "found by IsLocked");
    EXPECT_EQ(Run([&] {
                Findings found;
                const std::string folder = NewFolder(foundByLock ? "DeadL" : "DeadI");
                fs::create_directory(folder);
                GocryptfsEncryption backend;
                const SecretBytes key = RandomKey();
                if (Outcome made = backend.EncryptEmpty(folder, key); !made)
                  return "encrypt: " + made.reason();
                WriteFile(fs::path(folder) / "saved.txt", kMarker);
                ::sync();
                const pid_t daemon = DaemonOf(GocryptfsEncryption::CipherFolderOf(folder, key));
                if (daemon == 0) return std::string("no gocryptfs daemon found");
                ::kill(daemon, SIGKILL);
                struct stat st {};
                for (int i = 0; i < 2000 && ::stat(folder.c_str(), &st) == 0; ++i) ::usleep(1000);
                // A call under way as the connection goes gets ECONNABORTED; later ones ENOTCONN.
                const int answer = ::stat(folder.c_str(), &st) != 0 ? errno : 0;
                found.Expect(
                    answer == ENOTCONN || answer == ECONNABORTED,
                    "the dead mount does not answer ENOTCONN but " + std::to_string(answer));
                if (foundByLock) {
                  const Result<LockReport> locked = backend.Lock(folder);
                  found.Expect(locked.ok() && locked->locked && locked->serverLost,
                               "Lock did not report the dead daemon: " + locked.reason());
                } else {
                  const Result<bool> state = backend.IsLocked(folder);
                  found.Expect(!state.ok() && state.error() == ENOTCONN &&
                                   state.reason().find("stopped") != std::string::npos,
                               "IsLocked did not report the dead daemon");
                }
                found.Expect(!Mounted(folder), "the dead mount stayed");
                found.Expect(backend.IsLocked(folder).ok() && *backend.IsLocked(folder),
                             "not locked after the dead daemon was found");
                const Outcome unlocked = backend.Unlock(folder, key);
                found.Expect(unlocked.ok(), "unlock after the daemon died: " + unlocked.reason());
                found.Expect(ReadFile(fs::path(folder) / "saved.txt") == kMarker,
                             "a file written before the daemon died was lost");
                found.Expect(backend.Lock(folder).ok(), "final lock failed");
                return found.text();
              }),
              "");
  }
}

// gocryptfs failing to set the cipher folder up leaves nothing behind: no cipher folder, the
// folder as it was.
TEST_F(GocryptfsEncryptionTest, FailedSetUpLeavesNothing) {
  EXPECT_EQ(Run([this] {
              Findings found;
              const std::string folder = NewFolder("Failed");
              fs::create_directory(folder);
              GocryptfsEncryption::Programs failing;
              failing.gocryptfs = "/bin/false";
              GocryptfsEncryption backend(failing);
              const SecretBytes key = RandomKey();
              const Outcome made = backend.EncryptEmpty(folder, key);
              found.Expect(!made.ok(), "a failed set-up was taken for done");
              found.Expect(!fs::exists(GocryptfsEncryption::CipherFolderOf(folder, key)),
                           "the cipher folder was left behind");
              found.Expect(fs::is_directory(folder) && fs::is_empty(folder) && !Mounted(folder),
                           "the folder changed");
              return found.text();
            }),
            "");
}

// Encrypting copies a folder into the mount and decrypting copies it back out: every kind of
// entry survives both ways through FUSE, hard links and attributes included.
TEST_F(GocryptfsEncryptionTest, ATreeCopiedInAndOutComesBackExactly) {
  EXPECT_EQ(Run([this]() -> std::string {
              const std::string folder = NewFolder("Private");
              const fs::path plain = work_ / "plain", back = work_ / "back";
              fs::create_directory(folder);
              fs::create_directory(back);
              GocryptfsEncryption backend;
              const SecretBytes key = RandomKey();
              if (Outcome made = backend.EncryptEmpty(folder, key); !made)
                return "encrypt: " + made.reason();
              test::MakeEveryKind(plain);
              const auto before = test::Describe(plain);
              if (std::string failed = test::CopyAndVerify(plain, folder); !failed.empty())
                return "in: " + failed;
              if (std::string failed = test::CopyAndVerify(folder, back); !failed.empty())
                return "out: " + failed;
              std::string found = test::Differences(before, test::Describe(back));
              if (test::BlocksOf(back / "sparse") * 512 >= off_t{1} << 20)
                found += "the sparse file filled up on its way back";
              const Result<LockReport> locked = backend.Lock(folder);
              if (!locked || !locked->locked) found += " lock: " + locked.reason();
              return found;
            }),
            "");
}

// Where gocryptfs or FUSE is missing, the reason says what to install.
TEST(GocryptfsCanServe, NamesWhatIsMissing) {
  struct Case {
    const char* what;
    GocryptfsEncryption::Programs programs;
    const char* said;
  };
  const Case cases[] = {
      {"no gocryptfs",
       {"/nonexistent/gocryptfs", "/usr/bin/fusermount3", "/dev/fuse"},
       "gocryptfs"},
      {"no fusermount3", {"/usr/bin/gocryptfs", "/nonexistent/fusermount3", "/dev/fuse"}, "fuse3"},
      {"no FUSE device",
       {"/usr/bin/gocryptfs", "/usr/bin/fusermount3", "/nonexistent/fuse"},
       "FUSE"},
  };
  if (::access("/usr/bin/gocryptfs", X_OK) != 0 || ::access("/usr/bin/fusermount3", X_OK) != 0)
    GTEST_SKIP() << "gocryptfs or fusermount3 is not installed here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome serves = GocryptfsEncryption(c.programs).CanServe("/tmp");
    EXPECT_FALSE(serves.ok());
    EXPECT_NE(serves.reason().find(c.said), std::string::npos) << serves.reason();
  }
  const Outcome none = GocryptfsEncryption().CanServe("/nonexistent-parent");
  EXPECT_FALSE(none.ok());
}

}  // namespace
}  // namespace quillmere
