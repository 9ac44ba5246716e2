// Encrypted folders through the engine, on real disks: the kernel's encryption on a loop-mounted
// ext4 made with "-O encrypt", gocryptfs on one without. The engine runs as an unprivileged
// user, as users run it; root and a second user look at what a hidden, locked folder gives
// away. A process killed at any step of encrypt, decrypt, lock or unlock loses nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineStepHook.h"
#include "EngineTestSupport.h"
#include "FolderEncryption.h"
#include "FuseTestSupport.h"
#include "GocryptfsEncryption.h"
#include "KernelEncryption.h"
#include "LinuxHidingEngine.h"
#include "Recovery.h"
#include "SmallExt4.h"
#include "Unprivileged.h"

namespace quillmere::test {
namespace {

constexpr int kDiedAtStep = 42;
constexpr UnprivilegedUser kAnotherUser{64123, 64123};
const char* g_deathStep = "";

void DieAtStep(const char* step) {
  if (std::strcmp(step, g_deathStep) == 0) ::_exit(kDiedAtStep);
}

// Runs part in a child as the unprivileged user; gives its exit code (part's own exits count).
int ExitCodeAsUser(const std::function<int()>& part) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
         ::setresuid(user.uid, user.uid, user.uid) != 0))
      ::_exit(2);
    ::_exit(part());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

bool HasName(const fs::path& folder, const std::string& name) {
  for (const std::string& seen : NamesIn(folder))
    if (seen == name) return true;
  return false;
}

std::vector<std::string> CipherFolders(const fs::path& parent) {
  std::vector<std::string> found;
  for (const std::string& name : DotEntries(parent))
    if (name.rfind(".quillmere-cipher-", 0) == 0) found.push_back(name);
  return found;
}

// Whether any regular file under folder opens for reading (ENOKEY keeps locked ones shut).
bool AnyFileOpens(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

// The inode numbers of two names: hard links share one.
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino;
}

// A process of the unprivileged user that holds a file open until it goes.
class FileHeldOpen {
 public:
  explicit FileHeldOpen(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const UnprivilegedUser user = TheUnprivilegedUser();
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
           ::setresuid(user.uid, user.uid, user.uid) != 0))
        ::_exit(1);
      const int held = ::open(file.c_str(), O_RDONLY);
      if (held < 0) ::_exit(1);
      [[maybe_unused]] const ssize_t sent = ::write(ready[1], "r", 1);
      // Only the file: a lock its parent held as it forked would stay held too.
      ::close_range(3, held - 1, 0);
      ::close_range(held + 1, ~0u, 0);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    holding_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~FileHeldOpen() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

class EncryptedFolderTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { fuseDevice_ = test::OwnFuseDeviceForSuite(); }
  static void TearDownTestSuite() { fuseDevice_.reset(); }

  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    if (!disk_.why().empty()) GTEST_SKIP() << disk_.why();
    if (Kernel()) {
      const Outcome serves = KernelEncryption().CanServe(disk_.root());
      if (!serves) GTEST_SKIP() << "the kernel cannot encrypt here: " << serves.reason();
    } else {
      const Outcome serves = GocryptfsEncryption().CanServe(disk_.root());
      if (!serves) GTEST_SKIP() << "gocryptfs cannot run here: " << serves.reason();
      if (!UnprivilegedMayUseFuse())
        GTEST_SKIP() << "the unprivileged user cannot use FUSE here, and the engine runs as one";
    }
    ::chmod(tree_.root().c_str(), 0755);
    ::chmod(disk_.root().c_str(), 0755);
    fs::create_directory(home_);
    const UnprivilegedUser user = TheUnprivilegedUser();
    ASSERT_EQ(::chown(home_.c_str(), user.uid, user.gid), 0);
    randombytes_buf(master_.data(), master_.size());
    // A file, a nested folder, a symbolic link and a hard link, all readable by anyone, so that
    // only the encryption keeps another user out.
    ASSERT_EQ(ExitCodeAsUser([&] {
                ::umask(022);
                fs::create_directories(folder_ / "sub");
                WriteFile(folder_ / "notes.txt", "private notes\n", 0644);
                WriteFile(folder_ / "sub" / "deep.bin", std::string("\0\x01\xff deep", 8), 0600);
                fs::create_symlink("sub/deep.bin", folder_ / "link");
                fs::create_hard_link(folder_ / "notes.txt", folder_ / "sub" / "same-notes");
                ::chmod(folder_.c_str(), 0755);
                LinuxHidingEngine engine(store_);
                EngineCalls calls{engine};
                return calls.Open() && calls.Add(folder_.string()) ? 0 : 1;
              }),
              0);
    before_ = Snapshot(folder_);
  }

  void TearDown() override {
    // Nothing of a test may stay mounted.
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::vector<std::string> points;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point.rfind(home_.string() + "/", 0) == 0) points.push_back(point);
    }
    for (const std::string& point : points) ::umount2(point.c_str(), MNT_DETACH);
  }

  bool Kernel() const { return std::strcmp(GetParam(), "kernel") == 0; }

  // Runs part with an engine on the store, as the unprivileged user, holding the master key
  // (withKey); part gives what it found wrong.
  std::string WithEngine(bool withKey,
                         const std::function<std::string(LinuxHidingEngine&, EngineCalls&)>& part) {
    return RunUnprivileged([&]() -> std::string {
      LinuxHidingEngine engine(store_);
      EngineCalls calls{engine};
      if (!calls.Open()) return "open: " + engine.LastFailureReason();
      if (withKey) engine.UseMasterKey(CopyOfMaster());
      return part(engine, calls);
    });
  }

  SecretBytes CopyOfMaster() const {
    SecretBytes copy(master_.size());
    std::memcpy(copy.data(), master_.data(), master_.size());
    return copy;
  }

  // The folder as its owner sees it (a gocryptfs mount lets nobody else in, root neither).
  std::string FolderAsBefore() {
    return RunUnprivileged([&]() -> std::string {
      if (Snapshot(folder_) != before_) return "not every entry, mode and byte is the same";
      if (!SameFile(folder_ / "notes.txt", folder_ / "sub" / "same-notes"))
        return "the hard link became two files";
      return {};
    });
  }

  std::string Encrypt() {
    return WithEngine(true, [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
      const Result<EncryptionPlan> plan = engine.PlanEncryption(0);
      if (!plan) return "plan: " + plan.reason();
      if (plan->backend != GetParam()) return "planned with " + plan->backend;
      const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
      return done ? "" : "encrypt: " + done.reason();
    });
  }

  // The hidden folder's location, as root sees it.
  fs::path HiddenFolder() const {
    for (const std::string& name : DotEntries(home_))
      if (name.rfind(".quillmere-cipher-", 0) != 0) return home_ / name;
    return {};
  }

  static inline std::unique_ptr<OwnFuseDevice> fuseDevice_;
  TempTree tree_;
  SmallExt4 disk_{tree_ / "disk.img", tree_ / "disk", 64,
                  std::strcmp(GetParam(), "kernel") == 0 ? "-O encrypt" : ""};
  fs::path home_ = disk_.root() / "home";
  fs::path store_ = home_ / "store";
  fs::path folder_ = home_ / "Private";
  SecretBytes master_{32};
  std::map<std::string, std::string> before_;
};

TEST_P(EncryptedFolderTest, EncryptHideShowDecryptGivesEveryByteBackAndLockedShowsNothing) {
  ASSERT_EQ(Encrypt(), "");
  EXPECT_EQ(FolderAsBefore(), "");
  EXPECT_EQ(DotEntries(home_), CipherFolders(home_)) << "nothing but a cipher folder is left";
  EXPECT_EQ(CipherFolders(home_).size(), Kernel() ? 0u : 1u);

  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (engine.EncryptionAt(0) != GetParam()) return "listed as plain";
                         const std::vector<ItemStateAnswer> answers =
                             engine.SetItemStates({0}, 1, nullptr);
                         if (!answers[0].done) return "hide: " + answers[0].reason;
                         if (!answers[0].locked || answers[0].lockPending)
                           return "hidden without its lock";
                         return calls.Remove(0) ? "an encrypted folder was removed from the list"
                                                : "";
                       }),
            "");
  ASSERT_FALSE(fs::exists(folder_));
  const fs::path hidden = HiddenFolder();
  ASSERT_FALSE(hidden.empty());
  if (Kernel()) {
    // Root reads past permission bits: only the missing key stops it.
    const std::vector<std::string> names = NamesIn(hidden);
    EXPECT_EQ(names.size(), 3u);
    for (const char* plain : {"notes.txt", "sub", "link"})
      EXPECT_FALSE(HasName(hidden, plain)) << plain << " showed in plain";
    EXPECT_FALSE(AnyFileOpens(hidden)) << "root opened a locked file";
  } else {
    EXPECT_FALSE(Mounted(hidden)) << "a hidden gocryptfs folder stays mounted";
    EXPECT_TRUE(NamesIn(hidden).empty());
    const std::string all = EverythingUnder(home_ / CipherFolders(home_).at(0));
    for (const char* plain : {"private notes", "notes.txt", "deep.bin", "same-notes"})
      EXPECT_EQ(all.find(plain), std::string::npos) << plain << " is in the cipher folder";
  }
  EXPECT_EQ(RunAsUser(kAnotherUser,
                      [&] {
                        std::error_code ec;
                        return std::to_string(fs::exists(hidden / "notes.txt", ec));
                      }),
            "0");

  // Its mark names nothing: the kernel keeps extended attributes readable while locked.
  char mark[4096] = {};
  const ssize_t markSize =
      ::getxattr(hidden.c_str(), "user.quillmere.hidden", mark, sizeof mark - 1);
  ASSERT_GT(markSize, 0);
  EXPECT_EQ(std::string(mark, static_cast<std::size_t>(markSize)).find("Private"),
            std::string::npos)
      << "the mark gives the folder's name away";
  // Recovery finds it, and leaves it to the list that knows its name and key.
  ASSERT_EQ(
      WithEngine(false,
                 [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                   const RecoveryScan scan = FindHiddenFolders({home_.string()});
                   if (scan.found.size() != 1 || !scan.found[0].mark.encrypted)
                     return "recovery did not find the encrypted folder";
                   const RestoreOutcome restored = RestoreHiddenFolder(scan.found[0], &engine);
                   if (restored.restore) return "restored past the list";
                   if (restored.restore.reason().find(folder_.string() + " on the folder list") ==
                       std::string::npos)
                     return "reason: " + restored.restore.reason();
                   return {};
                 }),
      "");
  EXPECT_TRUE(fs::exists(hidden));

  // Without the key nothing is touched; with it the folder is back and open.
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (calls.SetState(0, 0)) return "shown without the key";
                         if (!engine.LastFailureNeedsKey()) return "the key was not asked for";
                         if (engine.LastFailureReason().find("passphrase") == std::string::npos)
                           return "reason: " + engine.LastFailureReason();
                         return calls.State(0) == 1 ? "" : "the state changed";
                       }),
            "");
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(fs::exists(hidden));
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "shown, but not the same";
                       }),
            "");

  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         const Outcome done = engine.DecryptAt(0, nullptr, nullptr);
                         if (!done) return "decrypt: " + done.reason();
                         return engine.EncryptionAt(0).empty() ? "" : "still listed encrypted";
                       }),
            "");
  EXPECT_EQ(FolderAsBefore(), "");
  EXPECT_TRUE(DotEntries(home_).empty()) << "the encrypted folder and its cipher folder went";
  if (Kernel()) {
    EXPECT_FALSE(KernelEncryption().IsLocked(folder_)) << "the plain folder has no policy";
  }
}

TEST_P(EncryptedFolderTest, RefusalsLeaveTheFolderAsItWas) {
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                         if (done || !engine.LastFailureNeedsKey())
                           return "encrypted without the key: " + done.reason();
                         return "";
                       }),
            "");
  // A FIFO inside: named, nothing done.
  ASSERT_EQ(::mkfifo((folder_ / "sub" / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                         if (done) return "a folder with a FIFO was encrypted";
                         return done.reason().find("pipe") != std::string::npos
                                    ? ""
                                    : "the FIFO was not named: " + done.reason();
                       }),
            "");
  ::unlink((folder_ / "sub" / "pipe").c_str());
  // Hidden: shown first.
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 1)) return "hide: " + engine.LastFailureReason();
                         const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                         if (done) return "a hidden folder was encrypted";
                         if (done.reason().find("show it first") == std::string::npos)
                           return done.reason();
                         return calls.SetState(0, 0) ? "" : engine.LastFailureReason();
                       }),
            "");
  // Stopped during the copy: exactly as it was.
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         std::atomic<bool> stop{true};
                         const Outcome done = engine.EncryptAt(0, nullptr, &stop);
                         if (done) return "encrypted though stopped";
                         if (done.reason().find("stopped") == std::string::npos)
                           return done.reason();
                         return engine.EncryptionAt(0).empty() ? "" : "listed encrypted";
                       }),
            "");
  EXPECT_EQ(Snapshot(folder_), before_);
  EXPECT_EQ(DotEntries(home_), std::vector<std::string>{}) << "the copy beside it went";
}

TEST_P(EncryptedFolderTest, AFullDiskDuringTheCopyLeavesTheFolderAsItWas) {
  const fs::path filler = home_ / "filler";
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         // The disk fills up once the copy has begun.
                         static fs::path fill;
                         fill = filler;
                         SetEngineStepHook([](const char* step) {
                           if (std::strcmp(step, "encrypt:made") != 0) return;
                           const int fd = ::open(fill.c_str(), O_WRONLY | O_CREAT, 0600);
                           std::string block(1 << 16, 'x');
                           while (::write(fd, block.data(), block.size()) > 0) {
                           }
                           ::close(fd);
                           // The last scraps of room, block by block.
                           for (int i = 0;; ++i) {
                             const std::string scrap = fill.string() + std::to_string(i);
                             const int small = ::open(scrap.c_str(), O_WRONLY | O_CREAT, 0600);
                             if (small < 0) break;
                             const bool wrote = ::write(small, "x", 1) == 1 && ::fsync(small) == 0;
                             ::close(small);
                             if (!wrote) break;
                           }
                         });
                         const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                         SetEngineStepHook(nullptr);
                         if (done) {
                           const Outcome back = engine.DecryptAt(0, nullptr, nullptr);
                           return "encrypted onto a full disk; " +
                                  std::string(Snapshot(folder_) == before_ ? "intact" : "LOST") +
                                  " " + back.reason();
                         }
                         return engine.EncryptionAt(0).empty() ? "" : "listed encrypted";
                       }),
            "");
  EXPECT_EQ(Snapshot(folder_), before_);
  EXPECT_TRUE(DotEntries(home_).empty()) << "the copy beside it went";
  ::unlink(filler.c_str());
}

// Another program swaps a folder under the copy: the folder itself for one of its own (and
// back before the exchange, so that the original would go as "the old folder"), or the new
// folder beside it for one it can read, or for a link. Neither may be copied into nor lose
// anything, and what was put there stays as it is.
enum class Swapped { TheFolder, TheNewFolderForALink, TheNewFolder };

struct SwapPaths {
  Swapped what;
  fs::path folder, home;
};
SwapPaths g_swap;

fs::path BesideFolder(const fs::path& home) {
  for (const std::string& name : DotEntries(home))
    if (name.rfind(".quillmere-cipher-", 0) != 0) return home / name;
  return {};
}

void SwapAtStep(const char* step) {
  const fs::path away = g_swap.home / "Away";
  const fs::path decoy = g_swap.home / "Decoy";
  if (std::strcmp(step, "encrypt:made") == 0) {
    if (g_swap.what == Swapped::TheFolder) {
      ::rename(g_swap.folder.c_str(), away.c_str());
      ::mkdir(g_swap.folder.c_str(), 0755);
      WriteFile(g_swap.folder / "decoy.txt", "not the user's\n", 0644);
    } else {
      const fs::path beside = BesideFolder(g_swap.home);
      ::rename(beside.c_str(), away.c_str());
      if (g_swap.what == Swapped::TheNewFolder) ::mkdir(beside.c_str(), 0777);
      if (g_swap.what == Swapped::TheNewFolderForALink) ::symlink(away.c_str(), beside.c_str());
    }
  } else if (std::strcmp(step, "encrypt:verified") == 0 && g_swap.what == Swapped::TheFolder) {
    ::rename(g_swap.folder.c_str(), decoy.c_str());
    ::rename(away.c_str(), g_swap.folder.c_str());
  }
}

TEST_P(EncryptedFolderTest, AFolderSwappedUnderTheCopyIsNeitherLostNorCopiedIntoAnother) {
  for (const Swapped what :
       {Swapped::TheFolder, Swapped::TheNewFolder, Swapped::TheNewFolderForALink}) {
    SCOPED_TRACE(what == Swapped::TheFolder              ? "the folder"
                 : what == Swapped::TheNewFolderForALink ? "the new folder, for a link"
                                                         : "the new folder beside it");
    g_swap = {what, folder_, home_};
    EXPECT_EQ(WithEngine(true,
                         [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                           SetEngineStepHook(SwapAtStep);
                           const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                           SetEngineStepHook(nullptr);
                           // Put back as the other program meant to, had the copy gone on.
                           if (fs::exists(home_ / "Away") && what == Swapped::TheFolder) {
                             fs::rename(folder_, home_ / "Decoy");
                             fs::rename(home_ / "Away", folder_);
                           }
                           if (done) return "encrypted though swapped";
                           return engine.EncryptionAt(0).empty() ? "" : "listed encrypted";
                         }),
              "");
    EXPECT_EQ(FolderAsBefore(), "");
    if (what == Swapped::TheFolder) {
      EXPECT_EQ(NamesIn(home_ / "Decoy"), std::vector<std::string>{"decoy.txt"});
    } else if (what == Swapped::TheNewFolderForALink) {
      const fs::path beside = BesideFolder(home_);
      EXPECT_TRUE(!beside.empty() && fs::is_symlink(beside)) << "the link went";
    } else {
      const fs::path beside = BesideFolder(home_);
      ASSERT_FALSE(beside.empty()) << "the other program's folder went";
      EXPECT_EQ(NamesIn(beside), std::vector<std::string>{}) << "copied into another's folder";
    }
    // What the swap left behind, so that the next case starts as this one did; the link stays,
    // and must not keep the next encrypt from being done.
    for (const std::string& name : DotEntries(home_))
      if (!fs::is_symlink(home_ / name)) fs::remove_all(home_ / name);
    fs::remove_all(home_ / "Decoy");
    fs::remove_all(home_ / "Away");
  }
  EXPECT_EQ(Encrypt(), "") << "an encrypt given up was left unsettled";
}

// The name of the folder an encrypt under way makes beside the folder, from its journal.
std::string JournaledName(const fs::path& store) {
  std::string name;
  for (const auto& entry : fs::directory_iterator(store)) {
    if (entry.path().extension() != ".sqlite") continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT crypt_name FROM items WHERE crypt_name <> ''", -1, &stmt,
                             nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
  }
  return name;
}

fs::path g_home, g_store;

// Another program's folder, with a file in it, under the name the encrypt is about to make.
void MakeTheirsUnderTheJournaledName() {
  const std::string name = JournaledName(g_store);
  if (name.empty()) return;
  ::mkdir((g_home / name).c_str(), 0755);
  WriteFile(g_home / name / "theirs.txt", "another program's file\n", 0644);
}

// The name on record for the new folder is only ours once we made it: a folder another program
// made under it, whether the encrypt goes on or was killed first, is not removed with the copy.
TEST_P(EncryptedFolderTest, AFolderOfAnotherProgramUnderTheNewFoldersNameIsLeftAlone) {
  g_home = home_;
  g_store = store_;
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed after the journal" : "the encrypt goes on");
    const int ended = ExitCodeAsUser([&] {
      LinuxHidingEngine engine(store_);
      EngineCalls calls{engine};
      if (!calls.Open()) return 1;
      engine.UseMasterKey(CopyOfMaster());
      g_deathStep = "encrypt:journaled";
      SetEngineStepHook(killed ? DieAtStep : [](const char* step) {
        if (std::strcmp(step, "encrypt:journaled") == 0) MakeTheirsUnderTheJournaledName();
      });
      const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
      return done ? 3 : engine.EncryptionAt(0).empty() ? 0 : 4;
    });
    ASSERT_EQ(ended, killed ? kDiedAtStep : 0) << "0: refused and left plain";
    if (killed) {
      ASSERT_EQ(ExitCodeAsUser([] {
                  MakeTheirsUnderTheJournaledName();
                  return 0;
                }),
                0);
    }
    const std::vector<std::string> theirs = DotEntries(home_);
    ASSERT_EQ(theirs.size(), 1u);
    // The next session settles the journal and leaves their folder as it is.
    EXPECT_EQ(WithEngine(true,
                         [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                           if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                           return engine.EncryptionAt(0).empty() ? "" : "listed encrypted";
                         }),
              "");
    EXPECT_EQ(FolderAsBefore(), "");
    EXPECT_EQ(ReadFile(home_ / theirs[0] / "theirs.txt"), "another program's file\n");
    EXPECT_EQ(JournaledName(store_), "") << "the journal was settled";
    fs::remove_all(home_ / theirs[0]);
  }
}

// Names that the mount table escapes, or that mount options and lines would split on.
TEST_P(EncryptedFolderTest, OddBytesInTheFolderNameEncryptLockUnlockAndDecrypt) {
  for (const std::string name : {"with space, comma", "new\nline\ttab", "back\\slash", "#hash=x"}) {
    SCOPED_TRACE(name);
    const fs::path odd = home_ / name;
    ASSERT_EQ(WithEngine(true,
                         [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                           fs::create_directory(odd);
                           WriteFile(odd / "file", "contents\n", 0600);
                           if (!calls.Add(odd.string()))
                             return "add: " + engine.LastFailureReason();
                           const int index = calls.Count() - 1;
                           if (Outcome done = engine.EncryptAt(index, nullptr, nullptr); !done)
                             return "encrypt: " + done.reason();
                           if (!calls.SetState(index, 1))
                             return "hide: " + engine.LastFailureReason();
                           if (fs::exists(odd)) return "still visible";
                           if (!calls.SetState(index, 0))
                             return "show: " + engine.LastFailureReason();
                           if (ReadFile(odd / "file") != "contents\n") return "unlocked wrong";
                           if (Outcome done = engine.DecryptAt(index, nullptr, nullptr); !done)
                             return "decrypt: " + done.reason();
                           if (ReadFile(odd / "file") != "contents\n") return "decrypted wrong";
                           if (!engine.EncryptionAt(index).empty()) return "still listed encrypted";
                           if (!calls.Remove(index)) return "remove: " + engine.LastFailureReason();
                           return {};
                         }),
              "");
    EXPECT_FALSE(Mounted(odd));
    EXPECT_EQ(DotEntries(home_), std::vector<std::string>{});
    fs::remove_all(odd);
  }
}

FileHeldOpen* g_holder = nullptr;

// A program opens a file in the new encrypted folder before it is put in place.
void HoldTheCopyOpenAtStep(const char* step) {
  if (std::strcmp(step, "encrypt:verified") == 0)
    g_holder = new FileHeldOpen(BesideFolder(g_home) / "notes.txt");
}

// The new gocryptfs folder must be unmounted to be put in place; one that cannot be, as a
// program holds a file in it, stays on record until it is gone, never mounted and forgotten.
TEST_P(EncryptedFolderTest, ACopyThatCannotBeUnmountedIsRemovedOnceItsFilesAreClosed) {
  if (Kernel()) GTEST_SKIP() << "the kernel's new folder is put in place without an unmount";
  g_home = home_;
  const int ended = ExitCodeAsUser([&] {
    LinuxHidingEngine engine(store_);
    EngineCalls calls{engine};
    if (!calls.Open()) return 1;
    engine.UseMasterKey(CopyOfMaster());
    SetEngineStepHook(HoldTheCopyOpenAtStep);
    const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
    SetEngineStepHook(nullptr);
    const bool held = g_holder != nullptr && g_holder->holding();
    // The folder itself, whole where it was, still hides and shows meanwhile.
    const bool hides = calls.SetState(0, 1) && !fs::exists(folder_) && calls.SetState(0, 0);
    delete g_holder;
    if (!held) return 2;
    if (done) return 3;
    if (!hides) return 5;
    // The file closed, the same window may plan the encrypt again.
    if (const Result<EncryptionPlan> plan = engine.PlanEncryption(0); !plan) {
      std::cerr << "plan: " << plan.reason() << "\n";
      return 6;
    }
    return engine.EncryptionAt(0).empty() ? 0 : 4;
  });
  ASSERT_EQ(ended, 0)
      << "0: refused and left plain while the file was held; 5: could not hide; 6: no plan";
  // The next session, the file closed, takes the copy away.
  EXPECT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 1)) return "hide: " + engine.LastFailureReason();
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return engine.EncryptionAt(0).empty() ? "" : "listed encrypted";
                       }),
            "");
  EXPECT_EQ(FolderAsBefore(), "");
  EXPECT_EQ(DotEntries(home_), std::vector<std::string>{}) << "the copy or its cipher folder stays";
}

// A program that writes a file in the folder, or works in it: what it writes after the copy
// would go to the old folder, and be lost with it. Refused, naming it, and nothing changes.
TEST_P(EncryptedFolderTest, AProgramWritingInTheFolderKeepsItFromBeingEncrypted) {
  struct Case {
    const char* what;
    std::function<void()> hold;  // in the program, as the folder's owner
  };
  const fs::path file = folder_ / "notes.txt";
  const Case cases[] = {
      {"a file open for writing",
       [&] {
         if (::open(file.c_str(), O_WRONLY | O_APPEND) < 0) ::_exit(1);
       }},
      {"its current folder",
       [&] {
         if (::chdir((folder_ / "sub").c_str()) != 0) ::_exit(1);
       }},
  };
  for (const Case& held : cases) {
    SCOPED_TRACE(held.what);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t program = ::fork();
    if (program == 0) {
      ::close(ready[0]);
      const UnprivilegedUser user = TheUnprivilegedUser();
      if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
          ::setresuid(user.uid, user.uid, user.uid) != 0)
        ::_exit(1);
      // As a program the user starts: the switch of user above made its /proc entries root's.
      ::prctl(PR_SET_DUMPABLE, 1);
      held.hold();
      [[maybe_unused]] const ssize_t sent = ::write(ready[1], "r", 1);
      ::close(ready[1]);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    const std::string found =
        holding ? WithEngine(true,
                             [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                               const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                               if (done) return "encrypted";
                               if (done.reason().find("close") == std::string::npos)
                                 return done.reason();
                               return engine.EncryptionAt(0).empty() ? "" : "listed encrypted";
                             })
                : "the program did not start";
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    EXPECT_EQ(found, "");
    EXPECT_EQ(FolderAsBefore(), "");
    EXPECT_EQ(DotEntries(home_), std::vector<std::string>{}) << "the copy beside it went";
    if (!found.empty()) break;  // encrypted: the next case would start from elsewhere
  }
}

TEST_P(EncryptedFolderTest, AHideWithAFileOpenLocksOnceItIsClosed) {
  ASSERT_EQ(Encrypt(), "");
  {
    // The program holding the file runs as the folder's owner: a FUSE mount lets no one else
    // in.
    const FileHeldOpen busy(folder_ / "notes.txt");
    ASSERT_TRUE(busy.holding());
    ASSERT_EQ(WithEngine(false,
                         [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                           const std::vector<ItemStateAnswer> answers =
                               engine.SetItemStates({0}, 1, nullptr);
                           if (!answers[0].done) return "hide: " + answers[0].reason;
                           if (answers[0].locked || !answers[0].lockPending)
                             return "the waiting lock was not said";
                           const std::vector<std::string> waiting = engine.FinishPendingLocks();
                           return waiting == std::vector<std::string>{folder_.string()}
                                      ? ""
                                      : "not waiting for its files";
                         }),
              "");
    EXPECT_FALSE(fs::exists(folder_)) << "hidden anyway";
  }
  // Killed while it lends the hidden folder's owner read access to finish the lock: the next
  // session takes the access back, and the lock still waits.
  if (Kernel()) {
    const int died = ExitCodeAsUser([&] {
      LinuxHidingEngine engine(store_);
      EngineCalls calls{engine};
      if (!calls.Open()) return 1;
      g_deathStep = "lock:lent";
      SetEngineStepHook(DieAtStep);
      (void)engine.FinishPendingLocks();
      return 1;
    });
    ASSERT_EQ(died, kDiedAtStep);
    ASSERT_EQ(WithEngine(false, [&](LinuxHidingEngine&, EngineCalls&) { return std::string(); }),
              "");
    struct stat st {};
    ASSERT_EQ(::stat(HiddenFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u) << "the lent access was not taken back";
  }
  // The program closed the file (it ended): the lock finishes without being asked again.
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         for (int attempt = 0; attempt < 50; ++attempt) {
                           if (engine.FinishPendingLocks().empty()) return "";
                           ::usleep(100000);
                         }
                         return "the lock never finished";
                       }),
            "");
  const fs::path hidden = HiddenFolder();
  if (Kernel()) {
    EXPECT_FALSE(HasName(hidden, "notes.txt")) << "names are plain after the lock";
    EXPECT_FALSE(AnyFileOpens(hidden)) << "a file opened after the lock finished";
  } else {
    EXPECT_FALSE(Mounted(hidden));
    EXPECT_EQ(DaemonOf((home_ / CipherFolders(home_).at(0)).string()), 0);
  }
  EXPECT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "shown, but not the same";
                       }),
            "");
}

// Shown again while its lock still waits for a file: the folder is open as asked, and the
// waiting lock is over, rather than finished later on the shown folder.
TEST_P(EncryptedFolderTest, AShowWhileTheLockWaitsKeepsTheFolderOpen) {
  ASSERT_EQ(Encrypt(), "");
  {
    const FileHeldOpen busy(folder_ / "notes.txt");
    ASSERT_TRUE(busy.holding());
    ASSERT_EQ(WithEngine(true,
                         [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                           const std::vector<ItemStateAnswer> answers =
                               engine.SetItemStates({0}, 1, nullptr);
                           if (!answers[0].done || !answers[0].lockPending)
                             return "hide: " + answers[0].reason;
                           return calls.SetState(0, 0) ? "" : "show: " + engine.LastFailureReason();
                         }),
              "");
  }
  // The file closed, the locks still waiting are finished: none is this shown folder's.
  EXPECT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         const std::vector<std::string> waiting = engine.FinishPendingLocks();
                         if (!waiting.empty()) return "still waiting for " + waiting[0];
                         return Snapshot(folder_) == before_ ? "" : "shown, but not open";
                       }),
            "");
}

TEST_P(EncryptedFolderTest, WithHidingSwitchedOffHideStillLocks) {
  ASSERT_EQ(Encrypt(), "");
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         VARIANT_BOOL ok = VARIANT_FALSE;
                         if (FAILED(engine.DisableHiding(&ok)) || !ok)
                           return "switch off: " + engine.LastFailureReason();
                         const std::vector<ItemStateAnswer> answers =
                             engine.SetItemStates({0}, 1, nullptr);
                         if (!answers[0].done || !answers[0].locked)
                           return "not locked: " + answers[0].reason;
                         if (!fs::exists(folder_)) return "hidden though hiding is off";
                         return calls.State(0) == 1 ? "" : "not listed as hidden";
                       }),
            "");
  if (Kernel()) {
    EXPECT_FALSE(HasName(folder_, "notes.txt")) << "locked names are ciphertext";
    EXPECT_FALSE(AnyFileOpens(folder_));
  } else {
    EXPECT_FALSE(Mounted(folder_));
  }
  // Shown again with the key: open as before.
  EXPECT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "shown, but not the same";
                       }),
            "");
}

TEST_P(EncryptedFolderTest, UnhideAllWithoutTheKeyShowsThePlainFoldersAndKeepsTheEncryptedHidden) {
  ASSERT_EQ(Encrypt(), "");
  const fs::path plain = home_ / "Plain";
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         fs::create_directory(plain);
                         WriteFile(plain / "list.txt", "groceries\n", 0644);
                         if (!calls.Add(plain.string(), 1)) return engine.LastFailureReason();
                         if (!calls.SetState(0, 1)) return "hide: " + engine.LastFailureReason();
                         VARIANT_BOOL ok = VARIANT_FALSE;
                         engine.UnhideAllFiles(&ok);
                         if (ok) return "every folder was shown without the key";
                         if (!engine.LastFailureNeedsKey()) return "the key was not asked for";
                         return calls.State(0) == 1 && calls.State(1) == 0 ? "" : "states";
                       }),
            "");
  EXPECT_TRUE(fs::exists(plain / "list.txt")) << "the plain folder was shown";
  EXPECT_FALSE(fs::exists(folder_)) << "the encrypted one stays hidden";
  EXPECT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         VARIANT_BOOL ok = VARIANT_FALSE;
                         engine.UnhideAllFiles(&ok);
                         if (!ok) return "unhide all: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "shown, but not the same";
                       }),
            "");
}

// The copy may take minutes: the screen-lock watcher must be able to hide the other folders
// meanwhile, and nobody may touch the one being encrypted.
TEST_P(EncryptedFolderTest, OtherProgramsHideTheOtherFoldersDuringTheCopyAndLeaveThisOneAlone) {
  const fs::path other = home_ / "Other";
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         fs::create_directory(other);
                         return calls.Add(other.string()) ? "" : engine.LastFailureReason();
                       }),
            "");
  static std::string* g_store;
  static std::string g_found;
  std::string storePath = store_.string();
  g_store = &storePath;
  ASSERT_EQ(WithEngine(
                true,
                [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                  SetEngineStepHook([](const char* step) {
                    if (std::strcmp(step, "encrypt:copied") != 0) return;
                    const pid_t child = ::fork();
                    if (child == 0) {
                      LinuxHidingEngine watcher(*g_store);
                      EngineCalls calls{watcher};
                      if (!calls.Open()) ::_exit(1);
                      if (!calls.SetState(1, 1)) ::_exit(2);  // the other folder hides
                      if (calls.SetState(0, 1)) ::_exit(3);   // this one is left alone
                      if (watcher.LastFailureReason().find("being encrypted") == std::string::npos)
                        ::_exit(4);
                      if (calls.Remove(0)) ::_exit(5);
                      ::_exit(0);
                    }
                    int status = 0;
                    ::waitpid(child, &status, 0);
                    g_found = "the other program ended with " + std::to_string(WEXITSTATUS(status));
                  });
                  const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                  SetEngineStepHook(nullptr);
                  if (!done) return "encrypt: " + done.reason();
                  return g_found == "the other program ended with 0" ? "" : g_found;
                }),
            "");
  EXPECT_FALSE(fs::exists(other)) << "the other folder was hidden during the copy";
  EXPECT_EQ(FolderAsBefore(), "");
}

// An encrypt of another folder killed earlier left its journal; while this one is copied, the
// screen-lock watcher settles and hides that other folder all the same.
TEST_P(EncryptedFolderTest, AnotherFoldersUnsettledEncryptDoesNotKeepItShownDuringACopy) {
  const fs::path other = home_ / "Other";
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         fs::create_directory(other);
                         WriteFile(other / "other.txt", "other\n", 0600);
                         return calls.Add(other.string()) ? "" : engine.LastFailureReason();
                       }),
            "");
  static std::string g_storePath;
  static int g_watcherEnded;
  g_storePath = store_.string();
  g_watcherEnded = -1;
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         // Killed after its copy, once this session is open: its journal stays.
                         const pid_t killed = ::fork();
                         if (killed == 0) {
                           LinuxHidingEngine second(g_storePath);
                           EngineCalls calls{second};
                           if (!calls.Open()) ::_exit(1);
                           second.UseMasterKey(CopyOfMaster());
                           g_deathStep = "encrypt:copied";
                           SetEngineStepHook(DieAtStep);
                           (void)second.EncryptAt(1, nullptr, nullptr);
                           ::_exit(1);
                         }
                         int status = 0;
                         ::waitpid(killed, &status, 0);
                         if (!WIFEXITED(status) || WEXITSTATUS(status) != kDiedAtStep)
                           return "the other encrypt was not killed at its step";
                         SetEngineStepHook([](const char* step) {
                           if (std::strcmp(step, "encrypt:copied") != 0) return;
                           const pid_t child = ::fork();
                           if (child == 0) {
                             LinuxHidingEngine watcher(g_storePath);
                             EngineCalls calls{watcher};
                             if (!calls.Open()) ::_exit(1);
                             ::_exit(calls.SetState(1, 1) ? 0 : 2);
                           }
                           int ended = 0;
                           ::waitpid(child, &ended, 0);
                           g_watcherEnded = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
                         });
                         const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                         SetEngineStepHook(nullptr);
                         if (!done) return "encrypt: " + done.reason();
                         return g_watcherEnded == 0
                                    ? ""
                                    : "the watcher ended with " + std::to_string(g_watcherEnded);
                       }),
            "");
  EXPECT_FALSE(fs::exists(other)) << "the other folder stayed shown";
  EXPECT_EQ(FolderAsBefore(), "");
  EXPECT_EQ(DotEntries(home_).size(), Kernel() ? 1u : 2u) << "the other folder's copy stayed";
}

TEST_P(EncryptedFolderTest, AShowThatCannotUnlockLeavesTheFolderHidden) {
  ASSERT_EQ(Encrypt(), "");
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 1)) return "hide: " + engine.LastFailureReason();
                         // Another master key (a wrong passphrase would give none at all).
                         SecretBytes wrong(32);
                         randombytes_buf(wrong.data(), wrong.size());
                         engine.UseMasterKey(std::move(wrong));
                         if (calls.SetState(0, 0)) return "shown with the wrong key";
                         if (engine.LastFailureNeedsKey()) return "asked for a key it had";
                         if (engine.LastFailureReason().find("stays hidden") == std::string::npos)
                           return "reason: " + engine.LastFailureReason();
                         return calls.State(0) == 1 ? "" : "listed as shown";
                       }),
            "");
  EXPECT_FALSE(fs::exists(folder_)) << "a locked folder was left shown";
  EXPECT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "shown, but not the same";
                       }),
            "");
}

TEST_P(EncryptedFolderTest, ADaemonKilledWhileMountedIsReportedAndTheFolderIsNeverShownEmpty) {
  if (Kernel()) GTEST_SKIP() << "the kernel's encryption has no daemon to die";
  ASSERT_EQ(Encrypt(), "");
  const std::string cipher = (home_ / CipherFolders(home_).at(0)).string();
  const auto killDaemon = [&] {
    const pid_t daemon = DaemonOf(cipher);
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    for (int i = 0; i < 100 && DaemonOf(cipher) != 0; ++i) ::usleep(20000);
    ASSERT_EQ(DaemonOf(cipher), 0);
  };
  // Visible: showing it mounts it again rather than leave the dead mount.
  killDaemon();
  ASSERT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "remounted, but not the same";
                       }),
            "");
  // Then hidden: the hide goes on, and says what happened.
  killDaemon();
  ASSERT_EQ(WithEngine(false,
                       [&](LinuxHidingEngine& engine, EngineCalls&) -> std::string {
                         const std::vector<ItemStateAnswer> answers =
                             engine.SetItemStates({0}, 1, nullptr);
                         if (!answers[0].done) return "hide: " + answers[0].reason;
                         if (answers[0].reason.find("daemon") == std::string::npos)
                           return "the dead daemon was not said: " + answers[0].reason;
                         return {};
                       }),
            "");
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(Mounted(folder_));
  EXPECT_EQ(WithEngine(true,
                       [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                         if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                         return Snapshot(folder_) == before_ ? "" : "shown, but not the same";
                       }),
            "");
}

// What a process killed at a step was doing.
struct KilledStep {
  const char* operation;  // encrypt, decrypt, hide (locks first) or show (unlocks after)
  const char* step;
};

constexpr KilledStep kKilledSteps[] = {
    {"encrypt", "encrypt:journaled"},
    {"encrypt", "encrypt:made"},
    {"encrypt", "encrypt:copied"},
    {"encrypt", "encrypt:verified"},
    {"encrypt", "encrypt:exchange-journaled"},
    {"encrypt", "encrypt:exchanged"},
    {"encrypt", "encrypt:recorded"},
    {"encrypt", "encrypt:removed"},
    {"encrypt", "encrypt:done"},
    {"decrypt", "decrypt:journaled"},
    {"decrypt", "decrypt:made"},
    {"decrypt", "decrypt:copied"},
    {"decrypt", "decrypt:verified"},
    {"decrypt", "decrypt:exchange-journaled"},
    {"decrypt", "decrypt:exchanged"},
    {"decrypt", "decrypt:recorded"},
    {"decrypt", "decrypt:removed"},
    {"decrypt", "decrypt:done"},
    {"hide", "encrypted-hide:locked"},
    {"hide", "hide:renamed"},
    {"show", "unhide:renamed"},
    {"show", "encrypted-show:shown"},
    {"show", "encrypted-show:unlocked"},
};

TEST_P(EncryptedFolderTest, AKillAtAnyStepLosesNothingAndTheListSaysWhichFolderIsThere) {
  for (const KilledStep& killed : kKilledSteps) {
    SCOPED_TRACE(killed.step);
    const std::string operation = killed.operation;
    // Brought to where the operation starts: plain for encrypt, encrypted (and hidden for
    // show) for the others.
    ASSERT_EQ(WithEngine(true,
                         [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                           const bool encrypted = !engine.EncryptionAt(0).empty();
                           if (operation == "encrypt" && encrypted) {
                             const Outcome done = engine.DecryptAt(0, nullptr, nullptr);
                             if (!done) return "decrypt: " + done.reason();
                           }
                           if (operation != "encrypt" && !encrypted) {
                             const Outcome done = engine.EncryptAt(0, nullptr, nullptr);
                             if (!done) return "encrypt: " + done.reason();
                           }
                           if (operation == "show" && !calls.SetState(0, 1))
                             return "hide: " + engine.LastFailureReason();
                           return {};
                         }),
              "");

    const int died = ExitCodeAsUser([&] {
      LinuxHidingEngine engine(store_);
      EngineCalls calls{engine};
      if (!calls.Open()) return 1;
      engine.UseMasterKey(CopyOfMaster());
      g_deathStep = killed.step;
      SetEngineStepHook(DieAtStep);
      if (operation == "encrypt") (void)engine.EncryptAt(0, nullptr, nullptr);
      if (operation == "decrypt") (void)engine.DecryptAt(0, nullptr, nullptr);
      if (operation == "hide") calls.SetState(0, 1);
      if (operation == "show") calls.SetState(0, 0);
      return 1;  // the step never came
    });
    ASSERT_EQ(died, kDiedAtStep);

    // The next session settles it: shown and unlocked, every byte is there, nothing is left
    // beside it, and the list says what the disk holds.
    ASSERT_EQ(WithEngine(true,
                         [&](LinuxHidingEngine& engine, EngineCalls& calls) -> std::string {
                           if (calls.Count() != 1) return "the list lost its item";
                           if (!calls.SetState(0, 0)) return "show: " + engine.LastFailureReason();
                           if (Snapshot(folder_) != before_)
                             return "not every entry, mode and byte is there";
                           const std::string backend = engine.EncryptionAt(0);
                           if (Kernel() && backend.empty() != !KernelEncryption().IsLocked(folder_))
                             return "the list and the disk disagree on its encryption";
                           if (!Kernel() && backend.empty() != !Mounted(folder_))
                             return "the list and the disk disagree on its encryption";
                           const std::size_t ciphers = CipherFolders(home_).size();
                           if (DotEntries(home_).size() != ciphers)
                             return "a folder was left beside it";
                           if (ciphers != (!Kernel() && !backend.empty() ? 1u : 0u))
                             return "cipher folders: " + std::to_string(ciphers);
                           return {};
                         }),
              "");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, EncryptedFolderTest, ::testing::Values("kernel", "gocryptfs"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quillmere::test
